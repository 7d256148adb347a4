// Publication over a changing history: whatever path changes the long lists,
// the state a shown page holds after applying the frames it was sent is the
// one a build from nothing gives, and so is the whole state a page that
// missed a frame starts again from, byte for byte; with no page shown
// nothing is written, and a page shown again is brought up to date by the
// next frame.
//
// The page holds a window of the care events (this week, and what the marks
// name) and reads older days: after every change the window is the one the
// day keys give, the history revision moved when the events did, and every
// read a page has open answers what the whole history gives. The frames, the
// whole state and the reads of each step are written to
// publication_replay.json in the build tree, which the page's own channel
// replays (web/src/bridge/publicationReplay.test.ts).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_payload.h"
#include "backup/data_deletion.h"
#include "backup/import_merge.h"
#include "base/calendar/local_time.h"
#include "base/clock.h"
#include "care/care_corrections.h"
#include "care/history_read_commands.h"
#include "host/dispatcher.h"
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
#include "receipts/weekly_review.h"
#include "store/store_file.h"
#include "store/trip.h"

namespace vemora {
namespace publication_history_test {

using testing::PageModel;
using testing::ScopedTimeZone;

constexpr const char* kZone = "Asia/Shanghai";
constexpr int64_t kMidnight = 1'741'708'800'000;  // 2025-03-12 00:00 in kZone
constexpr int64_t kNow = kMidnight + 15 * 3'600'000;
constexpr int64_t kMinute = 60'000;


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
  // Six weeks before this one, one care a day, of each kind in turn: the
  // history the window leaves to the reads.
  for (int k = 42; k >= 3; --k) {
    CareEvent event = water("old_" + std::to_string(k), kMidnight - k * 86'400'000LL + 10 * 3'600'000, 150);
    if (k % 3 == 1) event.types = {CareType::Eyes};
    if (k % 3 == 2) event.types = {CareType::Movement, CareType::Water};
    data.events.push_back(event);
  }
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
    add_history_read_commands(reads_, host_);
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

  // The same state built from nothing: the lists restamped, so that nothing
  // kept for the publication path (texts, sums, the window) is used.
  Snapshot fresh_snapshot() {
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
    return compose_snapshot(host_, *state, copy, texts, visible, host_.now_ms());
  }

  // As a page holds it: the frames' form, with the revision a run's own
  // count gives (a build from nothing starts counting again).
  std::string fresh_text(uint64_t revision) {
    Snapshot snapshot = fresh_snapshot();
    snapshot.history_revision = revision;
    std::string out;
    json::Writer w(out, json::Style::Compact);
    write_frame_snapshot(w, snapshot);
    return out;
  }

  // As get_snapshot answers it.
  std::string fresh_whole_text() { return snapshot_to_json(fresh_snapshot()); }

  size_t window_rebuilds() { return host_.lock_state().caches().texts.event_window.rebuilds(); }
  // How often the whole care history's text was written for a snapshot.
  size_t whole_event_texts() { return host_.lock_state().caches().texts.events.comparisons(); }

  // A history read, as the page calls it.
  nlohmann::json read(const std::string& command, const nlohmann::json& args) {
    const std::shared_ptr<const CommandRow> row = reads_.find(command);
    EXPECT_NE(row, nullptr) << command;
    if (row == nullptr) return nullptr;
    auto node = json::parse(args.dump());
    EXPECT_TRUE(node.has_value());
    const CommandResult answer = row->handler(*node);
    EXPECT_TRUE(answer.has_value()) << command << " " << args.dump() << ": " << (answer ? "" : answer.error());
    return answer ? nlohmann::json::parse(answer->json) : nlohmann::json();
  }

  // The day key of a moment, as every page and the back end compute it.
  std::string day_of(int64_t ms, uint8_t cutoff) { return day_key_with_cutoff(ms, cutoff, clock_); }

  void change(const std::function<void(StoreData&)>& write) {
    StoreLock locked = store_->lock();
    write(*locked);
  }

  ScopedTimeZone zone_{kZone};
  RealFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::shared_ptr<Store> store_;
  Host host_;
  CommandTable reads_;
};

// What the window and the reads should hold, worked out from the whole
// history the slow and obvious way: a day key for every event.
struct HistoryOracle {
  nlohmann::json all;  // every stored event, as get_snapshot writes them
  uint8_t cutoff = 0;
  std::function<std::string(int64_t)> day_of;

  nlohmann::json window(const std::string& week_start, const std::set<std::string>& marks) const {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : all) {
      if (day_of(e["startTime"].get<int64_t>()) >= week_start || marks.contains(e["id"].get<std::string>()))
        out.push_back(e);
    }
    return out;
  }

  nlohmann::json day(const std::string& key) const {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : all) {
      if (day_of(e["startTime"].get<int64_t>()) == key) out.push_back(e);
    }
    return out;
  }

  // The filter's total and its 60 newest, newest first, the later stored
  // first of two that start together.
  std::pair<size_t, nlohmann::json> records(const std::string& filter) const {
    std::vector<size_t> taken;
    for (size_t i = 0; i < all.size(); ++i) {
      const auto& types = all[i]["types"];
      if (filter == "all" || std::find(types.begin(), types.end(), filter) != types.end()) taken.push_back(i);
    }
    std::vector<size_t> order(taken.rbegin(), taken.rend());
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return all[a]["startTime"].get<int64_t>() > all[b]["startTime"].get<int64_t>();
    });
    nlohmann::json out = nlohmann::json::array();
    for (size_t k = 0; k < order.size() && k < 60; ++k) out.push_back(all[order[k]]);
    return {taken.size(), out};
  }

  nlohmann::json record(const std::string& id) const {
    for (const auto& e : all) {
      if (e["id"] == id) return e;
    }
    return nullptr;
  }
};

// Each writer of the long lists, as the commands, the monitor, imports and
// deletions call it, and the clock crossing a day, a week and a cut-off
// hour; after each, the published text is exact, the window is the one the
// day keys give and every read the page has open answers what the whole
// history gives.
TEST_F(PublicationHistoryTest, PublishedSnapshotMatchesAFreshBuildAfterEveryKindOfChange) {
  struct Read {
    std::string command;
    nlohmann::json args;
  };
  struct Step {
    const char* name;
    std::function<void(StoreData&)> write;
    std::optional<int64_t> clock_to = std::nullopt;
    std::vector<Read> reads = {};
  };
  const std::vector<Step> steps = {
      {"a back-filled event appended",
       [](StoreData& d) {
         ASSERT_TRUE(apply_backfill(
             d, BackfillRequest{.types = {CareType::Water}, .start_time = kNow - 5 * kMinute, .end_time = kNow - 5 * kMinute, .amount_ml = 300},
             "evt_back", kNow)
                         .value_or(false));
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
         merge_backup(d, backup, ConflictSet{}, ChoiceMap{}, kNow, kNow, "seg_merged");
         settle_imported_data(d);
       }},
      {"a backup put in place of the history",
       [](StoreData& d) {
         BackupData backup;
         backup.events = {water("evt_only", kNow - 2 * kMinute, 80)};
         replace_with_backup(d, backup, kNow, kNow);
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
      // The page's reads of older days against changes of the history.
      {"an old record deleted while its day page is open",
       [](StoreData& d) { ASSERT_TRUE(apply_event_deletion(d, "old_5", kNow)); },
       std::nullopt,
       {{"read_day_events", {{"dayKey", "2025-03-07"}}}, {"read_record", {{"eventId", "old_5"}}}}},
      {"a back-fill into a day older than the window while the records flap is open",
       [](StoreData& d) {
         ASSERT_TRUE(apply_backfill(d,
                                    BackfillRequest{.types = {CareType::Eyes},
                                                    .start_time = kMidnight - 20 * 86'400'000LL + 9 * 3'600'000,
                                                    .end_time = kMidnight - 20 * 86'400'000LL + 9 * 3'600'000},
                                    "evt_back_old", kNow)
                         .value_or(false));
       },
       std::nullopt,
       {{"read_records", {{"filter", "eyes"}}},
        {"read_records", {{"filter", "all"}}},
        {"read_day_events", {{"dayKey", "2025-02-20"}}},
        {"read_record", {{"eventId", "evt_back_old"}}}}},
      {"a backup imported while the weekly page shows an old week",
       [](StoreData& d) {
         BackupData backup;
         backup.events = {water("evt_imported_old", kMidnight - 16 * 86'400'000LL + 11 * 3'600'000, 220),
                          water("evt_imported_new", kNow - 7 * kMinute, 90)};
         merge_backup(d, backup, ConflictSet{}, ChoiceMap{}, kNow, kNow, "seg_merged");
         settle_imported_data(d);
       },
       std::nullopt,
       {{"read_day_events", {{"dayKey", "2025-02-24"}}}, {"read_records", {{"filter", "water"}}}}},
      {"a day boundary passed with the diary open",
       nullptr,
       kMidnight + 86'400'000 + 30'000,
       {{"read_day_events", {{"dayKey", "2025-03-12"}}}, {"read_day_events", {{"dayKey", "2025-03-13"}}}}},
      {"a week boundary passed with the diary open",
       nullptr,
       kMidnight + 5 * 86'400'000LL + 30'000,
       {{"read_day_events", {{"dayKey", "2025-03-11"}}}, {"read_day_events", {{"dayKey", "2025-03-17"}}}}},
      {"the cut-off hour moved the day back into the week before",
       [](StoreData& d) { d.settings.work.day_cutoff_hour = 4; },
       std::nullopt,
       {{"read_day_events", {{"dayKey", "2025-03-16"}}}, {"read_records", {{"filter", "movement"}}}}},
      {"an unknown record asked for", nullptr, std::nullopt, {{"read_record", {{"eventId", "evt_nowhere"}}}}},
      {"everything deleted", [](StoreData& d) { ASSERT_TRUE(delete_by_scope(d, kDeleteAll, kNow, "mv_client")); },
       std::nullopt,
       {{"read_records", {{"filter", "all"}}}, {"read_day_events", {{"dayKey", "2025-03-12"}}}}},
  };

  // The page, and what it was sent, for the page's own code to replay.
  PageModel page;
  nlohmann::json replay = nlohmann::json::array();
  nlohmann::json step_frames = nlohmann::json::array();
  std::string events_before;
  uint64_t revision_before = 0;

  auto send_to_page = [&](const std::string& label, const std::optional<std::string>& frame) {
    ASSERT_TRUE(frame.has_value()) << label;
    const nlohmann::json before = page.value;
    EXPECT_EQ(page.take(*frame), PageModel::Took::Applied) << label;
    step_frames.push_back(nlohmann::json::parse(*frame));
    const uint64_t revision = page.value["historyRevision"].get<uint64_t>();
    const std::string fresh = fresh_text(revision);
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

    // The window is the events of this week by their day keys and those the
    // marks name; the total counts them all; the revision moved with them.
    const nlohmann::json whole = nlohmann::json::parse(fresh_whole_text());
    const uint8_t cutoff = day_cutoff(store_->lock()->settings.work);
    const HistoryOracle oracle{whole["events"], cutoff, [&](int64_t ms) { return day_of(ms, cutoff); }};
    std::set<std::string> marks;
    for (const char* mark : {"charge", "celebration", "undo"}) {
      if (whole[mark].is_object()) marks.insert(whole[mark]["eventId"].get<std::string>());
    }
    if (whole["away"].is_object() && whole["away"]["inferredEventId"].is_string())
      marks.insert(whole["away"]["inferredEventId"].get<std::string>());
    EXPECT_EQ(page.value["events"], oracle.window(week_start_key(host_.now_ms(), cutoff, clock_), marks)) << label;
    EXPECT_EQ(page.value["eventsTotal"], whole["events"].size()) << label;
    const std::string events_now = whole["events"].dump();
    if (events_now != events_before) {
      EXPECT_GT(revision, revision_before) << label;
    }
    EXPECT_GE(revision, revision_before) << label;
    events_before = events_now;
    revision_before = revision;
  };

  // Every read the step has open, against the whole history; each answers
  // with the revision the page holds now.
  auto check_reads = [&](const std::string& label, const std::vector<Read>& reads) {
    nlohmann::json answers = nlohmann::json::array();
    const nlohmann::json whole = nlohmann::json::parse(fresh_whole_text());
    const uint8_t cutoff = day_cutoff(store_->lock()->settings.work);
    const HistoryOracle oracle{whole["events"], cutoff, [&](int64_t ms) { return day_of(ms, cutoff); }};
    const nlohmann::json revision = page.value["historyRevision"];
    for (const Read& r : reads) {
      const nlohmann::json answer = read(r.command, r.args);
      nlohmann::json expected;
      if (r.command == "read_day_events") {
        expected = {{"dayKey", r.args["dayKey"]}, {"historyRevision", revision}, {"events", oracle.day(r.args["dayKey"])}};
      } else if (r.command == "read_records") {
        const auto [total, events] = oracle.records(r.args["filter"]);
        expected = {{"filter", r.args["filter"]}, {"historyRevision", revision}, {"total", total}, {"events", events}};
      } else {
        expected = {{"historyRevision", revision}, {"event", oracle.record(r.args["eventId"])}};
      }
      EXPECT_EQ(answer, expected) << label << ": " << r.command << " " << r.args.dump();
      answers.push_back({{"command", r.command}, {"args", r.args}, {"answer", answer}});
    }
    return answers;
  };

  auto end_step = [&](const std::string& name, const std::vector<Read>& reads) {
    const nlohmann::json whole = nlohmann::json::parse(snapshot_frame_now(host_));
    replay.push_back({{"name", name}, {"frames", step_frames}, {"whole", whole}, {"reads", check_reads(name, reads)}});
    step_frames = nlohmann::json::array();
  };

  send_to_page("the first publication", publish());
  end_step("the first publication", {{"read_day_events", {{"dayKey", "2025-03-07"}}}});
  for (const Step& step : steps) {
    if (step.write) change(step.write);
    if (step.clock_to) clock_.set_ms(*step.clock_to);
    if (::testing::Test::HasFatalFailure()) return;
    send_to_page(step.name, publish());
    // A page is shown and gets its frame, which carries the window: the
    // whole history's text is never written for it.
    EXPECT_EQ(whole_event_texts(), 0u) << step.name;
    // Only the clock moves: the frame names the clock and nothing of the
    // history, and the window is not looked for again.
    const size_t rebuilds = window_rebuilds();
    clock_.advance_ms(1'000);
    const std::optional<std::string> again = publish();
    send_to_page(std::string(step.name) + ", then a second later", again);
    EXPECT_EQ(window_rebuilds(), rebuilds) << step.name;
    const nlohmann::json members = nlohmann::json::parse(*again)["members"];
    for (const char* history :
         {"events", "eventsTotal", "historyRevision", "segments", "goals", "reflections", "travel", "travel.receipts"})
      EXPECT_FALSE(members.contains(history)) << step.name << ": " << history;
    EXPECT_FALSE(nlohmann::json::parse(*again).contains("lists")) << step.name;
    end_step(step.name, step.reads);
  }

  // For the page's own channel to replay (scripts/test hands the path to
  // the web tests), with the zone its days were counted in, so the page
  // counts them alike.
  const std::filesystem::path out = std::filesystem::path(VEMORA_REPLAY_DIR) / "publication_replay.json";
  std::filesystem::create_directories(out.parent_path());
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << nlohmann::json{{"timeZone", kZone}, {"steps", replay}}.dump();
  ASSERT_TRUE(file.good()) << out;
}

// A day that turns over without any write still moves today's water and
// energy: what is kept for the lists is kept per day.
TEST_F(PublicationHistoryTest, TodaysFiguresFollowTheDayWithoutAWrite) {
  PageModel page;
  const std::optional<std::string> first = publish();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(page.take(*first), PageModel::Took::Applied);
  ASSERT_EQ(page.value, nlohmann::json::parse(fresh_text(page.value["historyRevision"].get<uint64_t>())));
  clock_.set_ms(kMidnight + 86'400'000 + 8 * 3'600'000);
  const std::optional<std::string> sent = publish();
  ASSERT_TRUE(sent.has_value());
  ASSERT_EQ(page.take(*sent), PageModel::Took::Applied);
  EXPECT_EQ(page.value, nlohmann::json::parse(fresh_text(page.value["historyRevision"].get<uint64_t>())));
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
  // The built state still carries the change for the tray and the caller,
  // who is answered with the whole snapshot since no frame was made.
  EXPECT_NE(built.events.json().find("evt_hidden"), std::string_view::npos);
  EXPECT_FALSE(built.frame.text);

  // Shown again: the next frame follows the last one sent and brings the
  // page everything that changed meanwhile.
  change([](StoreData& d) { d.events.push_back(water("evt_while_hidden", kNow + 1, 50)); });
  shell_.set_page_shown(true);
  const std::optional<std::string> sent = publish();
  ASSERT_TRUE(sent.has_value());
  ASSERT_EQ(page.take(*sent), PageModel::Took::Applied);
  EXPECT_EQ(page.value, nlohmann::json::parse(fresh_text(page.value["historyRevision"].get<uint64_t>())));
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
  EXPECT_EQ(page.value, nlohmann::json::parse(fresh_text(page.value["historyRevision"].get<uint64_t>())));
  ASSERT_TRUE(shell_.desktop().window(kCloudLabel).has_value());
  EXPECT_TRUE(shell_.desktop().window(kCloudLabel)->visible);
}

}  // namespace
}  // namespace vemora
