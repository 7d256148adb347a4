// The care commands as the page calls them: through the dispatcher on a
// recording shell, with a fake clock and a store file in a temporary folder
// whose saves can be made to fail.

#include "care/care_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host_state.h"
#include "host/publication.h"
#include "base/clock.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "base/json/writer.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "store/text_limits.h"
#include "telemetry/telemetry.h"
#include "command_fixture.h"
#include "page_calls.h"

namespace vemora {
namespace care_commands_test {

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

// Drives the care commands end to end and checks four places after a call: the store in memory,
// its file on disk, the host state and what was published or reported as usage. The fixture starts
// a host with a fake clock fixed at kNow, so ids, stamps and deadlines can be written as exact
// sums. Tests seed stored data through change_store and put prompts straight into the host state,
// since a prompt is not part of the store. They then call a command through snapshot or error and
// compare the sides. Failures and mid-save events come from the file system wrapper, which must be
// healed before a later save can succeed.
constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC

// The faulty file system with a hook that runs just before each write, so a
// test can act while a save is under way (the store lock held).
class HookedFileSystem final : public FileSystem {
 public:
  // Public so that a test can make an operation fail, heal it, or count its calls directly.
  FaultyFileSystem faults;
  // Holds at most one pending action. It is used up by the next write, so a test that wants it
  // again must set it again.
  std::function<void()> before_write;

  std::expected<std::string, std::error_code> read_file(const std::filesystem::path& p,
                                                        uint64_t max_bytes) override {
    return faults.read_file(p, max_bytes);
  }
  // The mode is handed on as given. The default here serves calls made on this type itself,
  // because C++ takes default arguments from the static type and not from the override that runs.
  std::expected<void, std::error_code> write_file(const std::filesystem::path& p, std::string_view bytes,
                                                  Durability d, FileMode mode = kOwnerOnly) override {
    // The hook is taken out before it is called, so a write made from inside it, or any later
    // save, does not run it again. An empty hook is skipped, as calling an empty std::function
    // throws.
    if (before_write) std::exchange(before_write, nullptr)();
    return faults.write_file(p, bytes, d, mode);
  }
  // This and the operations below go straight through to the inner system, so its faults and call
  // counts apply to them unchanged.
  std::expected<void, std::error_code> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) override {
    return faults.rename(from, to);
  }
  std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) override {
    return faults.rename_no_replace(from, to);
  }
  std::expected<void, std::error_code> sync_folder(const std::filesystem::path& p) override {
    return faults.sync_folder(p);
  }
  std::expected<void, std::error_code> create_folders(const std::filesystem::path& p) override {
    return faults.create_folders(p);
  }
  std::expected<void, std::error_code> remove(const std::filesystem::path& p) override { return faults.remove(p); }
  std::expected<FileInfo, std::error_code> metadata(const std::filesystem::path& p) override {
    return faults.metadata(p);
  }
  std::expected<std::vector<std::string>, std::error_code> list_folder(const std::filesystem::path& p) override {
    return faults.list_folder(p);
  }
};

// Builds a prompt raised one minute before kNow. Only the id, the types and the recommended type
// vary, as those are what the tests tell prompts apart by; `recommended` is not checked against
// `types`, so the caller keeps them consistent.
CarePrompt prompt_of(std::string id, std::vector<CareType> types, CareType recommended) {
  return CarePrompt{.id = std::move(id),
                    .kinds = {"low"},
                    .types = std::move(types),
                    .message = std::nullopt,
                    .timing_cue = "steady",
                    .rest_hint = std::nullopt,
                    .at = kNow - 60'000,
                    .recommended = recommended};
}

// Runs each test on a fresh host whose files go through HookedFileSystem. gtest makes a new
// fixture object per test, so ids, publication counts and the clock start over and expected values
// such as version 1 hold in any test order.
class CareCommandsTest : public testing::CommandFixture<HookedFileSystem> {
 protected:
  CareCommandsTest() {
    // Only the care commands are registered, and the store is given a creation time one hour
    // before the clock's now.
    start({.now = kNow, .created = kNow - 3'600'000}, nullptr, add_care_commands);
  }


};

// Sends calls that must be refused and checks after each one that neither the store nor its file
// moved. The rows cover three refusals: a key that is missing or of the wrong form, a value
// outside its allowed set or range, and a text or list over its bound.
TEST_F(CareCommandsTest, RefusedCallsChangeNothingAndPublishNothing) {
  // Puts one record in place first, so the row that reuses `evt_taken` as a new event id has
  // something to collide with. The row with `evt_none` relies on that id not being here.
  change_store([](StoreData& d) {
    CareEvent e;
    e.id = "evt_taken";
    e.types = {CareType::Eyes};
    e.confirmed_by_user = true;
    d.events.push_back(e);
  });
  struct Case {
    std::string name;
    std::string args;
    std::string expected;  // the whole text, or its start when it ends in ": "
  };
  // The form of a value is judged before its size: the string "10" and the number 10.0 are refused
  // as arguments although they equal an allowed length, while 15 and 0 are read and then refused
  // by value. In the same way amountMl -1 fails while being read, but 0 and 2001 fail the range of
  // 1 to 2000.
  const Case cases[] = {
      {"snooze", "{}", "invalid args `minutes` for command `snooze`: command snooze missing required key minutes"},
      {"snooze", R"({"minutes":"10"})", "invalid args `minutes` for command `snooze`: "},
      {"snooze", R"({"minutes":10.0})", "invalid args `minutes` for command `snooze`: "},
      {"snooze", R"({"minutes":15})", "稍后提醒仅支持 10、30 或 60 分钟"},
      {"snooze", R"({"minutes":0})", "稍后提醒仅支持 10、30 或 60 分钟"},
      // types is read first, so it is named even when later keys are wrong too.
      {"confirm_care", R"({"amountMl":"x"})",
       "invalid args `types` for command `confirm_care`: command confirm_care missing required key types"},
      {"confirm_care", R"({"types":["tea"]})", "invalid args `types` for command `confirm_care`: "},
      {"confirm_care", R"({"types":["water"],"startTime":1.5})", "invalid args `startTime` for command `confirm_care`: "},
      {"confirm_care", R"({"types":["water"],"amountMl":-1})", "invalid args `amountMl` for command `confirm_care`: "},
      {"confirm_care", R"({"types":[]})", "没有选择任何关怀项目"},
      {"confirm_care", R"({"types":["water"],"amountMl":0})", "单次水量需在 1—2000 毫升之间"},
      {"confirm_care", R"({"types":["water"],"amountMl":2001})", "单次水量需在 1—2000 毫升之间"},
      {"confirm_care", R"({"types":["water"],"existingEventId":"evt_none"})", "找不到要确认的记录"},
      {"confirm_care", R"({"types":["water"],"eventId":"evt_taken"})", "这条记录编号已存在，未重复记录"},
      {"start_away", R"({"kind":3})", "invalid args `kind` for command `start_away`: "},
      // Texts past their bounds: one large note would otherwise be rewritten
      // by every later save and carried by every snapshot.
      {"confirm_care", Json{{"types", {"water"}}, {"note", std::string(500'000, 'n')}}.dump(),
       "备注最多 2000 个字符，当前 500000 个"},
      {"confirm_care", Json{{"types", {"water"}}, {"eventId", std::string(201, 'e')}}.dump(),
       "记录编号最多 200 个字符，当前 201 个"},
      {"confirm_care", Json{{"types", {"water"}}, {"existingEventId", std::string(201, 'e')}}.dump(),
       "要修改的记录编号最多 200 个字符，当前 201 个"},
      {"confirm_care", Json{{"types", {"water"}}, {"operationId", std::string(201, 'o')}}.dump(),
       "操作编号最多 200 个字符，当前 201 个"},
      {"confirm_care", Json{{"types", {"water"}}, {"confirmation", std::string(65, 'c')}}.dump(),
       "确认方式最多 64 个字符，当前 65 个"},
      {"confirm_care", Json{{"types", Json(std::vector<std::string>(17, "water"))}}.dump(), "关怀项目最多 16 项，当前 17 项"},
      {"start_away", Json{{"kind", std::string(65, 'k')}}.dump(), "离开类型最多 64 个字符，当前 65 个"},
  };
  // Both baselines are taken after the seeding, so the comparison covers only what the refused
  // calls do.
  const std::string memory_before = memory();
  const std::string file_before = slurp(path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    const std::string text = error(c.name, c.args);
    // A text ending in ": " is followed by a reader's own detail, which is not pinned word for
    // word. The size check still demands that some detail is there.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.expected) && text.size() > c.expected.size()) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(slurp(path()), file_before);
  }
  // Checked once after the loop, as these counts only have to be zero for the whole run of
  // refusals.
  EXPECT_EQ(host_->lock_state()->publish_count, 0u);
  EXPECT_EQ(snapshot_events(), 0u);
  EXPECT_TRUE(usage_events().empty());
}

// Pairs with the over-bound rows of the refusal test: a text of exactly the limit is accepted and
// comes back from disk whole.
TEST_F(CareCommandsTest, TextsAtTheirBoundAreStored) {
  // Counted in characters, so a Chinese note may be as long as any other.
  std::string note;
  // This character takes three bytes in UTF-8, so a limit counted in bytes would already be passed
  // after a third of the loop.
  for (size_t i = 0; i < kMaxCareNoteChars; ++i) note += "字";
  const std::string id(kMaxRecordIdChars, 'e');
  snapshot("confirm_care", Json{{"types", {"water"}}, {"note", note}, {"eventId", id}}.dump());
  ASSERT_EQ(on_disk().events.size(), 1u);
  EXPECT_EQ(on_disk().events[0].id, id);
  EXPECT_EQ(on_disk().events[0].note, note);
  snapshot("start_away", Json{{"kind", std::string(kMaxCareWordChars, 'k')}}.dump());
  EXPECT_EQ(on_disk().away->kind, std::string(kMaxCareWordChars, 'k'));
}

// Runs the four commands that save, each against a save that fails, and checks that nothing they
// prepared shows afterwards: no store change, no cleared prompt, no longer hold, no remembered
// operation, no publication.
TEST_F(CareCommandsTest, AFailedSaveLeavesMemoryDiskAndHostStateAsBefore) {
  // The system's wording of an error differs between platforms, so the expected text is asked for
  // at run time.
  const std::string io = std::make_error_code(std::errc::io_error).message();
  struct Case {
    std::string name;
    std::string args;
  };
  const Case cases[] = {
      {"confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"op-fail"})"},
      {"start_away", R"({"kind":"walk"})"},
      {"dismiss_away", "{}"},
      {"snooze", R"({"minutes":10})"},
  };
  // An ended session gives start_away something to replace and dismiss_away something to clear, so
  // a change that leaked through would be visible.
  change_store([](StoreData& d) {
    d.away = AwaySession{.id = "away_old", .start = kNow - 5'000, .end = kNow - 1'000};
  });
  // The lock is a temporary that lives until the end of this statement, so it is free again before
  // any command runs.
  host_->lock_state()->care.prompt = prompt_of("prompt_1", {CareType::Water}, CareType::Water);
  const std::string memory_before = memory();
  const std::string file_before = slurp(path());
  const int64_t quiet_before = host_->lock_state()->care.prompt_quiet_until;
  // Moves now away from the seeded stamps, so a command that kept its new stamps after the failure
  // would differ from the baseline.
  clock_.advance_ms(60'000);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault is set on the rename, so the save fails at the step that puts the new file in
    // place of the old one, and the old file must still be there in full.
    fs_.faults.fail(FsOp::Rename);
    EXPECT_EQ(error(c.name, c.args), "保存失败，未写入：替换数据文件失败：" + io);
    fs_.faults.heal_all();
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(slurp(path()), file_before);
    // Taken only after the command has answered, and released at the end of this pass. The next
    // command needs the host state too and could not go on while the test held it.
    HostStateLock state = host_->lock_state();
    EXPECT_TRUE(state->care.prompt) << "the prompt stays when nothing was saved";
    EXPECT_EQ(state->care.prompt_quiet_until, quiet_before);
    EXPECT_FALSE(state->care.charge || state->care.celebration || state->care.undo);
    EXPECT_TRUE(state->care.recent_op_ids.empty()) << "an unsaved confirmation is not remembered";
    EXPECT_EQ(state->publish_count, 0u);
  }
  EXPECT_TRUE(usage_events().empty());
}

// Follows one confirmation through everything it touches: totals, event, diary, charge, undo,
// prompt, waiting types, ledger, remembered operation, prompt outcome and usage.
TEST_F(CareCommandsTest, ConfirmingWaterRecordsRewardsDiaryAndMarks) {
  // Water waits together with movement, so the check below can tell removing the cared-for type
  // from emptying the list.
  change_store([](StoreData& d) {
    d.runtime.pending_types = {CareType::Water, CareType::Movement};
    d.care.items[CareType::Water].elapsed_ms = 40 * 60'000;
  });
  host_->lock_state()->care.prompt = prompt_of("prompt_1", {CareType::Water}, CareType::Water);

  // amountMl null counts as absent and a key no command reads is ignored.
  const Json snap = snapshot("confirm_care", R"({"types":["water"],"amountMl":null,"bogus":1,"operationId":"op-1"})");
  // The id is made of the clock's now and a number that is 1 for the first confirmation of a run.
  // The diary and ledger ids below are built from it.
  const std::string id = "evt_" + std::to_string(kNow) + "_1";

  EXPECT_EQ(snap["totals"]["energy"], 4);
  EXPECT_EQ(snap["totals"]["bond"], 1);
  ASSERT_FALSE(snap["events"].empty());
  EXPECT_EQ(snap["events"].back()["id"], id);
  // No confirmation was passed, so "manual" is the default; the same word is reported as `via` in
  // the usage event.
  EXPECT_EQ(snap["events"].back()["confirmation"], "manual");
  EXPECT_EQ(snap["pet"]["daily"].back()["id"], "care_" + id);
  EXPECT_EQ(snap["pet"]["daily"].back()["text"], "你喝了口水，伙伴也给自己倒了杯水。");
  EXPECT_EQ(snap["charge"]["eventId"], id);
  EXPECT_EQ(snap["charge"]["granted"], true);
  EXPECT_EQ(snap["undo"]["label"], "已记录喝水");
  EXPECT_TRUE(snap["prompt"].is_null()) << "the water prompt was answered";
  EXPECT_EQ(snap["runtime"]["pendingTypes"], Json::array({"movement"}));
  EXPECT_EQ(snap["runtime"]["lastProactiveAt"], kNow);
  EXPECT_EQ(snap["version"], 1);
  ASSERT_EQ(snapshot_events(), 1u);
  EXPECT_EQ(last_published(), snap) << "the page and the caller see the same snapshot";

  const StoreData disk = on_disk();
  ASSERT_EQ(disk.events.size(), 1u);
  EXPECT_EQ(disk.events[0].id, id);
  EXPECT_EQ(disk.pet.daily.back().id, "care_" + id);
  // One type earns two ledger entries, which add up to the totals above: 4 energy and 1 bond.
  ASSERT_EQ(disk.ledger.size(), 2u);
  EXPECT_EQ(disk.ledger[0].id, id + ":water:energy");
  EXPECT_EQ(disk.ops, std::vector<std::string>{"op-1"});
  ASSERT_EQ(disk.ai.prompt_outcomes.size(), 1u);
  EXPECT_EQ(disk.ai.prompt_outcomes[0].action, "confirmed");
  // The operation id is kept twice, in the host state and in the store's ops. The repeat test
  // below needs both.
  EXPECT_EQ(host_->lock_state()->care.recent_op_ids, std::deque<std::string>{"op-1"});

  const std::vector<TelemetryEvent> usage = usage_events();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].event_name, "care_confirm");
  EXPECT_EQ(usage[0].event_category, "care");
  EXPECT_EQ(usage[0].props, (Json{{"types", {"water"}}, {"via", "manual"}, {"live", true}}));
}

// The run's first fresh id, "evt_{now}_1", is already held by a record a
// backup from a clock ahead brought: the confirmation is recorded under a
// form of its own, not refused as a repeat.
TEST_F(CareCommandsTest, AFreshIdAlreadyHeldIsRecordedUnderAFormOfItsOwn) {
  // Foretells the id the command would pick first. This holds only while the clock stands at kNow
  // and nothing was confirmed earlier in the test.
  const std::string plain = "evt_" + std::to_string(kNow) + "_1";
  change_store([&](StoreData& d) {
    CareEvent brought;
    brought.id = plain;
    brought.types = {CareType::Eyes};
    brought.confirmed_by_user = true;
    brought.start_time = brought.end_time = kNow;
    d.events.push_back(brought);
  });
  const Json snap = snapshot("confirm_care", R"({"types":["water"]})");
  // The taken id gets a further number: with evt_1741600000000_1 held, the new record becomes
  // evt_1741600000000_1_2.
  EXPECT_EQ(snap["charge"]["eventId"], plain + "_2");
  const StoreData disk = on_disk();
  ASSERT_EQ(disk.events.size(), 2u);
  EXPECT_EQ(disk.events[0].id, plain);
  EXPECT_EQ(disk.events[0].types, std::vector<CareType>{CareType::Eyes});
  EXPECT_EQ(disk.events[1].id, plain + "_2");
  EXPECT_EQ(disk.events[1].types, std::vector<CareType>{CareType::Water});
}

TEST_F(CareCommandsTest, CaringForPartOfAPromptLeavesItsOtherTypesWaiting) {
  // The prompt named all three; movement was switched off since.
  change_store([](StoreData& d) {
    // All types get the same mark and only movement is then disabled, so that switch alone
    // explains why eyes stay waiting and movement does not. Of water, eyes and movement, water was
    // cared for and movement is off, which leaves eyes.
    for (CareType type : kCareTypes) d.care.items[type].low_notified = true;
    d.care.items[CareType::Movement].enabled = false;
  });
  host_->lock_state()->care.prompt =
      prompt_of("prompt_1", {CareType::Water, CareType::Eyes, CareType::Movement}, CareType::Water);

  const Json snap = snapshot("confirm_care", R"({"types":["water"]})");

  EXPECT_TRUE(snap["prompt"].is_null());
  EXPECT_EQ(snap["runtime"]["pendingTypes"], Json::array({"eyes"})) << "eyes are still owed";
  EXPECT_EQ(on_disk().runtime.pending_types, std::vector<CareType>{CareType::Eyes});
}

// A start time two hours back makes the care past: no charge is shown and usage says live is
// false, yet the event and its reward are stored as usual.
TEST_F(CareCommandsTest, PastCareIsRecordedWithoutTheLiveMarks) {
  const Json snap = snapshot("confirm_care", R"({"types":["eyes"],"startTime":)" + std::to_string(kNow - 7'200'000) +
                                                 R"(,"confirmation":"main"})");
  EXPECT_TRUE(snap["charge"].is_null());
  EXPECT_EQ(snap["events"].back()["startTime"], kNow - 7'200'000);
  EXPECT_EQ(snap["totals"]["energy"], 4) << "past care still earns";
  const std::vector<TelemetryEvent> usage = usage_events();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].props, (Json{{"types", {"eyes"}}, {"via", "main"}, {"live", false}}));
}

// Sends the same operation three times: twice within the run, and once with the host's memory of
// it cleared. Each is answered with a snapshot, but one event, one pair of ledger entries and one
// usage event remain.
TEST_F(CareCommandsTest, ARepeatedOperationIdIsAnsweredWithoutASecondEvent) {
  const std::string args = R"({"types":["water"],"operationId":"op-twice"})";
  snapshot("confirm_care", args);
  // With the clock moved on, a second record would get a different id, so it could not be hidden
  // by a clash with the first.
  clock_.advance_ms(1'000);
  const Json again = snapshot("confirm_care", args);
  EXPECT_EQ(again["version"], 2) << "the repeat is answered with a fresh publication";
  EXPECT_EQ(data().events.size(), 1u);

  // After a restart only the store knows the id.
  host_->lock_state()->care.recent_op_ids.clear();
  // The host state's list is empty now, so the repeat can be recognised only by the ops saved with
  // the first confirmation.
  snapshot("confirm_care", args);
  EXPECT_EQ(data().events.size(), 1u);
  EXPECT_EQ(data().ledger.size(), 2u);
  EXPECT_EQ(usage_events().size(), 1u);
}

// An operation id must count as used only once its save succeeded. If the failed call had left it
// remembered, the retry would be answered as a repeat and the care would be lost.
TEST_F(CareCommandsTest, ARetryAfterAFailedSaveIsRecorded) {
  const std::string args = R"({"types":["water"],"operationId":"op-retry"})";
  fs_.faults.fail(FsOp::Write);
  error("confirm_care", args);
  fs_.faults.heal_all();

  const Json snap = snapshot("confirm_care", args);
  ASSERT_EQ(data().events.size(), 1u);
  EXPECT_EQ(on_disk().events.size(), 1u);
  EXPECT_EQ(snap["totals"]["energy"], 4);
  EXPECT_EQ(on_disk().ops, std::vector<std::string>{"op-retry"});
}

// Delivers one operation from six threads at once. Looking up the id and recording the event must
// act as one step, or two deliveries could both find it unused and both record.
TEST_F(CareCommandsTest, ConcurrentDeliveriesOfOneOperationRecordOnce) {
  constexpr int kDeliveries = 6;
  // Sized before the threads start, so each one writes its own element and the vector never
  // reallocates under them.
  std::vector<std::shared_ptr<RecordedReply>> replies(kDeliveries);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDeliveries; ++i) {
    threads.emplace_back(
        [&, i] { replies[i] = shell_.invoke("confirm_care", R"({"types":["movement"],"operationId":"op-race"})"); });
  }
  // Joining before the replies are read makes the threads' writes visible here and keeps the
  // references they captured alive.
  for (std::thread& t : threads) t.join();
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply);
    // The deliveries that came late must be resolved as well, not refused as duplicates.
    EXPECT_EQ(reply->state(), ReplyState::Resolved) << reply->text();
  }
  EXPECT_EQ(data().events.size(), 1u);
  EXPECT_EQ(on_disk().events.size(), 1u);
}

TEST_F(CareCommandsTest, SnoozeWithoutAPromptPutsEverythingOff) {
  change_store([](StoreData& d) { d.runtime.pending_types = {CareType::Water}; });
  const Json snap = snapshot("snooze", R"({"minutes":30})");
  const StoreData d = on_disk();
  EXPECT_EQ(d.runtime.snooze_until, kNow + 1'800'000);
  EXPECT_TRUE(d.runtime.pending_types.empty()) << "waiting types are dropped without a prompt";
  // Half an hour is 1,800,000 ms, and this stamp lies 900,000 ms ahead of now. A spacing of 15
  // minutes counted from it therefore runs out just when the snooze does.
  EXPECT_EQ(d.runtime.last_proactive_at, kNow + 900'000);
  EXPECT_EQ(d.rhythm.last_notify_at, kNow + 1'800'000);
  EXPECT_TRUE(d.ai.prompt_outcomes.empty()) << "no prompt, nothing to learn";
  EXPECT_EQ(snap["runtime"]["snoozeUntil"], kNow + 1'800'000);
  const std::vector<TelemetryEvent> usage = usage_events();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].event_name, "prompt_snooze");
  EXPECT_EQ(usage[0].props, (Json{{"minutes", 30}}));
}

// Of the two types in the prompt only the recommended one goes on waiting, so water is dropped.
// The outcome is stored under that same type.
TEST_F(CareCommandsTest, SnoozeKeepsTheRecommendedTypeAndClearsThePrompt) {
  host_->lock_state()->care.prompt = prompt_of("prompt_1", {CareType::Eyes, CareType::Water}, CareType::Eyes);
  const Json snap = snapshot("snooze", R"({"minutes":10})");
  EXPECT_TRUE(snap["prompt"].is_null());
  EXPECT_EQ(snap["runtime"]["pendingTypes"], Json::array({"eyes"}));
  const StoreData d = on_disk();
  ASSERT_EQ(d.ai.prompt_outcomes.size(), 1u);
  EXPECT_EQ(d.ai.prompt_outcomes[0].action, "snoozed");
  EXPECT_EQ(d.ai.prompt_outcomes[0].care_type, CareType::Eyes);
}

// Swaps the prompt in the middle of the save to show that snooze clears only the prompt it started
// with, not whatever is there when the save is done.
TEST_F(CareCommandsTest, SnoozeLeavesAPromptRaisedWhileItSaved) {
  host_->lock_state()->care.prompt = prompt_of("prompt_old", {CareType::Water}, CareType::Water);
  // The monitor raises the next prompt while the snooze is being saved.
  fs_.before_write = [&] {
    // Runs on another thread, as the monitor would, while the saving thread waits in join. This
    // can finish only if the command does not hold the host state's lock during the save;
    // otherwise the join would never return.
    std::thread([&] { host_->lock_state()->care.prompt = prompt_of("prompt_new", {CareType::Eyes}, CareType::Eyes); })
        .join();
  };
  const Json snap = snapshot("snooze", R"({"minutes":10})");
  EXPECT_EQ(snap["prompt"]["id"], "prompt_new");
}

// A second start while a session is open keeps the id, start and kind of the first, so "lunch"
// does not replace "walk". It still saves and publishes.
TEST_F(CareCommandsTest, StartAwayTwiceKeepsTheFirstSession) {
  const Json first = snapshot("start_away", R"({"kind":"walk"})");
  // The last number is the count of stored events, which is 0 here; the next test has one event
  // and expects 1.
  EXPECT_EQ(first["away"]["id"], "away_" + std::to_string(kNow) + "_0");
  EXPECT_EQ(first["away"]["manual"], true);
  EXPECT_TRUE(first["away"]["end"].is_null());

  clock_.advance_ms(5'000);
  // The count is read after the first start, so the later check measures the second call alone.
  const int writes = fs_.faults.calls(FsOp::Write);
  const Json second = snapshot("start_away", R"({"kind":"lunch"})");
  EXPECT_EQ(second["away"], first["away"]);
  EXPECT_EQ(second["version"], 2) << "still published";
  EXPECT_EQ(fs_.faults.calls(FsOp::Write), writes + 1) << "still saved";
}

TEST_F(CareCommandsTest, StartAwayReplacesAnEndedSession) {
  // Stores one event, which makes the number at the end of the new session's id 1.
  snapshot("confirm_care", R"({"types":["water"]})");
  change_store([](StoreData& d) {
    // The end stamp is what allows replacing: the session in the test above had none and was kept.
    d.away = AwaySession{.id = "away_old", .start = kNow - 9'000, .end = kNow - 1'000, .kind = "walk"};
  });
  const int64_t now = clock_.advance_ms(2'000);
  snapshot("start_away", "{}");
  const StoreData d = on_disk();
  ASSERT_TRUE(d.away);
  EXPECT_EQ(d.away->id, "away_" + std::to_string(now) + "_1") << "numbered by the stored events";
  EXPECT_EQ(d.away->start, now);
  // The old session's "walk" is not carried over when the call names no kind.
  EXPECT_EQ(d.away->kind, std::nullopt);
  EXPECT_TRUE(d.away->manual);
}

TEST_F(CareCommandsTest, DismissAwayHoldsPromptsBackEvenWithoutASession) {
  // The pass without a session comes first, as the fixture starts with none; the second pass adds
  // an open one.
  for (bool with_session : {false, true}) {
    SCOPED_TRACE(with_session);
    if (with_session) {
      change_store([](StoreData& d) { d.away = AwaySession{.id = "away_1", .start = kNow - 60'000}; });
    }
    // Each pass gets its own now, kNow + 10,000 and then kNow + 20,000, so stamps left from the
    // first pass cannot satisfy the second.
    const int64_t now = clock_.advance_ms(10'000);
    const Json snap = snapshot("dismiss_away", "{}");
    EXPECT_TRUE(snap["away"].is_null());
    const StoreData d = on_disk();
    EXPECT_FALSE(d.away);
    EXPECT_EQ(d.runtime.last_proactive_at, now);
    EXPECT_EQ(d.rhythm.last_notify_at, now);
    // Prompts are held back for ten minutes from the dismissal, in the host state and not in the
    // store.
    EXPECT_EQ(host_->lock_state()->care.prompt_quiet_until, now + 600'000);
  }
  // A longer hold already in place is not shortened.
  host_->lock_state()->care.prompt_quiet_until = kNow + 3'600'000;
  // The clock stands at kNow + 20,000, so this call alone would hold until kNow + 620,000. The
  // hold already set runs to kNow + 3,600,000, and the later of the two must win.
  snapshot("dismiss_away", "{}");
  EXPECT_EQ(host_->lock_state()->care.prompt_quiet_until, kNow + 3'600'000);
}

}  // namespace
}  // namespace vemora
