/*
 * Carries out the travel commands and registers them in the command table, each answering with a
 * snapshot or an error text. Plain edits go through change_and_publish, while starting and
 * settling a trip use change_keeping_raise and publish for themselves. What follows a change, such
 * as the story job or the receipt window, runs after the save and outside the store callback.
 * Locks are held for short stretches only, so those later steps look the trip up again instead of
 * trusting what they saw before.
 */
#include "travel/travel_commands.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "ai/prompt_context.h"
#include "base/saturating.h"
#include "base/white_space.h"
#include "host/publication.h"
#include "receipts/receipt_commands.h"
#include "store/store_rollback.h"
#include "store/text_limits.h"
#include "store/trip.h"
#include "telemetry/telemetry.h"
#include "travel/settle_trip.h"
#include "travel/trip_start.h"

namespace vemora {
namespace {

constexpr std::string_view kBadHomeText = "出发地需要一个真实坐标与名称";
constexpr std::string_view kBadSourceText = "出发地来源不正确";
constexpr std::string_view kBadScopeText = "未知的出门范围";
constexpr std::string_view kNotAwayText = "它不在外面";
constexpr std::string_view kTooFarToCallText = "已经走远了，叫不回来；它会按计划回来";
// The pet can be called back within five minutes of leaving.
constexpr int64_t kCancelWindowMs = 300'000;

// The change pattern of the two commands whose first step raises the stored
// maxStage: a refusal keeps what the change did before refusing (the raise
// only), while a failed save puts the document back, raise included. The
// rollback records the writes rather than copying the history.
template <class Change>
std::expected<void, std::string> change_keeping_raise(Host& host, Change&& change) {
  return with_store(host, [&](StoreData& data) -> std::expected<void, std::string> {
    // Has to exist before the change runs, since it can only undo the writes it has recorded.
    StoreRollback before(data);
    std::expected<void, std::string> changed;
    try {
      changed = change(data);
    } catch (...) {
      // A throw can leave the change half done, for example with a trip out of the active slot and
      // not yet in the list, so everything is undone before the exception goes on.
      before.restore();
      throw;
    }
    before.stop_recording();
    // A refusal returns without saving, so a raised stage stays in memory until a later save
    // writes it.
    if (!changed) return changed;
    if (auto saved = save_store(*host.store, data); !saved) {
      before.restore();
      return std::unexpected(save_failed_message(saved.error()));
    }
    return {};
  });
}

void record_usage(Host& host, std::string_view name, const nlohmann::json& props) {
  // Without telemetry the event is dropped and the command carries on.
  if (!host.telemetry) return;
  record_event(*host.telemetry, name, "travel", props);
}

// Leaves a position known to roughly a kilometre: 31.23456 becomes 31.23.
double two_decimals(double degrees) { return std::round(degrees * 100.0) / 100.0; }

// Whether the user is busy or away, so the trip receipt waits in its slot
// rather than sliding onto the desktop now.
bool receipt_must_wait(const HostState& state, const StoreData& data, int64_t now) {
  const RuntimeState& runtime = data.runtime;
  // A detected meeting counts only while meeting mute is on; runtime.meeting counts regardless of
  // that setting. Mute and snooze are end times, so one equal to now has already run out.
  const bool runtime_quiet = runtime.meeting || (runtime.auto_meeting && data.settings.notify.meeting_mute) ||
                             runtime.paused || (runtime.mute_until && *runtime.mute_until > now) ||
                             (runtime.snooze_until && *runtime.snooze_until > now) ||
                             is_absent(runtime.activity);
  // The cloud counts as in the way while it is shown, and also until its earliest hide time has
  // passed.
  const bool desktop_busy = state.presence.fullscreen_active || state.care.rest_active || state.desktop.cloud_shown ||
                            state.care.prompt.has_value() || state.desktop.cloud_hide_not_before > now;
  return runtime_quiet || desktop_busy;
}

// Fills the receipt slot with the trip and shows the window, or leaves it
// queued while the user is busy. Another receipt up or queued keeps the
// window: the trip then waits behind it, as one the monitor brings home.
void show_desktop_receipt(Host& host, const std::string& trip_id) {
  const int64_t now = host.now_ms();
  bool queued = false;
  {
    // Both locks are held for this reading only and dropped at the closing brace, before the state
    // lock is taken again on its own below. The answer is carried over in queued.
    HostLocks locks = host.lock_state_and_store();
    queued = receipt_must_wait(locks.state(), locks.data(), now);
  }
  {
    HostStateLock state = host.lock_state();
    ReceiptsRuntime& slot = state->receipts;
    if (wait_behind_window(slot, trip_id)) return;
    hold_trip_receipt(slot, trip_id);
    slot.receipt_queued = queued;
    // A queued receipt keeps its place in the slot but opens no window and holds back no prompts.
    if (queued) return;
    show_receipt(slot, now);
    hold_prompts_until(*state, now + kReceiptPromptHoldMs);
  }
  // Called once the braces above have released the state lock, so the window work does not run
  // under it.
  bring_up_receipt_window(host);
}

bool untorn_receipt_of(Host& host, const std::string& trip_id) {
  return with_store(host, [&](const StoreData& data) {
    for (const Trip& trip : data.travel.trips) {
      // Cancelled trips sit in the same list, but cancel_trip gives them no receipt, so they do
      // not count.
      if (trip.id == trip_id && trip.receipt && !trip.receipt->torn_at) return true;
    }
    return false;
  });
}

std::expected<Snapshot, std::string> cancel_trip(Host& host, const std::string& trip_id) {
  const int64_t now = host.now_ms();
  return change_and_publish(host, [&](StoreData& data) -> std::expected<void, std::string> {
    TravelState& travel = data.travel;
    if (!travel.active) return std::unexpected(std::string(kNotAwayText));
    if (travel.active->id != trip_id) return std::unexpected(std::string(kTripNotFoundText));
    // The limit itself still counts: a trip begun at 0 can be called back at 300,000 ms but not at
    // 300,001. The saturating subtraction keeps extreme times from overflowing.
    if (saturating_sub(now, travel.active->started_at) > kCancelWindowMs) {
      return std::unexpected(std::string(kTooFarToCallText));
    }
    // The checks are all done before this move, so a refusal leaves the trip under way.
    Trip trip = std::move(*travel.active);
    travel.active.reset();
    trip.status = "canceled";
    trip.canceled_at = now;
    // The spend is marked as refunded rather than removed, and the search stops at the first one
    // with this trip's id. Without a match the trip is still cancelled.
    for (VitalitySpend& spend : travel.spends) {
      if (spend.trip_id == trip.id) {
        spend.refunded_at = now;
        break;
      }
    }
    travel.trips.push_back(std::move(trip));
    return {};
  });
}

std::expected<Snapshot, std::string> set_scope(Host& host, const std::string& scope) {
  const bool known = scope == "local" || scope == "city" || scope == "province" || scope == "nation" || scope == "global";
  // Checked before the store is touched, so an unknown word changes and publishes nothing.
  if (!known) return std::unexpected(std::string(kBadScopeText));
  return change_and_publish(host, [&](StoreData& data) { data.travel.settings.scope = scope; });
}

void forget_location(Trip& trip) {
  trip.origin.reset();
  trip.distance_m = 0;
  trip.bearing_deg = 0;
}

}  // namespace

std::expected<Snapshot, std::string> start_trip(Host& host, const std::string& place_id,
                                                std::optional<RouteInfo> route) {
  const int64_t now = host.now_ms();
  auto started = change_keeping_raise(host, [&](StoreData& data) -> std::expected<void, std::string> {
    auto begun = begin_trip(data, place_id, now, host.clock());
    // Only a successful begin_trip lets the active slot be dereferenced; after a refusal it may be
    // empty.
    if (begun) data.travel.active->route = std::move(route);
    return begun;
  });
  if (!started) return std::unexpected(std::move(started.error()));
  // The reply is fixed here, before the story job starts, so weather and area found by that job
  // are not in it.
  Snapshot answer = publish_snapshot(host);

  LoadVector load;
  {
    HostStateLock state = host.lock_state();
    load = state->presence.context_signals.vector;
  }
  // Another command may have changed the trip since the save; what is
  // there now is what the job gets.
  auto [bucket, job] = with_store(host, [&](const StoreData& data) {
    const std::optional<Trip>& active = data.travel.active;
    std::optional<TravelStoryJob> made;
    // If the trip is already gone, no job is made and the bucket is taken from the empty slot.
    if (active) {
      const AiSettings& ai = data.settings.ai;
      made = travel_story_job(*active, ai, ai_may_write_story(ai), now);
      // Set with or without a context, because the place look-ups write to the trip through it
      // either way. The load and the prompt context are filled in only when there is a context to
      // hold them.
      made->store = host.store;
      if (made->context) {
        made->context->load = load;
        made->context->prompt_context = build_prompt_context(data, now, load);
      }
    }
    return std::pair{std::string(distance_bucket(active)), std::move(made)};
  });
  // The event carries a distance bucket, neither the place nor the exact distance.
  record_usage(host, "travel_start", nlohmann::json{{"distance_bucket", bucket}});
  // The starter may be unset; the trip then runs on without a story job.
  if (job && host.start_travel_story) host.start_travel_story(std::move(*job));
  return answer;
}

std::expected<Snapshot, std::string> set_home(Host& host, const std::string& label, const std::string& city, double lat,
                                              double lon, const std::string& source) {
  const int64_t now = host.now_ms();
  // The bounds are inclusive, so the poles and the 180th meridian pass; infinities and NaN do not.
  const bool real = std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0 &&
                    !is_blank(label) && !is_blank(city);
  if (!real) return std::unexpected(std::string(kBadHomeText));
  if (source != "ip" && source != "system" && source != "manual") return std::unexpected(std::string(kBadSourceText));
  if (auto long_text = text_too_long("出发地名称", label, kMaxHomeLabelChars)) return std::unexpected(*long_text);
  if (auto long_text = text_too_long("城市", city, kMaxCityChars)) return std::unexpected(*long_text);
  return change_and_publish(host, [&](StoreData& data) {
    data.travel.home = HomeFix{
        .label = label,
        .city = city,
        .region = std::nullopt,
        .country = std::nullopt,
        .lat = two_decimals(lat),
        .lon = two_decimals(lon),
        .source = source,
        .updated_at = now,
    };
    // The stored candidates belong to the old starting point, so they go when it changes.
    data.travel.candidates.clear();
  });
}

std::expected<Snapshot, std::string> settle_trip_command(Host& host, const std::string& trip_id) {
  const int64_t now = host.now_ms();
  auto settled = change_keeping_raise(host, [&](StoreData& data) -> std::expected<void, std::string> {
    auto result = settle_trip(data, trip_id, now, host.clock());
    // Only errors are passed on. A result of false, meaning no trip was active, counts as success
    // here, which lets the receipt of a trip settled earlier come up below.
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
  });
  if (!settled) return std::unexpected(std::move(settled.error()));
  // Shows the settled trip before any receipt work; its travel part also tells below whether
  // desktop receipts are turned on.
  const Snapshot first = publish_snapshot(host);
  // Also for a trip the monitor settled earlier: the receipt comes up again
  // for as long as it has not been torn off.
  if (untorn_receipt_of(host, trip_id)) {
    record_usage(host, "travel_settle", nlohmann::json::object());
    if (first.travel.desktop_receipt) show_desktop_receipt(host, trip_id);
  }
  // Published a second time because showing the receipt may have changed the receipt slot since
  // the first snapshot.
  return publish_snapshot(host);
}

// The handlers keep a reference to host, so it must outlive the table.
void add_travel_commands(CommandTable& table, Host& host) {
  table.add(command_row("travel_start", Runs::Async, args(arg<std::string>("placeId")), [&host](std::string place_id) {
    // This command brings no route, so the trip starts without one.
    return snapshot_reply(start_trip(host, place_id, std::nullopt));
  }));
  table.add(command_row(
      "travel_set_home", Runs::Sync,
      args(arg<std::string>("label"), arg<std::string>("city"), arg<double>("lat"), arg<double>("lon"),
           arg<std::string>("source")),
      [&host](std::string label, std::string city, double lat, double lon, std::string source) {
        return snapshot_reply(set_home(host, label, city, lat, lon, source));
      }));
  table.add(command_row("travel_set_scope", Runs::Sync, args(arg<std::string>("scope")),
                        [&host](std::string scope) { return snapshot_reply(set_scope(host, scope)); }));
  table.add(command_row("travel_cancel", Runs::Sync, args(arg<std::string>("tripId")),
                        [&host](std::string trip_id) { return snapshot_reply(cancel_trip(host, trip_id)); }));
  table.add(command_row("travel_tear", Runs::Sync, args(arg<std::string>("tripId")), [&host](std::string trip_id) {
    const int64_t now = host.now_ms();
    return snapshot_reply(change_and_publish(
        host, [&](StoreData& data) { mark_trip_receipt_torn(data.travel.trips.edit(), trip_id, now); }));
  }));
  table.add(command_row("travel_forget_home", Runs::Sync, args(), [&host]() {
    return snapshot_reply(change_and_publish(host, [](StoreData& data) {
      TravelState& travel = data.travel;
      travel.home.reset();
      travel.candidates.clear();
      for (Trip& trip : travel.trips) forget_location(trip);
      // The trip under way is not in the list, so it needs its own call.
      if (travel.active) forget_location(*travel.active);
    }));
  }));
  table.add(command_row("travel_clear", Runs::Sync, args(), [&host]() {
    // Spends stay: a dropped trip is not refunded.
    return snapshot_reply(change_and_publish(host, [](StoreData& data) {
      // The travel settings and next_receipt_no are left as they are, so receipt numbers carry on
      // after a clear instead of starting over.
      TravelState& travel = data.travel;
      travel.active.reset();
      travel.trips.clear();
      travel.candidates.clear();
      travel.collectibles.clear();
      travel.home.reset();
    }));
  }));
  table.add(command_row("travel_set_enabled", Runs::Sync, args(arg<bool>("enabled")), [&host](bool enabled) {
    // Changes the setting alone; a trip under way stays active.
    return snapshot_reply(change_and_publish(host, [&](StoreData& data) { data.travel.settings.enabled = enabled; }));
  }));
  table.add(command_row("travel_set_desktop_receipt", Runs::Sync, args(arg<bool>("enabled")), [&host](bool enabled) {
    // settle_trip_command reads this setting from its snapshot when a trip is settled; a receipt
    // already showing is not touched here.
    return snapshot_reply(
        change_and_publish(host, [&](StoreData& data) { data.travel.settings.desktop_receipt = enabled; }));
  }));
  table.add(command_row("travel_set_intro_seen", Runs::Sync, args(), [&host]() {
    return snapshot_reply(change_and_publish(host, [](StoreData& data) { data.travel.settings.intro_seen = true; }));
  }));
  table.add(command_row("travel_settle", Runs::Sync, args(arg<std::string>("tripId")), [&host](std::string trip_id) {
    return snapshot_reply(settle_trip_command(host, trip_id));
  }));
}

}  // namespace vemora
