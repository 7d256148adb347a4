#include "backup/import_preview.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "backup/event_index.h"
#include "base/calendar/local_time.h"
#include "core/care_names.h"

namespace vemora {

nlohmann::json care_event_to_value(const CareEvent& event) {
  return nlohmann::json::parse(json::to_compact(event));
}

std::string event_summary(const CareEvent& event) {
  std::string out;
  if (event.types.empty()) {
    out = "离开·";
    out += event.activity_kind ? *event.activity_kind : std::string("未分类");
  } else {
    for (size_t i = 0; i < event.types.size(); ++i) {
      if (i > 0) out += "、";
      out += care_type_label(event.types[i]);
    }
  }
  if (event.amount_ml) out += " " + std::to_string(*event.amount_ml) + "ml";
  out += " · ";
  if (auto at = local_datetime(event.start_time)) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u-%02u %02u:%02u", at->month, at->day, at->hour(), at->minute());
    out += text;
  }
  return out;
}

ImportPreview build_import_preview(const std::vector<CareEvent>& local, const BackupPayload& backup,
                                   const std::optional<std::string>& own_tag) {
  const BackupData& data = backup.data;
  ImportPreview preview;
  preview.exported_at = backup.exported_at;
  preview.event_count = data.events.size();
  preview.ledger_count = data.ledger.size();
  preview.segment_count = data.segments.size();
  preview.nickname = data.settings.nickname;

  const EventIndex index(local, CopyOrigins{.own_tag = own_tag, .backup_tag = data.maker_tag});
  for (const CareEvent& incoming : data.events) {
    const EventIndex::Match match = index.match(incoming);
    if (!match.known) continue;
    ++preview.duplicate_event_count;
    if (match.differing != nullptr) {
      preview.conflicts.push_back({incoming.id, event_summary(*match.differing), event_summary(incoming)});
    }
  }
  preview.new_event_count = preview.event_count - preview.duplicate_event_count;
  preview.conflict_event_count = preview.conflicts.size();
  return preview;
}

}  // namespace vemora
