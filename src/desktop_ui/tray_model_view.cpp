/*
 * Turns a snapshot into tray texts and menu items, and compares them with the cache of what the
 * tray already shows. A snapshot is first cut down to a TrayView for the texts and to
 * TrayMenuInputs for the menu. The initial cache is filled from the same two, and each later
 * refresh plans against it. Planning writes the new values into the cache before they are applied,
 * so the caller has to carry out every update it gets back.
 */
#include "desktop_ui/tray_model_view.h"

#include <algorithm>
#include <string>

#include "base/white_space.h"

namespace vemora {
namespace {

constexpr int64_t kMinuteMs = 60000;
constexpr int64_t kHourMs = 3600000;
// A status line that changes by itself reaches the tooltip no more often.
constexpr int64_t kStatusIntervalMs = 2000;

// No-break and ideographic spaces count as blank too: a place name typed
// with a Chinese input method can be nothing but U+3000.
bool has_visible_text(std::string_view text) { return !is_blank(text); }

// Being listed in due_types is not enough: the item must also exist, be enabled, have a nonzero
// interval and have run it out. An interval of 45 needs 2,700,000 ms elapsed. The interval is
// widened to 64 bits before the multiplication so a large one cannot overflow a narrower type.
bool is_due(const TrayView& view, CareType type) {
  if (std::ranges::find(view.due_types, type) == view.due_types.end()) return false;
  const auto item = view.care_items.find(type);
  if (item == view.care_items.end()) return false;
  const CareItemView& care = item->second;
  return care.enabled && care.interval_min != 0 &&
         care.elapsed_ms >= static_cast<int64_t>(care.interval_min) * kMinuteMs;
}

// Both units round down, and anything under a minute, even a negative value, reads "1m". 3,599,999
// ms gives "59m", while 5,400,000 ms gives "1h".
std::string water_delay(int64_t elapsed_ms) {
  if (elapsed_ms < kHourMs) return std::to_string(std::max<int64_t>(1, elapsed_ms / kMinuteMs)) + "m";
  return std::to_string(elapsed_ms / kHourMs) + "h";
}

// A trip with a visible place name wins over the pet's activity. A blank name is treated as no
// trip, and an activity not listed here gets the last text.
std::string idle_status(const TrayView& view) {
  if (view.trip_place_name && has_visible_text(*view.trip_place_name)) return "🦦 外出探险中";
  if (view.pet_activity == "nap") return "🦦 打盹";
  if (view.pet_activity == "read") return "🦦 看书";
  if (view.pet_activity == "gaze") return "🦦 远眺";
  if (view.pet_activity == "idle") return "🦦 发呆";
  return "🦦 在草地";
}

// Modes with a text of their own hide due reminders. Normal, Unknown and Guide leave the switch
// for the due checks, where water comes before eyes and eyes before movement.
std::string care_status(const TrayView& view) {
  switch (view.care_mode) {
    case CareMode::Paused: return "🦦 歇着";
    case CareMode::Meeting: return "🎙️ 会议勿扰";
    case CareMode::Muted: return "🔕 今日静音";
    case CareMode::Snoozed: return "⏳ 稍后提醒";
    case CareMode::AllOff:
    case CareMode::Away:
    case CareMode::Outside: return idle_status(view);
    case CareMode::Normal:
    case CareMode::Unknown:
    case CareMode::Guide: break;
  }
  // The lookup with at() cannot throw here, because is_due has already found the water item.
  if (is_due(view, CareType::Water)) return "💧 " + water_delay(view.care_items.at(CareType::Water).elapsed_ms) + " 没喝水";
  if (is_due(view, CareType::Eyes)) return "👀 该远眺了";
  if (is_due(view, CareType::Movement)) return "🌿 起来走走";
  return idle_status(view);
}

}  // namespace

TrayView tray_view(const Snapshot& snapshot, const std::optional<std::string>& toast) {
  TrayView view;
  view.toast = toast;
  if (snapshot.travel.active) view.trip_place_name = snapshot.travel.active->place.name;
  view.due_types = snapshot.care.due_types;
  view.care_items = snapshot.care.items;
  view.pet_activity = snapshot.pet.life.activity;
  view.care_mode = snapshot.care.mode;
  view.show_status = snapshot.settings.desktop.tray_show_status;
  view.paused = snapshot.runtime.paused;
  return view;
}

// The toast is tested first, so it shows even with the status switched off or while paused. A
// blank toast counts as none and falls through to the usual line.
std::optional<std::string> tray_status_line(const TrayView& view) {
  if (view.toast && has_visible_text(*view.toast)) return *view.toast;
  if (!view.show_status) return std::nullopt;
  if (view.paused) return "🦦 歇着";
  return care_status(view);
}

// Switching show_status on in a copy makes tray_status_line return a text on every path, so the
// empty fallback is never used. The caller's view keeps its real setting.
std::string tray_tooltip(const TrayView& view) {
  TrayView shown = view;
  shown.show_status = true;
  return "Vemora · " + tray_status_line(shown).value_or("");
}

// An end time equal to the snapshot time has already passed, so a mute or snooze stops counting at
// that very millisecond.
QuietMode tray_quiet_mode(const Snapshot& snapshot) {
  const RuntimeState& runtime = snapshot.runtime;
  if (runtime.paused) return QuietMode::Paused;
  if (runtime.meeting) return QuietMode::Meeting;
  if (runtime.mute_until && *runtime.mute_until > snapshot.now) return QuietMode::Muted;
  if (runtime.snooze_until && *runtime.snooze_until > snapshot.now) return QuietMode::Snoozed;
  return QuietMode::None;
}

TrayMenuInputs tray_menu_inputs(const Snapshot& snapshot) {
  TrayMenuInputs inputs;
  const auto water = snapshot.settings.care.find(CareType::Water);
  // The same fallback the tray's water action records, so the amount in the menu label matches the
  // amount logged.
  inputs.cup = water == snapshot.settings.care.end() ? 250 : water->second.cup_ml;
  // A gaze shorter than this is over before the eyes have looked up.
  inputs.seconds = std::max<uint32_t>(5, snapshot.settings.guide_seconds);
  inputs.quiet = tray_quiet_mode(snapshot);
  inputs.manual_mode = snapshot.settings.work.mode == WorkMode::Manual;
  inputs.manual_running = snapshot.runtime.manual_session_start.has_value();
  return inputs;
}

// Each id has to match an entry of kActions in tray_commands.cpp, since a click with an unknown id
// does nothing. In any quiet mode the four quieting items give way to a single "resume_all", whose
// label alone depends on the mode.
std::vector<TrayMenuItem> tray_menu_items(const TrayMenuInputs& inputs) {
  const TrayMenuItem separator = TrayMenuItem::separator();
  std::vector<TrayMenuItem> items;
  if (inputs.manual_mode) {
    items.push_back(TrayMenuItem::item("manual_toggle",
                                       inputs.manual_running ? "🌙 结束本次工作/专注" : "💡 开始本次工作/专注"));
    items.push_back(separator);
  }
  items.push_back(TrayMenuItem::item("water", "💧 刚喝了一杯水（" + std::to_string(inputs.cup) + " mL）"));
  items.push_back(TrayMenuItem::item("gaze", "👀 开始远眺 " + std::to_string(inputs.seconds) + " 秒"));
  items.push_back(TrayMenuItem::item("movement", "🌿 起来活动一下"));
  items.push_back(TrayMenuItem::item("rest", "🛋️ 进暖屋歇 5 分钟"));
  items.push_back(separator);
  items.push_back(TrayMenuItem::item("offwork", "🧾 打印今日收工小票"));
  items.push_back(TrayMenuItem::item("weekly", "🗓️ 打印本周小票"));
  items.push_back(TrayMenuItem::item("main", "🏡 打开小家"));
  items.push_back(separator);
  switch (inputs.quiet) {
    case QuietMode::None:
      items.push_back(TrayMenuItem::item("dnd_60", "🔕 勿扰 1 小时"));
      items.push_back(TrayMenuItem::item("dnd_120", "🔕 勿扰 2 小时"));
      items.push_back(TrayMenuItem::item("mute_today", "🌙 今天不再提醒"));
      items.push_back(TrayMenuItem::item("pause", "⏸️ 让小水獭歇一会儿"));
      break;
    case QuietMode::Paused: items.push_back(TrayMenuItem::item("resume_all", "☀️ 恢复关怀提醒（当前已暂停）")); break;
    case QuietMode::Meeting: items.push_back(TrayMenuItem::item("resume_all", "☀️ 结束会议勿扰，恢复提醒")); break;
    case QuietMode::Muted: items.push_back(TrayMenuItem::item("resume_all", "☀️ 取消今日静音，恢复提醒")); break;
    case QuietMode::Snoozed: items.push_back(TrayMenuItem::item("resume_all", "☀️ 结束稍后延后，恢复提醒")); break;
  }
  items.push_back(separator);
  items.push_back(TrayMenuItem::item("quit", "退出"));
  return items;
}

// Setting installed is what lets plan_tray_refresh work at all. The status time starts at the
// snapshot's time, so a status that changes by itself first waits out the interval.
TrayCache initial_tray_cache(const Snapshot& snapshot) {
  const TrayView view = tray_view(snapshot, std::nullopt);
  const TrayMenuInputs menu = tray_menu_inputs(snapshot);
  TrayCache cache;
  cache.title = tray_tooltip(view);
  cache.status = tray_status_line(view);
  cache.status_time = snapshot.now;
  cache.cup = menu.cup;
  cache.seconds = menu.seconds;
  cache.installed = true;
  cache.paused = view.paused;
  cache.manual_mode = menu.manual_mode;
  cache.manual_running = menu.manual_running;
  cache.show_status = view.show_status;
  cache.quiet = menu.quiet;
  return cache;
}

std::optional<TrayUpdate> plan_tray_refresh(TrayCache& cache, const Snapshot& snapshot,
                                            const std::optional<std::string>& toast, bool force) {
  if (!cache.installed) return std::nullopt;
  const TrayView view = tray_view(snapshot, toast);
  const std::optional<std::string> status = tray_status_line(view);
  const TrayMenuInputs menu = tray_menu_inputs(snapshot);
  TrayUpdate update{.tooltip = tray_tooltip(view), .menu = menu};

  // Only texts pass through this gate. With a status recorded at 10,000 ms, a new one at 11,500 is
  // held back and one at 12,000 goes through. A held-back text is not lost: the cache keeps the
  // old one, so a later publication finds the difference again. Forcing lifts the wait but does
  // not produce an update when nothing differs.
  const bool allow = force || toast.has_value() || view.show_status != cache.show_status ||
                     view.paused != cache.paused || menu.quiet != cache.quiet ||
                     snapshot.now - cache.status_time >= kStatusIntervalMs;
  const bool status_update = allow && status != cache.status;
  update.tooltip_update = allow && update.tooltip != cache.title;
  // Not subject to the interval: a menu still offering the wrong action or cup size is replaced
  // with the next publication.
  update.menu_rebuild = menu.cup != cache.cup || menu.seconds != cache.seconds || view.paused != cache.paused ||
                        menu.quiet != cache.quiet || menu.manual_mode != cache.manual_mode ||
                        menu.manual_running != cache.manual_running;
  if (!status_update && !update.tooltip_update && !update.menu_rebuild) return std::nullopt;

  // The time moves only together with the status, so a refresh that changes just the menu does not
  // restart the wait.
  if (status_update) {
    cache.status = status;
    cache.status_time = snapshot.now;
  }
  if (update.tooltip_update) cache.title = update.tooltip;
  cache.show_status = view.show_status;
  // Any difference in these fields sets menu_rebuild, so skipping the copy otherwise leaves no
  // stale value behind.
  if (update.menu_rebuild) {
    cache.cup = menu.cup;
    cache.seconds = menu.seconds;
    cache.paused = view.paused;
    cache.quiet = menu.quiet;
    cache.manual_mode = menu.manual_mode;
    cache.manual_running = menu.manual_running;
  }
  return update;
}

}  // namespace vemora
