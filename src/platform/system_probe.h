#pragma once
// What the computer tells the activity monitor about its user and
// surroundings.
//
// Presence reads the idle time and the lock state on every tick, so those two
// are cheap; the rest is sampled every fourth tick. Every reading may be
// unknown (no display, Wayland, a missing file or settings schema) and none
// may wait on anything slow: a reading that cannot be had at once is
// reported as unknown rather than awaited. The monitor turns unknown into its
// own neutral values.
//
// Readings by name. The test build's POST /test/probe takes a JSON object of
// changes under these names and answers with every reading in force
// (ScriptedProbe::apply_json); the same names are the fields of
// `SystemReadings` in lower camel case. A three-valued reading is true, false
// or null (unknown); null means unknown for every other reading too.
//
//   idleMs              whole ms since the last keyboard or mouse input, or null
//   sessionLocked       the screen saver (lock) is on: true / false / null
//   foregroundProgram   file name of the program owning the focused window
//                       ("firefox-esr", "code"), or null when there is none
//   processNames        names of the running processes, ["zoom", ...], or null
//   onBattery           running on battery: true / false / null
//   batterySaver        the system's power saving profile is on: true / false / null
//   cpu                 {"total": N, "idle": N}, processor times since boot in
//                       clock ticks (idle includes waiting on I/O), or null
//   displayCount        number of active displays (1..16), or null
//   builtinOnly         every active display is a built-in panel: true / false / null
//   darkTheme           applications use a dark theme: true / false / null
//   notificationBanners the desktop shows notification banners: true / false /
//                       null (false is the desktop's do-not-disturb)
//   micInUse            some program is recording from a microphone: true / false / null
//   camInUse            some program has a camera open: true / false / null
//   fullscreen          the focused window is full screen: true / false / null

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vemora {

// A yes/no reading that may be unknown.
enum class Tri : uint8_t { No, Yes, Unknown };

inline Tri tri_of(bool yes) { return yes ? Tri::Yes : Tri::No; }

// Processor times since boot, in the system's clock ticks. Only differences
// between two readings mean anything: busy share = 1 - d(idle) / d(total).
struct CpuTimes {
  uint64_t total = 0;  // every state, idle included
  uint64_t idle = 0;   // idle and waiting on I/O

  friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};

struct PowerReading {
  Tri on_battery = Tri::Unknown;
  Tri battery_saver = Tri::Unknown;

  friend bool operator==(const PowerReading&, const PowerReading&) = default;
};

struct DisplayReading {
  std::optional<uint32_t> count;  // 1..16 when known
  Tri builtin_only = Tri::Unknown;

  friend bool operator==(const DisplayReading&, const DisplayReading&) = default;
};

// Every reading at once; also what ScriptedProbe holds. A default value is
// "nothing known".
struct SystemReadings {
  std::optional<uint64_t> idle_ms;
  Tri session_locked = Tri::Unknown;
  std::optional<std::string> foreground_program;
  std::optional<std::vector<std::string>> process_names;
  Tri on_battery = Tri::Unknown;
  Tri battery_saver = Tri::Unknown;
  std::optional<CpuTimes> cpu;
  std::optional<uint32_t> display_count;
  Tri builtin_only = Tri::Unknown;
  Tri dark_theme = Tri::Unknown;
  Tri notification_banners = Tri::Unknown;
  Tri mic_in_use = Tri::Unknown;
  Tri cam_in_use = Tri::Unknown;
  Tri fullscreen = Tri::Unknown;

  friend bool operator==(const SystemReadings&, const SystemReadings&) = default;
};

// Displays are reported as 1..16, as many as the monitor keeps apart.
inline constexpr uint32_t kMaxDisplayCount = 16;

// Implementations are safe to call from any thread; the monitor thread is the
// usual caller.
class SystemProbe {
 public:
  virtual ~SystemProbe() = default;

  virtual std::optional<uint64_t> idle_ms() = 0;
  virtual Tri session_locked() = 0;
  virtual std::optional<std::string> foreground_program() = 0;
  virtual std::optional<std::vector<std::string>> process_names() = 0;
  virtual PowerReading power() = 0;
  virtual std::optional<CpuTimes> cpu_times() = 0;
  virtual DisplayReading displays() = 0;
  virtual Tri dark_theme() = 0;
  virtual Tri notification_banners() = 0;
  virtual Tri microphone_in_use() = 0;
  virtual Tri camera_in_use() = 0;
  // Whether the machine has a camera at all (a cheap look, unlike
  // camera_in_use, which may go through every process's open files);
  // unknown when the probe cannot tell.
  virtual Tri camera_present() { return Tri::Unknown; }
  virtual Tri foreground_fullscreen() = 0;

  // Calls `before_sleep` each time the system announces that it is about to
  // suspend, on a thread of the probe's own, which waits for it (keep it
  // short: a save). A later call replaces the callback. Without a source of
  // such news, nothing is ever called.
  virtual void watch_sleep(std::function<void()> before_sleep) { (void)before_sleep; }

  // Every reading, one query each.
  SystemReadings read_all();
};

inline SystemReadings SystemProbe::read_all() {
  SystemReadings r;
  r.idle_ms = idle_ms();
  r.session_locked = session_locked();
  r.foreground_program = foreground_program();
  r.process_names = process_names();
  const PowerReading p = power();
  r.on_battery = p.on_battery;
  r.battery_saver = p.battery_saver;
  r.cpu = cpu_times();
  const DisplayReading d = displays();
  r.display_count = d.count;
  r.builtin_only = d.builtin_only;
  r.dark_theme = dark_theme();
  r.notification_banners = notification_banners();
  r.mic_in_use = microphone_in_use();
  r.cam_in_use = camera_in_use();
  r.fullscreen = foreground_fullscreen();
  return r;
}

}  // namespace vemora
