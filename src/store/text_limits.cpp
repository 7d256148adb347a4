/*
 * Checks texts against their character bounds and builds the Chinese message shown on refusal. One
 * function measures a single text; the other runs it over a place's texts through a local table
 * and stops at the first failure.
 */
#include "store/text_limits.h"

namespace vemora {

std::optional<std::string> text_too_long(std::string_view label, std::string_view text, size_t max) {
  // Fewer bytes than the bound cannot hold more characters.
  if (text.size() <= max) return std::nullopt;
  // More bytes than the bound decides nothing yet: 64 Chinese characters take 192 bytes in UTF-8,
  // yet fit a bound of 64.
  const size_t n = count_chars(text);
  if (n <= max) return std::nullopt;
  return std::string(label) + "最多 " + std::to_string(max) + " 个字符，当前 " + std::to_string(n) + " 个";
}

std::optional<std::string> place_text_too_long(const PlaceSnapshot& place) {
  struct Text {
    std::string_view label;
    const std::string* text;
    size_t max;
  };
  const Text texts[] = {
      {"地点来源", &place.provider, kMaxPlaceWordChars},
      {"地点编号", &place.provider_id, kMaxPlaceIdChars},
      {"地点名称", &place.name, kMaxPlaceNameChars},
      {"地点类别", &place.category, kMaxPlaceWordChars},
      {"地点所在地区", place.admin ? &*place.admin : nullptr, kMaxPlaceAdminChars},
      {"地点所在国家", place.country ? &*place.country : nullptr, kMaxPlaceCountryChars},
  };
  for (const Text& t : texts) {
    // Null marks an absent region or country, which has no length to check.
    if (t.text == nullptr) continue;
    if (auto message = text_too_long(t.label, *t.text, t.max)) return message;
  }
  return std::nullopt;
}

}  // namespace vemora
