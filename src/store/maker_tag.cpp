/*
 * Spells a number as a short tag, appends it to an id and reads it back. The first mark splits id
 * from tag, while a numbered suffix after the tag belongs to the id's form. The views returned
 * point into the caller's id, which must outlive them.
 */
#include "store/maker_tag.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace vemora {

std::string maker_tag_from(uint64_t random) {
  static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string tag(kMakerTagChars, '0');
  // Base-36 digits, lowest first: 36 gives "01000000", and whatever eight digits cannot hold is
  // dropped.
  for (char& c : tag) {
    c = kDigits[random % kDigits.size()];
    random /= kDigits.size();
  }
  return tag;
}

bool is_maker_tag(std::string_view tag) {
  return !tag.empty() && tag.size() <= kMaxMakerTagChars &&
         std::ranges::all_of(tag, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::string with_maker_tag(std::string id, const std::optional<std::string>& tag) {
  if (!tag || tag->empty()) return id;
  id += kMakerTagMark;
  id += *tag;
  return id;
}

std::optional<std::string_view> maker_tag_of(std::string_view id) {
  const size_t mark = id.find(kMakerTagMark);
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view tag = id.substr(mark + 1);
  // Cuts off a form suffix, so "seg_5_1.ab_2" gives "ab"; without an underscore the whole rest
  // stays.
  tag = tag.substr(0, tag.find('_'));
  if (!is_maker_tag(tag)) return std::nullopt;
  return tag;
}

std::optional<IdForm> id_form(std::string_view id) {
  const size_t cut = id.rfind('_');
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view digits = id.substr(cut + 1);
  // from_chars would accept a leading zero, so it is refused here.
  if (digits.empty() || digits.front() < '1' || digits.front() > '9') return std::nullopt;
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size() || n < 2) return std::nullopt;
  return IdForm{id.substr(0, cut), n};
}

}  // namespace vemora
