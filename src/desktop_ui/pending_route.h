#pragma once
// A page of the main window to open: kept until the main page asks for it.

#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"

namespace vemora {

// What the web interface receives: the page name ("rest", "settings", …) and
// an optional parameter.
struct PageRoute {
  std::string page;
  std::optional<std::string> param;
  bool operator==(const PageRoute&) const = default;
};

// The route kept until the main page takes it; at most one, a newer one
// replaces it.
struct PendingRoute {
  std::string page;
  std::string param;  // "" when there is none
  bool operator==(const PendingRoute&) const = default;
};

}  // namespace vemora

// Written only (the payload of the navigation event and the answer to the
// page that asks for its route).
template <>
struct vemora::json::Record<vemora::PageRoute> {
  using T = vemora::PageRoute;
  static constexpr std::string_view name = "PageRoute";
  static constexpr auto fields = field_list(
      field("page", &T::page),
      field("param", &T::param)
  );
};
