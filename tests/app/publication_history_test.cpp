// Publication over a changing history: whatever path changes the long lists,
// the state a shown page holds after applying the frames it was sent is the
// one a build from nothing gives, and so is the whole state a page that
// missed a frame starts again from, byte for byte; with no page shown
// nothing is written, and a page shown again is brought up to date by the
// next frame. With VEMORA_FRAMES_OUT set, the frames and the state after
// each step are written there, for the page's own code to replay.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_payload.h"
#include "backup/data_deletion.h"
#include "backup/import_merge.h"
#include "base/clock.h"
#include "care/care_corrections.h"
#include "core/scoped_time_zone.h"
#include "desktop_ui/cloud_window.h"
#include "desktop_ui/tray_view.h"
#include "helpers/page_model.h"
#include "host/host.h"
#include "host/publication.h"
#include "host/snapshot_assembly.h"
#include "host/snapshot_frames.h"
#include "platform/fakes/recording_shell.h"
#include "platform/file_system.h"
#include "presence/presence_tick.h"
#include "receipts/goal_archive.h"
#include "receipts/goal_rules.h"
#include "receipts/reflection_rules.h"
#include "store/store_file.h"
#include "store/trip.h"

namespace vemora {
namespace publication_history_test {

using testing::PageModel;
using testing::ScopedTimeZone;

constexpr int64_t kMidnight = 1'741'708'800'000;  // 2025-03-12 00:00 in Asia/Shanghai
constexpr int64_t kNow = kMidnight + 15 * 3'600'000;
constexpr int64_t kMinute = 60'000;

MonitorInfo laptop_display() {
  MonitorInfo display;
  display.name = "eDP-1";
  display.work_area = ScreenRect{0, 25, 1440, 875};
  display.size = ScreenSize{1440, 900};
  display.scale_factor = 1.0;
  display.primary = true;
  return display;
}

CareEvent water(std::string id, int64_t at, uint32_t ml) {
  return CareEvent{.id = std::move(id),
                   .types = {CareType::Water},
                   .confirmed_by_user = true,
                   .confirmation = "manual",
                   .start_time = at,
                   .end_time = at,
                   .amount_ml = ml,
                   .reward_granted = true,
                   .created_at = at};
}

Trip trip_with_receipt(std::string id) {
  Trip trip = default_trip();
  trip.id = std::move(id);
  trip.receipt = default_receipt();
  return trip;
}

// A history with some of everything the long lists hold.
StoreData seeded(int64_t created) {
  StoreData data = fresh_store_data(created);
  data.onboarding_done = true;
  for (int i = 0; i < 90; ++i) {
    const int64_t at = kNow - (90 - i) * 30 * kMinute;
    data.events.push_back(water("evt_" + std::to_string(i), at, 200));
    data.ledger.push_back(RewardEntry{.id = "evt_" + std::to_string(i) + ":water:energy",
                                      .kind = RewardKind::Energy,
                                      .amount = 5,
                                      .source_event_id = "evt_" + std::to_string(i) + ":water",
                                      .created_at = at});
    data.segments.push_back(ActivitySegment{.id = "seg_" + std::to_string(i),
                                            .start = at,
                                            .end = at + 20 * kMinute,
                                            .state = i % 3 == 0 ? ActivityState::Idle : ActivityState::Active});
  }
  data.segments.push_back(
      ActivitySegment{.id = "seg_open", .start = kNow - kMinute, .end = std::nullopt, .state = ActivityState::Active});
  for (int i = 0; i < 5; ++i) data.travel.trips.push_back(trip_with_receipt("trip_" + std::to_string(i)));
  // Goals and reflections over the last days: some open and past due (the
  // nudges), some done, a mood on most days (the profile's summary).
  for (int i = 0; i < 12; ++i) {
    const int64_t at = kMidnight - (12 - i) * 86'400'000 + 10 * 3'600'000;
    data.goals.push_back(Goal{.id = "goal_" + std::to_string(i),
                              .text = "目标 " + std::to_string(i),
                              .created_at = at,
                              .updated_at = at,
                              .scope = "day",
                              .done_at = i % 3 == 0 ? std::optional<int64_t>(at + 3'600'000) : std::nullopt});
    data.reflections.push_back(Reflection{.id = "refl_" + std::to_string(i),
                                          .date = day_key(at),
                                          .text = "还行",
                                          .mood = i % 4 == 0 ? std::optional<std::string>() : std::optional<std::string>("good"),
                                          .created_at = at,
                                          .updated_at = at});
  }
  return data;
}

// Where two texts part, with a little of each around it.
std::string difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "same";
  const size_t from = i > 80 ? i - 80 : 0;
  return "at " + std::to_string(i) + ": " + a.substr(from, 160) + "\n  vs " + b.substr(from, 160);
}

class PublicationHistoryTest : public ::testing::Test {
 protected:
  PublicationHistoryTest()
      : store_(std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"), seeded(kMidnight - 86'400'000),
                                       fs_)),
        host_(&shell_, store_, nullptr, make_host_state(kNow), clock_) {
    host_.publication.refresh_tray = refresh_tray;
    shell_.desktop().set_monitors({laptop_display()});
  }

  // One publication, with the desktop work it posted carried out; the frame
  // it sent, if any.
  std::optional<std::string> publish() {
    shell_.clear_events();
    (void)publish_snapshot(host_);
    shell_.run_pending();
    std::optional<std::string> sent;
    for (const EmittedEvent& e : shell_.events()) {
      if (e.name == kSnapshotEvent) sent = e.payload;
    }
    return sent;
  }

  // The whole state a page starts again from, as its snapshot's text.
  std::string resync_text() {
    const nlohmann::json frame = nlohmann::json::parse(snapshot_frame_now(host_));
    EXPECT_EQ(frame["snapshotFrame"], "whole");
    const std::string text = snapshot_frame_now(host_);
    const std::string prefix = R"({"snapshotFrame":"whole","seq":)" + std::to_string(frame["seq"].get<int64_t>()) +
                               R"(,"snapshot":)";
    EXPECT_TRUE(text.starts_with(prefix));
    return text.substr(prefix.size(), text.size() - prefix.size() - 1);
  }

  // The snapshot of the same state built from nothing: the lists restamped,
  // so that nothing kept for the publication path (texts or sums) is used.
  std::string fresh_text() {
    HostStateLock state = host_.lock_state();
    StoreLock data = store_->lock();
    StoreData copy = *data;
    copy.events.edit();
    copy.ledger.edit();
    copy.segments.edit();
    copy.travel.trips.edit();
    copy.goals.edit();
    copy.reflections.edit();
    SnapshotTextCache texts;
    const bool visible = false;
    return snapshot_to_json(compose_snapshot(host_, *state, copy, texts, visible, host_.now_ms()));
  }

  void change(const std::function<void(StoreData&)>& write) {
    StoreLock locked = store_->lock();
    write(*locked);
  }

  ScopedTimeZone zone_{"Asia/Shanghai"};
  RealFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::shared_ptr<Store> store_;
  Host host_;
};

// Each writer of the long lists, as the commands, the monitor, imports and
// deletions call it; after each, the published text is exact.
TEST_F(PublicationHistoryTest, PublishedSnapshotMatchesAFreshBuildAfterEveryKindOfChange) {
  struct Step {
    const char* name;
    std::function<void(StoreData&)> write;
  };
  const std::vector<Step> steps = {
      {"a back-filled event appended",
       [](StoreData& d) {
         ASSERT_TRUE(apply_backfill(
             d, BackfillRequest{.types = {CareType::Water}, .start_time = kNow - 5 * kMinute, .end_time = kNow - 5 * kMinute, .amount_ml = 300},
             "evt_back", kNow));
       }},
      {"an event revised",
       [](StoreData& d) {
         ASSERT_TRUE(apply_event_revision(d,
                                          RevisionRequest{.id = "evt_85",
                                                          .types = {CareType::Water, CareType::Eyes},
                                                          .start_time = kNow - 40 * kMinute,
                                                          .end_time = kNow - 40 * kMinute,
                                                          .amount_ml = 450},
                                          kNow));
       }},
      {"the last confirmation undone",
       [](StoreData& d) { apply_undo(d, UndoEntry{.event_id = "evt_back", .types = {CareType::Water}, .at = kNow}, kNow); }},
      {"an event deleted", [](StoreData& d) { ASSERT_TRUE(apply_event_deletion(d, "evt_3", kNow)); }},
      {"an element edited in place, as the monitor closes a segment",
       [](StoreData& d) {
         d.segments.back().end = kNow;
         d.segments.push_back(
             ActivitySegment{.id = "seg_next", .start = kNow, .end = std::nullopt, .state = ActivityState::Idle});
       }},
      {"segments trimmed to the cap",
       [](StoreData& d) {
         for (size_t i = 0; i < kMaxSegments; ++i) {
           d.segments.push_back(ActivitySegment{
               .id = "seg_fill_" + std::to_string(i), .start = kNow, .end = kNow, .state = ActivityState::Active});
         }
         trim_segments(d);
         ASSERT_EQ(d.segments.size(), kMaxSegments);
       }},
      {"a receipt torn", [](StoreData& d) { mark_trip_receipt_torn(d.travel.trips.edit(), "trip_2", kNow); }},
      {"a trip appended", [](StoreData& d) { d.travel.trips.push_back(trip_with_receipt("trip_new")); }},
      {"a backup merged",
       [](StoreData& d) {
         BackupData backup;
         backup.events = {water("evt_elsewhere", kNow - 3 * kMinute, 120)};
         backup.segments = {ActivitySegment{
             .id = "seg_elsewhere", .start = kNow - 9 * kMinute, .end = kNow - 8 * kMinute, .state = ActivityState::Active}};
         merge_backup(d, backup, ConflictSet{}, ChoiceMap{});
         settle_imported_data(d);
       }},
      {"a backup put in place of the history",
       [](StoreData& d) {
         BackupData backup;
         backup.events = {water("evt_only", kNow - 2 * kMinute, 80)};
         replace_with_backup(d, backup, kNow);
         settle_imported_data(d);
       }},
      {"the activity deleted", [](StoreData& d) { ASSERT_TRUE(delete_by_scope(d, kDeleteActivity, kNow, "mv_client")); }},
      {"the history deleted", [](StoreData& d) { ASSERT_TRUE(delete_by_scope(d, kDeleteHistory, kNow, "mv_client")); }},
      {"goals added",
       [](StoreData& d) {
         ASSERT_TRUE(apply_goal_add(d, "goal_new", "喝够八杯", "day", kNow));
         ASSERT_TRUE(apply_goal_add(d, "goal_other", "早点睡", "day", kNow));
       }},
      {"a goal done", [](StoreData& d) { ASSERT_TRUE(apply_goal_done(d, "goal_new", true, kNow)); }},
      {"a goal skipped", [](StoreData& d) { ASSERT_TRUE(apply_goal_skip(d, "goal_other", kNow)); }},
      {"overdue goals archived by the monitor",
       [](StoreData& d) { ASSERT_TRUE(archive_overdue_goals(d, kNow + 20 * 86'400'000LL)); }},
      {"a reflection written", [](StoreData& d) { ASSERT_TRUE(apply_reflection_save(d, day_key(kNow), "很好", "great", kNow)); }},
      {"a reflection's mood changed",
       [](StoreData& d) { ASSERT_TRUE(apply_reflection_save(d, day_key(kNow), "一般", "low", kNow + kMinute)); }},
      {"a reflection deleted", [](StoreData& d) { ASSERT_TRUE(apply_reflection_delete(d, d.reflections.front().date)); }},
      {"a whole document put in place", [](StoreData& d) { d = seeded(kMidnight); }},
      {"everything deleted", [](StoreData& d) { ASSERT_TRUE(delete_by_scope(d, kDeleteAll, kNow, "mv_client")); }},
  };

  // The page, and what it was sent, for the page's own code to replay.
  PageModel page;
  nlohmann::json record = nlohmann::json::array();
  auto send_to_page = [&](const std::string& label, const std::optional<std::string>& frame) {
    ASSERT_TRUE(frame.has_value()) << label;
    const nlohmann::json before = page.value;
    EXPECT_EQ(page.take(*frame), PageModel::Took::Applied) << label;
    const std::string fresh = fresh_text();
    EXPECT_EQ(page.value, nlohmann::json::parse(fresh)) << label;
    // A list that changed sends just the elements that did: as many kept
    // from the front, then from the back, as the two lists share.
    const nlohmann::json sent = nlohmann::json::parse(*frame);
    if (sent.contains("lists")) {
      for (const auto& [key, change] : sent["lists"].items()) {
        const nlohmann::json& was = key == "travel.receipts" ? before["travel"]["receipts"] : before[key];
        const nlohmann::json& now = key == "travel.receipts" ? page.value["travel"]["receipts"] : page.value[key];
        const size_t both = std::min(was.size(), now.size());
        size_t head = 0;
        while (head < both && was[head] == now[head]) ++head;
        size_t tail = 0;
        while (tail < both - head && was[was.size() - 1 - tail] == now[now.size() - 1 - tail]) ++tail;
        EXPECT_EQ(change["head"], head) << label << ": " << key;
        EXPECT_EQ(change["tail"], tail) << label << ": " << key;
      }
    }
    // A page that missed a frame starts again from this.
    EXPECT_EQ(difference(resync_text(), fresh), "same") << label;
    record.push_back({{"step", label}, {"frame", *frame}, {"expected", fresh}});
  };

  send_to_page("the first publication", publish());
  for (const Step& step : steps) {
    change(step.write);
    if (::testing::Test::HasFatalFailure()) return;
    send_to_page(step.name, publish());
    // Only the clock moves: the frame names the clock and nothing of the
    // history.
    clock_.advance_ms(1'000);
    const std::optional<std::string> again = publish();
    send_to_page(std::string(step.name) + ", then a second later", again);
    const nlohmann::json members = nlohmann::json::parse(*again)["members"];
    for (const char* history : {"events", "segments", "goals", "reflections", "travel", "travel.receipts"})
      EXPECT_FALSE(members.contains(history)) << step.name << ": " << history;
    EXPECT_FALSE(nlohmann::json::parse(*again).contains("lists")) << step.name;
  }

  if (const char* out = std::getenv("VEMORA_FRAMES_OUT")) {
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << record.dump();
    ASSERT_TRUE(file.good()) << out;
  }
}

// A day that turns over without any write still moves today's water and
// energy: what is kept for the lists is kept per day.
TEST_F(PublicationHistoryTest, TodaysFiguresFollowTheDayWithoutAWrite) {
  PageModel page;
  const std::optional<std::string> first = publish();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(page.take(*first), PageModel::Took::Applied);
  ASSERT_EQ(page.value, nlohmann::json::parse(fresh_text()));
  clock_.set_ms(kMidnight + 86'400'000 + 8 * 3'600'000);
  const std::optional<std::string> sent = publish();
  ASSERT_TRUE(sent.has_value());
  ASSERT_EQ(page.take(*sent), PageModel::Took::Applied);
  EXPECT_EQ(page.value, nlohmann::json::parse(fresh_text()));
  EXPECT_EQ(page.value["water"]["todayMl"], 0);
}

TEST_F(PublicationHistoryTest, NoShownPageMeansNoSnapshotWrittenButTheTrayStillFollows) {
  ASSERT_TRUE(build_tray(host_, build_snapshot(host_), "png"));
  PageModel page;
  const std::optional<std::string> first = publish();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(page.take(*first), PageModel::Took::Applied);

  shell_.set_page_shown(false);
  change([](StoreData& d) { d.events.push_back(water("evt_hidden", kNow, 250)); });
  shell_.desktop().clear_calls();
  shell_.clear_events();
  const Snapshot built = publish_snapshot(host_);
  shell_.run_pending();
  for (const EmittedEvent& e : shell_.events()) EXPECT_NE(e.name, kSnapshotEvent);
  // The built state still carries the change for the tray and the caller.
  EXPECT_NE(built.events.json().find("evt_hidden"), std::string_view::npos);

  // Shown again: the next frame follows the last one sent and brings the
  // page everything that changed meanwhile.
  change([](StoreData& d) { d.events.push_back(water("evt_while_hidden", kNow + 1, 50)); });
  shell_.set_page_shown(true);
  const std::optional<std::string> sent = publish();
  ASSERT_TRUE(sent.has_value());
  ASSERT_EQ(page.take(*sent), PageModel::Took::Applied);
  EXPECT_EQ(page.value, nlohmann::json::parse(fresh_text()));
  EXPECT_NE(sent->find("evt_while_hidden"), std::string::npos);
}

// The bubble is a page: one that publication brings up is sent the snapshot
// although the shell, asked before, knew of no page on screen.
TEST_F(PublicationHistoryTest, ABubbleShownByThePublicationGetsTheSnapshot) {
  shell_.set_page_shown(false);
  ASSERT_FALSE(publish().has_value());
  {
    HostStateLock state = host_.lock_state();
    state->care.prompt = CarePrompt{.id = "prompt_1", .kinds = {"due"}, .types = {CareType::Water}, .at = kNow};
  }
  const std::optional<std::string> sent = publish();
  ASSERT_TRUE(sent.has_value());
  PageModel page;
  ASSERT_EQ(page.take(*sent), PageModel::Took::Applied);
  EXPECT_EQ(page.value, nlohmann::json::parse(fresh_text()));
  ASSERT_TRUE(shell_.desktop().window(kCloudLabel).has_value());
  EXPECT_TRUE(shell_.desktop().window(kCloudLabel)->visible);
}

}  // namespace
}  // namespace vemora
