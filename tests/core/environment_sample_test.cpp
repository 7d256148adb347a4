/*
 * Checks how raw readings from a system probe are turned into an environment sample, and when
 * meeting mute may switch itself on. Tests start from the quiet desk readings, change just the
 * fields under study, hand them to a scripted probe and compare the result. EnvironmentMemory
 * carries the last program hash and processor times from one sample to the next, so the tests
 * about history keep one memory and depend on the order of their rows, while the others build a
 * new one per case. The meeting tests use a probe that counts its questions, because which
 * questions are asked matters there as much as the answer.
 */
#include "core/environment_sample.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fakes/scripted_probe.h"

namespace vemora {
namespace {

// The value FNV-1a starts from, and so the hash of an empty name, into which no byte is folded. It
// is not 0, which keeps an empty program name apart from having no foreground program at all.
constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ULL;

// Only the foreground program differs from the quiet desk, so a change in class, hash or switch
// flag can come from nothing else. Passing nullopt means no program is in front.
SystemReadings desk_with(std::optional<std::string> foreground) {
  SystemReadings r = quiet_desk_readings();
  r.foreground_program = std::move(foreground);
  return r;
}

// Counts the device questions so a test can see which process decided.
class CountingProbe final : public SystemProbe {
 public:
  // Presence of a camera is kept apart from the scripted readings and answered from camera_. It
  // defaults to Unknown, which counts as a possible camera, so tests that pass nothing still get
  // the process list walked when the microphone is idle.
  explicit CountingProbe(SystemReadings r, Tri camera = Tri::Unknown) : inner_(std::move(r)), camera_(camera) {}
  // The counters start at zero and are never reset, so each scenario needs a new probe.
  int mic_queries = 0;
  int cam_queries = 0;
  int process_queries = 0;

  std::optional<uint64_t> idle_ms() override { return inner_.idle_ms(); }
  Tri session_locked() override { return inner_.session_locked(); }
  std::optional<std::string> foreground_program() override { return inner_.foreground_program(); }
  std::optional<std::vector<std::string>> process_names() override {
    // Counted before forwarding, so a question still counts when the answer is an absent list.
    ++process_queries;
    return inner_.process_names();
  }
  PowerReading power() override { return inner_.power(); }
  std::optional<CpuTimes> cpu_times() override { return inner_.cpu_times(); }
  DisplayReading displays() override { return inner_.displays(); }
  Tri dark_theme() override { return inner_.dark_theme(); }
  Tri notification_banners() override { return inner_.notification_banners(); }
  Tri microphone_in_use() override {
    ++mic_queries;
    return inner_.microphone_in_use();
  }
  Tri camera_in_use() override {
    ++cam_queries;
    return inner_.camera_in_use();
  }
  Tri camera_present() override { return camera_; }
  Tri foreground_fullscreen() override { return inner_.foreground_fullscreen(); }

 private:
  ScriptedProbe inner_;
  Tri camera_;
};

TEST(EnvironmentSample, FileNameIsTheLastPathPart) {
  struct Case {
    std::string_view path;
    std::string_view name;
  };
  // Both slash and backslash separate, on every platform and even within one path: in the mixed
  // case the last separator is a backslash, which leaves slack.exe. A trailing separator leaves an
  // empty name instead of falling back to the directory.
  const Case cases[] = {
      {"/usr/share/code/code", "code"},
      {"C:\\Program Files\\Zoom\\bin\\Zoom.exe", "Zoom.exe"},
      {"C:\\apps/mixed\\slack.exe", "slack.exe"},
      {"dir\\sub/last", "last"},
      {"firefox-esr", "firefox-esr"},
      {"dir/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(file_name_of_path(c.path), c.name) << c.path;
}

TEST(EnvironmentSample, ClassifiesByNeedleListsInOrder) {
  struct Case {
    std::string_view name;
    AppClass expected;
  };
  // Names that fit two lists pin the order of the tests: firefoxtv holds both firefox and tv, and
  // comes out as media because media is tried before read. Reordering the lists breaks these rows
  // while the single-match rows still pass.
  const Case cases[] = {
      {"code", AppClass::Create},
      {"Code.exe", AppClass::Create},
      {"VSCODE", AppClass::Create},
      {"WeChat.exe", AppClass::Comm},
      {"msedge.exe", AppClass::Read},
      {"microsoft-edge", AppClass::Read},
      {"nautilus", AppClass::Other},  // a file manager
      {"explorer.exe", AppClass::Other},
      // comm is tested before create, create before media, media before read
      {"codemail.exe", AppClass::Comm},
      {"vimusic", AppClass::Create},
      {"firefoxtv", AppClass::Media},
      // "tv" turns any name with those two letters in a row into media
      {"gtvault", AppClass::Media},
      {"Tvheadend", AppClass::Media},
      // the extension is part of the name
      {"notes.arc", AppClass::Read},
      // trimmed before testing; blank is other
      {"  slack \t", AppClass::Comm},
      {"\xC2\xA0" "spotify" "\xE3\x80\x80", AppClass::Media},
      {"", AppClass::Other},
      {" \t ", AppClass::Other},
      // only A..Z are lowered: full-width letters match nothing
      {"\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xA4\xEF\xBC\xA5", AppClass::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_program(c.name), c.expected) << c.name;
}

TEST(EnvironmentSample, HashIsFnv1aOfTheUntrimmedLoweredName) {
  EXPECT_EQ(program_hash(""), kFnvOffsetBasis);
  // These two constants are the well-known 64-bit FNV-1a results for these inputs, so they fix the
  // algorithm itself; the comparisons below only fix what is done to the name beforehand.
  EXPECT_EQ(program_hash("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(program_hash("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(program_hash("FooBar"), program_hash("foobar"));
  EXPECT_EQ(program_hash("Code.EXE"), program_hash("code.exe"));
  // Classification trims the name but hashing does not, so two spellings that share a class can
  // still have different hashes.
  EXPECT_NE(program_hash(" code.exe"), program_hash("code.exe"));
  // Bytes above ASCII go in as they are, not lowered.
  EXPECT_NE(program_hash("\xC3\x84"), program_hash("\xC3\xA4"));
}

TEST(EnvironmentSample, ForegroundProgramGivesClassAndHash) {
  struct Case {
    std::optional<std::string> foreground;
    AppClass app_class;
    uint64_t hash;
  };
  // The directory is dropped and the case lowered before hashing, so /usr/share/code/Code gives
  // the hash of code. No program gives hash 0, whereas an empty file name gives the offset basis,
  // although both are classed as other.
  const Case cases[] = {
      {"/usr/share/code/Code", AppClass::Create, program_hash("code")},
      {"C:\\Windows\\explorer.exe", AppClass::Other, program_hash("explorer.exe")},
      {"telegram-desktop", AppClass::Comm, program_hash("telegram-desktop")},
      {std::nullopt, AppClass::Other, 0},
      // a path ending in a separator names an empty file: other, hashed to the basis
      {"/opt/app/", AppClass::Other, kFnvOffsetBasis},
  };
  for (const Case& c : cases) {
    ScriptedProbe probe(desk_with(c.foreground));
    EnvironmentMemory memory;
    const EnvironmentStep step = take_environment_sample(probe, memory);
    EXPECT_EQ(step.sample.app_class, c.app_class) << c.foreground.value_or("(none)");
    EXPECT_EQ(step.sample.app_hash, c.hash) << c.foreground.value_or("(none)");
  }
}

TEST(EnvironmentSample, AppSwitchComparesWithTheLastProgramSeen) {
  struct Row {
    std::optional<std::string> foreground;
    bool switched;
    uint64_t remembered;
  };
  // The rows form one sequence. After code, the row without a program reports no switch and leaves
  // the hash of code in memory, so firefox is then compared with code and counts as a switch.
  const Row rows[] = {
      {"code", false, program_hash("code")},      // nothing remembered yet
      {"Code", false, program_hash("code")},      // another window of the same program
      {std::nullopt, false, program_hash("code")},  // nothing in front keeps the memory
      {"firefox", true, program_hash("firefox")},  // compared with code from before the gap
      {"/usr/bin/firefox", false, program_hash("firefox")},
      {"slack", true, program_hash("slack")},
  };
  ScriptedProbe probe;
  // Declared outside the loop on purpose: with a new memory per row nothing would ever be
  // remembered, and no row could report a switch.
  EnvironmentMemory memory;
  for (const Row& row : rows) {
    probe.set_readings(desk_with(row.foreground));
    const EnvironmentStep step = take_environment_sample(probe, memory);
    EXPECT_EQ(step.app_switched, row.switched) << row.foreground.value_or("(none)");
    // The call updates the memory itself; the caller does not copy the hash over from the sample.
    EXPECT_EQ(memory.last_app_hash, row.remembered) << row.foreground.value_or("(none)");
  }
}

TEST(EnvironmentSample, ProcessorBusyMeasuresFromTheLastGoodReading) {
  struct Row {
    std::optional<CpuTimes> reading;
    bool busy;
    uint64_t total_prev;
    uint64_t idle_prev;
  };
  // Busy means that at least 65 % of the growth in total time was not idle. From 1000/500 to
  // 2000/850 the total grows by 1000 and idle by 350, so 650 of 1000 is busy. One more idle unit
  // in the next row gives 649 and falls short. After the failed read the base is still 3020/1208,
  // so 5020/1408 measures 2000 total against 200 idle, or 90 %.
  const Row rows[] = {
      {CpuTimes{1000, 500}, false, 1000, 500},  // first reading only sets the base
      {CpuTimes{2000, 850}, true, 2000, 850},   // exactly 65 % busy
      {CpuTimes{3000, 1201}, false, 3000, 1201},  // 64.9 %
      {CpuTimes{3020, 1208}, true, 3020, 1208},   // 65 % over a short stretch
      {std::nullopt, false, 3020, 1208},          // failed read keeps the times
      {CpuTimes{5020, 1408}, true, 5020, 1408},   // 90 % since the last good one
      {CpuTimes{5020, 1500}, false, 5020, 1500},  // total not moving forward
      {CpuTimes{100, 50}, false, 100, 50},        // counters went back
      {CpuTimes{200, 40}, true, 200, 40},         // idle going back counts as none
      {CpuTimes{300, 140}, false, 300, 140},      // fully idle
  };
  ScriptedProbe probe;
  EnvironmentMemory memory;
  for (size_t i = 0; i < std::size(rows); ++i) {
    SystemReadings r = quiet_desk_readings();
    r.cpu = rows[i].reading;
    probe.set_readings(r);
    const EnvironmentStep step = take_environment_sample(probe, memory);
    EXPECT_EQ(step.sample.cpu_busy, rows[i].busy) << "row " << i;
    // The base moves on every successful read, even when the result is not busy because the total
    // stood still or went back. Without that, one counter reset would leave later readings
    // measured against an unreachable old total.
    EXPECT_EQ(memory.cpu_total_prev, rows[i].total_prev) << "row " << i;
    EXPECT_EQ(memory.cpu_idle_prev, rows[i].idle_prev) << "row " << i;
  }
}

TEST(EnvironmentSample, ZeroTotalStaysAFirstReading) {
  ScriptedProbe probe;
  EnvironmentMemory memory;
  SystemReadings r = quiet_desk_readings();
  r.cpu = CpuTimes{0, 0};
  probe.set_readings(r);
  EXPECT_FALSE(take_environment_sample(probe, memory).sample.cpu_busy);
  // Measured from a base of 0/0 this would be 100 % busy. It is not, because a remembered total of
  // 0 stands for no earlier reading, so this call only sets the base to 1000.
  r.cpu = CpuTimes{1000, 0};
  probe.set_readings(r);
  EXPECT_FALSE(take_environment_sample(probe, memory).sample.cpu_busy);
  EXPECT_EQ(memory.cpu_total_prev, 1000u);
}

TEST(EnvironmentSample, ReadingsMapToTheirCodes) {
  struct Case {
    const char* what;
    Tri on_battery;
    Tri saver;
    std::optional<uint32_t> displays;
    Tri builtin;
    Tri dark;
    Tri banners;
    Tri mic;
    Tri cam;
    uint8_t power;
    bool battery_saver;
    uint8_t display_count;
    uint8_t builtin_only;
    uint8_t dark_theme;
    bool quiet;
    bool mic_in_use;
    bool cam_in_use;
  };
  const Tri Y = Tri::Yes, N = Tri::No, U = Tri::Unknown;
  // The display count is held between 1 and 16: a missing count and 0 both become 1, and 40
  // becomes 16. A built-in answer of Yes is dropped to unknown when the count is missing or 0, as
  // nothing then backs it up.
  const Case cases[] = {
      {"laptop on battery", Y, Y, 1, Y, Y, N, Y, Y, kPowerBattery, true, 1, kReadingYes, kReadingYes, true, true, true},
      {"external monitor on mains", N, N, 2, N, N, Y, N, N, kPowerMains, false, 2, kReadingNo, kReadingNo, false, false,
       false},
      {"nothing known", U, U, std::nullopt, Y, U, U, U, U, kPowerUnknown, false, 1, kReadingUnknown, kReadingUnknown,
       false, false, false},
      {"no display path", N, U, 0, Y, N, Y, N, U, kPowerMains, false, 1, kReadingUnknown, kReadingNo, false, false,
       false},
      {"too many displays", N, N, 40, U, N, Y, N, N, kPowerMains, false, 16, kReadingUnknown, kReadingNo, false, false,
       false},
  };
  for (const Case& c : cases) {
    SystemReadings r = quiet_desk_readings();
    r.on_battery = c.on_battery;
    r.battery_saver = c.saver;
    r.display_count = c.displays;
    r.builtin_only = c.builtin;
    r.dark_theme = c.dark;
    r.notification_banners = c.banners;
    r.mic_in_use = c.mic;
    r.cam_in_use = c.cam;
    ScriptedProbe probe(r);
    EnvironmentMemory memory;
    const EnvironmentSample s = take_environment_sample(probe, memory).sample;
    EXPECT_EQ(s.power, c.power) << c.what;
    EXPECT_EQ(s.battery_saver, c.battery_saver) << c.what;
    EXPECT_EQ(s.display_count, c.display_count) << c.what;
    EXPECT_EQ(s.builtin_only, c.builtin_only) << c.what;
    EXPECT_EQ(s.dark_theme, c.dark_theme) << c.what;
    // Quiet time is the reverse of the banner reading: banners off gives true. Unknown gives
    // false, as it does for the other plain flags, which have no third state.
    EXPECT_EQ(s.os_quiet_time, c.quiet) << c.what;
    EXPECT_EQ(s.mic_in_use, c.mic_in_use) << c.what;
    EXPECT_EQ(s.cam_in_use, c.cam_in_use) << c.what;
  }
}

TEST(EnvironmentSample, FullscreenOnlyWhenTheDesktopSaysSo) {
  // Only the first element spells out std::pair; the list's element type is deduced from it and
  // the bare braces convert to it.
  for (const auto& [reading, expected] : {std::pair{Tri::Yes, true}, {Tri::No, false}, {Tri::Unknown, false}}) {
    SystemReadings r = quiet_desk_readings();
    r.fullscreen = reading;
    ScriptedProbe probe(r);
    EXPECT_EQ(detect_fullscreen(probe), expected);
  }
}

TEST(EnvironmentSample, MeetingProgramByTrimmedLoweredName) {
  struct Case {
    std::string_view name;
    bool meeting;
  };
  // A needle may sit anywhere in the name, as my-meeting-room and DingTalk.exe show, so an
  // extension or prefix does not hide a meeting program.
  const Case cases[] = {
      {"zoom.us", true},   {"ZOOM", true},          {"  Lark\t", true},  {"wemeetapp", true},
      {"TencentMeeting", true}, {"ms-teams", true}, {"my-meeting-room", true}, {"DingTalk.exe", true},
      {"slack", false},    {"bash", false},         {"", false},         {"   ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_meeting_program(c.name), c.meeting) << c.name;
}

TEST(EnvironmentSample, AutoMeetingNeedsAMeetingProgramWithMicrophoneOrCamera) {
  struct Case {
    const char* what;
    bool mute;
    std::optional<std::vector<std::string>> processes;
    Tri mic;
    Tri cam;
    bool wanted;
  };
  using Names = std::vector<std::string>;
  // Three things must hold together: the setting is on, a meeting program is running, and a device
  // is known to be in use. Unknown devices do not count as in use, and an absent process list
  // behaves like an empty one.
  const Case cases[] = {
      {"meeting mute off", false, Names{"zoom"}, Tri::Yes, Tri::Yes, false},
      {"meeting program and microphone", true, Names{"bash", "zoom"}, Tri::Yes, Tri::No, true},
      {"meeting program and camera only", true, Names{" Teams "}, Tri::No, Tri::Yes, true},
      {"meeting program, neither device", true, Names{"zoom"}, Tri::No, Tri::No, false},
      {"meeting program, devices unknown", true, Names{"zoom"}, Tri::Unknown, Tri::Unknown, false},
      {"devices on, no meeting program", true, Names{"bash", "firefox"}, Tri::Yes, Tri::Yes, false},
      {"no processes", true, Names{}, Tri::Yes, Tri::Yes, false},
      {"no process list", true, std::nullopt, Tri::Yes, Tri::Yes, false},
  };
  for (const Case& c : cases) {
    SystemReadings r = quiet_desk_readings();
    r.process_names = c.processes;
    r.mic_in_use = c.mic;
    r.cam_in_use = c.cam;
    ScriptedProbe probe(r);
    EXPECT_EQ(auto_meeting_wanted(c.mute, probe), c.wanted) << c.what;
  }
}

TEST(EnvironmentSample, FirstMeetingProgramDecidesAndEndsTheWalk) {
  SystemReadings r = quiet_desk_readings();
  r.process_names = std::vector<std::string>{"bash", "Zoom", "teams", "webex"};
  r.mic_in_use = Tri::No;
  r.cam_in_use = Tri::No;
  CountingProbe probe(r);
  EXPECT_FALSE(auto_meeting_wanted(true, probe));
  // Zoom settles the answer. Had the walk gone on to teams, the devices could have been asked
  // again and the counts would exceed one.
  EXPECT_EQ(probe.mic_queries, 1);
  EXPECT_EQ(probe.cam_queries, 1);

  // With the microphone in use the camera is never asked.
  r.mic_in_use = Tri::Yes;
  // The probe takes its own copy of the readings, so later edits to r need a new probe to take
  // effect.
  CountingProbe with_mic(r);
  EXPECT_TRUE(auto_meeting_wanted(true, with_mic));
  EXPECT_EQ(with_mic.mic_queries, 1);
  EXPECT_EQ(with_mic.cam_queries, 0);

  // Without a meeting program the camera's users are never looked for; with
  // meeting mute off nothing is asked at all.
  r.process_names = std::vector<std::string>{"bash", "firefox"};
  r.mic_in_use = Tri::No;
  CountingProbe no_meeting(r);
  EXPECT_FALSE(auto_meeting_wanted(true, no_meeting));
  EXPECT_EQ(no_meeting.cam_queries, 0);
  CountingProbe mute_off(r);
  EXPECT_FALSE(auto_meeting_wanted(false, mute_off));
  // Counters only go up, so a sum of zero proves each one is zero.
  EXPECT_EQ(mute_off.mic_queries + mute_off.cam_queries + mute_off.process_queries, 0);
}

// The process list is a file for every process, read every fourth second:
// it is walked only when the microphone is in use or a camera may be.
TEST(EnvironmentSample, TheProcessListIsWalkedOnlyWhenADeviceMayBeInUse) {
  struct Case {
    const char* what;
    Tri mic;
    Tri camera_present;
    bool walked;
  };
  // The walk is skipped only if the microphone is not known to be in use and the camera is known
  // to be absent. An unknown camera still costs a walk, since skipping it could miss a meeting.
  const Case cases[] = {
      {"microphone idle, no camera", Tri::No, Tri::No, false},
      {"no sound support, no camera", Tri::Unknown, Tri::No, false},
      {"microphone in use, no camera", Tri::Yes, Tri::No, true},
      {"microphone idle, a camera", Tri::No, Tri::Yes, true},
      {"microphone idle, camera unknown", Tri::No, Tri::Unknown, true},
  };
  for (const Case& c : cases) {
    SystemReadings r = quiet_desk_readings();
    r.process_names = std::vector<std::string>{"bash", "zoom"};
    r.mic_in_use = c.mic;
    r.cam_in_use = Tri::No;
    CountingProbe probe(r, c.camera_present);
    // The camera is idle in every case and zoom is always listed, so the result hangs on the
    // microphone alone. The case with an idle microphone and a camera thus walks the list and
    // still answers no.
    EXPECT_EQ(auto_meeting_wanted(true, probe), c.mic == Tri::Yes) << c.what;
    EXPECT_EQ(probe.process_queries, c.walked ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace vemora
