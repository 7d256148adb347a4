#pragma once
// The area label of a place ("北京市 · 朝阳区"), joined from up to three
// administrative names: province level, city level, district level.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vemora {

// The names trimmed, blank ones dropped, and a name dropped when it repeats
// one kept before it, either exactly or once both lose their trailing
// 省/市/区/县 ("北京" repeats "北京市"); the rest joined with " · ". None
// when nothing is kept.
std::optional<std::string> join_admin_label(const std::array<std::optional<std::string_view>, 3>& parts);

}  // namespace vemora
