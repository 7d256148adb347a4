// The guided-care commands as the page calls them (on the async runtime,
// through the dispatcher), and the tray's start through host_start_guide.

#include "care/guide_commands.h"
#include "desktop_ui/tray_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host_state.h"
#include "core/guided_care.h"
#include "base/clock.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "platform/window_options.h"
#include "base/json/writer.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"
#include "command_fixture.h"
#include "page_calls.h"

namespace vemora {
namespace guide_commands_test {

using testing::route_commands;
using testing::call_and_wait;
using testing::resolved_json;
using testing::rejected_text;
using testing::slurp;
using testing::copy_of;
using testing::pretty_of;
using testing::read_back;
using testing::change_and_save;

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::FaultyFileSystem;
using testing::FsOp;
using testing::TempFolder;

constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC

// The prompt is dated one minute before kNow, so it is already up when a test starts its guide.
CarePrompt prompt_of(std::vector<CareType> types) {
  return CarePrompt{.id = "prompt_1", .kinds = {"low"}, .types = std::move(types), .at = kNow - 60'000};
}

// The start is counted back from the end, so the session stays consistent with its 20-second
// length wherever the end is put: an end at kNow + 10'000 gives a start at kNow - 10'000, a guide
// halfway through.
GuideSession stored_guide(GuideStep step, int64_t ends_at) {
  return GuideSession{.id = "guide_old",
                      .type = CareType::Movement,
                      .step = step,
                      .started_at = ends_at - 20'000,
                      .ends_at = ends_at,
                      .duration_ms = 20'000};
}

class GuideCommandsTest : public testing::CommandFixture<> {
 protected:
  // The configured corner is TopLeft so that it differs from the BottomRight which
  // WhereTheGuideShows puts into the host state; with equal corners that test could not tell a
  // kept corner from a freshly chosen one.
  GuideCommandsTest() {
    start({.now = kNow, .created = kNow - 3'600'000, .tray = true},
          [](StoreData& d) { d.settings.notify.cloud_position = CloudPosition::TopLeft; }, add_guide_commands);
  }

  // ASSERT_TRUE returns from the function it stands in, so this helper has to return void, and a
  // test that calls it carries on after a failure here.
  void show_main_window() {
    ASSERT_TRUE(shell_.desktop().create_window(WindowOptions{.label = "main", .fragment = "main"}));
  }
};

TEST_F(GuideCommandsTest, StartStoresARunningGuideOfTheConfiguredLength) {
  change_store([](StoreData& d) {
    // The expected id below ends in 124, with a creation time ending in 123 and one event in the
    // store. Keep these inputs and that suffix in step when changing either.
    d.created_at = 1'741'000'000'123;
    // Three seconds lies below the minimum length, so the guide gets 5'000 ms, and both endsAt and
    // durationMs have to show the raised value.
    d.settings.guide_seconds = 3;
    d.events.push_back(CareEvent{.id = "evt_1", .types = {CareType::Water}});
  });
  const Json snap = snapshot("start_guide", R"({"careType":"eyes","suggestion":"看看窗外的树"})");
  const std::string id = "guide_" + std::to_string(kNow) + "_124";
  EXPECT_EQ(snap["guide"]["id"], id);
  EXPECT_EQ(snap["guide"]["type"], "eyes");
  EXPECT_EQ(snap["guide"]["step"], "running");
  EXPECT_EQ(snap["guide"]["startedAt"], kNow);
  EXPECT_EQ(snap["guide"]["endsAt"], kNow + 5'000) << "never shorter than five seconds";
  EXPECT_EQ(snap["guide"]["durationMs"], 5'000);
  EXPECT_EQ(snap["guide"]["suggestion"], "看看窗外的树");
  // Comparing the file with memory shows that the guide was saved as well as held, with the same
  // fields in both.
  EXPECT_EQ(on_disk().guide, data().guide);

  // rfind with position 0 can match at the very start alone, so this is a prefix test. The text
  // after the colon is left open here, while the missing key below is compared in full.
  EXPECT_EQ(error("start_guide", R"({"careType":"tea"})").rfind("invalid args `careType` for command `start_guide`: ", 0),
            0u);
  EXPECT_EQ(error("start_guide", "{}"),
            "invalid args `careType` for command `start_guide`: command start_guide missing required key careType");
}

TEST_F(GuideCommandsTest, ASuggestionPastItsBoundStartsNothing) {
  const std::string memory_before = memory();
  // The bound is inclusive: 501 characters are refused and leave memory as it was, and 500 go
  // through uncut.
  EXPECT_EQ(error("start_guide", Json{{"careType", "eyes"}, {"suggestion", std::string(501, 's')}}.dump()),
            "引导提示最多 500 个字符，当前 501 个");
  EXPECT_EQ(memory(), memory_before);
  const Json snap = snapshot("start_guide", Json{{"careType", "eyes"}, {"suggestion", std::string(500, 's')}}.dump());
  EXPECT_EQ(snap["guide"]["suggestion"], std::string(500, 's'));
}

TEST_F(GuideCommandsTest, AGuideInProgressBlocksANewStartAfterTheTimeRule) {
  // The time rule reads the stored step together with ends_at. A running guide past its end still
  // blocks at 10 minutes, an awaiting one at 29, and at 31 minutes a guide still stored as running
  // has lapsed. Ready and cancelled guides do not block even with an end in the future.
  struct Case {
    const char* what;
    GuideSession stored;
    bool blocks;
  };
  const Case cases[] = {
      {"running, not yet over", stored_guide(GuideStep::Running, kNow + 10'000), true},
      {"running, over 10 minutes ago", stored_guide(GuideStep::Running, kNow - 600'000), true},
      {"awaiting for 29 minutes", stored_guide(GuideStep::Awaiting, kNow - 1'740'000), true},
      {"running, over 31 minutes ago", stored_guide(GuideStep::Running, kNow - 1'860'000), false},
      {"ready", stored_guide(GuideStep::Ready, kNow + 10'000), false},
      {"cancelled", stored_guide(GuideStep::Cancelled, kNow + 10'000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Overwriting the guide at the top of the loop keeps one started by an earlier case from
    // deciding the next.
    change_store([&](StoreData& d) { d.guide = c.stored; });
    const std::string memory_before = memory();
    // The raw bytes are kept beside the memory image, so a refusal that rewrote the file would
    // show even if the store in memory stayed the same.
    const std::string file_before = slurp(path());
    if (c.blocks) {
      EXPECT_EQ(error("start_guide", R"({"careType":"eyes"})"), "已有进行中的引导，先结束或等它完成");
      EXPECT_EQ(memory(), memory_before);
      EXPECT_EQ(slurp(path()), file_before);
    } else {
      const Json snap = snapshot("start_guide", R"({"careType":"eyes"})");
      EXPECT_EQ(snap["guide"]["type"], "eyes") << "the new guide replaces the old one";
      // The stored guide is a movement one, so finding eyes on disk proves the replacement was
      // saved.
      EXPECT_EQ(on_disk().guide->type, CareType::Eyes);
    }
  }
}

TEST_F(GuideCommandsTest, TwoStartsAtOnceStartOneGuide) {
  std::vector<std::shared_ptr<RecordedReply>> replies;
  // The four calls are sent before the first reply is awaited, so they can overlap on the runtime.
  // Waiting inside this loop would turn them into plain sequential starts.
  for (int i = 0; i < 4; ++i) replies.push_back(shell_.invoke("start_guide", R"({"careType":"movement"})"));
  int started = 0;
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply && reply->wait(10s));
    if (reply->state() == ReplyState::Resolved) {
      ++started;
    } else {
      // A rejection arrives as JSON text, so it is parsed to a string before it is compared.
      EXPECT_EQ(Json::parse(reply->text()), "已有进行中的引导，先结束或等它完成");
    }
  }
  EXPECT_EQ(started, 1);
}

TEST_F(GuideCommandsTest, APromptGivesWayToTheGuideAndKeepsItsOtherTypes) {
  // Movement is pending beforehand and the prompt asks for water and eyes. Starting an eyes guide
  // answers that part, so water joins movement in the pending list and eyes does not.
  change_store([](StoreData& d) { d.runtime.pending_types = {CareType::Movement}; });
  // The prompt lives in the host state and not in the store, so it is set through the lock. The
  // temporary lock ends with this statement, before the command runs.
  host_->lock_state()->care.prompt = prompt_of({CareType::Water, CareType::Eyes});
  // With the main window up and no bubble, a start from the page would not show in the bubble, so
  // the guide key checked below can be put down to the prompt.
  show_main_window();
  const Json snap = snapshot("start_guide", R"({"careType":"eyes"})");
  EXPECT_TRUE(snap["prompt"].is_null());
  EXPECT_EQ(snap["runtime"]["pendingTypes"], Json::array({"movement", "water"}));
  EXPECT_EQ(snap["runtime"]["lastProactiveAt"], kNow);
  EXPECT_EQ(data().rhythm.last_notify_at, kNow);
  EXPECT_EQ(host_->lock_state()->care.guide_key, snap["guide"]["id"].get<std::string>())
      << "a guide that answers a prompt shows where the prompt was";
}

TEST_F(GuideCommandsTest, WhereTheGuideShows) {
  struct Case {
    const char* what;
    GuideOrigin origin;
    bool main_visible;
    bool bubble_up;
    bool shows;
  };
  const Case cases[] = {
      {"from the main window, no bubble, no prompt", GuideOrigin::Window, true, false, false},
      {"from the tray", GuideOrigin::Tray, true, false, true},
      {"with the main window hidden", GuideOrigin::Window, false, false, true},
      {"with the bubble up", GuideOrigin::Window, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The guide of the previous case is still in progress and would make the next start fail, so
    // it is cancelled first. The first round has none, and the cancel succeeds all the same.
    ASSERT_TRUE(host_cancel_guide(*host_));
    if (c.main_visible) {
      // Windows outlast a case, so the main window is created again only where an earlier case has
      // removed it.
      if (!shell_.desktop().window_exists("main")) show_main_window();
    } else {
      (void)shell_.desktop().destroy_window("main");
    }
    {
      // The inner scope releases the lock before host_start_guide is called, which works on the
      // same host.
      HostStateLock state = host_->lock_state();
      state->desktop.cloud_shown = c.bubble_up;
      // The key names a prompt that is not in the host state, so the bubble being up is the sole
      // reason for the fourth case to show its guide.
      state->desktop.cloud_key = c.bubble_up ? std::optional<std::string>("prompt_gone") : std::nullopt;
      state->desktop.cloud_corner = CloudPosition::BottomRight;
    }
    auto started = host_start_guide(*host_, CareType::Eyes, std::nullopt, c.origin);
    ASSERT_TRUE(started) << started.error();
    const std::string id = data().guide->id;
    HostStateLock state = host_->lock_state();
    // In the first case the guide runs without a key, which means that it is stored but not shown
    // in the bubble.
    EXPECT_EQ(state->care.guide_key, c.shows ? std::optional(id) : std::nullopt);
    if (c.bubble_up) {
      EXPECT_EQ(state->desktop.cloud_key, id) << "the bubble switches to the guide where it stands";
      EXPECT_EQ(state->desktop.cloud_corner, CloudPosition::BottomRight);
    } else if (c.shows) {
      EXPECT_EQ(state->desktop.cloud_corner, CloudPosition::TopLeft) << "a new bubble takes the configured corner";
    }
  }
}

TEST_F(GuideCommandsTest, CancelWorksWithoutAGuideAndHoldsPromptsBack) {
  for (bool with_guide : {false, true}) {
    SCOPED_TRACE(with_guide);
    if (with_guide) snapshot("start_guide", R"({"careType":"movement"})");
    // The key is set by hand so that its clearing can be seen in the round without a guide too.
    host_->lock_state()->care.guide_key = "guide_shown";
    // The clock moves on in both rounds, so the quiet time has to be renewed: it ends at kNow +
    // 500'000 after the first cancel and at kNow + 700'000 after the second.
    const int64_t now = clock_.advance_ms(200'000);
    const int writes = fs_.calls(FsOp::Write);
    const Json snap = snapshot("cancel_guide");
    EXPECT_TRUE(snap["guide"].is_null());
    EXPECT_EQ(fs_.calls(FsOp::Write), writes + 1) << "saved even when there was nothing to end";
    const StoreData d = on_disk();
    EXPECT_FALSE(d.guide);
    EXPECT_EQ(d.runtime.last_proactive_at, now);
    EXPECT_EQ(d.rhythm.last_notify_at, now);
    HostStateLock state = host_->lock_state();
    EXPECT_FALSE(state->care.guide_key);
    EXPECT_EQ(state->care.prompt_quiet_until, now + 300'000);
  }
  // Neither the cancels nor the start in between leave a usage event.
  EXPECT_TRUE(usage_events().empty());
}

TEST_F(GuideCommandsTest, CompleteRecordsTheGuideAsCareOverItsPlannedLength) {
  const std::string id = snapshot("start_guide", R"({"careType":"eyes"})")["guide"]["id"].get<std::string>();
  host_->lock_state()->care.guide_key = id;
  clock_.advance_ms(25'000);  // awaiting by now; the recorded length is still the planned one
  const Json snap = snapshot("complete_guide");

  EXPECT_TRUE(snap["guide"].is_null());
  const Json& event = snap["events"].back();
  EXPECT_EQ(event["types"], Json::array({"eyes"}));
  EXPECT_EQ(event["startTime"], kNow);
  // The end is the start plus the planned 20'000 ms, although the clock already stands at kNow +
  // 25'000.
  EXPECT_EQ(event["endTime"], kNow + 20'000);
  EXPECT_EQ(event["durationMs"], 20'000);
  EXPECT_EQ(event["confirmation"], "guide");
  EXPECT_EQ(event["sessionId"], id);
  EXPECT_EQ(snap["totals"]["energy"], 4);
  EXPECT_EQ(snap["charge"]["eventId"], event["id"]);
  EXPECT_FALSE(host_->lock_state()->care.guide_key);
  // The operation name is built from the guide's id, which ties the stored record to this one
  // guide.
  EXPECT_EQ(on_disk().ops, std::vector<std::string>{"guide-complete-" + id});

  const std::vector<TelemetryEvent> usage = usage_events();
  // ASSERT stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].event_name, "care_confirm");
  EXPECT_EQ(usage[0].props, (Json{{"types", {"eyes"}}, {"via", "guide"}, {"live", true}}));
  EXPECT_EQ(usage[1].event_name, "guide_complete");
  EXPECT_EQ(usage[1].props, (Json{{"care_type", "eyes"}, {"duration_sec", 20}}));

  EXPECT_EQ(error("complete_guide"), "当前没有进行中的引导") << "the guide ended with its confirmation";
  EXPECT_EQ(data().events.size(), 1u);
}

TEST_F(GuideCommandsTest, OnlyAGuideInProgressCanBeCompleted) {
  // The ready and cancelled guides have an end in the future, so it is their step, not the time,
  // that rules out completion.
  const std::optional<GuideSession> stored[] = {
      std::nullopt,
      stored_guide(GuideStep::Ready, kNow + 10'000),
      stored_guide(GuideStep::Cancelled, kNow + 10'000),
  };
  for (const auto& guide : stored) {
    change_store([&](StoreData& d) { d.guide = guide; });
    const std::string memory_before = memory();
    EXPECT_EQ(error("complete_guide"), "当前没有进行中的引导");
    EXPECT_EQ(memory(), memory_before);
  }
}

TEST_F(GuideCommandsTest, AFailedSaveLeavesStoreAndHostStateAsBefore) {
  // The system's text for the error differs between platforms, so the expected message is built
  // from the error code instead of being written out.
  const std::string io = std::make_error_code(std::errc::io_error).message();
  const std::string failed = "保存失败，未写入：替换数据文件失败：" + io;
  change_store([](StoreData& d) { d.guide = stored_guide(GuideStep::Running, kNow + 10'000); });
  {
    HostStateLock state = host_->lock_state();
    state->care.prompt = prompt_of({CareType::Water});
    state->care.guide_key = "guide_old";
  }
  const std::string memory_before = memory();
  const std::string file_before = slurp(path());
  const int64_t quiet_before = host_->lock_state()->care.prompt_quiet_until;
  // Moving the clock makes a leaked change visible: a cancel that touched the quiet time would set
  // it from the later time. The guide is past its end by now but still counts as in progress, so
  // the completion below gets as far as saving.
  clock_.advance_ms(60'000);

  // The fault stays on until heal_all, so it hits the cancel and the completion alike. It strikes
  // when the data file is to be replaced, which is why the old file must still be there byte for
  // byte.
  fs_.fail(FsOp::Rename);
  EXPECT_EQ(error("cancel_guide"), failed);
  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(slurp(path()), file_before);
  {
    HostStateLock state = host_->lock_state();
    EXPECT_EQ(state->care.guide_key, "guide_old");
    EXPECT_EQ(state->care.prompt_quiet_until, quiet_before);
    EXPECT_TRUE(state->care.prompt);
    // Nothing may be published for a change that was not saved.
    EXPECT_EQ(state->publish_count, 0u);
  }

  // A completion that cannot be saved keeps the guide, but the bubble has
  // already let it go.
  EXPECT_EQ(error("complete_guide"), failed);
  EXPECT_EQ(memory(), memory_before);
  EXPECT_FALSE(host_->lock_state()->care.guide_key);

  // change_store saves too, so the fault has to be lifted before it. The guide is then removed,
  // because otherwise the start would be refused as already in progress and would not reach the
  // failing save.
  fs_.heal_all();
  change_store([](StoreData& d) { d.guide.reset(); });
  const std::string memory_empty = memory();
  // The failed completion cleared the key, so it is put back to show that a failed start leaves it
  // alone.
  host_->lock_state()->care.guide_key = "guide_old";
  fs_.fail(FsOp::Rename);
  EXPECT_EQ(error("start_guide", R"({"careType":"eyes"})"), failed);
  EXPECT_EQ(memory(), memory_empty);
  HostStateLock state = host_->lock_state();
  EXPECT_TRUE(state->care.prompt) << "a failed start takes no prompt away";
  EXPECT_EQ(state->care.guide_key, "guide_old");
  EXPECT_EQ(state->publish_count, 0u);
  // The failed completion must not have been counted as care either.
  EXPECT_TRUE(usage_events().empty());
}

}  // namespace
}  // namespace vemora
