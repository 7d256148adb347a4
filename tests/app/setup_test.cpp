// Start-up, the two window handlers and the lifecycle commands, on the
// recording shell with a clock that stands still.

#include "app/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <thread>
#include <chrono>

#include "app/commands.h"
#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/lifecycle.h"
#include "host/publication.h"
#include "host/snapshot_assembly.h"
#include "core/scoped_time_zone.h"
#include "desktop_ui/no_tray_commands.h"
#include "desktop_ui/windows.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "presence/clock_step_tick.h"
#include "presence/start_judgement.h"
#include "store/machine_tags.h"
#include "store/maker_tag.h"
#include "store/store_file.h"
#include "page_calls.h"
#include "water_record.h"

namespace vemora {
namespace setup_test {

using vemora::testing::FaultyFileSystem;
using vemora::testing::FsOp;
using vemora::testing::TempFolder;

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;
// 2025-03-10 10:00 UTC, a Monday.
constexpr int64_t kNow = 1'741'600'800'000;

// Segments without their origin marks, for the rows about spans and holds.
ActivitySegment unmarked(ActivitySegment s) {
  s.maker.reset();
  s.version = 0;
  return s;
}
std::vector<ActivitySegment> unmarked(std::vector<ActivitySegment> segments) {
  for (ActivitySegment& s : segments) s = unmarked(std::move(s));
  return segments;
}

// --- the elapsed-time repair ----------------------------------------------

struct RepairCase {
  const char* name;
  bool enabled;
  uint32_t interval_min;
  int64_t elapsed_ms;
  std::optional<int64_t> confirmed_ago;  // none: never confirmed
  int64_t expected_elapsed;
};

TEST(ElapsedRepair, RepairsOnlyTimersAboutDueLongAfterTheirLastConfirmation) {
  const int64_t almost_an_hour = 56 * kMinute + 40'000;
  const std::vector<RepairCase> cases = {
      {"five hours behind", true, 60, almost_an_hour, 5 * kHour, 5 * kHour},
      {"capped at a week", true, 60, almost_an_hour, 8 * kDay, 604'800'000},
      {"exactly five minutes short counts", true, 60, 55 * kMinute, 3 * kHour, 3 * kHour},
      {"far from its interval", true, 60, 54 * kMinute, 10 * kDay, 54 * kMinute},
      {"not behind by more than the slack", true, 60, almost_an_hour, almost_an_hour + 5 * kMinute,
       almost_an_hour},
      {"never confirmed", true, 60, almost_an_hour, std::nullopt, almost_an_hour},
      {"disabled", false, 60, almost_an_hour, 5 * kHour, almost_an_hour},
      {"confirmed in the future", true, 60, almost_an_hour, -kDay, almost_an_hour},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = fresh_store_data(kNow - 30 * kDay);
    data.care.repaired_elapsed = false;
    CareItemState& water = data.care.items[CareType::Water];
    water.enabled = c.enabled;
    water.interval_min = c.interval_min;
    water.elapsed_ms = c.elapsed_ms;
    water.last_confirmed_at = c.confirmed_ago ? std::optional<int64_t>(kNow - *c.confirmed_ago) : std::nullopt;
    const CareItemState eyes_before = data.care.items[CareType::Eyes];

    repair_elapsed_once(data, kNow);
    EXPECT_TRUE(data.care.repaired_elapsed);
    EXPECT_EQ(data.care.items[CareType::Water].elapsed_ms, c.expected_elapsed);
    EXPECT_EQ(data.care.items[CareType::Eyes], eyes_before);
  }
}

TEST(ElapsedRepair, RunsOnceInTheLifeOfAStore) {
  StoreData data = fresh_store_data(kNow - 30 * kDay);
  data.care.repaired_elapsed = false;
  CareItemState& water = data.care.items[CareType::Water];
  water.enabled = true;
  water.interval_min = 60;
  water.elapsed_ms = 56 * kMinute + 40'000;
  water.last_confirmed_at = kNow - 5 * kHour;
  repair_elapsed_once(data, kNow);
  ASSERT_EQ(water.elapsed_ms, 5 * kHour);

  water.elapsed_ms = 58 * kMinute;
  repair_elapsed_once(data, kNow + kDay);
  EXPECT_EQ(water.elapsed_ms, 58 * kMinute);
}

TEST(ElapsedRepair, SurvivesExtremeStoredTimes) {
  StoreData data = fresh_store_data(kNow);
  data.care.repaired_elapsed = false;
  CareItemState& water = data.care.items[CareType::Water];
  water.enabled = true;
  water.interval_min = 60;
  water.elapsed_ms = INT64_MAX;
  water.last_confirmed_at = INT64_MIN;
  repair_elapsed_once(data, kNow);
  EXPECT_EQ(water.elapsed_ms, INT64_MAX);
}

// --- the usage-statistics switches ----------------------------------------

TEST(TelemetryEndpoint, FollowsTheTwoSwitches) {
  using O = std::optional<std::string_view>;
  const std::string built_in = "https://stats.example/built-in/api/v1/telemetry/events";
  struct Case {
    O telemetry;
    O url;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, built_in},
      {"  OFF \t", std::nullopt, std::nullopt},
      {"0", O("https://ignored.example/e"), std::nullopt},
      {"No", std::nullopt, std::nullopt},
      {"FALSE\xE3\x80\x80", std::nullopt, std::nullopt},  // ideographic space trimmed
      {"offline", std::nullopt, built_in},
      {"1", std::nullopt, built_in},
      {"", std::nullopt, built_in},
      {"of\xFF", std::nullopt, built_in},  // not UTF-8: as if unset
      {std::nullopt, "   ", std::nullopt},
      {std::nullopt, " https://stats.example/api/v1/telemetry/events\n",
       "https://stats.example/api/v1/telemetry/events"},
      {std::nullopt, "https://x.example/\xC3", built_in},  // not UTF-8: as if unset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.telemetry.value_or("<unset>")) + " / " + std::string(c.url.value_or("<unset>")));
    EXPECT_EQ(telemetry_endpoint_from(c.telemetry, c.url, built_in), c.expected);
  }
  // A build without a built-in address sends nothing unless told where.
  EXPECT_EQ(telemetry_endpoint_from(std::nullopt, std::nullopt, ""), std::nullopt);
  EXPECT_EQ(telemetry_endpoint_from(std::nullopt, "http://127.0.0.1:1/e", ""), "http://127.0.0.1:1/e");

}

// --- set-up on the recording shell ----------------------------------------

// Sets or unsets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() : clock_(kNow) { shell_.set_data_folder(folder_.path()); }

  std::filesystem::path store_path() const { return folder_ / "mora-vi.json"; }

  // Writes `data` as the store file the next start finds.
  void write_store(const StoreData& data) {
    Store store(store_path(), clone_store_data(data), fs_);
    ASSERT_TRUE(save_store(store, data));
  }

  // The store file as it is on disk now.
  StoreData read_store() {
    auto store = load_store(store_path(), clock_, fs_);
    return clone_store_data(*store->lock());
  }

  // Set-up on a shell of the test's own, which answers `tray_host` when
  // asked about the desktop's tray, with `data` as the store, started from
  // the menu or by the login entry.
  std::expected<std::shared_ptr<Host>, std::string> start_on(RecordingShell& shell, TrayHost tray_host,
                                                            const StoreData& data, StartedBy started_by) {
    shell.set_data_folder(folder_.path());
    shell.set_tray_host(tray_host);
    write_store(data);
    SetupServices services{&clock_, &fs_, nullptr, [](std::shared_ptr<Host>) {}, "PNG"};
    if (started_by == StartedBy::LoginEntry) services.started_at_login = std::chrono::steady_clock::now();
    return setup_app(shell, services);
  }

  std::shared_ptr<Host> start() {
    SetupServices services{start_clock_, &fs_, nullptr, [this](std::shared_ptr<Host> host) { monitored_ = host; },
                           "PNG"};
    services.send_usage_batch = [this](TelemetryBatch batch) { sent_.push_back(std::move(batch)); };
    services.warm_up_text_after = text_after_;
    services.machine_id = [this] { return machine_id_; };
    auto host = setup_app(shell_, services);
    if (!host) {
      ADD_FAILURE() << host.error();
      return nullptr;
    }
    return *host;
  }
  // Writes `data` as the store, starts on it and waits for the warm-up.
  std::shared_ptr<Host> started(const StoreData& data) {
    write_store(data);
    std::shared_ptr<Host> host = start();
    if (host) host->warm_up->join();
    return host;
  }

  // Starts at kNow in boot "boot_a" on `clock`, reading synchronised, on
  // `data` as the last run in that boot left it: its span begun at
  // `span_from` and last read at `seen_at` on a clock the time service has
  // since stepped by `step` while the program was off.
  std::shared_ptr<Host> start_after_step_while_off(StoreData& data, int64_t span_from, int64_t seen_at, int64_t step,
                                                   FakeClock& clock) {
    data.runtime.last_seen_at = seen_at;
    data.clock = ClockRecord{.boot_id = "boot_a",
                             .span_from = span_from,
                             .synchronised = false,
                             .wall_less_boot_ms = kNow - clock.boot_ms() - step,
                             .seen_at = seen_at,
                             .held_ahead = std::move(data.clock.held_ahead)};
    write_store(data);
    clock.set_sync(ClockSync::Synchronised);
    start_clock_ = &clock;
    return start();
  }

  testing::ScopedTimeZone zone_{"UTC"};
  ScopedEnv telemetry_off_{"MORA_VI_TELEMETRY", "off"};
  TempFolder folder_;
  FakeClock clock_;
  // The clock start() runs on.
  const Clock* start_clock_ = &clock_;
  FaultyFileSystem fs_;
  RecordingShell shell_;
  std::shared_ptr<Host> monitored_;
  std::vector<TelemetryBatch> sent_;
  // The warm-up makes the save's text, and then the start's refresh is
  // written, at once.
  std::chrono::milliseconds text_after_{0};
  // The machine start() runs on: none offers no id.
  std::optional<std::string> machine_id_;
};

TEST_F(SetupTest, FirstRunOpensTheMainWindowAndBuildsEverything) {
  auto host = start();
  ASSERT_TRUE(host);
  EXPECT_EQ(monitored_, host);

  const RecordedDesktop& desktop = shell_.desktop();
  auto main = desktop.window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->visible);
  ASSERT_TRUE(desktop.window("cloud"));
  EXPECT_FALSE(desktop.window("cloud")->visible);
  ASSERT_TRUE(desktop.window("receipt"));
  EXPECT_FALSE(desktop.window("receipt")->visible);
  EXPECT_TRUE(desktop.tray().shown);
  EXPECT_EQ(desktop.tray().icon_png, "PNG");
  EXPECT_FALSE(desktop.tray().menu.empty());

  auto state = host->lock_state();
  EXPECT_EQ(state->care.prompt_quiet_until, kNow + kStartPromptQuietMs);
  EXPECT_TRUE(state->backup.view.writable);
  EXPECT_TRUE(state->desktop.tray.installed);
}

TEST_F(SetupTest, WithOnboardingDoneOpensNoWindowButKeepsTheHiddenOnesAndTheTray) {
  StoreData data = fresh_store_data(kNow - kHour);
  data.onboarding_done = true;
  write_store(data);

  auto host = start();
  ASSERT_TRUE(host);
  const RecordedDesktop& desktop = shell_.desktop();
  EXPECT_FALSE(desktop.window_exists("main"));
  ASSERT_TRUE(desktop.window("cloud"));
  EXPECT_FALSE(desktop.window("cloud")->visible);
  ASSERT_TRUE(desktop.window("receipt"));
  EXPECT_FALSE(desktop.window("receipt")->visible);
  EXPECT_TRUE(desktop.tray().shown);
}

// Without anything on the desktop to show the tray icon, a start from the
// menu opens the main window, since that is how the program is reached; a
// start at login stays in the background unless onboarding is not done. The
// log says which, once. With a tray, or when the window is open already,
// nothing more.
TEST_F(SetupTest, ADesktopWithoutATrayOpensTheMainWindowUnlessStartedAtLogin) {
  const std::string opens = "no tray host on this desktop: the tray icon cannot show, so the main window opens";
  const std::string stays =
      "no tray host on this desktop: started at login, so it stays in the background; open it again from the "
      "applications menu";
  constexpr StartedBy kMenu = StartedBy::User;
  constexpr StartedBy kLogin = StartedBy::LoginEntry;
  struct Case {
    const char* name;
    StartedBy started_by;
    bool onboarding_done;
    TrayHost tray_host;
    bool main_shown;
    std::string log_line;  // empty: none
  };
  const std::vector<Case> cases = {
      {"from the menu, tray host, onboarding done", kMenu, true, TrayHost::Present, false, ""},
      {"from the menu, no tray host, onboarding done", kMenu, true, TrayHost::Missing, true, opens},
      {"from the menu, no tray host, first run", kMenu, false, TrayHost::Missing, true, opens},
      {"at login, tray host, onboarding done", kLogin, true, TrayHost::Present, false, ""},
      {"at login, no tray host, onboarding done", kLogin, true, TrayHost::Missing, false, stays},
      {"at login, no tray host, first run", kLogin, false, TrayHost::Missing, true, opens},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingShell shell;
    StoreData data = fresh_store_data(kNow - kHour);
    data.onboarding_done = c.onboarding_done;
    ::testing::internal::CaptureStderr();
    auto host = start_on(shell, c.tray_host, data, c.started_by);
    shell.run_pending();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(host) << host.error();
    EXPECT_TRUE(shell.desktop().tray().shown);
    auto main = shell.desktop().window("main");
    EXPECT_EQ(main.has_value() && main->visible, c.main_shown);
    int lines = 0;
    for (size_t at = log.find("no tray host on this desktop"); at != std::string::npos; at = log.find("no tray host on this desktop", at + 1)) ++lines;
    EXPECT_EQ(lines, c.log_line.empty() ? 0 : 1) << log;
    if (!c.log_line.empty()) {
      EXPECT_NE(log.find("[tova] " + c.log_line + "\n"), std::string::npos) << log;
    }
    // Opened once: the first run's window is not built again.
    int built = 0;
    for (const RecordedCall& call : shell.desktop().calls())
      if (call.call == ShellCall::CreateWindow && call.label == "main") ++built;
    EXPECT_EQ(built, c.main_shown ? 1 : 0);
    EXPECT_EQ(build_snapshot(**host).tray_host,
              c.tray_host == TrayHost::Missing ? TrayHostState::Missing : TrayHostState::Present);
  }
}

// Without a tray nothing shows that a closed main window left the companion
// running, so the first close of a run says so in one desktop notification,
// whatever the quiet modes: never again in the run, never with a tray, and
// not before the desktop has answered (the first close after "missing"
// brings it).
TEST_F(SetupTest, TheFirstCloseWithoutATraySaysWhereTheCompanionWent) {
  struct Case {
    const char* name;
    TrayHost tray_host;
    bool close_before_the_answer;
    bool quiet;  // muted for the day and in a meeting
    size_t notifications;
  };
  const std::vector<Case> cases = {
      {"no tray, closed twice", TrayHost::Missing, false, false, 1},
      {"no tray, quiet modes on", TrayHost::Missing, false, true, 1},
      {"a tray", TrayHost::Present, false, false, 0},
      {"no answer yet, then no tray", TrayHost::Missing, true, false, 1},
      {"no answer yet, then a tray", TrayHost::Present, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingShell shell;
    // The first run opens the main window whatever the tray.
    StoreData data = fresh_store_data(kNow - kHour);
    data.onboarding_done = false;
    if (c.quiet) {
      data.runtime.mute_until = kNow + kHour;
      data.runtime.meeting_until = kNow + kHour;
    }
    ::testing::internal::CaptureStderr();
    auto host = start_on(shell, c.tray_host, data, StartedBy::User);
    ASSERT_TRUE(host) << host.error();
    auto close_main = [&shell] {
      ASSERT_TRUE(shell.desktop().window("main"));
      ASSERT_TRUE(bring_up_main_window(shell));
      shell.run_pending();
      ASSERT_TRUE(shell.desktop().window("main")->visible);
      EXPECT_TRUE(shell.request_close("main"));
      shell.run_pending();
      EXPECT_FALSE(shell.desktop().window("main")->visible);
    };

    if (c.close_before_the_answer) {
      ASSERT_EQ(build_snapshot(**host).tray_host, TrayHostState::Undecided);
      EXPECT_TRUE(shell.request_close("main"));
      EXPECT_EQ(build_snapshot(**host).tray_host, TrayHostState::Undecided);
      shell.run_pending();
      EXPECT_TRUE(shell.desktop().notifications().empty());
    }
    shell.run_pending();
    close_main();
    close_main();
    (void)::testing::internal::GetCapturedStderr();
    const RecordedNotification told{"Vemora", std::string(kClosedWithoutTrayNotice)};
    EXPECT_EQ(shell.desktop().notifications(), std::vector<RecordedNotification>(c.notifications, told));
  }
}

// The pages learn what the desktop says of its tray: undecided until it has
// answered, then present or missing, each change published. A start by the
// login entry gives a late panel a while; one from the menu decides at once.
// A tray that comes up after "missing" counts from then on: the window stays,
// the log says so once, and nothing turns it back.
TEST_F(SetupTest, TheSnapshotFollowsTheDesktopsTray) {
  struct Case {
    const char* name;
    bool autostart;
    TrayHost answer;
    std::chrono::milliseconds grace;  // at most; at login, less than 5 s under it
  };
  const std::vector<Case> cases = {
      {"from the menu, no tray", false, TrayHost::Missing, std::chrono::milliseconds(0)},
      {"at login, no tray", true, TrayHost::Missing, kLoginTrayWait},
      {"at login, a tray", true, TrayHost::Present, kLoginTrayWait},
  };
  auto published_tray_hosts = [](const RecordingShell& shell) {
    std::vector<std::string> seen;
    for (const EmittedEvent& event : shell.events()) {
      if (event.name != "tova://snapshot") continue;
      for (const char* word : {"undecided", "present", "missing"})
        if (event.payload.find(std::string("\"trayHost\":\"") + word + "\"") != std::string::npos)
          seen.emplace_back(word);
    }
    return seen;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingShell shell;
    StoreData data = fresh_store_data(kNow - kHour);
    data.onboarding_done = true;
    ::testing::internal::CaptureStderr();
    auto host = start_on(shell, c.answer, data, c.autostart ? StartedBy::LoginEntry : StartedBy::User);
    ASSERT_TRUE(host) << host.error();
    // At login the wait is counted from the process's start, which set-up
    // took a moment after.
    ASSERT_TRUE(shell.tray_host_grace());
    EXPECT_LE(*shell.tray_host_grace(), c.grace);
    EXPECT_GE(*shell.tray_host_grace(), c.grace - std::chrono::seconds(c.autostart ? 5 : 0));
    EXPECT_EQ(build_snapshot(**host).tray_host, TrayHostState::Undecided);
    shell.run_pending();
    const bool missing = c.answer == TrayHost::Missing;
    EXPECT_EQ(build_snapshot(**host).tray_host, missing ? TrayHostState::Missing : TrayHostState::Present);
    EXPECT_EQ(published_tray_hosts(shell), std::vector<std::string>{missing ? "missing" : "present"});

    EXPECT_EQ(shell.tray_host_appears(), missing);
    shell.run_pending();
    EXPECT_FALSE(shell.tray_host_appears());
    shell.run_pending();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(build_snapshot(**host).tray_host, TrayHostState::Present);
    ASSERT_FALSE(published_tray_hosts(shell).empty());
    EXPECT_EQ(published_tray_hosts(shell).back(), "present");
    // The window opened for the missing tray stays open; at login none
    // opened.
    auto main = shell.desktop().window("main");
    EXPECT_EQ(main.has_value() && main->visible, missing && !c.autostart);
    int came_up = 0;
    for (size_t at = log.find("a tray host came up"); at != std::string::npos; at = log.find("a tray host came up", at + 1))
      ++came_up;
    EXPECT_EQ(came_up, missing ? 1 : 0) << log;
  }
}

// The desktop's answer about its tray, with no page on screen, sends no
// frame (nothing would draw it), yet the page that opens next starts from
// a frame that holds it.
TEST_F(SetupTest, ATrayAnswerWithNoPageOnScreenReachesThePageThatOpensNext) {
  StoreData data = fresh_store_data(kNow - kHour);
  data.onboarding_done = true;
  write_store(data);
  shell_.set_tray_host(TrayHost::Present);
  shell_.set_page_shown(false);
  auto host = start();
  ASSERT_TRUE(host);
  shell_.run_pending();
  EXPECT_EQ(build_snapshot(*host).tray_host, TrayHostState::Present);
  for (const EmittedEvent& event : shell_.events()) EXPECT_NE(event.name, "tova://snapshot");

  shell_.set_page_shown(true);
  const std::string frame = snapshot_frame_now(*host);
  EXPECT_NE(frame.find("\"trayHost\":\"present\""), std::string::npos) << frame.substr(0, 300);
}

TEST_F(SetupTest, ABlankClientIdIsReplacedAndSaved) {
  StoreData data = fresh_store_data(kNow - kHour);
  data.telemetry_client_id = " \t ";
  data.journey_identity_resolved = true;
  write_store(data);

  auto host = start();
  ASSERT_TRUE(host);
  // Without a runtime the warm-up's thread writes the refresh before it ends.
  host->warm_up->join();
  std::optional<std::string> saved = read_store().telemetry_client_id;
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->starts_with("mv_")) << *saved;
  EXPECT_EQ(saved->size(), 35u);
  EXPECT_EQ(host->telemetry->client_id(), *saved);
}

// The ids this installation makes carry its tag from the first start on,
// the gap segment that start fills included; the ids stored before keep
// their form. That start marks what this computer made before as the new
// tag's, its records' revisions and rewards included; what an import brought
// (a record from elsewhere, a held segment) names no maker. (A tag made
// before stays: NothingToChangeMeansNoSave.)
TEST_F(SetupTest, TheFirstStartMakesTheInstallationsTagBeforeAnyId) {
  StoreData data = fresh_store_data(kNow - 3 * kHour);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  data.segments = {ActivitySegment{.id = "seg_1", .start = kNow - 4 * kHour, .end = kNow - 3 * kHour,
                                   .state = ActivityState::Active, .held_from = kNow - 4 * kHour},
                   ActivitySegment{.id = "seg_2", .start = kNow - 3 * kHour, .end = kNow - 2 * kHour,
                                   .state = ActivityState::Active}};
  CareEvent own{.id = "evt_1_1", .types = {CareType::Water}, .start_time = kNow - 3 * kHour};
  own.revisions = {Revision{.at = kNow - 3 * kHour, .types = {CareType::Eyes}}};
  CareEvent imported{.id = "evt_2_1", .types = {CareType::Water}, .source = EventSource::Import};
  data.events = {own, imported};
  data.ledger = {RewardEntry{.id = "evt_1_1:water:energy", .source_event_id = "evt_1_1:water"},
                 RewardEntry{.id = "evt_2_1:water:energy", .source_event_id = "evt_2_1:water"}};
  write_store(data);

  auto host = start();
  ASSERT_TRUE(host);
  host->warm_up->join();
  const StoreData saved = read_store();
  ASSERT_TRUE(saved.maker_tag);
  EXPECT_TRUE(is_maker_tag(*saved.maker_tag)) << *saved.maker_tag;
  ASSERT_EQ(saved.segments.size(), 3u);
  EXPECT_EQ(saved.segments[0].id, "seg_1");
  EXPECT_EQ(saved.segments[0].maker, std::nullopt);
  EXPECT_EQ(saved.segments[1].id, "seg_2");
  EXPECT_EQ(saved.segments[1].maker, saved.maker_tag);
  EXPECT_EQ(maker_tag_of(saved.segments[2].id), saved.maker_tag) << saved.segments[2].id;
  EXPECT_EQ(saved.segments[2].maker, saved.maker_tag);
  ASSERT_EQ(saved.events.size(), 2u);
  EXPECT_EQ(saved.events[0].maker, saved.maker_tag);
  EXPECT_EQ(saved.events[0].revisions.at(0).maker, saved.maker_tag);
  EXPECT_EQ(saved.events[1].maker, std::nullopt);
  ASSERT_EQ(saved.ledger.size(), 2u);
  EXPECT_EQ(saved.ledger[0].maker, saved.maker_tag);
  EXPECT_EQ(saved.ledger[1].maker, std::nullopt);
}

// The data folder copied to another machine: the first start there makes
// a tag of its own before any id, the gap segment it fills carries it, and
// the first machine's tag and segments stay that machine's. Back on the
// first machine, a start takes its own tag again.
TEST_F(SetupTest, AStartOnAnotherMachineMakesItsOwnTagAndTheFirstKeepsItsOwn) {
  constexpr const char* kFirst = "0123456789abcdef0123456789abcdef";
  constexpr const char* kSecond = "fedcba9876543210fedcba9876543210";
  StoreData data = fresh_store_data(kNow - 3 * kHour);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  data.journey_identity_resolved = true;
  data.maker_tag = "k3f9a2qz";
  data.machine_tags = {MachineTag{"k3f9a2qz", *machine_fingerprint(kFirst, "k3f9a2qz")}};
  data.segments = {ActivitySegment{.id = "seg_1.k3f9a2qz", .start = kNow - 3 * kHour, .end = kNow - 2 * kHour,
                                   .state = ActivityState::Active}};
  machine_id_ = kSecond;
  auto host = started(data);
  ASSERT_TRUE(host);
  const StoreData copied = read_store();
  ASSERT_TRUE(copied.maker_tag);
  EXPECT_NE(copied.maker_tag, "k3f9a2qz");
  EXPECT_TRUE(is_maker_tag(*copied.maker_tag)) << *copied.maker_tag;
  ASSERT_EQ(copied.machine_tags.size(), 2u);
  EXPECT_EQ(copied.machine_tags[0], data.machine_tags[0]);
  EXPECT_EQ(copied.machine_tags[1].tag, copied.maker_tag);
  ASSERT_EQ(copied.segments.size(), 2u);
  EXPECT_EQ(copied.segments[0].id, "seg_1.k3f9a2qz");
  EXPECT_EQ(maker_tag_of(copied.segments[1].id), copied.maker_tag) << copied.segments[1].id;
  host.reset();
  monitored_.reset();

  machine_id_ = kFirst;
  host = start();
  ASSERT_TRUE(host);
  host->warm_up->join();
  EXPECT_EQ(read_store().maker_tag, "k3f9a2qz");
  EXPECT_EQ(read_store().machine_tags, copied.machine_tags);
}

// A store of the build before binds its tag to the machine it starts on:
// two computers that already share the tag keep it.
TEST_F(SetupTest, AStoreOfTheBuildBeforeBindsItsTagToThisMachine) {
  constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";
  StoreData data = fresh_store_data(kNow - kHour);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  data.maker_tag = "k3f9a2qz";
  machine_id_ = kMachine;
  auto host = started(data);
  ASSERT_TRUE(host);
  const StoreData saved = read_store();
  EXPECT_EQ(saved.maker_tag, "k3f9a2qz");
  EXPECT_EQ(saved.machine_tags,
            (std::vector<MachineTag>{MachineTag{"k3f9a2qz", *machine_fingerprint(kMachine, "k3f9a2qz")}}));
}

TEST_F(SetupTest, AnActiveJourneyIsClearedAndSaved) {
  StoreData data = fresh_store_data(kNow - kHour);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  data.active_journey_id = "journey_tea";
  data.journey_identity_resolved = false;
  write_store(data);

  auto host = start();
  ASSERT_TRUE(host);
  host->warm_up->join();
  StoreData saved = read_store();
  EXPECT_EQ(saved.active_journey_id, std::nullopt);
  EXPECT_TRUE(saved.journey_identity_resolved);
  EXPECT_EQ(saved.telemetry_client_id, "mv_0123456789abcdef0123456789abcdef");
}

// The refresh is written after the warm-up has made the save's text, never
// before: a page's first frame right after start does not wait for a whole
// save. A quit before then, stopping the warm-up in its wait, writes it.
TEST_F(SetupTest, TheRefreshWaitsForTheWarmUpAndAQuitBeforeThenWritesIt) {
  StoreData data = fresh_store_data(kNow - kHour);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  data.active_journey_id = "journey_tea";
  write_store(data);
  text_after_ = std::chrono::hours(1);

  auto host = start();
  ASSERT_TRUE(host);
  // The page's first command is answered from the refreshed document.
  const Snapshot shown = build_snapshot(*host);
  EXPECT_EQ(shown.active_journey_id, std::nullopt);
  EXPECT_TRUE(shown.journey_identity_resolved);
  EXPECT_EQ(read_store().active_journey_id, "journey_tea");

  quit_app(*host);
  EXPECT_EQ(shell_.exit_code(), 0);
  EXPECT_FALSE(host->warm_up->figures().done);
  EXPECT_EQ(read_store().active_journey_id, std::nullopt);
}

TEST_F(SetupTest, WithARuntimeTheRefreshIsSavedOnItsPoolAfterTheTray) {
  StoreData data = fresh_store_data(kNow - kHour);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  data.active_journey_id = "journey_tea";
  write_store(data);

  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1, .blocking_workers = 1});
  runtime.start();
  SetupServices services{&clock_, &fs_, nullptr, [this](std::shared_ptr<Host> host) { monitored_ = host; }, "PNG"};
  services.runtime = &runtime;
  auto host = setup_app(shell_, services);
  ASSERT_TRUE(host) << host.error();
  EXPECT_TRUE(shell_.desktop().tray().shown);

  // The save lands without anyone asking for it again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_store().active_journey_id && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  runtime.stop();
  StoreData saved = read_store();
  EXPECT_EQ(saved.active_journey_id, std::nullopt);
  EXPECT_TRUE(saved.journey_identity_resolved);
}

TEST_F(SetupTest, NothingToChangeMeansNoSave) {
  // Without a machine id, and on the machine the tag is bound to.
  for (const bool on_machine : {false, true}) {
    SCOPED_TRACE(on_machine ? "on its machine" : "no machine id");
    constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";
    StoreData data = fresh_store_data(kNow);
    data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
    data.maker_tag = "k3f9a2qz";
    if (on_machine) data.machine_tags = {MachineTag{"k3f9a2qz", *machine_fingerprint(kMachine, "k3f9a2qz")}};
    machine_id_ = on_machine ? std::optional<std::string>(kMachine) : std::nullopt;
    data.journey_identity_resolved = true;
    data.care.repaired_elapsed = false;  // the repair alone does not save
    data.clock.span_from = kNow - kDay;  // a store of this version: its clock's span kept
    write_store(data);
    const int writes = fs_.calls(FsOp::Write);

    auto host = start();
    ASSERT_TRUE(host);
    host->warm_up->join();
    EXPECT_TRUE(host->warm_up->figures().done);
    // Only the write probe touched the disk.
    EXPECT_EQ(fs_.calls(FsOp::Write) - writes, 1);
    EXPECT_FALSE(read_store().care.repaired_elapsed);
    host.reset();
    monitored_.reset();
  }
}

// The clock was set back while the program was not running: what the last
// run stored ahead of now would hold reminders for the length of the step.
TEST_F(SetupTest, AStartCapsHoldsAheadOfNowAndClearsLaterMarks) {
  const int64_t ahead = kNow + 8 * kHour;
  StoreData data = fresh_store_data(kNow - kDay);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  data.runtime.snooze_until = ahead + 10 * kMinute;
  data.runtime.last_proactive_at = ahead + 10 * kMinute - 15 * kMinute;
  data.rhythm.last_notify_at = ahead + 10 * kMinute;
  // 2025-03-10 is today, a Monday; the store is this version's, whose
  // yesterday mark names the day reported.
  data.clock.span_from = kNow - kDay;
  data.daily_summary_shown_on = "2025-03-11";
  data.offwork_printed_on = "2025-03-10";
  data.weekly_summary_shown_week = "2025-03-17";
  write_store(data);

  auto host = start();
  ASSERT_TRUE(host);
  host->warm_up->join();
  const StoreData saved = read_store();
  EXPECT_EQ(saved.runtime.snooze_until, kNow + kHour);
  EXPECT_EQ(saved.runtime.last_proactive_at, kNow + kHour - 15 * kMinute);
  EXPECT_EQ(saved.rhythm.last_notify_at, kNow + kHour);
  EXPECT_EQ(saved.daily_summary_shown_on, std::nullopt);
  EXPECT_EQ(saved.offwork_printed_on, "2025-03-10");
  EXPECT_EQ(saved.weekly_summary_shown_week, std::nullopt);
}

// The span of stamps that share one clock error belongs to the boot: a
// start in the same boot carries it on, and one that finds the wall clock's
// distance from the boot clock changed by 90 s or more knows the clock was
// set while the program was off. Where the clock then reads synchronised,
// the time service made the step, and the snooze stamped on the clock
// ahead moves back by it; a hand-set leaves the start's own caps (a snooze
// at most an hour from now). After a reboot nothing is known.
TEST_F(SetupTest, TheClockSpanIsCarriedOnWithinABootAndAStepWhileOffIsFound) {
  constexpr int64_t kAheadBy = 8 * kHour;
  constexpr int64_t kSpanFrom = kNow - 2 * kHour;
  struct Case {
    const char* name;
    std::string boot;
    int64_t distance_moved;  // the wall clock's distance from the boot clock, since the last save
    ClockSync sync;
    bool stored_synchronised;
    int64_t want_span_from;
    bool want_synchronised;
    int64_t want_snooze;
  };
  const int64_t capped = kNow + kHour;
  const int64_t moved = kNow + 20 * kMinute;
  const Case cases[] = {
      {"a new boot", "boot_b", 0, ClockSync::Unsynchronised, true, kNow, false, capped},
      {"a new boot, read synchronised", "boot_b", -kAheadBy, ClockSync::Synchronised, false, kNow, true, capped},
      {"the same boot, unset since", "boot_a", 0, ClockSync::Unsynchronised, true, kSpanFrom, true, capped},
      {"the same boot, drift only", "boot_a", -89'000, ClockSync::Unsynchronised, false, kSpanFrom, false, capped},
      {"the same boot, first read synchronised", "boot_a", 0, ClockSync::Synchronised, false, kSpanFrom, true,
       capped},
      {"the time service's step while off", "boot_a", -kAheadBy, ClockSync::Synchronised, false, kNow, true, moved},
      {"a hand-set while off", "boot_a", -kAheadBy, ClockSync::Unsynchronised, false, kNow, false, capped},
      {"a step the system will not say", "boot_a", -kAheadBy, ClockSync::Unknown, false, kNow, false, capped},
      {"no boot known", "", -kAheadBy, ClockSync::Synchronised, false, kNow, true, capped},
      // Moved by it, the span's stamps would lie before the boot: nothing
      // is known.
      {"a distance no run could write", "boot_a", -(int64_t{1} << 53), ClockSync::Synchronised, false, kNow, true,
       capped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last run saved its distance when the clock read 8 h ahead of now
    // less what moved since; the boot clock reads a day into the boot, which
    // holds every stamp of the span, moved or not.
    const int64_t boot_now = kDay;
    StoreData data = fresh_store_data(kNow - kDay);
    data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
    data.clock = ClockRecord{.boot_id = "boot_a",
                             .span_from = kSpanFrom,
                             .synchronised = c.stored_synchronised,
                             .wall_less_boot_ms = kNow - boot_now - c.distance_moved};
    // Snoozed for 20 minutes on the clock ahead, the prompt spacing's lead
    // beside it.
    data.runtime.snooze_until = kNow + kAheadBy + 20 * kMinute;
    data.runtime.last_proactive_at = kNow + kAheadBy + 5 * kMinute;
    write_store(data);
    FakeClock clock(kNow, c.boot, boot_now);
    clock.set_sync(c.sync);
    start_clock_ = &clock;

    auto host = start();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->lock_state()->clock_span_from, c.want_span_from);
    EXPECT_EQ(host->lock_state()->clock_span_synchronised, c.want_synchronised);
    host->warm_up->join();
    const StoreData saved = read_store();
    EXPECT_EQ(saved.clock, (ClockRecord{.boot_id = c.boot,
                                        .span_from = c.want_span_from,
                                        .synchronised = c.want_synchronised,
                                        .wall_less_boot_ms = kNow - boot_now,
                                        .seen_at = kNow}));
    EXPECT_EQ(saved.runtime.snooze_until, c.want_snooze);
    host.reset();
    monitored_.reset();
    start_clock_ = &clock_;
  }
}

// A step the time service made while the program was off moves the stamps
// of the span it corrects, from the span's start to the last reading the
// record kept, and nothing of this run. Forward: an hour at the desk on the
// right clock, the clock set back by hand 4 h 35 min, 16 minutes more at
// the desk on it, quit, the time service's step while off. The hour the
// right clock stamped lies inside the span by value (the hand-set went back
// over it) but after its last reading: it stays, and the 16 minutes move to
// follow it. Back: a clock 8 h ahead corrected while off. Either way the
// start's own quiet spells (prompts for three minutes, receipts for ten
// seconds) keep their length.
TEST_F(SetupTest, AStepFoundAtStartMovesTheSpanToItsLastReadingAndNothingOfThisRun) {
  constexpr int64_t kBack = 4 * kHour + 35 * kMinute;
  const int64_t set_at = kNow - 8 * kHour;  // when the hand-set came, on the right clock
  const int64_t boot_now = kDay;  // the boot began before every stamp here
  struct Case {
    const char* name;
    int64_t step;  // the time service's step while off
  };
  for (const Case& c : {Case{"forward, after a hand-set back", kBack}, Case{"back, on a clock ahead", -8 * kHour}}) {
    SCOPED_TRACE(c.name);
    const int64_t span_from = c.step > 0 ? set_at - kBack : kNow - 10 * kHour + 8 * kHour;
    const int64_t seen_at = span_from + 16 * kMinute;
    StoreData data = fresh_store_data(kNow - kDay);
    data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
    if (c.step > 0) data.segments.push_back(ActivitySegment{"seg_right", set_at - kHour, set_at, ActivityState::Active});
    data.segments.push_back(ActivitySegment{"seg_span", span_from, seen_at, ActivityState::Active});
    FakeClock clock(kNow, "boot_a", boot_now);
    auto host = start_after_step_while_off(data, span_from, seen_at, c.step, clock);
    ASSERT_TRUE(host);
    {
      auto state = host->lock_state();
      EXPECT_EQ(state->care.prompt_quiet_until, kNow + kStartPromptQuietMs);
      EXPECT_EQ(state->receipts.next_auto_receipt_at, kNow + kStartAutoReceiptDelayMs);
    }
    host->warm_up->join();
    const StoreData saved = read_store();
    const auto& segments = std::as_const(saved.segments);
    ASSERT_EQ(segments.size(), c.step > 0 ? 3u : 2u);
    if (c.step > 0) {
      EXPECT_EQ(unmarked(segments[0]), (ActivitySegment{"seg_right", set_at - kHour, set_at, ActivityState::Active}));
    }
    const ActivitySegment& span = segments[segments.size() - 2];
    EXPECT_EQ(span.start, span_from + c.step);
    EXPECT_EQ(span.end, seen_at + c.step);
    EXPECT_EQ(segments.back().start, seen_at + c.step) << "the time off begins where the span's last reading moved";
    EXPECT_EQ(segments.back().end, kNow);
    host.reset();
    monitored_.reset();
    start_clock_ = &clock_;
  }
}

// A start at 07:00 on a clock 12 h behind (19:00 the evening before) held
// the evening the store kept ahead of it, and was killed before it saw the
// time service's step, so it never judged its start again. The next start
// in the same boot finds the step: the evening, stamped on the right clock
// before the program started, counts again, segment by segment and not
// only where the short span's stamps reach.
TEST_F(SetupTest, AStepFoundAtStartReleasesTheHoldsTheKilledStartMadeOnTheClockBehind) {
  constexpr int64_t kBehind = 12 * kHour;
  const int64_t started = kNow - kHour;       // the killed run's start, on the right clock
  const int64_t wrong = started - kBehind;    // the same on the clock behind
  const int64_t boot_now = kDay;  // the boot began before every stamp here
  StoreData data = fresh_store_data(kNow - 2 * kDay);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  const std::vector<ActivitySegment> evening = {
      {"seg_across", wrong - 30 * kMinute, wrong + kHour, ActivityState::Active, wrong},
      {"seg_later", wrong + 2 * kHour, wrong + 4 * kHour, ActivityState::Active, wrong + 2 * kHour},
  };
  data.segments = evening;
  data.segments.push_back(ActivitySegment{"seg_run", wrong, wrong + 10 * kMinute, ActivityState::Active});
  FakeClock clock(kNow, "boot_a", boot_now);
  auto host = start_after_step_while_off(data, wrong, wrong + 10 * kMinute, kBehind, clock);
  ASSERT_TRUE(host);
  host->warm_up->join();
  const StoreData saved = read_store();
  const auto& segments = std::as_const(saved.segments);
  ASSERT_GE(segments.size(), 3u);
  for (size_t i = 0; i < evening.size(); ++i) {
    ActivitySegment released = evening[i];
    released.held_from.reset();
    EXPECT_EQ(segments[i], released);
  }
  EXPECT_EQ(segments[2].start, started) << "the killed run's ten minutes move to the right clock";
  EXPECT_EQ(segments[2].end, started + 10 * kMinute);
  host.reset();
  monitored_.reset();
  start_clock_ = &clock_;
}

// A run on a clock 12 h behind held the evening the store kept ahead of
// it, went 40 minutes into it and was killed; the next start comes after a
// reboot, on a clock that has passed the whole evening. What the run's own
// stamps lie on stays held; what it stopped before reaching counts again,
// nothing of that run lying on it; what is still ahead of now is held from
// now, as at every start.
TEST_F(SetupTest, AStartReleasesTheHoldsTheLastRunStoppedBeforeReaching) {
  constexpr int64_t kBehind = 12 * kHour;
  const int64_t wrong = kNow - 2 * kHour - kBehind;  // where the killed run started
  const int64_t left_off = wrong + 40 * kMinute;
  StoreData data = fresh_store_data(kNow - 2 * kDay);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  const auto held = [](ActivitySegment segment, std::optional<int64_t> from) {
    segment.held_from = from;
    return segment;
  };
  data.segments = {
      held({"seg_across", wrong - 10 * kMinute, wrong + 20 * kMinute, ActivityState::Active}, wrong),
      held({"seg_reached", wrong + 20 * kMinute, wrong + 50 * kMinute, ActivityState::Idle}, wrong + 20 * kMinute),
      held({"seg_at_left_off", left_off, wrong + 3 * kHour, ActivityState::Active}, left_off),
      held({"seg_passed", wrong + 3 * kHour, wrong + 5 * kHour, ActivityState::Idle}, wrong + 3 * kHour),
      held({"seg_ahead", kNow - 30 * kMinute, kNow + kHour, ActivityState::Active}, kNow - 30 * kMinute),
      {"seg_run", wrong, left_off, ActivityState::Active},
  };
  data.runtime.last_seen_at = left_off;
  write_store(data);

  auto host = start();
  ASSERT_TRUE(host);
  host->warm_up->join();
  const StoreData saved = read_store();
  const std::vector<ActivitySegment>& segments = saved.segments.items();
  ASSERT_GE(segments.size(), 6u);
  const std::vector<ActivitySegment> want{
      data.segments[0],
      data.segments[1],
      held(data.segments[2], std::nullopt),
      held(data.segments[3], std::nullopt),
      held(data.segments[4], kNow),
      data.segments[5],
  };
  EXPECT_EQ(unmarked(std::vector(segments.begin(), segments.begin() + 6)), unmarked(want));
}

// At the desk 09:00 to 12:00 on the right clock, snoozed at 11:30 for an
// hour, quit; started again at 15:00 real on a clock five hours behind
// (10:00), the time service's step a minute later. The start saw the
// session end ahead of its now: it filed no time off, restarted no timer
// and capped the snooze at an hour from its now. The step judges it again
// for the corrected start: the three hours off are filed as unknown and the
// timers restarted, as a start on the right clock does, the hold on the
// morning is released whole, and the snooze reads as ended (moved with the
// step it would have run to 16:00). A hand-set keeps what the start did.
TEST_F(SetupTest, AStartOnAClockBehindIsJudgedAgainAtTheTimeServicesStep) {
  constexpr int64_t kBehind = 5 * kHour;
  const int64_t nine = kNow - kHour;
  const int64_t noon = kNow + 2 * kHour;
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "the time service's step" : "a hand-set");
    StoreData data = fresh_store_data(kNow - kDay);
    data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
    data.segments.push_back(ActivitySegment{"seg_desk", nine, noon, ActivityState::Active});
    data.runtime.last_seen_at = noon;
    data.runtime.snooze_until = noon + 30 * kMinute;
    data.runtime.last_proactive_at = noon + 15 * kMinute;
    for (auto& [type, item] : data.care.items) {
      item.enabled = true;
      item.elapsed_ms = 10 * kMinute;
    }
    auto host = started(data);
    ASSERT_TRUE(host);
    {
      HostLocks locks = host->lock_state_and_store();
      StoreData& d = locks.data();
      ASSERT_TRUE(locks.state().start_judgement);
      ASSERT_EQ(std::as_const(d.segments).size(), 1u);
      EXPECT_EQ(std::as_const(d.segments)[0].held_from, kNow) << "the morning ahead of the start's now is held";
      EXPECT_EQ(d.runtime.snooze_until, kNow + kHour);
      EXPECT_EQ(d.care.items[CareType::Water].elapsed_ms, 10 * kMinute);

      // A minute on, the step: the stamps this run wrote move with it (the
      // start's hold and capped snooze among them).
      const int64_t now = kNow + kMinute + kBehind;
      d.segments[0].held_from = *std::as_const(d.segments)[0].held_from + kBehind;
      d.runtime.snooze_until = *d.runtime.snooze_until + kBehind;
      const StoreData before = clone_store_data(d);
      const bool changed = judge_start_at_step(locks.state(), d, now, kBehind, known);
      EXPECT_FALSE(locks.state().start_judgement) << "judged once";
      if (!known) {
        EXPECT_FALSE(changed);
        EXPECT_EQ(d, before);
        continue;
      }
      EXPECT_TRUE(changed);
      EXPECT_EQ(unmarked(d.segments.items()),
                (std::vector<ActivitySegment>{
                    ActivitySegment{"seg_desk", nine, noon, ActivityState::Active},
                    ActivitySegment{with_maker_tag("seg_gap_" + std::to_string(noon), d.maker_tag), noon,
                                    kNow + kBehind, ActivityState::Unknown}}));
      for (const auto& [type, item] : d.care.items) EXPECT_EQ(item.elapsed_ms, 0) << static_cast<int>(type);
      EXPECT_EQ(d.runtime.snooze_until, noon + 30 * kMinute) << "the snooze ended at 12:30";
      EXPECT_EQ(d.runtime.last_proactive_at, noon + 15 * kMinute);
      EXPECT_FALSE(judge_start_at_step(locks.state(), d, now + kMinute, kBehind, true)) << "only the first step";
    }
    host.reset();
    monitored_.reset();
  }
}

// Started at 10:00 on a clock five hours behind, the store holding a glass
// of water from noon: the clock runs on past it, and the time service's
// step at 12:30 leaves it at noon while the water drunk at 12:10 on the
// clock behind moves.
TEST_F(SetupTest, AStartOnAClockBehindKeepsTheRecordsItFoundAheadFromTheTimeServicesStep) {
  constexpr int64_t kBehind = 5 * kHour;
  const int64_t noon = kNow + 2 * kHour;
  StoreData data = fresh_store_data(kNow - kDay);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  const CareEvent water = water_drunk_at("evt_noon", noon);
  data.events.push_back(water);
  auto host = started(data);
  ASSERT_TRUE(host);
  EXPECT_EQ(read_store().clock.held_ahead, (std::vector<StampHeldAhead>{{"events[].startTime", noon}}))
      << "kept with the span, for a restart in the same boot";
  {
    HostLocks locks = host->lock_state_and_store();
    StoreData& d = locks.data();
    CareEvent drunk = water;
    drunk.id = "evt_drunk";
    drunk.start_time = drunk.end_time = drunk.created_at = noon + 10 * kMinute;
    d.events.push_back(drunk);
    const int64_t before = noon + 30 * kMinute;
    apply_clock_step(locks.state(), d,
                     ClockStep{.before = before,
                               .after = before + kBehind,
                               .span_from = locks.state().clock_span_from,
                               .span_synchronised = false,
                               .synchronised = true});
    const TrackedList<CareEvent>& events = d.events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].start_time, noon) << "the store's own";
    EXPECT_EQ(events[1].start_time, noon + 10 * kMinute + kBehind) << "stamped on the clock behind";
  }
  host.reset();
  monitored_.reset();
}

// Started at 07:00 on a clock five hours behind, the store holding a glass
// of water from 11:30 ahead of it; the clock ran on past it, water was drunk
// at 11:40 on the clock behind, and the program started again in the same
// boot at 12:00. The records the span found ahead are carried on with it:
// the time service's step, seen while running or found by a start after a
// quit, leaves the 11:30 water where it is and moves the one drunk on the
// clock behind.
TEST_F(SetupTest, ARestartInTheSameBootKeepsTheRecordsItsSpanFoundAhead) {
  constexpr int64_t kBehind = 5 * kHour;
  const int64_t boot_now = kDay;  // the boot began before every stamp here
  for (const bool step_while_off : {false, true}) {
    SCOPED_TRACE(step_while_off ? "the step found at start" : "the step seen while running");
    // The clock the last run stamped on: set right while the program was
    // off, it reads five hours later now.
    const int64_t noon = step_while_off ? kNow - kBehind : kNow;
    const int64_t ahead = noon - 30 * kMinute;
    const int64_t drunk_at = noon - 20 * kMinute;
    const int64_t span_from = noon - 5 * kHour;
    StoreData data = fresh_store_data(kNow - kDay);
    data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
    data.events = {water_drunk_at("evt_ahead", ahead), water_drunk_at("evt_drunk", drunk_at)};
    data.clock.held_ahead = {{"events[].startTime", ahead}};
    FakeClock clock(kNow, "boot_a", boot_now);
    std::shared_ptr<Host> host;
    if (step_while_off) {
      host = start_after_step_while_off(data, span_from, noon - kMinute, kBehind, clock);
    } else {
      data.runtime.last_seen_at = kNow - kMinute;
      data.clock = ClockRecord{.boot_id = "boot_a",
                               .span_from = span_from,
                               .synchronised = false,
                               .wall_less_boot_ms = kNow - boot_now,
                               .seen_at = kNow - kMinute,
                               .held_ahead = std::move(data.clock.held_ahead)};
      write_store(data);
      start_clock_ = &clock;
      host = start();
    }
    ASSERT_TRUE(host);
    host->warm_up->join();
    std::vector<int64_t> stamps;
    if (step_while_off) {
      const StoreData saved = read_store();
      for (const CareEvent& e : std::as_const(saved.events)) stamps.push_back(e.start_time);
    } else {
      HostLocks locks = host->lock_state_and_store();
      StoreData& d = locks.data();
      apply_clock_step(locks.state(), d,
                       ClockStep{.before = kNow + kMinute,
                                 .after = kNow + kMinute + kBehind,
                                 .span_from = locks.state().clock_span_from,
                                 .span_synchronised = false,
                                 .synchronised = true});
      for (const CareEvent& e : std::as_const(d.events)) stamps.push_back(e.start_time);
    }
    EXPECT_EQ(stamps, (std::vector<int64_t>{ahead, drunk_at + kBehind}));
    host.reset();
    monitored_.reset();
    start_clock_ = &clock_;
  }
}

// A store written before the yesterday mark named the day reported holds
// the day the receipt came on: read once as the day before it, so
// yesterday's receipt does not come twice and today's is not lost
// tomorrow. A store of this version is read as it is.
TEST_F(SetupTest, AnOlderStoresYesterdayMarkIsReadAsTheDayItReported) {
  for (const bool older : {true, false}) {
    SCOPED_TRACE(older ? "older" : "this version's");
    StoreData data = fresh_store_data(kNow - kDay);
    data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
    data.daily_summary_shown_on = "2025-03-09";
    if (!older) data.clock.span_from = kNow - kDay;
    auto host = started(data);
    ASSERT_TRUE(host);
    EXPECT_EQ(read_store().daily_summary_shown_on, older ? "2025-03-08" : "2025-03-09");
    host.reset();
    monitored_.reset();
    // Started again, the mark is read as this version's.
    host = start();
    ASSERT_TRUE(host);
    host->warm_up->join();
    EXPECT_EQ(read_store().daily_summary_shown_on, older ? "2025-03-08" : "2025-03-09");
    host.reset();
    monitored_.reset();
  }
}

// The store a start reads holds the stamps of a clock that ran ahead: an
// hour at the desk with a lock in it, the last segment left open. Every
// segment stamped later than now is held from now (or its start) on, so it
// never counts merely because this clock reaches its stamps; nothing is
// cut or deleted, and what lies before now stays as it was.
TEST_F(SetupTest, AStartHoldsEverySegmentStampedAheadOfNow) {
  const int64_t ahead = kNow + 7 * kHour;
  StoreData data = fresh_store_data(kNow - kDay);
  data.telemetry_client_id = "mv_0123456789abcdef0123456789abcdef";
  data.segments = {
      ActivitySegment{"seg_before", kNow - 2 * kHour, kNow - kHour, ActivityState::Active},
      ActivitySegment{"seg_across", kNow - 10 * kMinute, kNow + 20 * kMinute, ActivityState::Idle},
      ActivitySegment{"seg_desk", ahead - kHour, ahead - 5 * kMinute, ActivityState::Active},
      ActivitySegment{"seg_lock", ahead - 5 * kMinute, ahead, ActivityState::Locked},
      ActivitySegment{"seg_open", ahead, std::nullopt, ActivityState::Active},
  };
  data.runtime.last_seen_at = ahead + kMinute;
  write_store(data);

  auto host = start();
  ASSERT_TRUE(host);
  host->warm_up->join();
  const auto held = [](ActivitySegment segment, std::optional<int64_t> from, std::optional<int64_t> end = {}) {
    if (end) segment.end = end;
    segment.held_from = from;
    return segment;
  };
  const std::vector<ActivitySegment> want{
      held(data.segments[0], std::nullopt),
      held(data.segments[1], kNow),
      held(data.segments[2], ahead - kHour),
      held(data.segments[3], ahead - 5 * kMinute),
      held(data.segments[4], ahead, ahead + kMinute),
  };
  EXPECT_EQ(unmarked(read_store().segments.items()), unmarked(want));
}

TEST_F(SetupTest, StartUpRemovesTheCopiesKilledImportsLeftHalfWritten) {
  const std::filesystem::path backups = folder_ / "backups";
  std::filesystem::create_directories(backups);
  const std::vector<std::string> stale = {".pre-import-1.json.tmp", ".pre-import-2-1.json.tmp"};
  const std::vector<std::string> kept = {"pre-import-1.json", "other.json.tmp"};
  for (const std::string& name : stale) std::ofstream(backups / name) << "half";
  for (const std::string& name : kept) std::ofstream(backups / name) << "whole";

  ASSERT_TRUE(start());
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(backups / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(backups / name)) << name;
}

TEST_F(SetupTest, AppOpenLeavesAtOnceWhenStatisticsAreOn) {
  ScopedEnv on("MORA_VI_TELEMETRY", nullptr);
  ScopedEnv url("MORA_VI_TELEMETRY_URL", "https://stats.invalid/api/v1/telemetry/events");
  auto host = start();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->telemetry->endpoint, "https://stats.invalid/api/v1/telemetry/events");
  EXPECT_TRUE(host->telemetry->session_id.starts_with("ses_"));
  EXPECT_EQ(host->telemetry->session_id.size(), 20u);
  EXPECT_EQ(host->telemetry->queued_count(), 0u);
  ASSERT_EQ(sent_.size(), 1u);
  const TelemetryBatch* batch = &sent_[0];
  EXPECT_EQ(batch->endpoint, "https://stats.invalid/api/v1/telemetry/events");
  ASSERT_EQ(batch->events.size(), 1u);
  EXPECT_EQ(batch->events[0].event_name, "app_open");
  EXPECT_EQ(batch->events[0].event_category, "lifecycle");
  EXPECT_EQ(*batch->events[0].props, (nlohmann::json{{"onboarding_done", false}, {"ai_enabled", false}}));
}

TEST_F(SetupTest, StatisticsSwitchedOffQueueNothing) {
  auto host = start();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->telemetry->endpoint, std::nullopt);
  EXPECT_EQ(host->telemetry->queued_count(), 0u);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(SetupTest, NoDataFolderStopsStartUp) {
  RecordingShell shell;  // never told its folder
  SetupServices services{&clock_, &fs_, nullptr, [](std::shared_ptr<Host>) {}, "PNG"};
  EXPECT_FALSE(setup_app(shell, services));
}

TEST_F(SetupTest, ATrayThatCannotBeBuiltStopsStartUp) {
  shell_.desktop().fail(ShellCall::SetTrayIcon, "no tray here");
  SetupServices services{&clock_, &fs_, nullptr, [this](std::shared_ptr<Host> host) { monitored_ = host; }, "PNG"};
  auto host = setup_app(shell_, services);
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error(), "no tray here");
  EXPECT_EQ(monitored_, nullptr);
}

TEST_F(SetupTest, FailedWindowsAreReportedAndStartUpGoesOn) {
  shell_.desktop().fail(ShellCall::CreateWindow, "no cloud", 1, "cloud");
  shell_.desktop().fail(ShellCall::CreateWindow, "no receipt", 1, "receipt");
  ::testing::internal::CaptureStderr();
  auto host = start();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(host);
  EXPECT_NE(err.find("[tova] 云团窗构建失败，降级为系统通知\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[tova] 小票窗构建失败，旅行/日结小票退回主窗浮层\n"), std::string::npos) << err;
  EXPECT_TRUE(shell_.desktop().window_exists("main"));
}

// Launch at login: the entry is renewed at start only while the setting is
// on (the desktop shell's own test shows what renewing does to the file).
int renewals(RecordingShell& shell) {
  int n = 0;
  for (const RecordedCall& call : shell.desktop().calls()) n += call.call == ShellCall::RenewLaunchAtLogin;
  return n;
}

TEST_F(SetupTest, TheLoginEntryIsRenewedAtStartOnlyWhileLaunchAtLoginIsOn) {
  StoreData data = fresh_store_data(kNow - kHour);
  data.onboarding_done = true;
  write_store(data);
  auto first = start();
  ASSERT_TRUE(first);
  EXPECT_EQ(renewals(shell_), 0) << "launch at login is off";
  // Its refresh is written before the file is changed under it.
  first->warm_up->join();

  data.settings.desktop.launch_at_login = true;
  write_store(data);
  RecordingShell on;
  on.set_data_folder(folder_.path());
  on.desktop().fail(ShellCall::RenewLaunchAtLogin, "read-only config");
  SetupServices services{&clock_, &fs_, nullptr, [](std::shared_ptr<Host>) {}, "PNG"};
  ::testing::internal::CaptureStderr();
  auto host = setup_app(on, services);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(host) << "a login entry that cannot be renewed does not stop start-up";
  EXPECT_EQ(renewals(on), 1);
  EXPECT_NE(err.find("read-only config"), std::string::npos) << err;
}

// --- handlers and lifecycle commands ---------------------------------------

TEST_F(SetupTest, ClosingTheMainWindowHidesItAndOtherWindowsClose) {
  auto host = start();
  ASSERT_TRUE(host);
  shell_.set_window_close_handler([this](const std::string& label) { return on_close_requested(shell_, label); });
  shell_.set_second_instance_handler([this] { on_second_instance(shell_); });

  EXPECT_TRUE(shell_.request_close("main"));
  ASSERT_TRUE(shell_.desktop().window("main"));
  EXPECT_FALSE(shell_.desktop().window("main")->visible);

  EXPECT_FALSE(shell_.request_close("receipt"));
  EXPECT_FALSE(shell_.desktop().window_exists("receipt"));

  ASSERT_TRUE(shell_.start_second_instance());
  shell_.run_pending();
  EXPECT_TRUE(shell_.desktop().window("main")->visible);
}

class LifecycleCommandsTest : public SetupTest {
 protected:
  void SetUp() override {
    host_ = start();
    ASSERT_TRUE(host_);
    table_ = make_command_table(*host_);
    runtime_.start();
    testing::route_commands(shell_, table_, runtime_);
    shell_.clear_events();
  }

  std::shared_ptr<Host> host_;
  CommandTable table_;
  AsyncRuntime runtime_;
};

TEST_F(LifecycleCommandsTest, CompleteOnboardingSavesRecordsAndPublishes) {
  ScopedEnv url("MORA_VI_TELEMETRY", nullptr);
  auto reply = shell_.invoke("complete_onboarding");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->state(), ReplyState::Resolved) << reply->text();
  EXPECT_NE(reply->text().find("\"onboardingDone\":true"), std::string::npos);
  EXPECT_TRUE(read_store().onboarding_done);
  bool published = false;
  for (const EmittedEvent& e : shell_.events()) published |= e.name == "tova://snapshot";
  EXPECT_TRUE(published);
}

TEST_F(LifecycleCommandsTest, CompleteOnboardingThatCannotSaveChangesNothing) {
  fs_.fail(FsOp::Write);
  auto reply = shell_.invoke("complete_onboarding");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->state(), ReplyState::Rejected);
  EXPECT_TRUE(reply->text().starts_with("\"保存失败，未写入：")) << reply->text();
  EXPECT_FALSE(host_->store->lock()->onboarding_done);
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(LifecycleCommandsTest, QuitAppSavesAndEndsTheLoop) {
  std::filesystem::remove(store_path());
  auto reply = shell_.invoke("quit_app");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->state(), ReplyState::Resolved);
  EXPECT_EQ(reply->text(), "null");
  EXPECT_TRUE(std::filesystem::exists(store_path()));
  shell_.run_pending();
  EXPECT_EQ(shell_.exit_code(), 0);
}

// The desktop shell sends a page's answer from the event loop, which takes
// no job once it has ended: the quit's null must be on its way first.
TEST_F(LifecycleCommandsTest, TheQuitsAnswerSentFromTheLoopGoesBeforeTheLoopEnds) {
  class LoopReply final : public CommandReply {
   public:
    LoopReply(Shell& shell, std::vector<std::string>& sent) : shell_(shell), sent_(sent) {}
    void resolve(std::string json_text) override { send("ok " + json_text); }
    void reject(std::string json_text) override { send("err " + json_text); }

   private:
    void send(std::string text) {
      (void)shell_.post([&sent = sent_, text = std::move(text)] { sent.push_back(text); });
    }
    Shell& shell_;
    std::vector<std::string>& sent_;
  };
  std::vector<std::string> sent;
  ASSERT_TRUE(dispatch_command_text(table_, runtime_, "quit_app", "{}", std::make_shared<LoopReply>(shell_, sent)));
  shell_.run_pending();
  EXPECT_EQ(sent, std::vector<std::string>{"ok null"});
  EXPECT_EQ(shell_.exit_code(), 0);
}

}  // namespace
}  // namespace vemora
