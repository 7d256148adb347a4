/*
 * Answers system queries from one `SystemReadings` value that a test sets whole or changes with
 * JSON. Changes are looked up by name in a table whose entries check the type and write the
 * member; they work on a copy that replaces the stored readings only if every change was accepted.
 * Getters take a snapshot under the mutex and pick their part from it. Null in JSON stands for an
 * unknown reading in both directions.
 */
#include "platform/fakes/scripted_probe.h"

#include <array>
#include <functional>
#include <limits>
#include <string_view>

namespace vemora {
namespace {

// Unknown has to be caught first: the comparison below would turn it into false, which means a
// definite no.
nlohmann::json tri_json(Tri t) {
  if (t == Tri::Unknown) return nullptr;
  return t == Tri::Yes;
}

// Keeps "not known" apart from a real zero or empty list: an empty optional gives null, an
// optional holding 0 gives 0.
template <typename T>
nlohmann::json optional_json(const std::optional<T>& v) {
  if (!v) return nullptr;
  return nlohmann::json(*v);
}

std::string must_be(std::string_view name, std::string_view what) {
  return "probe reading \"" + std::string(name) + "\" must be " + std::string(what);
}

using Apply = std::function<std::expected<void, std::string>(SystemReadings&, const json::Node&)>;

// One accepted reading. `name` is a view and owns nothing, so the table builds it from string
// literals, which live as long as the program. `apply` either writes its member or returns the
// error text.
struct Field {
  std::string_view name;
  Apply apply;
};

// Builds the setter for a three-state member; the member pointer lets one function serve many
// readings. The closure keeps `name` as a view, so pass text that outlives the table.
Apply tri_field(std::string_view name, Tri SystemReadings::*member) {
  return [name, member](SystemReadings& r, const json::Node& v) -> std::expected<void, std::string> {
    if (v.is_null()) {
      r.*member = Tri::Unknown;
    } else if (v.kind == json::Kind::Bool) {
      r.*member = tri_of(v.boolean);
    } else {
      return std::unexpected(must_be(name, "true, false or null"));
    }
    return {};
  };
}

// `T` is deduced from the member, and the range check and error text follow from it. Changing the
// member's type therefore changes the accepted range with no edit here.
template <typename T>
Apply whole_field(std::string_view name, std::optional<T> SystemReadings::*member) {
  return [name, member](SystemReadings& r, const json::Node& v) -> std::expected<void, std::string> {
    if (v.is_null()) {
      r.*member = std::nullopt;
    } else if (v.kind == json::Kind::Unsigned && v.u <= std::numeric_limits<T>::max()) {
      r.*member = static_cast<T>(v.u);
    } else {
      return std::unexpected(must_be(name, "a whole number from 0 to " +
                                               std::to_string(std::numeric_limits<T>::max()) + " or null"));
    }
    return {};
  };
}

std::expected<void, std::string> apply_foreground(SystemReadings& r, const json::Node& v) {
  if (v.is_null()) {
    r.foreground_program = std::nullopt;
  } else if (v.kind == json::Kind::String) {
    r.foreground_program = v.text;
  } else {
    return std::unexpected(must_be("foregroundProgram", "a text or null"));
  }
  return {};
}

std::expected<void, std::string> apply_processes(SystemReadings& r, const json::Node& v) {
  if (v.is_null()) {
    // Null means the list is unknown; an empty array, handled below, means it is known that
    // nothing runs.
    r.process_names = std::nullopt;
    return {};
  }
  if (v.kind != json::Kind::Array) return std::unexpected(must_be("processNames", "an array of texts or null"));
  // Collected aside and stored after the last item passed, so a bad item leaves the previous list
  // in place.
  std::vector<std::string> names;
  names.reserve(v.items.size());
  for (const json::Node& item : v.items) {
    if (item.kind != json::Kind::String) return std::unexpected(must_be("processNames", "an array of texts or null"));
    names.push_back(item.text);
  }
  r.process_names = std::move(names);
  return {};
}

std::expected<void, std::string> apply_cpu(SystemReadings& r, const json::Node& v) {
  if (v.is_null()) {
    r.cpu = std::nullopt;
    return {};
  }
  const std::string what = "an object {\"total\": N, \"idle\": N} of whole numbers, or null";
  if (v.kind != json::Kind::Object) return std::unexpected(must_be("cpu", what));
  CpuTimes times;
  // Presence needs its own flags because 0 is a valid value for either number. {"total": 100,
  // "idle": 40} is accepted; {"total": 100} is refused for lack of idle.
  bool have_total = false, have_idle = false;
  for (const json::Member* m : json::value_view(v)) {
    if (m->value.kind != json::Kind::Unsigned) return std::unexpected(must_be("cpu", what));
    if (m->key == "total") {
      times.total = m->value.u;
      have_total = true;
    } else if (m->key == "idle") {
      times.idle = m->value.u;
      have_idle = true;
    } else {
      // Unknown keys are refused, so a misspelt one is reported instead of being ignored.
      return std::unexpected(must_be("cpu", what));
    }
  }
  if (!have_total || !have_idle) return std::unexpected(must_be("cpu", what));
  r.cpu = times;
  return {};
}

// Built once, on first use. A new reading needs a row here, a larger array size and a line in
// `readings_to_json` under the same name; a size larger than the row count would leave an entry
// with an empty `apply`.
const std::array<Field, 14>& fields() {
  static const std::array<Field, 14> table = {{
      {"idleMs", whole_field("idleMs", &SystemReadings::idle_ms)},
      {"sessionLocked", tri_field("sessionLocked", &SystemReadings::session_locked)},
      {"foregroundProgram", apply_foreground},
      {"processNames", apply_processes},
      {"onBattery", tri_field("onBattery", &SystemReadings::on_battery)},
      {"batterySaver", tri_field("batterySaver", &SystemReadings::battery_saver)},
      {"cpu", apply_cpu},
      {"displayCount", whole_field("displayCount", &SystemReadings::display_count)},
      {"builtinOnly", tri_field("builtinOnly", &SystemReadings::builtin_only)},
      {"darkTheme", tri_field("darkTheme", &SystemReadings::dark_theme)},
      {"notificationBanners", tri_field("notificationBanners", &SystemReadings::notification_banners)},
      {"micInUse", tri_field("micInUse", &SystemReadings::mic_in_use)},
      {"camInUse", tri_field("camInUse", &SystemReadings::cam_in_use)},
      {"fullscreen", tri_field("fullscreen", &SystemReadings::fullscreen)},
  }};
  return table;
}

// Lists the names in table order for the error message: "idleMs, sessionLocked, ...".
std::string known_names() {
  std::string out;
  for (const Field& f : fields()) {
    if (!out.empty()) out += ", ";
    out += f.name;
  }
  return out;
}

}  // namespace

// A starting point with someone at the desk and nothing going on. Members not set here, such as
// `cpu` and `dark_theme`, keep the defaults of `SystemReadings`.
SystemReadings quiet_desk_readings() {
  SystemReadings r;
  r.idle_ms = 0;
  r.session_locked = Tri::No;
  // An empty list, not an empty optional: the processes are known and there are none.
  r.process_names = std::vector<std::string>{};
  r.on_battery = Tri::No;
  r.battery_saver = Tri::No;
  r.display_count = 1;
  r.notification_banners = Tri::Yes;
  r.mic_in_use = Tri::No;
  r.cam_in_use = Tri::No;
  r.fullscreen = Tri::No;
  return r;
}

// Writes each name of the table, unknown ones as null, so the key set stays the same and the
// output can be given back to `apply_reading_changes`.
nlohmann::json readings_to_json(const SystemReadings& r) {
  nlohmann::json out = nlohmann::json::object();
  out["idleMs"] = optional_json(r.idle_ms);
  out["sessionLocked"] = tri_json(r.session_locked);
  out["foregroundProgram"] = optional_json(r.foreground_program);
  out["processNames"] = optional_json(r.process_names);
  out["onBattery"] = tri_json(r.on_battery);
  out["batterySaver"] = tri_json(r.battery_saver);
  out["cpu"] = r.cpu ? nlohmann::json{{"total", r.cpu->total}, {"idle", r.cpu->idle}} : nlohmann::json(nullptr);
  out["displayCount"] = optional_json(r.display_count);
  out["builtinOnly"] = tri_json(r.builtin_only);
  out["darkTheme"] = tri_json(r.dark_theme);
  out["notificationBanners"] = tri_json(r.notification_banners);
  out["micInUse"] = tri_json(r.mic_in_use);
  out["camInUse"] = tri_json(r.cam_in_use);
  out["fullscreen"] = tri_json(r.fullscreen);
  return out;
}

// Works on its own copy of `base` and stops at the first error, so the caller gets either the full
// result or a message. Names absent from `changes` keep their value: {"idleMs": 5} leaves the
// other readings alone.
std::expected<SystemReadings, std::string> apply_reading_changes(SystemReadings base, const json::Node& changes) {
  if (changes.kind != json::Kind::Object) return std::unexpected(std::string("probe changes must be a JSON object"));
  // A repeated name counts once, with its last value, as a parsed object would.
  for (const json::Member* m : json::value_view(changes)) {
    const Field* field = nullptr;
    for (const Field& f : fields()) {
      if (f.name == m->key) {
        field = &f;
        break;
      }
    }
    if (field == nullptr) {
      return std::unexpected("unknown probe reading \"" + m->key + "\" (known: " + known_names() + ")");
    }
    if (auto applied = field->apply(base, m->value); !applied) return std::unexpected(applied.error());
  }
  return base;
}

SystemReadings ScriptedProbe::readings() const {
  std::lock_guard lock(mutex_);
  return readings_;
}

void ScriptedProbe::set_readings(SystemReadings readings) {
  std::lock_guard lock(mutex_);
  readings_ = std::move(readings);
}

std::expected<nlohmann::json, std::string> ScriptedProbe::apply_json(const json::Node& changes) {
  // Held from reading the old state to storing the new one, so two changes made at the same time
  // cannot overwrite each other.
  std::lock_guard lock(mutex_);
  auto next = apply_reading_changes(readings_, changes);
  if (!next) return std::unexpected(next.error());
  readings_ = std::move(*next);
  // Converts the member directly: `readings_json()` would lock the same mutex again while it is
  // held here.
  return readings_to_json(readings_);
}

nlohmann::json ScriptedProbe::readings_json() const { return readings_to_json(readings()); }

// Each getter takes its own snapshot, so two calls in a row can see different states if a test
// changes the readings between them.
std::optional<uint64_t> ScriptedProbe::idle_ms() { return readings().idle_ms; }
Tri ScriptedProbe::session_locked() { return readings().session_locked; }
std::optional<std::string> ScriptedProbe::foreground_program() { return readings().foreground_program; }
std::optional<std::vector<std::string>> ScriptedProbe::process_names() { return readings().process_names; }
PowerReading ScriptedProbe::power() {
  // One snapshot for both values, so the pair comes from the same state; two `readings()` calls
  // could mix an old and a new one.
  const SystemReadings r = readings();
  return {r.on_battery, r.battery_saver};
}
std::optional<CpuTimes> ScriptedProbe::cpu_times() { return readings().cpu; }
DisplayReading ScriptedProbe::displays() {
  const SystemReadings r = readings();
  return {r.display_count, r.builtin_only};
}
Tri ScriptedProbe::dark_theme() { return readings().dark_theme; }
Tri ScriptedProbe::notification_banners() { return readings().notification_banners; }
Tri ScriptedProbe::microphone_in_use() { return readings().mic_in_use; }
Tri ScriptedProbe::camera_in_use() { return readings().cam_in_use; }
Tri ScriptedProbe::foreground_fullscreen() { return readings().fullscreen; }

// Holds a single callback: a second call replaces the first, and an empty function ends the watch.
void ScriptedProbe::watch_sleep(std::function<void()> before_sleep) {
  std::lock_guard lock(mutex_);
  before_sleep_ = std::move(before_sleep);
}

// Runs the callback on the calling thread and returns when it is done. It is copied out first
// because a callback that reads this probe would need the mutex; without a callback nothing
// happens.
void ScriptedProbe::announce_sleep() {
  std::function<void()> call;
  {
    std::lock_guard lock(mutex_);
    call = before_sleep_;
  }
  if (call) call();
}

}  // namespace vemora
