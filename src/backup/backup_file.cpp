#include "backup/backup_file.h"

#include <utility>

#include "backup/backup_messages.h"
#include "base/json/node.h"
#include "base/json/parser.h"
#include "base/json/record.h"
#include "base/json/writer.h"

namespace vemora {

namespace {

std::string compact(const json::Node& node) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.node(node);
  return out;
}

const json::Node* member_value(const json::Node* object, std::string_view key) {
  if (object == nullptr || object->kind != json::Kind::Object) return nullptr;
  const json::Member* m = json::find_member(*object, key);
  return m == nullptr ? nullptr : &m->value;
}

bool is_care_type_word(const json::Node& node) {
  return node.kind == json::Kind::String &&
         (node.text == "water" || node.text == "eyes" || node.text == "movement");
}

bool is_well_formed_event(const json::Node& event) {
  if (event.kind != json::Kind::Object) return false;
  const json::Node* id = member_value(&event, "id");
  if (id == nullptr || id->kind != json::Kind::String) return false;
  const json::Node* types = member_value(&event, "types");
  if (types == nullptr || types->kind != json::Kind::Array) return false;
  for (const json::Node& type : types->items) {
    if (!is_care_type_word(type)) return false;
  }
  return true;
}

}  // namespace

BackupPayload build_backup_payload(const StoreData& data, int64_t exported_at) {
  BackupPayload payload;
  payload.schema = kBackupSchema;
  payload.app = std::string(kPackageName);
  payload.exported_at = exported_at;
  BackupData& d = payload.data;
  d.settings = data.settings;
  d.settings.ai.api_key.clear();
  d.settings.ai.agent_token.clear();
  d.care = data.care;
  d.events = data.events;
  d.ledger = data.ledger;
  d.segments = data.segments;
  d.pet = data.pet;
  d.onboarding_done = data.onboarding_done;
  d.created_at = data.created_at;
  d.goals = data.goals;
  d.reflections = data.reflections;
  d.journeys = data.journeys;
  d.discoveries = data.discoveries;
  d.rhythm = data.rhythm;
  d.display_collection_id = data.display_collection_id;
  d.active_journey_id = data.active_journey_id;
  d.journey_identity_resolved = data.journey_identity_resolved;
  d.travel = data.travel;
  d.ai = data.ai;
  d.context = data.context;
  return payload;
}

std::expected<void, std::string> write_backup_of(const StoreData& data, int64_t exported_at, std::string& out) {
  return write_backup_json(build_backup_payload(data, exported_at), out);
}

std::expected<void, std::string> write_backup_json(const BackupPayload& payload, std::string& out) {
  json::Writer w(out, json::Style::Pretty);
  json::write_value(w, payload);
  return {};
}

std::expected<BackupPayload, std::vector<std::string>> parse_backup(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(std::vector<std::string>{std::string(kBackupNotJson)});
  return parse_backup_tree(*parsed);
}

std::expected<BackupPayload, std::vector<std::string>> parse_backup_tree(const json::Node& root) {
  const bool root_is_object = root.kind == json::Kind::Object;

  std::vector<std::string> messages;

  const json::Node* app = member_value(&root, "app");
  if (app == nullptr || app->kind != json::Kind::String || app->text != kPackageName) {
    messages.emplace_back(kBackupNotOurs);
  }

  const json::Node* schema = member_value(&root, "schema");
  const bool schema_ok = schema != nullptr && schema->kind == json::Kind::Unsigned && schema->u >= 1 &&
                         schema->u <= kBackupSchema;
  if (!schema_ok) {
    messages.push_back(unsupported_backup_version(schema == nullptr ? std::string(kBackupVersionMissing)
                                                                    : compact(*schema)));
  }

  const json::Node* data = member_value(&root, "data");
  if (!root_is_object || data == nullptr) {
    messages.emplace_back(kBackupNoData);
    return std::unexpected(std::move(messages));
  }

  for (std::string_view key : {"events", "ledger", "segments"}) {
    const json::Node* list = member_value(data, key);
    if (list == nullptr || list->kind != json::Kind::Array) messages.push_back(backup_list_missing(key));
  }
  const json::Node* settings = member_value(data, "settings");
  if (settings == nullptr || settings->kind != json::Kind::Object) messages.emplace_back(kBackupNoSettings);
  const json::Node* care = member_value(data, "care");
  if (care == nullptr || care->kind != json::Kind::Object) messages.emplace_back(kBackupNoCare);

  if (const json::Node* events = member_value(data, "events"); events && events->kind == json::Kind::Array) {
    for (const json::Node& event : events->items) {
      if (!is_well_formed_event(event)) {
        messages.emplace_back(kBackupBadEvent);
        break;
      }
    }
  }

  if (!messages.empty()) return std::unexpected(std::move(messages));

  auto payload = json::read_value<BackupPayload>(root);
  if (!payload) return std::unexpected(std::vector<std::string>{backup_field_error(payload.error())});

  // A number past a 32-bit float's range reads as an infinity, which the
  // store cannot write back as a number; refusing it here keeps an import
  // from failing only at its save, after the user has chosen.
  // The repair only touches a payload that is refused anyway.
  const std::vector<std::string> out_of_range = json::repair_non_finite_floats(*payload);
  if (!out_of_range.empty()) {
    return std::unexpected(
        std::vector<std::string>{backup_field_error("number out of range at `" + out_of_range.front() + "`")});
  }
  return std::move(*payload);
}

}  // namespace vemora
