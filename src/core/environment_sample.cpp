#include "core/environment_sample.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/fnv1a.h"
#include "base/white_space.h"

namespace vemora {
namespace {

// At this share of busy time the computer is making the user wait, which is a
// fair moment for a short break.
constexpr double kCpuBusyShare = 0.65;

struct ClassNeedles {
  AppClass app_class;
  std::span<const std::string_view> needles;
};

constexpr std::array<std::string_view, 17> kCommNeedles = {
    "wechat", "weixin", "qq",      "slack",   "feishu",   "lark", "dingtalk", "teams",   "zoom",
    "wemeet", "tencentmeeting",    "webex",   "discord",  "telegram", "mail", "outlook", "messages",
};
constexpr std::array<std::string_view, 25> kCreateNeedles = {
    "code",      "cursor",   "windsurf", "zed",   "xcode",   "intellij", "pycharm",
    "webstorm",  "goland",   "clion",    "rustrover", "androidstudio", "sublime", "neovim",
    "vim",       "terminal", "iterm",    "warp",  "alacritty", "kitty",  "ghostty",
    "figma",     "photoshop", "illustrator", "blender",
};
constexpr std::array<std::string_view, 14> kMediaNeedles = {
    "music", "spotify", "qqmusic", "netease", "vlc",   "iina",      "quicktime",
    "bilibili", "youtube", "netflix", "tv",   "steam", "epicgames", "podcasts",
};
constexpr std::array<std::string_view, 17> kReadNeedles = {
    "safari", "chrome", "firefox", "edge",  "arc",        "brave", "opera", "vivaldi", "notion",
    "obsidian", "typora", "word",  "excel", "powerpoint", "pages", "keynote", "preview",
};

// Communication comes first so a chat program named after an editor word
// still counts as talking, not making.
constexpr std::array<ClassNeedles, 4> kClassNeedles = {{
    {AppClass::Comm, kCommNeedles},
    {AppClass::Create, kCreateNeedles},
    {AppClass::Media, kMediaNeedles},
    {AppClass::Read, kReadNeedles},
}};

constexpr std::array<std::string_view, 10> kMeetingNeedles = {
    "zoom.us", "zoom", "wemeet", "tencentmeeting", "feishu", "lark", "teams", "webex", "dingtalk", "meeting",
};

// Only the letters A..Z: the needles are plain ASCII and other scripts must
// not change their byte length or meaning under a locale.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains_any(std::string_view name, std::span<const std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (name.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

uint8_t reading_code(Tri t) {
  switch (t) {
    case Tri::Yes:
      return kReadingYes;
    case Tri::No:
      return kReadingNo;
    case Tri::Unknown:
      break;
  }
  return kReadingUnknown;
}

uint8_t power_code(Tri on_battery) {
  switch (on_battery) {
    case Tri::Yes:
      return kPowerBattery;
    case Tri::No:
      return kPowerMains;
    case Tri::Unknown:
      break;
  }
  return kPowerUnknown;
}

// A failed read keeps the previous times, so the next sample still measures
// from the last good one. A first reading, or one that does not move forward
// (a counter reset), only becomes the new base.
bool sample_cpu_busy(SystemProbe& probe, EnvironmentMemory& memory) {
  const std::optional<CpuTimes> times = probe.cpu_times();
  if (!times) return false;
  const uint64_t total = times->total;
  const uint64_t idle = times->idle;
  if (memory.cpu_total_prev == 0 || total <= memory.cpu_total_prev) {
    memory.cpu_total_prev = total;
    memory.cpu_idle_prev = idle;
    return false;
  }
  const uint64_t idle_delta = idle > memory.cpu_idle_prev ? idle - memory.cpu_idle_prev : 0;
  const uint64_t total_delta = total - memory.cpu_total_prev;
  const double busy = 1.0 - static_cast<double>(idle_delta) / static_cast<double>(total_delta);
  memory.cpu_total_prev = total;
  memory.cpu_idle_prev = idle;
  return busy >= kCpuBusyShare;
}

}  // namespace

std::string_view file_name_of_path(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

AppClass classify_program(std::string_view file_name) {
  const std::string name = lower_ascii(trim_white_space(file_name));
  if (name.empty()) return AppClass::Other;
  for (const ClassNeedles& list : kClassNeedles) {
    if (contains_any(name, list.needles)) return list.app_class;
  }
  return AppClass::Other;
}

uint64_t program_hash(std::string_view file_name) {
  uint64_t hash = kFnv1aOffset;
  for (char c : file_name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash = fnv1a_64_step(hash, static_cast<uint8_t>(c));
  }
  return hash;
}

EnvironmentStep take_environment_sample(SystemProbe& probe, EnvironmentMemory& memory) {
  EnvironmentStep step;
  EnvironmentSample& s = step.sample;

  s.cpu_busy = sample_cpu_busy(probe, memory);

  if (const std::optional<std::string> program = probe.foreground_program()) {
    const std::string_view file_name = file_name_of_path(*program);
    s.app_class = classify_program(file_name);
    s.app_hash = program_hash(file_name);
  } else {
    s.app_class = AppClass::Other;
    s.app_hash = 0;
  }

  const PowerReading power = probe.power();
  s.power = power_code(power.on_battery);
  s.battery_saver = power.battery_saver == Tri::Yes;

  // No count, or none at all, is an unreadable configuration: one display of
  // unknown kind, never zero.
  const DisplayReading displays = probe.displays();
  if (displays.count.value_or(0) == 0) {
    s.display_count = 1;
    s.builtin_only = kReadingUnknown;
  } else {
    s.display_count = static_cast<uint8_t>(std::min(*displays.count, kMaxDisplayCount));
    s.builtin_only = reading_code(displays.builtin_only);
  }

  s.mic_in_use = probe.microphone_in_use() == Tri::Yes;
  s.cam_in_use = probe.camera_in_use() == Tri::Yes;
  s.dark_theme = reading_code(probe.dark_theme());
  // Banners switched off is the desktop's do-not-disturb.
  s.os_quiet_time = probe.notification_banners() == Tri::No;

  // A sample with nothing in front keeps the remembered program, so the next
  // one compares with what was in front before the gap.
  if (s.app_hash != 0) {
    step.app_switched = memory.last_app_hash != 0 && s.app_hash != memory.last_app_hash;
    memory.last_app_hash = s.app_hash;
  }
  return step;
}

bool detect_fullscreen(SystemProbe& probe) { return probe.foreground_fullscreen() == Tri::Yes; }

bool is_meeting_program(std::string_view process_name) {
  const std::string name = lower_ascii(trim_white_space(process_name));
  if (name.empty()) return false;
  return contains_any(name, kMeetingNeedles);
}

bool auto_meeting_wanted(bool meeting_mute, SystemProbe& probe) {
  if (!meeting_mute) return false;
  // The desktop has no presentation-mode reading, so only a meeting program
  // using the microphone or camera turns the meeting on. The microphone is a
  // few small files to read and a machine without a camera has none in use,
  // while the process list is a file for every process: it is walked only
  // when a device may be in use, every fourth second of the day.
  const Tri microphone = probe.microphone_in_use();
  if (microphone != Tri::Yes && probe.camera_present() == Tri::No) return false;
  const std::optional<std::vector<std::string>> processes = probe.process_names();
  if (!processes) return false;
  for (const std::string& name : *processes) {
    if (!is_meeting_program(name)) continue;
    // The first meeting program decides; the camera's users are looked for
    // only then, since that means going through every open file.
    if (microphone == Tri::Yes) return true;
    return probe.camera_in_use() == Tri::Yes;
  }
  return false;
}

}  // namespace vemora
