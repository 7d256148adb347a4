#pragma once
// What the tray shows now and the values its menu was built from, so that a
// publication touches the tray only when something visible changed.

#include <cstdint>
#include <optional>
#include <string>

namespace vemora {

// The quiet mode the menu's quiet section follows; the first that applies
// wins, in this order.
enum class QuietMode : uint8_t { None = 0, Paused = 1, Meeting = 2, Muted = 3, Snoozed = 4 };

struct TrayCache {
  std::string title;                  // the tooltip text last applied
  std::optional<std::string> status;  // the last status line, with the real show-status setting
  int64_t status_time = 0;            // snapshot time when `status` last changed
  uint32_t cup = 0;                   // cup size the menu was built with
  uint32_t seconds = 0;               // gaze seconds the menu was built with
  bool installed = false;             // the icon exists; nothing is refreshed before
  bool paused = false;
  bool manual_mode = false;
  bool manual_running = false;
  bool show_status = false;
  QuietMode quiet = QuietMode::None;
  bool operator==(const TrayCache&) const = default;
};

}  // namespace vemora
