#pragma once
// ASCII case for words the program reads from its environment and from
// other programs' output (switches, package names), whatever else the text
// holds: bytes outside A–Z stay as they are.

#include <string>
#include <string_view>

namespace vemora {

inline std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace vemora
