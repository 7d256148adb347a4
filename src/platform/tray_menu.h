#pragma once
// The items of the tray icon's menu.

#include <cstdint>
#include <string>
#include <utility>

namespace vemora {

enum class TrayMenuItemKind : uint8_t { Item, Separator };

// A clickable item reports its id to the tray's menu handler.
struct TrayMenuItem {
  TrayMenuItemKind kind = TrayMenuItemKind::Item;
  std::string id;
  std::string label;

  static TrayMenuItem item(std::string id, std::string label) {
    return TrayMenuItem{TrayMenuItemKind::Item, std::move(id), std::move(label)};
  }
  static TrayMenuItem separator() { return TrayMenuItem{TrayMenuItemKind::Separator, {}, {}}; }

  bool operator==(const TrayMenuItem&) const = default;
};

}  // namespace vemora
