#include "store/text_limits.h"

namespace vemora {

std::optional<std::string> text_too_long(std::string_view label, std::string_view text, size_t max) {
  // Fewer bytes than the bound cannot hold more characters.
  if (text.size() <= max) return std::nullopt;
  const size_t n = count_chars(text);
  if (n <= max) return std::nullopt;
  return std::string(label) + "最多 " + std::to_string(max) + " 个字符，当前 " + std::to_string(n) + " 个";
}

}  // namespace vemora
