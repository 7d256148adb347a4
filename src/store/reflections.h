#pragma once
// The short end-of-day note the user writes for one day. The readers take
// `date` and `mood` as plain text; the commands that save a reflection check
// them, so a stored value of another form survives a load unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"

namespace vemora {

struct Reflection {
  std::string id;
  std::string date;  // the logical day, "YYYY-MM-DD"; one reflection per date
  std::string text;
  std::optional<std::string> mood;  // "low", "ok", "good" or "great" when picked
  int64_t created_at = 0;
  // Saving the same date again replaces text and mood and moves this on;
  // id and created_at stay.
  int64_t updated_at = 0;
  bool operator==(const Reflection&) const = default;
};

inline Reflection default_reflection() { return Reflection{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::Reflection> {
  using T = vemora::Reflection;
  static constexpr std::string_view name = "Reflection";
  static constexpr auto fields = field_list(
      field("id", &T::id),     field("date", &T::date),             field("text", &T::text),
      field("mood", &T::mood), field("createdAt", &T::created_at), field("updatedAt", &T::updated_at)
  );
  static T make_default() { return vemora::default_reflection(); }
};

namespace vemora {

VEMORA_RECORD_OPS(Reflection, reflection)

// The store's "reflections" list, in list order.
inline std::expected<std::vector<Reflection>, std::string> read_reflections(std::string_view text) {
  return json::read_text<std::vector<Reflection>>(text);
}
inline std::expected<std::vector<Reflection>, std::string> read_reflections_value(const json::Node& node) {
  return json::read_value<std::vector<Reflection>>(node);
}
inline void write_reflections_entry(json::Writer& w, const std::vector<Reflection>& v) {
  json::write_entry(w, "reflections", v);
}

}  // namespace vemora
