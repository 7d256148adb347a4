#pragma once
// How a labelled window of the web interface is built.

#include <optional>
#include <string>

#include "platform/screen_geometry.h"

namespace vemora {

// Sizes are in logical pixels. Every window shows the embedded page
// "index.html#<fragment>"; the page picks its surface from the fragment, and
// the rest of the program finds the window again by its label.
struct WindowOptions {
  std::string label;
  std::string fragment;
  // None keeps the shell's own default title.
  std::optional<std::string> title;
  ScreenSize inner_size{800, 600};
  std::optional<ScreenSize> min_inner_size;
  bool centred = false;
  bool visible = true;
  bool transparent = false;  // window and web view both
  bool decorations = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  // Takes the keyboard focus when it is shown.
  bool focused = true;
  // Can hold the keyboard focus at all; the bubble never can, so a reminder
  // never steals typing from the user.
  bool focusable = true;
  // Comes up only once its page has painted since the window was shown:
  // until then the window is on screen fully transparent and lets clicks
  // through to what lies under it. A hidden web view keeps the last picture
  // it painted, and a window shown again would show that first.
  bool shown_once_painted = false;
};

// The page a window with this fragment loads, relative to the asset root.
inline std::string window_page(const std::string& fragment) { return "index.html#" + fragment; }

}  // namespace vemora
