#pragma once
// The reward ledger (the "ledger" section of the store document): one entry
// per amount granted for confirmed care.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"

namespace vemora {

enum class RewardKind : uint8_t { Energy, Xp, Bond };

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::RewardKind> {
  static constexpr std::array<std::string_view, 3> words{"energy", "xp", "bond"};
};

namespace vemora {

VEMORA_ENUM_OPS(RewardKind, reward_kind)

struct RewardEntry {
  std::string id;  // "{eventId}:{type}:{kind}"
  RewardKind kind = RewardKind::Energy;
  int64_t amount = 0;
  // "{eventId}:{type}": the care type after the last ":" is what the ten-minute
  // reward pause of that type looks for.
  std::string source_event_id;
  int64_t created_at = 0;
  std::optional<std::string> maker;  // JSON "maker": the tag of the computer that made it (store/maker_tag.h); none: made before tags were kept
  uint64_t version = 0;  // JSON "version": its maker's count of changes
  bool operator==(const RewardEntry&) const = default;
};

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::RewardEntry> {
  using T = vemora::RewardEntry;
  static constexpr std::string_view name = "RewardEntry";
  static constexpr auto fields = field_list(
      required("id", &T::id),
      required("kind", &T::kind),
      required("amount", &T::amount),
      required("sourceEventId", &T::source_event_id),
      required("createdAt", &T::created_at),
      when_set("maker", &T::maker),
      when_set("version", &T::version)
  );
};

namespace vemora {

VEMORA_RECORD_OPS(RewardEntry, reward_entry)

// The "ledger" section: read from text, read from a parsed value, written as
// the member "ledger" of the store document and of the backup data.
inline std::expected<std::vector<RewardEntry>, std::string> read_reward_entries(std::string_view text) {
  return json::read_text<std::vector<RewardEntry>>(text);
}
inline std::expected<std::vector<RewardEntry>, std::string> read_ledger_value(const json::Node& node) {
  return json::read_value<std::vector<RewardEntry>>(node);
}
inline void write_ledger_entry(json::Writer& w, const std::vector<RewardEntry>& ledger) {
  json::write_entry(w, "ledger", ledger);
}

}  // namespace vemora
