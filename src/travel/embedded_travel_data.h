#pragma once
// The travel data built into the program as it is in data/travel/: the place
// index, the city list and the landmark list. The build pulls the files in
// with the assembler's .incbin, so they are read-only data of the program,
// used in place and never copied at start-up.

#include <cstdint>
#include <span>
#include <string_view>

namespace vemora {

std::span<const uint8_t> embedded_place_index();  // places.mvpoi
std::string_view embedded_city_list();            // cities.json
std::string_view embedded_landmark_list();        // landmarks.json

}  // namespace vemora
