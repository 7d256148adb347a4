/*
 * Checks how system text and JSON changes become probe readings, from the parsers up to whole
 * probes. Literal file contents go through the parsing functions first; LinuxSystemProbe then
 * reads a fixture tree below a temporary root, and after that the real machine with the display
 * variables changed. ScriptedProbe comes last, taking its readings from JSON and giving them back
 * through both JSON and the probe's methods. A thread runs through the tests: a source that is
 * missing must read as Tri::Unknown or an empty optional, which is not the same as No or zero.
 * Environment changes are made before the probe that should see them is built.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/linux/linux_system_probe.h"
#include "platform/fakes/scripted_probe.h"
#include "base/json/parser.h"
#include "temp_folder.h"

namespace vemora {
namespace system_probe_test {

// ------------------------------------------------------------- parsing

constexpr std::string_view kProcStat =
    "cpu  4705 356 584 3699 23 0 23 5 40 7\n"
    "cpu0 1393 280 234 1300 10 0 10 2 20 3\n"
    "intr 114930548 113199788 3 0 5 263 0 4 [... 242 more]\n"
    "ctxt 1990473\n";

// Linux already counts guest time in user and guest_nice in nice, so adding the last two fields,
// 40 and 7, would count them twice. The total is 9395 and idle is 3699 + 23 = 3722; the fixture
// tree below expects the same numbers.
TEST(ParseProcStat, SumsEveryStateButGuestAndCountsIoWaitAsIdle) {
  const auto times = parse_proc_stat_cpu(kProcStat);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->total, 4705u + 356 + 584 + 3699 + 23 + 0 + 23 + 5);
  EXPECT_EQ(times->idle, 3699u + 23);
}

TEST(ParseProcStat, OldKernelsAndBrokenFiles) {
  struct Case {
    std::string_view text;
    std::optional<CpuTimes> want;
  };
  // Idle is the fourth number, so a line needs at least four: 10 + 20 + 30 + 40 gives 100 with 40
  // idle, and a fifth field of 5 raises both. One bad field spoils the whole reading instead of
  // counting as zero. In the last row the sum would wrap round to 0, and must stay at UINT64_MAX.
  const Case cases[] = {
      {"cpu  10 20 30 40\n", CpuTimes{100, 40}},         // four fields only
      {"cpu  10 20 30 40 5\n", CpuTimes{105, 45}},       // with I/O wait
      {"cpu0 1 2 3 4\ncpu  10 20 30 40\n", CpuTimes{100, 40}},  // the summary line, wherever it is
      {"cpu  10 20 30\n", std::nullopt},                 // too short to hold idle
      {"cpu  10 20 x 40\n", std::nullopt},
      {"cpu  10 20 -30 40\n", std::nullopt},
      {"cpu0 1 2 3 4\n", std::nullopt},                  // no summary line
      {"", std::nullopt},
      {"cpu  18446744073709551615 1 0 0\n", CpuTimes{UINT64_MAX, 0}},  // saturates
  };
  for (const Case& c : cases) EXPECT_EQ(parse_proc_stat_cpu(c.text), c.want) << c.text;
}

// An ALSA substream that nobody has open says just "closed", with no state line. PREPARED and XRUN
// belong to an open stream that is not capturing at that moment, so neither counts.
TEST(AsoundStatus, OnlyARunningStreamIsRecording) {
  EXPECT_TRUE(asound_status_running(
      "state: RUNNING\nowner_pid   : 1234\ntrigger_time: 1.000\ntstamp      : 2.000\ndelay       : 64\n"));
  EXPECT_FALSE(asound_status_running("closed\n"));
  EXPECT_FALSE(asound_status_running("state: PREPARED\nowner_pid   : 1234\n"));
  EXPECT_FALSE(asound_status_running("state: XRUN\n"));
}

constexpr std::string_view kAcOffline = "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n";
constexpr std::string_view kAcOnline = "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n";
// A charger on USB-C shows up as type USB, not Mains, so a check for Mains alone would miss it.
constexpr std::string_view kUsbCOnline = "POWER_SUPPLY_NAME=ucsi-source-psy-USBC000:001\nPOWER_SUPPLY_TYPE=USB\n"
                                         "POWER_SUPPLY_ONLINE=1\nPOWER_SUPPLY_USB_TYPE=C [PD] PD_PPS\n";
constexpr std::string_view kBatDischarging =
    "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_PRESENT=1\n"
    "POWER_SUPPLY_CAPACITY=71\n";
constexpr std::string_view kBatFull = "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Full\n";
// Device scope marks the battery of a peripheral. It is both Discharging and online here, so
// either field would give a false answer about the computer if this supply were counted.
constexpr std::string_view kMouseBattery =
    "POWER_SUPPLY_NAME=hidpp_battery_0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\n"
    "POWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_ONLINE=1\n";

TEST(ParsePowerSupply, ReadsTheFieldsThatDecidePower) {
  const PowerSupplyInfo ac = parse_power_supply_uevent(kAcOffline);
  EXPECT_EQ(ac.type, "Mains");
  // Online is optional: false means that the supply says 0, while the battery below has no such
  // line and must stay empty.
  EXPECT_EQ(ac.online, false);
  const PowerSupplyInfo bat = parse_power_supply_uevent(kBatDischarging);
  EXPECT_EQ(bat.type, "Battery");
  EXPECT_EQ(bat.status, "Discharging");
  EXPECT_EQ(bat.online, std::nullopt);
  EXPECT_FALSE(bat.device_scope);
  EXPECT_TRUE(parse_power_supply_uevent(kMouseBattery).device_scope);
}

TEST(PowerFromSupplies, BatteryMainsOrUnknown) {
  struct Case {
    const char* name;
    std::vector<std::string_view> uevents;
    Tri on_battery;
  };
  // One online adapter means mains power, whatever else is listed. With adapters present but all
  // offline the answer is battery, even if the battery calls itself full. Only without an adapter
  // does the battery's own status decide, and device-scoped supplies are left out, so a desktop
  // with a wireless mouse is as unknown as one with no supplies.
  const Case cases[] = {
      {"laptop unplugged", {kAcOffline, kBatDischarging}, Tri::Yes},
      {"laptop plugged in", {kAcOnline, kBatFull}, Tri::No},
      {"charging over USB-C only", {kAcOffline, kUsbCOnline, kBatFull}, Tri::No},
      {"adapter off, battery held at its limit", {kAcOffline, kBatFull}, Tri::Yes},
      {"battery alone, discharging", {kBatDischarging}, Tri::Yes},
      {"battery alone, full", {kBatFull}, Tri::No},
      {"desktop with no supplies", {}, Tri::Unknown},
      {"desktop with a wireless mouse", {kMouseBattery}, Tri::Unknown},
  };
  for (const Case& c : cases) {
    std::vector<PowerSupplyInfo> supplies;
    for (std::string_view u : c.uevents) supplies.push_back(parse_power_supply_uevent(u));
    EXPECT_EQ(power_from_supplies(supplies, std::nullopt).on_battery, c.on_battery) << c.name;
  }
}

// The profile comes with the newline of its file, which must not break the comparison. Only
// low-power means saving; no profile at all is Unknown, not No.
TEST(PowerFromSupplies, SaverFollowsThePlatformProfile) {
  EXPECT_EQ(power_from_supplies({}, std::nullopt).battery_saver, Tri::Unknown);
  EXPECT_EQ(power_from_supplies({}, "low-power\n").battery_saver, Tri::Yes);
  EXPECT_EQ(power_from_supplies({}, "balanced\n").battery_saver, Tri::No);
  EXPECT_EQ(power_from_supplies({}, "performance\n").battery_saver, Tri::No);
}

// A connector counts only when it is both connected and enabled, so a plugged-in monitor that is
// switched off is left out. The second value says whether all counted displays are built in: eDP
// and LVDS are, and a single HDMI one turns it to No.
TEST(DisplaysFromConnectors, CountsEnabledConnectedOnesAndTheirKind) {
  const DrmConnector panel{"card0-eDP-1", "connected\n", "enabled\n"};
  const DrmConnector hdmi{"card0-HDMI-A-1", "connected\n", "enabled\n"};
  const DrmConnector hdmi_off{"card0-HDMI-A-2", "connected\n", "disabled\n"};
  const DrmConnector dp_empty{"card0-DP-1", "disconnected\n", "disabled\n"};
  // Has no newlines, unlike the others, so both forms of the text must be accepted.
  const DrmConnector lvds{"card1-LVDS-1", "connected", "enabled"};

  EXPECT_EQ(displays_from_connectors({panel, hdmi_off, dp_empty}), (DisplayReading{1, Tri::Yes}));
  EXPECT_EQ(displays_from_connectors({panel, hdmi, dp_empty}), (DisplayReading{2, Tri::No}));
  EXPECT_EQ(displays_from_connectors({lvds}), (DisplayReading{1, Tri::Yes}));
  EXPECT_EQ(displays_from_connectors({hdmi}), (DisplayReading{1, Tri::No}));
  // Headless or a driver that shows no connectors: nothing to tell.
  EXPECT_EQ(displays_from_connectors({dp_empty}), (DisplayReading{std::nullopt, Tri::Unknown}));
  EXPECT_EQ(displays_from_connectors({}), (DisplayReading{std::nullopt, Tri::Unknown}));

  // Twenty enabled connectors must come out as kMaxDisplayCount, since the count is capped.
  std::vector<DrmConnector> wall(20, hdmi);
  EXPECT_EQ(displays_from_connectors(wall).count, kMaxDisplayCount);
}

TEST(ProgramNames, FileNameOfTheExecutableAndComm) {
  EXPECT_EQ(program_file_name("/usr/lib/firefox-esr/firefox-esr"), "firefox-esr");
  // The kernel adds " (deleted)" to the executable's link once the file has been removed or
  // replaced, as an update does to a running program.
  EXPECT_EQ(program_file_name("/usr/share/code/code (deleted)"), "code");
  EXPECT_EQ(program_file_name("zoom"), "zoom");
  EXPECT_EQ(program_file_name("/opt/Zoom.us/"), "");
  // The kernel cuts comm to 15 bytes, which is why such a name can end in a hyphen. Only the
  // newline is dropped; the hyphen here and the space below stay.
  EXPECT_EQ(parse_comm("gnome-terminal-\n"), "gnome-terminal-");
  EXPECT_EQ(parse_comm("Web Content\n"), "Web Content");
}

TEST(ThemeFromSettings, ColourSchemeFirstThenTheThemeName) {
  using S = std::optional<std::string_view>;
  struct Case {
    S scheme, theme;
    Tri want;
  };
  // An explicit prefer-dark or prefer-light wins over the theme name. With "default" or no scheme
  // the name decides, and "dark" is found in either case. A scheme of "default" without a name
  // still gives No; only when both are missing is the answer Unknown.
  const Case cases[] = {
      {"prefer-dark", "Adwaita", Tri::Yes},
      {"prefer-light", "Adwaita-dark", Tri::No},
      {"default", "Adwaita-dark", Tri::Yes},
      {"default", "Adwaita", Tri::No},
      {"default", std::nullopt, Tri::No},
      {std::nullopt, "Yaru-Dark", Tri::Yes},
      {std::nullopt, "Arc", Tri::No},
      {std::nullopt, std::nullopt, Tri::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(theme_from_settings(c.scheme, c.theme), c.want)
        << c.scheme.value_or("(none)") << " / " << c.theme.value_or("(none)");
  }
}

// ------------------------------------------------------------- the files

void write(const std::filesystem::path& path, std::string_view text) {
  // Makes the folders on the way, so a fixture can name any depth. An existing file is replaced,
  // which the tests use to change a state midway, and the temporary stream is closed at the end of
  // its statement, before a probe can read the file.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(LinuxSystemProbeFiles, ReadsAFixtureTree) {
  testing::TempFolder root;
  write(root / "proc/stat", kProcStat);
  write(root / "proc/101/comm", "zoom\n");
  write(root / "proc/202/comm", "bash\n");
  // A folder in proc whose name is not a number is no process, so this name must not appear in the
  // list.
  write(root / "proc/self/comm", "not-a-pid\n");
  std::filesystem::create_directories(root / "proc/202/fd");
  // Gives one process an open file that is not a camera, so that finding any descriptor at all is
  // not enough.
  std::filesystem::create_symlink("/dev/null", root / "proc/202/fd/0");
  write(root / "proc/asound/card0/pcm0p/sub0/status", "state: RUNNING\n");  // playback does not count
  write(root / "proc/asound/card0/pcm0c/sub0/status", "closed\n");
  write(root / "sys/class/power_supply/AC/uevent", kAcOffline);
  write(root / "sys/class/power_supply/BAT0/uevent", kBatDischarging);
  write(root / "sys/firmware/acpi/platform_profile", "low-power\n");
  write(root / "sys/class/drm/card0-eDP-1/status", "connected\n");
  write(root / "sys/class/drm/card0-eDP-1/enabled", "enabled\n");
  write(root / "sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");
  write(root / "sys/class/drm/card0-HDMI-A-1/enabled", "disabled\n");
  // Gives the tree a dev folder without a video device, the state in which the camera answers are
  // No. The empty tree of the next test gives Unknown instead.
  write(root / "dev/null", "");

  LinuxSystemProbe probe(root.path().string(), DesktopAddresses{});
  EXPECT_EQ(probe.cpu_times(), (CpuTimes{9395, 3722}));
  auto names = probe.process_names();
  ASSERT_TRUE(names);
  // Directory order is not fixed, so the names are sorted before they are compared.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"bash", "zoom"}));
  EXPECT_EQ(probe.power(), (PowerReading{Tri::Yes, Tri::Yes}));
  EXPECT_EQ(probe.displays(), (DisplayReading{1, Tri::Yes}));
  // The running playback stream must not count, and the only capture stream is closed.
  EXPECT_EQ(probe.microphone_in_use(), Tri::No);
  EXPECT_EQ(probe.camera_in_use(), Tri::No);  // no camera device at all
  EXPECT_EQ(probe.camera_present(), Tri::No);

  // A capture stream starts and a program opens the camera.
  write(root / "proc/asound/card0/pcm0c/sub0/status", "state: RUNNING\nowner_pid   : 101\n");
  // The same probe object is asked again from here on, so it has to read the files anew on each
  // call and not keep its first answers.
  write(root / "dev/video0", "");
  std::filesystem::create_directories(root / "proc/101/fd");
  // The link holds the plain /dev path without the temporary root, as a real descriptor link
  // would.
  std::filesystem::create_symlink("/dev/video0", root / "proc/101/fd/7");
  EXPECT_EQ(probe.microphone_in_use(), Tri::Yes);
  EXPECT_EQ(probe.camera_in_use(), Tri::Yes);
  EXPECT_EQ(probe.camera_present(), Tri::Yes);

  std::filesystem::remove(root / "proc/101/fd/7");
  EXPECT_EQ(probe.camera_in_use(), Tri::No);  // a camera present but not open
}

// With no folders at all, each reading has to say that it does not know. An empty process list,
// zero displays or No for the camera would claim something that was never read.
TEST(LinuxSystemProbeFiles, MissingSourcesAreUnknown) {
  testing::TempFolder root;  // nothing in it
  LinuxSystemProbe probe(root.path().string(), DesktopAddresses{});
  EXPECT_EQ(probe.cpu_times(), std::nullopt);
  EXPECT_EQ(probe.process_names(), std::nullopt);
  EXPECT_EQ(probe.power(), (PowerReading{Tri::Unknown, Tri::Unknown}));
  EXPECT_EQ(probe.displays(), (DisplayReading{std::nullopt, Tri::Unknown}));
  EXPECT_EQ(probe.microphone_in_use(), Tri::Unknown);
  EXPECT_EQ(probe.camera_in_use(), Tri::Unknown);
  EXPECT_EQ(probe.camera_present(), Tri::Unknown);
}

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  // A null value removes the variable for the object's lifetime; any other value replaces it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once the environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty old_ means that the variable was not set before, so it is removed again. One that
    // was set to an empty text is put back as such.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LinuxSystemProbe, WithoutADisplayAnswersAtOnceWithTheDesktopReadingsUnknown) {
  // Both variables are changed before the worker thread starts, since changing the environment
  // while another thread reads it is not safe.
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  // No session buses either (their readings have tests of their own).
  LinuxSystemProbe probe("", DesktopAddresses{});
  // The future of std::async waits for its task when destroyed. It is declared after the probe, so
  // the probe outlives the thread that uses it.
  auto pending = std::async(std::launch::async, [&probe] { return probe.read_all(); });
  // A hang here is the fault; the limit is far above any real reading time.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const SystemReadings r = pending.get();
  EXPECT_EQ(r.idle_ms, std::nullopt);
  EXPECT_EQ(r.session_locked, Tri::Unknown);
  EXPECT_EQ(r.foreground_program, std::nullopt);
  EXPECT_EQ(r.fullscreen, Tri::Unknown);
  // The files of this machine are always there.
  ASSERT_TRUE(r.cpu);
  EXPECT_GT(r.cpu->total, 0u);
  EXPECT_LE(r.cpu->idle, r.cpu->total);
  ASSERT_TRUE(r.process_names);
  // The test looks for its own name as the kernel reports it, which may be cut short, because the
  // list is built from the same kind of file.
  std::ifstream self_comm("/proc/self/comm");
  std::string self;
  std::getline(self_comm, self);
  EXPECT_NE(std::find(r.process_names->begin(), r.process_names->end(), self), r.process_names->end())
      << "the test itself, " << self;
}

TEST(LinuxSystemProbe, UnderWaylandTheXServerIsNotAsked) {
  // XWayland only sees X programs' input, so its idle time would be wrong.
  ScopedEnv display("DISPLAY", ":0");
  // With both variables set, as in a Wayland session that also runs XWayland, the Wayland one has
  // to win, and nothing may be taken from display :0.
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  LinuxSystemProbe probe("", DesktopAddresses{});
  EXPECT_EQ(probe.idle_ms(), std::nullopt);
  EXPECT_EQ(probe.session_locked(), Tri::Unknown);
  EXPECT_EQ(probe.foreground_program(), std::nullopt);
}

// ------------------------------------------------------------- scripted

json::Node parse(std::string_view text) {
  // A typing error in a fixture fails the test with its text, and an empty node is returned so
  // that the caller can go on without reading a missing value.
  auto node = json::parse(text);
  EXPECT_TRUE(node) << text;
  return node ? *node : json::Node();
}

// The answer to a change is the full set of readings, not just the changed ones, so it can be
// compared with the whole object.
TEST(ScriptedProbe, AppliesChangesAndAnswersWithEveryReading) {
  ScriptedProbe probe;
  const auto answer = probe.apply_json(parse(R"({
    "idleMs": 185000, "sessionLocked": true, "foregroundProgram": "Code",
    "processNames": ["zoom", "bash"], "onBattery": true, "batterySaver": null,
    "cpu": {"total": 1000, "idle": 250}, "displayCount": 2, "builtinOnly": false,
    "darkTheme": true, "notificationBanners": false, "micInUse": true, "camInUse": null,
    "fullscreen": true})"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, nlohmann::json::parse(R"({
    "idleMs": 185000, "sessionLocked": true, "foregroundProgram": "Code",
    "processNames": ["zoom", "bash"], "onBattery": true, "batterySaver": null,
    "cpu": {"total": 1000, "idle": 250}, "displayCount": 2, "builtinOnly": false,
    "darkTheme": true, "notificationBanners": false, "micInUse": true, "camInUse": null,
    "fullscreen": true})"));

  // The interface sees the same values.
  EXPECT_EQ(probe.idle_ms(), 185000u);
  EXPECT_EQ(probe.session_locked(), Tri::Yes);
  EXPECT_EQ(probe.foreground_program(), "Code");
  // The null given for batterySaver arrives as Tri::Unknown, while onBattery next to it keeps its
  // own value.
  EXPECT_EQ(probe.power(), (PowerReading{Tri::Yes, Tri::Unknown}));
  EXPECT_EQ(probe.cpu_times(), (CpuTimes{1000, 250}));
  EXPECT_EQ(probe.displays(), (DisplayReading{2, Tri::No}));
  EXPECT_EQ(probe.camera_in_use(), Tri::Unknown);

  // A later change touches only what it names; null makes a reading unknown.
  const auto next = probe.apply_json(parse(R"({"idleMs": null, "cpu": null})"));
  ASSERT_TRUE(next);
  // Null is a change like any other and clears the old 185000, whereas a field that is left out,
  // such as foregroundProgram, keeps its value.
  EXPECT_EQ((*next)["idleMs"], nullptr);
  EXPECT_EQ((*next)["cpu"], nullptr);
  EXPECT_EQ((*next)["foregroundProgram"], "Code");
  EXPECT_EQ(probe.readings_json(), *next);

  // An empty object changes nothing and reads back everything.
  EXPECT_EQ(probe.apply_json(parse("{}")), *next);
}

// Fixes the state that a new probe starts from, so a test needs to set only what it is about. Some
// readings start out unknown, among them cpu and darkTheme.
TEST(ScriptedProbe, StartsAtAQuietDesk) {
  ScriptedProbe probe;
  EXPECT_EQ(probe.readings_json(), nlohmann::json::parse(R"({
    "idleMs": 0, "sessionLocked": false, "foregroundProgram": null, "processNames": [],
    "onBattery": false, "batterySaver": false, "cpu": null, "displayCount": 1, "builtinOnly": null,
    "darkTheme": null, "notificationBanners": true, "micInUse": false, "camInUse": false,
    "fullscreen": false})"));
}

TEST(ScriptedProbe, RejectsBadChangesWholeAndNamesTheField) {
  struct Case {
    std::string_view body;
    std::string_view error_has;
  };
  // The first row has a valid idleMs before the unknown name, and still nothing may be applied.
  // Names are matched with their case, 4294967296 is one above the largest 32-bit value, and cpu
  // takes exactly total and idle, neither fewer fields nor more.
  const Case cases[] = {
      {R"({"idleMs": 5, "idle": 5})", "unknown probe reading \"idle\" (known: idleMs, sessionLocked,"},
      {R"({"IdleMs": 5})", "unknown probe reading \"IdleMs\""},
      {R"({"idleMs": -1})", "\"idleMs\" must be a whole number"},
      {R"({"idleMs": 1.5})", "\"idleMs\" must be a whole number"},
      {R"({"displayCount": 4294967296})", "\"displayCount\" must be a whole number from 0 to 4294967295"},
      {R"({"sessionLocked": "yes"})", "\"sessionLocked\" must be true, false or null"},
      {R"({"foregroundProgram": 3})", "\"foregroundProgram\" must be a text or null"},
      {R"({"processNames": ["zoom", 1]})", "\"processNames\" must be an array of texts or null"},
      {R"({"cpu": {"total": 10}})", "\"cpu\" must be an object"},
      {R"({"cpu": {"total": 10, "idle": 5, "busy": 1}})", "\"cpu\" must be an object"},
      {R"([1])", "probe changes must be a JSON object"},
  };
  ScriptedProbe probe;
  const nlohmann::json before = probe.readings_json();
  for (const Case& c : cases) {
    const auto answer = probe.apply_json(parse(c.body));
    ASSERT_FALSE(answer) << c.body;
    EXPECT_NE(answer.error().find(c.error_has), std::string::npos) << c.body << " -> " << answer.error();
    // Compared after every row with the state from before the loop, so a change that slipped
    // through is reported with the body that caused it.
    EXPECT_EQ(probe.readings_json(), before) << "nothing changes on " << c.body;
  }
}

TEST(ScriptedProbe, ChangesFromATestThreadReachTheMonitorThreadWhole) {
  ScriptedProbe probe;
  std::atomic<bool> done{false};
  std::thread monitor([&] {
    while (!done.load()) {
      // cpu is written as one object, so a reader never sees half of it.
      if (const auto cpu = probe.cpu_times()) {
        // Every pair written below has a total of twice its idle, so a mix of two writes shows up:
        // total 4 with idle 1, for example. Before the first write cpu is unknown and the check is
        // skipped.
        EXPECT_EQ(cpu->total, cpu->idle * 2);
      }
    }
  });
  for (uint64_t i = 1; i <= 2000; ++i) {
    const std::string body = R"({"cpu": {"total": )" + std::to_string(2 * i) + R"(, "idle": )" + std::to_string(i) + "}}";
    ASSERT_TRUE(probe.apply_json(parse(body)));
  }
  // The flag has to be set before the join, as the monitor's loop ends only when it sees it.
  done.store(true);
  monitor.join();
}

}  // namespace
}  // namespace vemora
