#pragma once
// A keepsake the user has found. Completing a journey leaves two: the
// journey's own discovery ("disc_" + journey id) and its souvenir ("souv_" +
// journey id).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"

namespace vemora {

struct Discovery {
  std::string id;
  std::string kind;  // the journey's kind for "disc_" ids, "souvenir" for "souv_" ids
  std::string title;
  std::string text;
  int64_t at = 0;
  std::optional<std::string> source_id;  // the journey that produced it
  bool operator==(const Discovery&) const = default;
};

inline Discovery default_discovery() { return Discovery{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::Discovery> {
  using T = vemora::Discovery;
  static constexpr std::string_view name = "Discovery";
  static constexpr auto fields = field_list(
      field("id", &T::id),     field("kind", &T::kind), field("title", &T::title),
      field("text", &T::text), field("at", &T::at),     field("sourceId", &T::source_id)
  );
  static T make_default() { return vemora::default_discovery(); }
};

namespace vemora {

VEMORA_RECORD_OPS(Discovery, discovery)

// The store's "discoveries" list, in list order.
inline std::expected<std::vector<Discovery>, std::string> read_discoveries(std::string_view text) {
  return json::read_text<std::vector<Discovery>>(text);
}
inline std::expected<std::vector<Discovery>, std::string> read_discoveries_value(const json::Node& node) {
  return json::read_value<std::vector<Discovery>>(node);
}
inline void write_discoveries_entry(json::Writer& w, const std::vector<Discovery>& v) {
  json::write_entry(w, "discoveries", v);
}

}  // namespace vemora
