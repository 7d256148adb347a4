/*
 * Joins up to three administrative names into one label, leaving out repeats. Each name is
 * trimmed, then compared with the names already kept, whole and without level suffixes. The
 * shortened form serves the comparison only; the label shows the trimmed name.
 */
#include "travel/admin_label.h"

#include <vector>

#include "base/white_space.h"

namespace vemora {
namespace {

// The name less every trailing 省, 市, 区 or 县 ("海淀区县" -> "海淀").
std::string_view without_level_suffix(std::string_view name) {
  static constexpr std::string_view kSuffixes[] = {"省", "市", "区", "县"};
  // Passes repeat until one removes nothing: "海淀区县" loses 县 in the first and 区 in the second, as 区
  // is tried before 县.
  for (bool again = true; again;) {
    again = false;
    for (std::string_view suffix : kSuffixes) {
      if (name.ends_with(suffix)) {
        name.remove_suffix(suffix.size());
        again = true;
      }
    }
  }
  return name;
}

}  // namespace

std::optional<std::string> join_admin_label(const std::array<std::optional<std::string_view>, 3>& parts) {
  std::vector<std::string_view> kept;
  for (const std::optional<std::string_view>& part : parts) {
    if (!part) continue;
    const std::string_view t = trim_white_space(*part);
    if (t.empty()) continue;
    const std::string_view k = without_level_suffix(t);
    bool repeats = false;
    for (std::string_view n : kept) {
      // "吉林省" and "吉林市" both shorten to "吉林", so only the first is kept.
      if (n == t || without_level_suffix(n) == k) {
        repeats = true;
        break;
      }
    }
    if (!repeats) kept.push_back(t);
  }
  if (kept.empty()) return std::nullopt;
  std::string label(kept.front());
  for (size_t i = 1; i < kept.size(); ++i) {
    label += " · ";
    label += kept[i];
  }
  return label;
}

}  // namespace vemora
