#include "backup/backup_file.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "backup/backup_direct_read.h"
#include "backup/backup_messages.h"
#include "base/json/node.h"
#include "base/json/parser.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "store/open_segments.h"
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

}  // namespace

std::vector<std::string> backup_size_problems(const BackupData& data) {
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
  // The running segment ends when the backup is taken: the file holds what
  // was, and an import counts no time after it to either computer.
  for (ActivitySegment& segment : d.segments) {
    if (!segment.end) close_segment(segment, exported_at);
  }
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
  d.maker_tag = data.maker_tag;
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

size_t backup_read_allowance(size_t text_bytes) {
  return kBackupReadBaseBytes + kBackupReadBytesPerFileByte * text_bytes;
}

namespace {

// The largest record a list of a backup holds (a trip, with its place and
// receipt inline): what one value of a tree can become at most.
constexpr size_t kLargestListedRecordBytes = 2048;
static_assert(sizeof(Trip) <= kLargestListedRecordBytes && sizeof(CareEvent) <= kLargestListedRecordBytes &&
              sizeof(JourneyState) <= kLargestListedRecordBytes && sizeof(Discovery) <= kLargestListedRecordBytes &&
              sizeof(Goal) <= kLargestListedRecordBytes && sizeof(Reflection) <= kLargestListedRecordBytes);

// The densest JSON text holds a value in every second byte ("0,").
constexpr size_t kMostStoreValues = kMaxStoreFileBytes / 2;

// What one value of a tree can cost: its node while the tree is built and
// the record it becomes.
constexpr size_t kTreeValueCost = json::TextCursor::kTreeValueBytes + kLargestListedRecordBytes;

std::string too_many_values(size_t budget) {
  const size_t bytes_per_value = (kTreeValueCost + kBackupReadBytesPerFileByte - 1) / kBackupReadBytesPerFileByte;
  return "more than " + std::to_string(budget) + " values; a backup is read with at most one value per " +
         std::to_string(bytes_per_value) + " bytes of its file and " +
         std::to_string(kBackupReadBaseBytes / kTreeValueCost) + " more";
}

std::string too_large_to_read(size_t allowance) {
  return "reading the file would take more than " + std::to_string(allowance) +
         " bytes of memory (three times its size and 64 MiB)";
}

// The checks of the app and the version on a payload read straight from the
// text, which passed the checks of the data's shape on its way.
std::expected<BackupPayload, std::vector<std::string>> check_read_payload(BackupPayload payload) {
  std::vector<std::string> messages;
  if (payload.app != kPackageName) messages.emplace_back(kBackupNotOurs);
  if (payload.schema < 1 || payload.schema > kBackupSchema) {
    messages.push_back(unsupported_backup_version(std::to_string(payload.schema)));
  }
  if (!messages.empty()) return std::unexpected(std::move(messages));
  const std::vector<std::string> out_of_range = json::repair_non_finite_floats(payload);
  if (!out_of_range.empty()) {
    return std::unexpected(
        std::vector<std::string>{backup_field_error("number out of range at `" + out_of_range.front() + "`")});
  }
  return payload;
}

}  // namespace

size_t backup_tree_value_budget(size_t text_bytes) {
  return std::min(kMostStoreValues, backup_read_allowance(text_bytes) / kTreeValueCost);
}

std::expected<BackupPayload, std::vector<std::string>> read_backup_text(std::string_view text) {
  using Texts = std::vector<std::string>;
  const size_t allowance = backup_read_allowance(text.size());
  auto direct = read_backup_direct(text, allowance);
  if (auto* payload = std::get_if<BackupPayload>(&direct)) return check_read_payload(std::move(*payload));
  if (std::get<DirectReadEnd>(direct) == DirectReadEnd::Spent) {
    return std::unexpected(Texts{backup_field_error(too_large_to_read(allowance))});
  }

  // Whether the text is JSON at all is told first, building nothing, so
  // that a cut-off file says so however large it is.
  json::TextCursor whole(text);
  if (!whole.skip() || !whole.finish()) return std::unexpected(Texts{std::string(kBackupNotJson)});
  const size_t budget = backup_tree_value_budget(text.size());
  auto parsed = json::parse(text, json::ParseBudget{.max_values = budget});
  if (!parsed) {
    // The text is JSON: only the budget can have stopped the parse.
    return std::unexpected(Texts{backup_field_error(too_many_values(budget) + " (" + parsed.error().describe() + ")")});
  }
  return parse_backup_tree(*parsed);
}

std::expected<BackupPayload, std::vector<std::string>> parse_backup(std::string_view text) {
  auto payload = read_backup_text(text);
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
