#pragma once
// The pet's five growth stages and the lookup shared by the two tables that
// place a total among them: experience points (growth) and lifetime energy
// (travel). Both tables carry the same names; only the thresholds differ.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vemora {

inline constexpr size_t kStageCount = 5;
inline constexpr uint64_t kLastStage = kStageCount - 1;

inline constexpr std::array<std::string_view, kStageCount> kStageNames{"幼年", "成长期", "少年期", "青年期",
                                                                       "成熟期"};

struct StageRow {
  std::string_view name;
  int64_t threshold = 0;
};

using StageTable = std::array<StageRow, kStageCount>;

// Where a total stands in one table.
struct StageInfo {
  std::string name;
  uint64_t stage = 0;
  bool has_next = false;
  std::optional<int64_t> next_threshold;  // present exactly when has_next
  bool operator==(const StageInfo&) const = default;
};

// The last row whose threshold the value reaches. The first threshold is 0,
// so a negative total (a ledger corrected below zero) still reads stage 0.
inline StageInfo stage_in_table(const StageTable& table, int64_t value) {
  uint64_t stage = 0;
  for (uint64_t i = 0; i < kStageCount; ++i) {
    if (table[i].threshold <= value) stage = i;
  }
  StageInfo info{.name = std::string(table[stage].name), .stage = stage};
  if (stage < kLastStage) {
    info.has_next = true;
    info.next_threshold = table[stage + 1].threshold;
  }
  return info;
}

}  // namespace vemora
