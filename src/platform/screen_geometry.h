#pragma once
// Points, sizes and rectangles on the screen. Whether a value is in logical
// or physical pixels is said where it is used: displays are described in
// logical pixels, windows are moved and sized in physical ones.

#include <cstdint>

namespace vemora {

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ScreenSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ScreenSize&) const = default;
};

struct ScreenRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

}  // namespace vemora
