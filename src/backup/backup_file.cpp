#include "backup/backup_file.h"

#include <type_traits>
#include <utility>

#include "backup/backup_messages.h"
#include "base/json/node.h"
#include "base/json/parser.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "store/store_file.h"
#include "store/text_limits.h"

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

// --- bounds -------------------------------------------------------------------

// How many problems of size one check reports: enough to show what is wrong,
// few enough to read.
constexpr size_t kMostSizeProblems = 3;

// The most entries of a list of V that a store file the loader reads can
// hold. The store writes every entry indented on lines of its own, so each
// takes more room than its bare default written without white space (a
// present value is at most a few bytes shorter than the default, far less
// than the indentation of its lines), plus the comma.
template <class V>
size_t most_entries() {
  static const size_t most = kMaxStoreFileBytes / (json::to_compact(V{}).size() + 1);
  return most;
}

// A map entry also carries its key, at least `"":`.
template <class V>
size_t most_map_entries() {
  static const size_t most = kMaxStoreFileBytes / (json::to_compact(V{}).size() + 4);
  return most;
}

// Walks a read backup, every field of every record, and notes each text past
// kMaxStoredTextChars and each list or map past the most entries a store
// could hold. The path of a value is kept as it is walked and joined only for
// a message.
class SizeWalk {
 public:
  std::vector<std::string> problems;

  template <class T>
  void walk(const T& v) {
    if (problems.size() >= kMostSizeProblems) return;
    if constexpr (std::is_same_v<T, std::string>) {
      if (auto long_text = text_too_long("文字", v, kMaxStoredTextChars)) note(*long_text);
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
      walk_dynamic(v);
    } else if constexpr (json::detail::IsOptional<T>::value) {
      if (v) walk(*v);
    } else if constexpr (json::detail::IsVector<T>::value) {
      using V = typename T::value_type;
      if (v.size() > most_entries<V>()) return note(too_many_records(most_entries<V>(), v.size()));
      size_t i = 0;
      for (const auto& item : v) {
        in("[", std::to_string(i++) + "]", [&] { walk(item); });
        if (problems.size() >= kMostSizeProblems) return;
      }
    } else if constexpr (json::detail::IsTextMap<T>::value || json::detail::IsEnumMap<T>::value) {
      using V = typename T::mapped_type;
      if (v.size() > most_map_entries<V>()) return note(too_many_records(most_map_entries<V>(), v.size()));
      for (const auto& [key, item] : v) {
        if constexpr (std::is_same_v<typename T::key_type, std::string>) {
          if (auto long_key = text_too_long("键", key, kMaxStoredTextChars)) return note(*long_key);
          in(".", first_chars(key, 32), [&] { walk(item); });
        } else {
          in(".", json::enum_word(key), [&] { walk(item); });
        }
        if (problems.size() >= kMostSizeProblems) return;
      }
    } else if constexpr (json::RecordType<T>) {
      json::apply_fields(
          [&](const auto&... f) {
            ((in(path_.empty() ? "" : ".", f.key, [&] { walk(v.*(f.member)); })), ...);
          },
          json::Record<T>::fields);
    }
    // Numbers, flags and enumerations have a size of their own.
  }

 private:
  template <class Fn>
  void in(std::string_view mark_text, std::string_view step, Fn&& fn) {
    const size_t mark = path_.size();
    path_ += mark_text;
    path_ += step;
    fn();
    path_.resize(mark);
  }

  void note(std::string_view e) { problems.push_back(backup_value_too_large(path_, e)); }

  void walk_dynamic(const nlohmann::json& v) {
    if (v.is_string()) {
      walk(v.get_ref<const std::string&>());
    } else if (v.is_array() || v.is_object()) {
      if (v.size() > most_entries<nlohmann::json>()) return note(too_many_records(most_entries<nlohmann::json>(), v.size()));
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (v.is_object()) {
          if (auto long_key = text_too_long("键", it.key(), kMaxStoredTextChars)) return note(*long_key);
        }
        walk_dynamic(*it);
        if (problems.size() >= kMostSizeProblems) return;
      }
    }
  }

  std::string path_;
};

// The texts the commands bound, by the commands' own bounds: what a care
// event carries (the confirmation and away words, its ids and its note) and
// every place the travel records hold.
std::vector<std::string> command_bound_problems(const BackupData& data) {
  std::vector<std::string> problems;
  auto check = [&](const std::string& path, std::optional<std::string> message) {
    if (message && problems.size() < kMostSizeProblems) problems.push_back(backup_value_too_large(path, *message));
  };
  for (size_t i = 0; i < data.events.size() && problems.size() < kMostSizeProblems; ++i) {
    const CareEvent& e = data.events[i];
    const std::string at = "events[" + std::to_string(i) + "]";
    check(at + ".id", text_too_long("记录编号", e.id, kMaxRecordIdChars));
    if (e.types.size() > kMaxCareTypesPerEvent) {
      check(at + ".types", "关怀类型最多 " + std::to_string(kMaxCareTypesPerEvent) + " 项，当前 " +
                               std::to_string(e.types.size()) + " 项");
    }
    if (e.confirmation) check(at + ".confirmation", text_too_long("确认方式", *e.confirmation, kMaxCareWordChars));
    if (e.activity_kind) check(at + ".activityKind", text_too_long("离开类型", *e.activity_kind, kMaxCareWordChars));
    if (e.note) check(at + ".note", text_too_long("备注", *e.note, kMaxCareNoteChars));
    if (e.session_id) check(at + ".sessionId", text_too_long("会话编号", *e.session_id, kMaxRecordIdChars));
  }
  const TravelState& travel = data.travel;
  for (size_t i = 0; i < travel.candidates.size(); ++i) {
    check("travel.candidates[" + std::to_string(i) + "]", place_text_too_long(travel.candidates[i]));
  }
  auto check_trip = [&](const std::string& at, const Trip& trip) {
    check(at + ".place", place_text_too_long(trip.place));
    if (trip.receipt) check(at + ".receipt.snapshot.place", place_text_too_long(trip.receipt->snapshot.place));
  };
  if (travel.active) check_trip("travel.active", *travel.active);
  size_t i = 0;
  for (const Trip& trip : travel.trips) check_trip("travel.trips[" + std::to_string(i++) + "]", trip);
  return problems;
}

}  // namespace

std::vector<std::string> backup_size_problems(const BackupData& data) {
  std::vector<std::string> problems = command_bound_problems(data);
  if (!problems.empty()) return problems;
  SizeWalk walk;
  walk.walk(data);
  return std::move(walk.problems);
}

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
  auto payload = parse_backup_tree(*parsed);
  if (!payload) return payload;
  // What the commands would refuse to store, an import refuses too: the
  // store would otherwise carry it into every save and every snapshot, or
  // grow past what the next start can read.
  if (std::vector<std::string> too_large = backup_size_problems(payload->data); !too_large.empty()) {
    return std::unexpected(std::move(too_large));
  }
  return payload;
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
