#pragma once
// What the activity monitor keeps between ticks about the user's moment: the
// last environment sample (which application is in front, power, displays,
// theme, microphone and camera, the system's quiet time, processor load) and
// the context signals made from it and from presence (the load vector, the
// timing cue and the rest hint). None of it is saved; a new process and a data
// deletion start from the values below.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"

namespace vemora {

// The kind of work the foreground application stands for.
enum class AppClass : uint8_t { Create = 0, Read = 1, Comm = 2, Media = 3, Other = 4 };

// The three-valued readings of a sample. `power`: mains, battery or unknown;
// `builtin_only` and `dark_theme`: no, yes or unknown.
inline constexpr uint8_t kPowerMains = 0;
inline constexpr uint8_t kPowerBattery = 1;
inline constexpr uint8_t kPowerUnknown = 2;
inline constexpr uint8_t kReadingNo = 0;
inline constexpr uint8_t kReadingYes = 1;
inline constexpr uint8_t kReadingUnknown = 2;

// The last look at the computer's surroundings, overwritten every fourth tick
// and read on every tick until the next one. Each query that fails leaves its
// neutral value, which is also where a new process starts: nothing in front,
// one display, every three-valued reading unknown and no flag set.
struct EnvironmentSample {
  uint64_t app_hash = 0;  // FNV-1a 64 of the lowercased file name; 0 when nothing is in front
  AppClass app_class = AppClass::Other;
  uint8_t display_count = 1;  // 1..16
  uint8_t power = kPowerUnknown;
  bool battery_saver = false;
  uint8_t builtin_only = kReadingUnknown;  // every active display is a built-in panel
  uint8_t dark_theme = kReadingUnknown;    // applications use the dark theme
  bool mic_in_use = false;
  bool cam_in_use = false;
  bool os_quiet_time = false;
  bool cpu_busy = false;  // at least 65 % busy since the previous sample
  bool operator==(const EnvironmentSample&) const = default;
};

// Timing cues: the moment that makes an interruption welcome, "steady" when
// there is none.
inline constexpr std::string_view kCueSteady = "steady";
inline constexpr std::string_view kCuePostMeeting = "post_meeting";
inline constexpr std::string_view kCueCpuGap = "cpu_gap";
inline constexpr std::string_view kCueMicroPause = "micro_pause";
inline constexpr std::string_view kCueAppSwitch = "app_switch";

// Rest hints: the kind of rest that fits the moment.
inline constexpr std::string_view kHintBreathe = "breathe";
inline constexpr std::string_view kHintEyesDim = "eyes_dim";
inline constexpr std::string_view kHintSeatedMicro = "seated_micro";
inline constexpr std::string_view kHintStretch = "stretch";

// How loaded the eyes, the mind and the body are, how open the moment is and
// how far the day has drifted late; each in 0..1.
struct LoadVector {
  float visual_load = 0;
  float cognitive_load = 0;
  float body_load = 0;
  float window_openness = 0;
  float rhythm_drift = 0;
  bool operator==(const LoadVector&) const = default;
};

struct ContextSignals {
  std::optional<int64_t> last_app_switch_at;
  std::optional<int64_t> call_started_at;  // start of the current call stretch
  std::optional<int64_t> post_meeting_at;  // end of the last long call
  std::optional<int64_t> cpu_gap_at;
  // Set by the prompt decision while a prompt waits for a good moment; away
  // presence clears it.
  std::optional<int64_t> prompt_waiting_since;
  std::deque<int64_t> micro_pause_times;  // oldest first, the last 30 minutes
  std::deque<int64_t> app_switch_times;   // oldest first, the last 10 minutes
  std::string timing_cue{kCueSteady};
  std::string rest_hint{kHintStretch};
  int64_t unbroken_active_ms = 0;  // active time without a real pause
  int64_t active_ms = 0;           // since the last away, locked or sleeping presence
  int64_t call_media_ms = 0;       // of the current call, with microphone or camera in use
  int64_t slot_carry_ms = 0;       // active time not yet counted into the slot rows
  LoadVector vector;
  // A latch counts one micro-pause per idle dip and one processor gap per wait.
  bool micro_pause_latched = false;
  bool cpu_gap_latched = false;
  bool mobile_mode = false;  // on battery with only the built-in display (or the display kind unknown)
  bool after_sunset = false;
  bool operator==(const ContextSignals&) const = default;
};

inline ContextSignals default_context_signals() { return ContextSignals{}; }

}  // namespace vemora

// Written only (the vector of the snapshot's context view).
template <>
struct vemora::json::Record<vemora::LoadVector> {
  using T = vemora::LoadVector;
  static constexpr std::string_view name = "LoadVector";
  static constexpr auto fields = field_list(
      field("visualLoad", &T::visual_load),
      field("cognitiveLoad", &T::cognitive_load),
      field("bodyLoad", &T::body_load),
      field("windowOpenness", &T::window_openness),
      field("rhythmDrift", &T::rhythm_drift)
  );
};
