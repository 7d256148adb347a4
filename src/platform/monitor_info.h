#pragma once
// One display as the shells report it.

#include <string>

#include "platform/screen_geometry.h"

namespace vemora {

// Every rectangle is in logical pixels: each physical value divided by the
// display's own scale factor. A display the system gives no name is called
// "display-{i}" after its place in the enumeration, and the label of the
// primary display carries "（主显示器）" behind its name.
struct MonitorInfo {
  std::string name;
  std::string label;
  ScreenRect work_area;  // the display minus panels and docks
  ScreenPoint position;  // top-left corner of the whole display
  ScreenSize size;       // the whole display
  double scale_factor = 1.0;
  bool primary = false;
};

}  // namespace vemora
