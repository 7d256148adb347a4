// save_settings and set_nickname as the page calls them: through the
// dispatcher on a recording shell, with a fake clock and a store file in a
// temporary folder whose saves can be made to fail.

#include "care/settings_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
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
#include "host/snapshot_assembly.h"
#include "base/clock.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recorded_desktop_shell.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "base/json/parser.h"
#include "base/json/writer.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "store/text_limits.h"
#include "telemetry/telemetry.h"
#include "command_fixture.h"
#include "page_calls.h"

namespace vemora {
namespace settings_commands_test {

using testing::route_commands;
using testing::call_and_wait;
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
// One hour before kNow (3,600,000 ms), so a timer stamped with the store's creation can be told
// from one stamped during the test.
constexpr int64_t kStoreCreated = kNow - 3'600'000;

// Goes through the program's own JSON writer and is then parsed again, so tests compare and edit
// settings in the form the page sees, with the page's key names, and member order has no effect on
// equality.
Json to_json(const Settings& s) { return Json::parse(json::to_compact(s)); }

// Builds the work.ranges array the page would send. The texts go in unchecked, so a test can pass
// times that are not times.
Json ranges(std::initializer_list<std::tuple<const char*, const char*, bool>> list) {
  Json out = Json::array();
  for (const auto& [start, end, cross] : list) out.push_back({{"start", start}, {"end", end}, {"crossMidnight", cross}});
  return out;
}

// Builds the problem list a save answers with. It is an array, so the order of entries is part of
// each expectation; an empty list gives [], the answer of a save without problems.
Json errors(std::initializer_list<std::pair<const char*, const char*>> list) {
  Json out = Json::array();
  for (const auto& [path, message] : list) out.push_back({{"path", path}, {"message", message}});
  return out;
}

// A timer with progress and both reminders given, so a sync that should not
// touch it shows if it did.
CareItemState running(uint32_t interval) {
  // 3,000,000 ms is 50 minutes of progress, and the last confirmation lies exactly that far before
  // kNow, so the two agree. Both reminder marks start true because a sync that resets a timer's
  // reminders clears them, and that can be seen only if they were set.
  return CareItemState{.enabled = true,
                       .interval_min = interval,
                       .elapsed_ms = 3'000'000,
                       .last_confirmed_at = kNow - 3'000'000,
                       .started_at = kStoreCreated,
                       .low_notified = true,
                       .due_notified = true};
}

// Each test gets its own started host through the base fixture, with only the settings commands
// registered. The helpers below read the four places a save can reach: the store, the published
// events, the desktop's launch-at-login calls, and the preview and telemetry.
class SettingsCommandsTest : public testing::CommandFixture<> {
 protected:
  // The intervals 60, 30 and 60 agree with the stored settings, so a save that edits nothing has
  // no timer to change. The repaired mark, the meeting mark and the API key are set away from
  // empty so that a save which drops one of them shows.
  SettingsCommandsTest() {
    start({.now = kNow, .created = kStoreCreated}, [](StoreData& d) {
      d.care.items[CareType::Water] = running(60);
      d.care.items[CareType::Eyes] = running(30);
      d.care.items[CareType::Movement] = running(60);
      d.care.repaired_elapsed = true;
      d.runtime.auto_meeting = true;
      d.settings.ai.api_key = "sk-secret";
    }, add_settings_commands);
  }

  // The JSON value the command resolved with; the test fails on a rejection.
  Json resolved(std::string name, const Json& args) { return testing::resolved_json(shell_, name, args.dump()); }
  // A member of a published frame: of the whole snapshot, or of a delta,
  // which sends a member that changed in a small part as a patch of it.
  static Json member_of(const Json& frame, const char* key) {
    // A whole snapshot has the member under snapshot; a delta has it either in full under members
    // or in part under patches. From a patch only the changed parts come back, so comparing a full
    // member works only where it was sent in full, while looking up one changed key works either
    // way. A member found nowhere makes at() throw, which fails the test.
    if (frame.at("snapshotFrame") == "whole") return frame.at("snapshot").at(key);
    if (frame.contains("members") && frame.at("members").contains(key)) return frame.at("members").at(key);
    return frame.at("patches").at(key);
  }
  // Takes the arguments as raw text, unlike resolved, so that a test can send arguments of the
  // wrong shape exactly as written.
  std::string rejected(std::string name, const std::string& args) { return rejected_text(shell_, name, args); }
  // Problems found in the settings arrive as a resolved list, not as a rejection, so this returns
  // [] for a clean save and the problem entries otherwise. A save that could not be written is
  // rejected and has to be tested with rejected.
  Json save(const Json& settings) { return resolved("save_settings", {{"settings", settings}}); }

  Json stored_settings() { return to_json(data().settings); }
  // Parsing is told not to throw: a payload that is not JSON stays in the list as a discarded
  // value, so the count of events remains right and a comparison with it fails.
  std::vector<Json> snapshot_events() const {
    std::vector<Json> out;
    for (const EmittedEvent& e : shell_.events()) {
      if (e.name == kSnapshotEvent) out.push_back(Json::parse(e.payload, nullptr, false));
    }
    return out;
  }
  // Keeps the order in which the desktop was called. Putting a switch back is a call of its own
  // and is marked with "restore", so switching on and then undoing it reads as "true", "restore
  // false".
  std::vector<std::string> launch_calls() const {
    std::vector<std::string> out;
    for (const RecordedCall& c : shell_.desktop().calls()) {
      if (c.call == ShellCall::SetLaunchAtLogin) out.push_back(c.detail);
      if (c.call == ShellCall::RestoreLaunchAtLogin) out.push_back("restore " + c.detail);
    }
    return out;
  }
  // A bubble preview on screen, as the cloud_preview command leaves it.
  void show_preview() {
    // The window and the record in the host state are set up together because a save has to deal
    // with both, and the tests check them apart. A failed ASSERT here leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(shell_.create_window(WindowOptions{.label = "cloud-preview", .visible = true}));
    host_->lock_state()->desktop.preview = CloudPreview{.id = "preview_1", .action = PreviewAction::Gaze};
  }
  bool preview_visible() {
    // A window that does not exist and one that is hidden both count as not visible.
    auto w = shell_.desktop().window("cloud-preview");
    return w && w->visible;
  }
  void queue_usage_events(int n) {
    for (int i = 0; i < n; ++i) track_event(*telemetry_, "page_view", "ui", Json::object());
  }
};

// Sends arguments that cannot be read as the command's parameters and expects a rejection with the
// reader's message. The Office case also asks for launch at login, so a command that acted on the
// readable part of its input would show up in launch_calls.
TEST_F(SettingsCommandsTest, MalformedArgumentsAreRefusedBeforeAnythingRuns) {
  struct Case {
    std::string name;
    std::string args;
    std::string expected;
  };
  const Case cases[] = {
      {"save_settings", "{}",
       "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
      {"save_settings", R"({"settings":{"profile":"Office","desktop":{"launchAtLogin":true}}})",
       "invalid args `settings` for command `save_settings`: unknown variant `Office`, expected one of `office`, "
       "`student`, `nightOwl`, `minimal`"},
      {"save_settings", R"({"settings":{"care":{"water":{},"tea":{}}}})",
       "invalid args `settings` for command `save_settings`: unknown variant `tea`, expected one of `water`, "
       "`eyes`, `movement`"},
      {"save_settings", R"({"settings":{"work":{"dayCutoffHour":300}}})",
       "invalid args `settings` for command `save_settings`: invalid value: integer `300`, expected u8"},
      {"save_settings", R"({"settings":"office"})", "invalid args `settings` for command `save_settings`: "},
      {"set_nickname", "{}", "invalid args `name` for command `set_nickname`: command set_nickname missing required key name"},
      {"set_nickname", R"({"name":5})", "invalid args `name` for command `set_nickname`: "},
  };
  // Taken once before the loop and compared once after it, so a change made by any of the cases is
  // caught.
  const std::string file_before = slurp(path());
  const std::string memory_before = memory();
  for (const Case& c : cases) {
    const std::string error = rejected(c.name, c.args);
    // An expectation that ends in ": " is only the start of the message: for a value of the wrong
    // type the test fixes the argument and command named, and leaves the rest of the wording open.
    // The other expectations must match in full.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(error.starts_with(c.expected)) << c.args << " gave " << error;
    } else {
      EXPECT_EQ(error, c.expected) << c.args;
    }
  }
  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(slurp(path()), file_before);
  EXPECT_TRUE(launch_calls().empty());
  EXPECT_TRUE(snapshot_events().empty());
}

// Calls the check directly, without a host. A range's own problems are listed first, at its own
// index; overlaps follow, one entry for each overlapping pair, at the later range of the pair. A
// range with a problem of its own is left out of the pairs.
TEST(CheckWorkRanges, ReportsBadTimesOrderAndOverlapsAtTheirRange) {
  struct Case {
    const char* what;
    Json ranges;
    Json expected;
  };
  const char* kOverlap = "时间段之间不能重叠";
  const char* kFormat = "时间格式需为 HH:MM";
  // In minutes, 22:00 to 02:00 crossing midnight is 1320 to 1560, and 01:00 to 03:00 a day later
  // is 1500 to 1620, so they share an hour. 09:00 to 18:00 crossing lasts 33 hours and so covers
  // 06:00 to 07:00 of the next day. Ends that only touch do not overlap. "9:5" reads as 09:05,
  // which is why it equals "09:05". Three ranges that all overlap form the pairs 0-1, 0-2 and 1-2,
  // hence one entry at range 1 and two at range 2.
  const Case cases[] = {
      {"overlapping", ranges({{"09:00", "12:00", false}, {"11:00", "13:00", false}}),
       errors({{"work.ranges.1", kOverlap}})},
      {"touching ends", ranges({{"09:00", "12:00", false}, {"12:00", "13:00", false}}), errors({})},
      {"overlap in the small hours", ranges({{"22:00", "02:00", true}, {"01:00", "03:00", false}}),
       errors({{"work.ranges.1", kOverlap}})},
      {"the same the other way round", ranges({{"01:00", "03:00", false}, {"22:00", "02:00", true}}),
       errors({{"work.ranges.1", kOverlap}})},
      {"night range without crossing", ranges({{"22:00", "06:00", false}}),
       errors({{"work.ranges.0", "结束需晚于开始，跨夜请勾选「跨到次日」"}})},
      {"night range crossing", ranges({{"22:00", "06:00", true}}), errors({})},
      {"same start and end crossing", ranges({{"09:00", "09:00", true}}),
       errors({{"work.ranges.0", "开始与结束不能相同"}})},
      {"same minute written two ways", ranges({{"9:5", "09:05", false}}),
       errors({{"work.ranges.0", "开始与结束不能相同"}})},
      {"a day and more overlaps anything", ranges({{"09:00", "18:00", true}, {"06:00", "07:00", false}}),
       errors({{"work.ranges.1", kOverlap}})},
      {"short forms read", ranges({{"9:5", "18:00", false}}), errors({})},
      {"24:00", ranges({{"24:00", "18:00", false}}), errors({{"work.ranges.0", kFormat}})},
      {"9.30", ranges({{"9.30", "18:00", false}}), errors({{"work.ranges.0", kFormat}})},
      {"blank end", ranges({{"09:00", "", false}}), errors({{"work.ranges.0", kFormat}})},
      {"three overlapping", ranges({{"09:00", "12:00", false}, {"10:00", "13:00", false}, {"11:00", "14:00", false}}),
       errors({{"work.ranges.1", kOverlap}, {"work.ranges.2", kOverlap}, {"work.ranges.2", kOverlap}})},
      {"range problems before overlaps",
       ranges({{"09:00", "12:00", false}, {"10:00", "13:00", false}, {"25:00", "14:00", false}}),
       errors({{"work.ranges.2", kFormat}, {"work.ranges.1", kOverlap}})},
      {"a bad range takes no part in overlaps",
       ranges({{"x", "12:00", false}, {"10:00", "13:00", false}, {"11:00", "14:00", false}}),
       errors({{"work.ranges.0", kFormat}, {"work.ranges.2", kOverlap}})},
  };
  for (const Case& c : cases) {
    // No mode is given, and the ranges are still judged, so the default mode is a schedule.
    // Reading accepts any text as a time; whether it is one is decided by check_work_ranges, so
    // even the "x" case has to get past the ASSERT.
    auto work = read_work_settings_value(*json::parse(Json{{"ranges", c.ranges}}.dump()));
    ASSERT_TRUE(work) << work.error();
    EXPECT_EQ(Json::parse(json::to_compact(check_work_ranges(*work))), c.expected) << c.what;
    // Only a schedule uses its ranges.
    for (const char* mode : {"manual", "unlimited"}) {
      auto other = read_work_settings_value(*json::parse(Json{{"mode", mode}, {"ranges", c.ranges}}.dump()));
      EXPECT_TRUE(check_work_ranges(*other).empty()) << c.what << " in mode " << mode;
    }
  }
  // Past their bound the size check speaks for the ranges; no pair is
  // compared.
  WorkSettings many;
  // One more than the bound is the shortest list the function must leave alone. The other side of
  // the bound, where all pairs are compared, is covered by the save of 24 ranges further down.
  many.ranges.assign(kMaxWorkRanges + 1, WorkRange{});
  EXPECT_TRUE(check_work_ranges(many).empty());
}

// Each case edits a copy of the default settings so that it has problems, and expects the full
// list of them as the answer. One problem is enough to stop the whole save: neither store, file,
// preview, telemetry, desktop nor pages may notice it.
TEST_F(SettingsCommandsTest, ProblemsComeBackAsTheListAndNothingElseHappens) {
  struct Case {
    const char* what;
    std::function<void(Json&)> edit;
    Json expected;
  };
  // The cases fix the order of the list: field validation, then work ranges, then text lengths. An
  // interval of 7 is within 5 to 240 but not a multiple of 5, while 0 is a multiple but out of
  // range, so they get different messages. The letter with 300 accents shows as one character yet
  // counts 301 in total, past the second limit of 256. The last case uses manual mode so that its
  // 34-character end time is judged by length alone, not as a time.
  const Case cases[] = {
      {"care entries in order",
       [](Json& s) {
         s["care"]["water"] = {{"intervalMin", 7}, {"cupMl", 50}, {"dailyMl", 9000}};
         s["care"]["eyes"]["intervalMin"] = 0;
       },
       errors({{"care.water.intervalMin", "间隔需为 5 的倍数"},
               {"care.water.cupMl", "杯子容量需在 100—800 毫升之间"},
               {"care.water.dailyMl", "每日饮水目标需在 500—5000 毫升之间"},
               {"care.eyes.intervalMin", "间隔需在 5—240 分钟之间"}})},
      {"validation first, then ranges; launch at login untouched",
       [](Json& s) {
         s["notify"]["volume"] = 101;
         s["work"]["ranges"] = ranges({{"09:00", "12:00", false}, {"11:00", "13:00", false}});
         s["desktop"]["launchAtLogin"] = true;
       },
       errors({{"notify.volume", "音量需在 0—100% 之间"}, {"work.ranges.1", "时间段之间不能重叠"}})},
      {"schedule without days or ranges",
       [](Json& s) {
         s["work"]["days"] = Json::array();
         s["work"]["ranges"] = Json::array();
       },
       errors({{"work.days", "至少选择一个工作日"}, {"work.ranges", "至少保留一个工作时间段"}})},
      {"a nickname past set_nickname's rule",
       [](Json& s) { s["nickname"] = "一二三四五六七八九十甲乙丙丁戊己庚"; },
       errors({{"nickname", "昵称最多 16 个可见字符，当前 17 个"}})},
      {"half a megabyte of nickname", [](Json& s) { s["nickname"] = std::string(500'000, 'a'); },
       errors({{"nickname", "昵称最多 16 个可见字符，当前 500000 个"}})},
      {"one letter under hundreds of accents",
       [](Json& s) {
         std::string name = "a";
         for (int i = 0; i < 300; ++i) name += "\u0301";
         s["nickname"] = name;
       },
       errors({{"nickname", "昵称含过多组合符号或连接符：最多 256 个字符，当前 301 个"}})},
      {"texts past their bounds, after every other problem",
       [](Json& s) {
         s["userCity"] = std::string(201, 'c');
         s["ai"]["apiKey"] = std::string(4097, 'k');
         s["work"]["mode"] = "manual";
         s["work"]["ranges"] = ranges({{"09:00", "nine in the morning, give or take.", false}});
         s["notify"]["volume"] = 101;
       },
       errors({{"notify.volume", "音量需在 0—100% 之间"},
               {"userCity", "城市最多 200 个字符，当前 201 个"},
               {"work.ranges.0.end", "结束时间最多 32 个字符，当前 34 个"},
               {"ai.apiKey", "API Key 最多 4096 个字符，当前 4097 个"}})},
  };
  show_preview();
  queue_usage_events(2);
  const std::string file_before = slurp(path());
  const std::string memory_before = memory();
  for (const Case& c : cases) {
    Json settings = to_json(default_settings());
    // These two edits are valid and differ from what is stored, so a save that kept the good part
    // of a bad request would change the store and empty the telemetry queue. They come before the
    // case's own edit, which may replace the nickname.
    settings["nickname"] = "不会存下";
    settings["privacy"]["telemetryEnabled"] = false;
    c.edit(settings);
    EXPECT_EQ(save(settings), c.expected) << c.what;
  }
  // Window work may still be waiting in the shell's queue. Without running it first, a preview
  // wrongly told to close could still look visible below.
  shell_.run_pending();
  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(slurp(path()), file_before);
  EXPECT_TRUE(launch_calls().empty());
  EXPECT_TRUE(snapshot_events().empty());
  EXPECT_TRUE(host_->lock_state()->desktop.preview);
  EXPECT_TRUE(preview_visible());
  EXPECT_TRUE(telemetry_->enabled);
  EXPECT_EQ(telemetry_->queued_count(), 2u);
}

TEST_F(SettingsCommandsTest, ThousandsOfEqualRangesGetOneShortAnswer) {
  // Compared pair by pair, 3,000 equal ranges once made 4.5 million
  // overlap entries: a 305 MB answer.
  Json settings = to_json(default_settings());
  settings["work"]["ranges"] = Json::array();
  for (int i = 0; i < 3000; ++i) settings["work"]["ranges"].push_back(ranges({{"09:00", "18:00", false}})[0]);
  const std::string memory_before = memory();
  // Uses call instead of save because the size of the answer matters here, and that needs the
  // reply's text as sent.
  auto reply = call("save_settings", Json{{"settings", settings}}.dump());
  ASSERT_TRUE(reply);
  EXPECT_EQ(Json::parse(reply->text()), errors({{"work.ranges", "工作时间段最多 24 个，当前 3000 个"}}));
  EXPECT_LT(reply->text().size(), 200u);
  EXPECT_EQ(memory(), memory_before);

  // At the bound every pair is still compared: 24 equal ranges overlap in
  // 276 pairs.
  settings["work"]["ranges"] = Json::array();
  // 24 * 23 / 2 = 276 pairs, each giving one entry. This also shows that 24 is still allowed,
  // since the message about too many ranges would be a single entry.
  for (int i = 0; i < 24; ++i) settings["work"]["ranges"].push_back(ranges({{"09:00", "18:00", false}})[0]);
  EXPECT_EQ(save(settings).size(), 276u);
}

TEST_F(SettingsCommandsTest, SaveSettingsStoresTheNicknameAsSetNicknameWould) {
  // U+3000 is the full-width space, which has to be trimmed like an ordinary one. When the blank
  // name is saved, the store already holds the name from the first round, so the expected default
  // cannot be a leftover of the previous value.
  for (const auto& [typed, stored] : {std::pair<std::string, std::string>{"  阿獭\u3000", "阿獭"},
                                     {"\u3000\u3000", "我的伙伴"}}) {
    Json settings = to_json(default_settings());
    settings["nickname"] = typed;
    EXPECT_EQ(save(settings), Json::array());
    EXPECT_EQ(data().settings.nickname, stored);
    EXPECT_EQ(on_disk().settings.nickname, stored);
  }
}

// One save that touches each effect of the command at once: the stored record, the timers, the
// meeting mark, the preview, the telemetry queue and the published frame. Launch at login is left
// as it was, so the desktop must not be called.
TEST_F(SettingsCommandsTest, ASaveStoresTheRecordSyncsTimersAndAppliesTheRest) {
  show_preview();
  queue_usage_events(3);
  Json settings = to_json(default_settings());
  settings["nickname"] = "阿獭";
  settings["userCity"] = "";
  settings["care"]["water"]["intervalMin"] = 45;
  settings["care"]["movement"]["enabled"] = false;
  settings["notify"]["meetingMute"] = false;
  settings["privacy"]["telemetryEnabled"] = false;
  settings["work"]["mode"] = "manual";
  settings["work"]["ranges"] = ranges({{"not", "times", false}});  // unused outside a schedule
  settings["ai"]["apiKey"] = "sk-new";
  // The clock moves on before the save so that a timer stamped with the time of the save would
  // differ from the expected ones, which keep their old times.
  const int64_t saved_at = clock_.advance_ms(5'000);

  EXPECT_EQ(save(settings), Json::array());

  const StoreData after = data();
  // The record is compared as a whole, so nothing may be rewritten on the way in. That holds
  // because the nickname has no blanks to trim, and the ranges that are not times are kept as
  // typed in manual mode.
  EXPECT_EQ(to_json(after.settings), settings);
  const StoreData disk = on_disk();
  EXPECT_EQ(disk.settings, after.settings);
  EXPECT_EQ(disk.care, after.care);
  EXPECT_EQ(disk.runtime, after.runtime);
  // A new interval or a switched-off timer clears both reminder marks but keeps the progress and
  // the start time. Water keeps its 50 minutes although its interval is now 45. Eyes did not
  // change, so its marks stay set.
  CareItemState water = running(45);
  water.low_notified = water.due_notified = false;
  CareItemState movement = running(60);
  movement.enabled = false;
  movement.low_notified = movement.due_notified = false;
  EXPECT_EQ(after.care, (CareState{.items = {{CareType::Water, water},
                                            {CareType::Eyes, running(30)},
                                            {CareType::Movement, movement}},
                                  .repaired_elapsed = true}))
      << "saved at " << saved_at;
  // The mark goes because this save turns meeting mute off; the test that saves equal settings
  // shows it staying while mute is on.
  EXPECT_FALSE(after.runtime.auto_meeting);

  // The record in the host state is gone as soon as the save has answered. The window is checked
  // only after the shell's pending jobs have run.
  EXPECT_FALSE(host_->lock_state()->desktop.preview);
  shell_.run_pending();
  EXPECT_FALSE(preview_visible());
  EXPECT_FALSE(telemetry_->enabled);
  EXPECT_EQ(telemetry_->queued_count(), 0u) << "events queued before the switch are never sent";
  EXPECT_TRUE(launch_calls().empty());

  const std::vector<Json> published = snapshot_events();
  // The save makes several changes but publishes once, and that frame already carries the new
  // settings in full.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(member_of(published[0], "settings"), settings);
}

// Settings equal to the stored ones still go through the timer sync, which here has one thing to
// do: add the timer removed below. The pages get a frame all the same.
TEST_F(SettingsCommandsTest, SavingTheSameSettingsKeepsTimersAndStillPublishes) {
  // A switched-off statistics queue is dropped; a switched-on one is kept.
  queue_usage_events(2);
  change_store([](StoreData& d) { d.care.items.erase(CareType::Movement); });
  const Json settings = stored_settings();
  const StoreData before = data();

  EXPECT_EQ(save(settings), Json::array());

  const StoreData after = data();
  CareState expected = before.care;
  // A timer made by the sync starts from nothing: no progress, no confirmation, both marks off,
  // and the current time as its start. Its interval of 60 comes from the movement setting.
  expected.items[CareType::Movement] = CareItemState{.enabled = true, .interval_min = 60, .started_at = kNow};
  EXPECT_EQ(after.care, expected) << "only the missing timer is added";
  EXPECT_EQ(after.settings, before.settings);
  EXPECT_TRUE(after.runtime.auto_meeting) << "meeting mute stays on, so the mark stays";
  EXPECT_EQ(snapshot_events().size(), 1u);
  EXPECT_TRUE(telemetry_->enabled);
  EXPECT_EQ(telemetry_->queued_count(), 2u);
  EXPECT_TRUE(launch_calls().empty());
}

// Covers the stored setting, the wanted one, and a desktop that refuses or has switched the
// program off by itself. Whether the desktop is called depends on what the page was shown, not on
// the stored value alone. A refusal is reported in the list, yet unlike a validation problem it
// does not stop the rest of the save.
TEST_F(SettingsCommandsTest, LaunchAtLoginFollowsTheStoredSetting) {
  struct Case {
    // Becomes part of the nickname saved below, so it has to stay short: three characters come
    // before it, and with the longest labels here, 13 characters, the name is exactly at the limit
    // of 16.
    const char* what;
    bool stored;
    bool wanted;
    std::optional<std::string> refusal;
    std::vector<std::string> calls;
    Json result;
    bool stored_after;
    // The desktop's own start-up settings have it off; the page shows it off.
    bool off_in_desktop = false;
    // Follows stored_after unless a case says otherwise, so only the cases where the desktop has
    // it switched off need to fill in these last two members.
    bool shown_after = stored_after;
  };
  const Case cases[] = {
      {"switched on", false, true, std::nullopt, {"true"}, Json::array(), true},
      {"switched off", true, false, std::nullopt, {"false"}, Json::array(), false},
      {"unchanged on", true, true, std::nullopt, {}, Json::array(), true},
      {"unchanged off", false, false, std::nullopt, {}, Json::array(), false},
      {"refused", false, true, "没有写入自启动目录的权限", {"true"},
       errors({{"desktop.launchAtLogin", "开机启动设置失败：没有写入自启动目录的权限"}}), false},
      {"refused off", true, false, "busy", {"false"},
       errors({{"desktop.launchAtLogin", "开机启动设置失败：busy"}}), true},
      // Switched off in the desktop's start-up settings ("off there"): the
      // page showed it off, so on is a change, and switches it on there.
      {"off there, on", true, true, std::nullopt, {"true"}, Json::array(), true, true, true},
      // Saved as shown: nothing is switched, and what this program set stays.
      {"off there", true, false, std::nullopt, {}, Json::array(), true, true, false},
      {"off there, no", true, true, "busy", {"true"},
       errors({{"desktop.launchAtLogin", "开机启动设置失败：busy"}}), true, true, false},
  };
  for (const Case& c : cases) {
    change_store([&](StoreData& d) { d.settings.desktop.launch_at_login = c.stored; });
    // Switching on first undoes a switch-off in the desktop left by the previous case; only then
    // is the flag brought to this case's stored value. Both calls must succeed, so a refusal set
    // up for one case may not last into the next.
    ASSERT_TRUE(shell_.set_launch_at_login(true));
    ASSERT_TRUE(shell_.set_launch_at_login(c.stored));
    if (c.off_in_desktop) shell_.desktop().switch_off_launch_at_login_in_desktop();
    EXPECT_EQ(build_snapshot(*host_).settings.desktop.launch_at_login, c.stored && !c.off_in_desktop) << c.what;
    // Drops the calls and events of the set-up above, so that the counts below belong to the save
    // alone.
    shell_.desktop().clear_calls();
    shell_.clear_events();
    if (c.refusal) shell_.desktop().fail(ShellCall::SetLaunchAtLogin, *c.refusal);

    Json settings = stored_settings();
    settings["desktop"]["launchAtLogin"] = c.wanted;
    settings["nickname"] = std::string("阿獭 ") + c.what;
    EXPECT_EQ(save(settings), c.result) << c.what;

    EXPECT_EQ(launch_calls(), c.calls) << c.what;
    // The flag is what this program last set, while shell_.launch_at_login() below also takes the
    // desktop's own switch into account. In the "off there" case they differ: the flag stays true
    // and the page is shown false.
    EXPECT_EQ(shell_.desktop().launch_at_login_flag(), c.stored_after) << c.what;
    const StoreData after = data();
    EXPECT_EQ(after.settings.desktop.launch_at_login, c.stored_after) << c.what;
    EXPECT_EQ(on_disk().settings.desktop.launch_at_login, c.stored_after) << c.what;
    EXPECT_EQ(after.settings.nickname, settings["nickname"]) << c.what << ": the rest is saved all the same";
    EXPECT_EQ(snapshot_events().size(), 1u) << c.what;
    EXPECT_EQ(shell_.launch_at_login(), c.shown_after) << c.what;
    EXPECT_EQ(build_snapshot(*host_).settings.desktop.launch_at_login, c.shown_after) << c.what;
  }
}

// Launch at login is switched before the file is written, so a failed write has to undo the switch
// as well. The command is then rejected with the reason, in contrast to a desktop refusal, which
// comes back in the list of a save that did go through.
TEST_F(SettingsCommandsTest, AFailedSaveLeavesMemoryDiskAndLaunchAtLoginAsBefore) {
  // The text of a system error depends on the platform, so the expected message is built from the
  // same error code instead of being spelled out.
  const std::string io = std::make_error_code(std::errc::io_error).message();
  struct Case {
    const char* what;
    FsOp op;
    bool wanted_launch;
    std::vector<std::string> calls;  // switched, then switched back
    std::string error;
  };
  // Rename and Write fail at different steps of replacing the file, and each has its own message.
  // The second case leaves launch at login as stored, so there is nothing to switch or to put
  // back.
  const Case cases[] = {
      {"launch switched on then put back", FsOp::Rename, true, {"true", "restore false"},
       "保存失败，未写入：替换数据文件失败：" + io},
      {"launch unchanged", FsOp::Write, false, {}, "保存失败，未写入：写入失败：" + io},
  };
  show_preview();
  queue_usage_events(2);
  const std::string file_before = slurp(path());
  const std::string memory_before = memory();
  for (const Case& c : cases) {
    shell_.desktop().clear_calls();
    Json settings = to_json(default_settings());
    settings["nickname"] = "不会存下";
    settings["care"]["water"]["intervalMin"] = 45;
    settings["notify"]["meetingMute"] = false;
    settings["privacy"]["telemetryEnabled"] = false;
    settings["desktop"]["launchAtLogin"] = c.wanted_launch;

    // The failure stays on until healed, so it is lifted before the next case sets up its own.
    fs_.fail(c.op);
    EXPECT_EQ(rejected("save_settings", Json{{"settings", settings}}.dump()), c.error) << c.what;
    fs_.heal_all();

    EXPECT_EQ(launch_calls(), c.calls) << c.what;
    EXPECT_FALSE(shell_.desktop().launch_at_login_flag()) << c.what;
    EXPECT_EQ(memory(), memory_before) << c.what;
    EXPECT_EQ(slurp(path()), file_before) << c.what;
  }
  shell_.run_pending();
  EXPECT_TRUE(snapshot_events().empty());
  EXPECT_TRUE(host_->lock_state()->desktop.preview);
  EXPECT_TRUE(preview_visible());
  EXPECT_TRUE(telemetry_->enabled);
  EXPECT_EQ(telemetry_->queued_count(), 2u);
}

// Checks the stored name in memory and on disk, and that the caller gets the very frame the pages
// were sent, so the calling page and the others cannot end up with different states.
TEST_F(SettingsCommandsTest, SetNicknameStoresTheTrimmedNameAndAnswersTheSnapshot) {
  struct Case {
    const char* what;
    std::string typed;
    std::string stored;
  };
  const std::string sixteen = "一二三四五六七八九十甲乙丙丁戊己";
  // Sixteen characters plus two blanks would be 18 if counted before trimming, so the length has
  // to be judged on the trimmed name. The family is seven code points, four people and three
  // joiners, and must be stored with its joiners kept.
  const Case cases[] = {
      {"trimmed", "  阿獭\u3000", "阿獭"},
      {"blank gives the default", "\u3000\u3000\u3000", "我的伙伴"},
      {"sixteen with trailing blanks", sixteen + "  ", sixteen},
      {"family emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
  };
  for (const Case& c : cases) {
    // Each case must publish exactly one frame, which can be counted only if the frames of earlier
    // cases are gone.
    shell_.clear_events();
    // The answer is the frame the pages were sent for the change.
    auto reply = call("set_nickname", Json{{"name", c.typed}}.dump());
    ASSERT_TRUE(reply) << c.what;
    const Json frame = Json::parse(reply->text());
    EXPECT_EQ(member_of(frame, "settings")["nickname"], c.stored) << c.what;
    EXPECT_EQ(data().settings.nickname, c.stored) << c.what;
    EXPECT_EQ(on_disk().settings.nickname, c.stored) << c.what;
    const std::vector<Json> published = snapshot_events();
    ASSERT_EQ(published.size(), 1u) << c.what;
    EXPECT_EQ(published[0], frame) << c.what << ": the answer is the published frame";
  }
}

TEST_F(SettingsCommandsTest, SetNicknameRefusalsChangeNothing) {
  const std::string io = std::make_error_code(std::errc::io_error).message();
  // Gives the store a name of its own before the baselines are taken, so a refusal that fell back
  // to the default name would show as a change.
  change_store([](StoreData& d) { d.settings.nickname = "阿獭"; });
  const std::string file_before = slurp(path());
  const std::string memory_before = memory();

  EXPECT_EQ(rejected("set_nickname", Json{{"name", "一二三四五六七八九十甲乙丙丁戊己庚"}}.dump()),
            "昵称最多 16 个可见字符，当前 17 个");
  // Joiners between letters hide nothing.
  std::string joined = "a";
  // One letter and 19 joined ones: each letter counts, giving 20 visible characters. The joiners
  // merge people into one emoji, but not letters into one character.
  for (int i = 0; i < 19; ++i) joined += "\u200Db";
  EXPECT_EQ(rejected("set_nickname", Json{{"name", joined}}.dump()), "昵称最多 16 个可见字符，当前 20 个");
  // Accents count for nothing on screen, but not without end.
  std::string accented = "a";
  // One letter and 256 accents make 257 characters, one past the total limit, although only one is
  // visible.
  for (int i = 0; i < 256; ++i) accented += "\u0301";
  EXPECT_EQ(rejected("set_nickname", Json{{"name", accented}}.dump()),
            "昵称含过多组合符号或连接符：最多 256 个字符，当前 257 个");
  fs_.fail(FsOp::Rename);
  // This name is valid, so the call gets as far as the file; the refusal comes from the failing
  // rename, and the new name must not stay in memory.
  EXPECT_EQ(rejected("set_nickname", Json{{"name", "小獭"}}.dump()), "保存失败，未写入：替换数据文件失败：" + io);
  fs_.heal_all();

  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(slurp(path()), file_before);
  EXPECT_TRUE(snapshot_events().empty());
}

TEST_F(SettingsCommandsTest, ConcurrentSavesLeaveLaunchAtLoginAndTheStoredSettingAgreeing) {
  // Each thread flips launch at login back and forth; whatever the
  // interleaving, the system ends as the stored setting says.
  constexpr int kSaves = 12;
  auto saver = [&](bool first) {
    for (int i = 0; i < kSaves; ++i) {
      Json settings = to_json(default_settings());
      // The two threads always ask for opposite values in the same round: one goes true, false,
      // true, the other false, true, false. After 12 rounds the first ends on false and the second
      // on true, so either may be the final state. The checks after the joins therefore compare
      // the flag with the stored setting and expect no fixed value.
      settings["desktop"]["launchAtLogin"] = (i % 2 == 0) == first;
      auto reply = shell_.invoke("save_settings", Json{{"settings", settings}}.dump());
      // The wait is bounded so that saves blocking each other fail the test. A failed ASSERT ends
      // only this thread's loop; the other thread goes on and both are still joined.
      ASSERT_TRUE(reply && reply->wait(10s));
      EXPECT_EQ(reply->text(), "[]");
    }
  };
  std::thread a(saver, true);
  std::thread b(saver, false);
  a.join();
  b.join();
  EXPECT_EQ(shell_.desktop().launch_at_login_flag(), data().settings.desktop.launch_at_login);
  EXPECT_EQ(on_disk().settings.desktop.launch_at_login, data().settings.desktop.launch_at_login);
}

// A desktop that, on the launch-at-login call, checks from another thread
// that neither the HostState lock nor the store lock is held meanwhile.
class LockProbingShell final : public RecordedDesktopShell {
 public:
  LockProbingShell() : RecordedDesktopShell(CallLog::Keep) {}

  // Set by the test after both objects exist, since the Host is built with a pointer to this
  // shell. It has to be set before the first launch-at-login call, because the probe uses it
  // without a check.
  Host* host = nullptr;
  // One entry for each call that switches or restores launch at login, in order; true means both
  // locks could be taken while the call was running.
  std::vector<bool> locks_free;

  LaunchAtLoginSwitch set_launch_at_login(bool enabled) override {
    probe_locks();
    return RecordedDesktopShell::set_launch_at_login(enabled);
  }
  ShellResult restore_launch_at_login(LaunchAtLoginBefore before) override {
    probe_locks();
    return RecordedDesktopShell::restore_launch_at_login(std::move(before));
  }

  int run() override { return 0; }
  // Jobs are accepted and kept but not run, so the save sees its window work as posted and nothing
  // waits for it.
  bool post(std::function<void()> job) override {
    jobs_.push_back(std::move(job));  // window work; nothing here looks at it
    return true;
  }
  void exit(int) override {}
  ShellResult emit(std::string, std::string) override { return {}; }
  ShellResult emit_to(std::string, std::string, std::string) override { return {}; }
  void open_file_dialog(DialogOptions, DialogCallback) override {}
  void save_file_dialog(DialogOptions, DialogCallback) override {}
  std::expected<std::filesystem::path, std::string> data_folder() override { return std::filesystem::path(); }

 private:
  void probe_locks() {
    // The locks are taken on another thread because a check from the calling thread could not tell
    // its own hold from a free lock. Each is released before the next is taken, so the probe adds
    // no lock order of its own.
    auto probe = std::async(std::launch::async, [h = host] {
      { auto state = h->lock_state(); }
      { auto store = h->store->lock(); }
    });
    locks_free.push_back(probe.wait_for(10s) == std::future_status::ready);
    // The future of std::async waits in its destructor. Letting it go out of scope here would
    // block the very caller that holds the lock, and the test would hang instead of recording
    // false.
    probes_.push_back(std::move(probe));  // one that waits finishes once the lock goes
  }

  std::vector<std::future<void>> probes_;
  std::vector<std::function<void()>> jobs_;
};

// Calls save_settings directly on a hand-built Host so that the probing shell can stand in for the
// recording one. A lock held during the desktop call would stall every other user of the state or
// the store for as long as the desktop takes to answer.
TEST(SaveSettingsLocks, TheLaunchAtLoginCallIsMadeWithNoLockHeld) {
  TempFolder dir;
  FaultyFileSystem fs;
  FakeClock clock{kNow};
  auto telemetry = std::make_shared<Telemetry>("ses_0", std::nullopt, "mv_client", true, clock);
  LockProbingShell shell;
  std::shared_ptr<Store> store = load_store(dir / "mora-vi.json", clock, fs);
  Host host(&shell, std::move(store), telemetry, make_host_state(kNow), clock);
  shell.host = &host;

  // Switched on and saved; then switched off with a failing save, which
  // puts it back on.
  Settings on = default_settings();
  on.desktop.launch_at_login = true;
  EXPECT_EQ(save_settings(host, on), std::vector<FieldError>{});
  fs.fail(FsOp::Write);
  EXPECT_FALSE(save_settings(host, default_settings()));
  // One entry for switching on, one for switching off, and one for putting it back after the
  // failed write, so the undo is held to the same rule as the switch.
  EXPECT_EQ(shell.locks_free, (std::vector<bool>{true, true, true}));
  // The second save asked for off and could not be written, so the flag must be back at the value
  // the first save stored.
  EXPECT_TRUE(shell.desktop().launch_at_login_flag());
}

}  // namespace
}  // namespace vemora
