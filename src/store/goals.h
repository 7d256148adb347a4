#pragma once
// A small goal the user sets for the day or the week. As with reflections,
// `dueDate` and `scope` are read as plain text; the goal commands check them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"

namespace vemora {

struct Goal {
  std::string id;
  std::string text;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  std::optional<std::string> due_date;  // "YYYY-MM-DD", derived from scope and created_at
  std::string scope;                    // "day" or "week"
  std::optional<int64_t> done_at;       // null while open
  std::optional<int64_t> skipped_at;    // the last time it was put aside for the day
  std::optional<int64_t> archived_at;
  bool operator==(const Goal&) const = default;
};

inline Goal default_goal() { return Goal{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::Goal> {
  using T = vemora::Goal;
  static constexpr std::string_view name = "Goal";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("text", &T::text),
      field("createdAt", &T::created_at),
      field("updatedAt", &T::updated_at),
      field("dueDate", &T::due_date),
      field("scope", &T::scope),
      field("doneAt", &T::done_at),
      field("skippedAt", &T::skipped_at),
      field("archivedAt", &T::archived_at)
  );
  static T make_default() { return vemora::default_goal(); }
};

namespace vemora {

VEMORA_RECORD_OPS(Goal, goal)

// The store's "goals" list, in list order.
inline std::expected<std::vector<Goal>, std::string> read_goals(std::string_view text) {
  return json::read_text<std::vector<Goal>>(text);
}
inline std::expected<std::vector<Goal>, std::string> read_goals_value(const json::Node& node) {
  return json::read_value<std::vector<Goal>>(node);
}
inline void write_goals_entry(json::Writer& w, const std::vector<Goal>& v) { json::write_entry(w, "goals", v); }

}  // namespace vemora
