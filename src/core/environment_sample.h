#pragma once
// The monitor's look at the computer's surroundings every fourth second:
// which kind of program is in front, processor load, power, displays, theme,
// microphone and camera, the desktop's do-not-disturb, and from the same
// readings whether something runs full screen and whether a meeting program
// is using the microphone or camera (the automatic meeting).
//
// Every reading the probe cannot give turns into its neutral value here
// (other, one display, unknown, false), so the rest of the engine never sees
// an unknown.

#include <cstdint>
#include <string_view>

#include "core/context_signals.h"
#include "platform/system_probe.h"

namespace vemora {

// What a sample keeps from the one before it.
struct EnvironmentMemory {
  uint64_t cpu_total_prev = 0;  // 0 until the first good processor reading
  uint64_t cpu_idle_prev = 0;
  uint64_t last_app_hash = 0;  // the last non-zero foreground hash
  bool operator==(const EnvironmentMemory&) const = default;
};

struct EnvironmentStep {
  EnvironmentSample sample;
  bool app_switched = false;  // a different program came to the front since the last sample
};

// The file name of a program path: what follows the last '/' or '\', or the
// whole text when there is neither.
std::string_view file_name_of_path(std::string_view path);

// The kind of work a program's file name stands for, by the needle lists.
AppClass classify_program(std::string_view file_name);

// FNV-1a 64 of the file name with A..Z lowered (not trimmed).
uint64_t program_hash(std::string_view file_name);

// Takes one sample: each probe query once, in the documented order, updating
// `memory` (processor times, last foreground hash).
EnvironmentStep take_environment_sample(SystemProbe& probe, EnvironmentMemory& memory);

// Whether the focused window covers its display (or the desktop says it is in
// a full-screen or presentation state); false when unknown.
bool detect_fullscreen(SystemProbe& probe);

// Whether a process name (trimmed, A..Z lowered) matches a meeting program.
bool is_meeting_program(std::string_view process_name);

// Whether the automatic meeting should be on now: never with `meeting_mute`
// off; otherwise a meeting program runs and the microphone (or, failing
// that, the camera) is in use.
bool auto_meeting_wanted(bool meeting_mute, SystemProbe& probe);

}  // namespace vemora
