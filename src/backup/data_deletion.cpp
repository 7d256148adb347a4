#include "backup/data_deletion.h"

#include <algorithm>

#include "backup/backup_messages.h"
#include "store/care_timers.h"
#include "store/rhythm.h"
#include "store/runtime_state.h"

namespace vemora {

bool is_delete_scope(std::string_view scope) {
  return scope == kDeleteAll || scope == kDeleteHistory || scope == kDeleteActivity;
}

std::expected<void, std::string> delete_by_scope(StoreData& data, std::string_view scope, int64_t now,
                                                 const std::string& client_id) {
  if (scope == kDeleteAll) {
    const bool telemetry_enabled = data.settings.privacy.telemetry_enabled;
    // The installation stays the same one: the ids it makes from now on
    // carry the tag they carried, as its segments in other computers' stores
    // do, and each machine it ran on keeps the tag made there.
    std::optional<std::string> maker_tag = std::move(data.maker_tag);
    std::vector<MachineTag> machine_tags = std::move(data.machine_tags);
    data = fresh_store_data(now);
    data.settings.privacy.telemetry_enabled = telemetry_enabled;
    data.telemetry_client_id = client_id;
    data.maker_tag = std::move(maker_tag);
    data.machine_tags = std::move(machine_tags);
    return {};
  }
  if (scope == kDeleteHistory) {
    data.events.clear();
    data.ledger.clear();
    data.segments.clear();
    data.rhythm = default_rhythm_state();
    data.context.slots.clear();
    data.guide.reset();
    data.runtime = default_runtime_state();
    data.care = care_state_from_settings(now, data.settings.care);
    std::erase_if(data.pet.daily, [](const DailyEvent& line) { return line.kind == "care"; });
    return {};
  }
  if (scope == kDeleteActivity) {
    data.segments.clear();
    data.rhythm = default_rhythm_state();
    data.context.slots.clear();
    data.away.reset();
    return {};
  }
  return std::unexpected(std::string(kUnknownDeleteScope));
}

}  // namespace vemora
