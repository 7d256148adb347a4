#include "receipts/journey_rules.h"

#include <algorithm>

#include "core/growth.h"

namespace vemora {
namespace {

constexpr std::string_view kStageKind = "stage";
constexpr std::string_view kNoSuchExperience = "找不到这段体验";

bool holds_discovery(const StoreData& data, std::string_view id) {
  return std::any_of(data.discoveries.begin(), data.discoveries.end(), [&](const Discovery& d) { return d.id == id; });
}

void add_discovery(StoreData& data, Discovery discovery) {
  if (!holds_discovery(data, discovery.id)) data.discoveries.push_back(std::move(discovery));
}

}  // namespace

void record_journey_keepsakes(const ExperienceTemplate& row, StoreData& data, int64_t time) {
  add_discovery(data, Discovery{.id = "disc_" + row.id,
                                .kind = row.kind,
                                .title = row.title,
                                .text = row.result,
                                .at = time,
                                .source_id = row.id});
  add_discovery(data, Discovery{.id = "souv_" + row.id,
                                .kind = "souvenir",
                                .title = row.souvenir_title,
                                .text = row.souvenir_text,
                                .at = time,
                                .source_id = row.id});
}

std::expected<void, std::string> apply_journey_start(StoreData& data, std::string_view id, int64_t now) {
  unlock_experiences(data, now);
  const ExperienceTemplate* row = find_experience(id);
  if (!row) return std::unexpected(std::string(kNoSuchExperience));
  // The unlock above marks every row whose rule holds, and a mark once set
  // lets the user in even when the rule no longer holds.
  const JourneyState* known = find_journey(data.journeys, row->id);
  if (known == nullptr || !known->unlocked_at) return std::unexpected(std::string("还没有满足进入条件"));

  JourneyState& journey = journey_entry(data, *row);
  if (journey.completed_at) return std::unexpected(std::string("这段回忆已经读完，可以在收藏里回看"));
  if (!journey.started_at) {
    journey.started_at = now;
    journey.step = 0;
    journey.choices.clear();
  }
  if (row->kind != kStageKind) {
    data.active_journey_id.reset();
    data.journey_identity_resolved = true;
  }
  return {};
}

std::expected<void, std::string> apply_journey_advance(StoreData& data, std::string_view id,
                                                       std::optional<uint64_t> choice, int64_t now) {
  const ExperienceTemplate* row = find_experience(id);
  if (!row) return std::unexpected(std::string(kNoSuchExperience));
  JourneyState& journey = journey_entry(data, *row);
  if (!journey.started_at) return std::unexpected(std::string("还没开始这段体验"));
  if (journey.completed_at) return std::unexpected(std::string("这段体验已经完成"));

  const uint64_t step = journey.step;
  const uint64_t steps = row->steps.size();
  if (step >= steps) return std::unexpected(std::string("这段体验的步骤不完整"));
  const std::vector<std::string>& options = row->steps[step].choices;
  if (!options.empty()) {
    if (!choice) return std::unexpected(std::string("先做一个选择"));
    if (*choice >= options.size()) return std::unexpected(std::string("选择超出范围"));
    journey.choices.push_back(*choice);
  } else if (choice) {
    return std::unexpected(std::string("这一步不需要选择"));
  }

  journey.step = step + 1;
  if (journey.step == steps) {
    journey.completed_at = now;
    record_journey_keepsakes(*row, data, now);
    if (data.active_journey_id == row->id) data.active_journey_id.reset();
    if (row->kind != kStageKind) data.journey_identity_resolved = true;
  }
  return {};
}

void apply_journey_resolve(StoreData& data) {
  data.active_journey_id.reset();
  data.journey_identity_resolved = true;
}

}  // namespace vemora
