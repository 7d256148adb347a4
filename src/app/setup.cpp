#include "app/setup.h"
#include "base/ascii.h"
#include "base/identity.h"
#include "desktop_ui/cloud_window.h"
#include "desktop_ui/windows.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/monitor.h"
#include "backup/pre_import_copy.h"
#include "host/async_runtime.h"
#include "host/host_state.h"
#include "travel/story_lookups.h"
#include "ai/ai_http.h"
#include "ai/travel_story_ai.h"
#include "host/time_fields.h"
#include "presence/clock_span.h"
#include "presence/clock_step_tick.h"
#include "presence/presence_tick.h"
#include "presence/start_judgement.h"
#include "receipts/receipt_tick.h"
#include "host/lifecycle.h"
#include "host/publication.h"
#include "care/rest_mode_commands.h"
#include "host/snapshot_assembly.h"
#include "host/store_warm_up.h"
#include "store/machine_tags.h"
#include "store/maker_tag.h"
#include "store/open_segments.h"
#include "store/origin_mark.h"
#include "desktop_ui/no_tray_commands.h"
#include "desktop_ui/tray_commands.h"
#include "desktop_ui/tray_view.h"
#include "desktop_ui/windows.h"
#include "core/clock_set_back.h"
#include "core/growth.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "telemetry/telemetry.h"
#include "telemetry/telemetry_upload.h"
#include "updater/updater.h"
#include "updater/updater_commands.h"

namespace vemora {

namespace {

// A timer this close to its interval counts as "about due".
constexpr int64_t kRepairSlackMs = 300'000;
constexpr int64_t kRepairCapMs = 604'800'000;  // a week

std::optional<std::string_view> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::string new_session_id() {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random_u64()));
  return std::string("ses_") + digits;
}

// What set-up reads from the store before it lets go of the lock.
struct StartView {
  bool ai_enabled = false;
  bool telemetry_enabled = false;
  bool onboarding_done = false;
  bool launch_at_login = false;
  std::string client_id;
  // The refresh changed the document, so the file gets it once the warm-up
  // has made the save's text (see save_refreshed_store).
  bool save = false;
};

// A step of the wall clock found at start, in the same boot, after which
// the clock reads synchronised: the time service made it while the program
// was off, and it is applied as the running program applies one, before
// the gap handling reads the stamps. The span's stamps end at the last
// reading the record kept (a command between two ticks may stamp a little
// later, well inside a step's tolerance); those after it were written
// before a hand-set back, on the right clock. The running state is this
// run's, made on the clock as it reads now: the step moves none of it (the
// start's quiet spells would otherwise last the step longer or shorter).
bool apply_step_found_at_start(StoreData& data, const SpanAtStart& span, int64_t now, const Clock& clock,
                               std::vector<HeldAhead> held_ahead) {
  std::optional<int64_t> span_to;
  if (span.stored_seen_at) span_to = saturating_add(*span.stored_seen_at, kStepWhileOffMs);
  const ClockStep step{.before = saturating_sub(now, *span.step_while_off),
                       .after = now,
                       .span_from = span.stored_span_from,
                       .span_synchronised = span.stored_synchronised,
                       .synchronised = true,
                       .span_to = span_to};
  HostState untouched = make_host_state(now);
  untouched.clock_span_held_ahead = std::move(held_ahead);
  bool changed = apply_clock_step(untouched, data, step, clock).changed;
  // The last run's start, on the clock the step corrects, held what lay
  // ahead of it; killed before it saw the step, it never judged its start
  // again, and this start does it for it.
  changed |= release_holds_before(data.segments, saturating_add(span.stored_span_from, step.by()));
  return changed;
}

StartView refresh_store_at_start(Store& store, HostState& state, int64_t now, const Clock& clock,
                                 const std::optional<std::string>& machine_id) {
  StoreLock locked = store.lock();
  StoreData& data = *locked;

  // Before anything makes an id: the gap segment below carries it.
  // A store kept without a tag is an upgrade: the history this computer made
  // under ids of the older form is the tag's it now makes. A store that had
  // a tag and comes to a new machine keeps that history as the other
  // machine's.
  const bool had_maker_tag = data.maker_tag && is_maker_tag(*data.maker_tag);
  const bool new_maker_tag = take_machine_tag(data, machine_id, random_u64) != TagAtStart::Kept;
  if (!had_maker_tag && data.maker_tag) mark_own_items(data, *data.maker_tag);

  const int64_t boot = clock.boot_ms();
  const std::string boot_id = clock.boot_id();
  const SpanAtStart span = span_at_start(data.clock, boot_id, now, boot, clock.sync());
  // Written before the span was kept: its yesterday mark names the day that
  // receipt came on. The start's save writes the span, so the mark is read
  // this way only once.
  const bool from_before = !data.clock.span_from;
  // A step found is saved with the start, or a kill before the next save
  // would have the next start apply it again.
  bool clock_changed = from_before || span.step_while_off.has_value();
  if (from_before) mark_reported_day_of_older_store(data);
  // The records' stamps the last run's span found ahead of it are still not
  // the span's, though its clock may have run on past them since.
  const std::vector<StampHeldAhead> stored_held_ahead = std::move(data.clock.held_ahead);
  std::vector<HeldAhead> span_held_ahead;
  if (span.same_boot) span_held_ahead = stamps_held_ahead_from_store(stored_held_ahead);
  if (span.step_while_off && span.step_synchronised) {
    clock_changed |= apply_step_found_at_start(data, span, now, clock, std::move(span_held_ahead));
  }
  const bool span_carried_on = span.same_boot && !span.step_while_off;
  data.clock = clock_record_at_start(span, boot_id, now, boot);
  state.clock_span_from = span.span_from;
  state.clock_span_synchronised = span.synchronised;
  // The start's reading of the two clocks is the monitor's first: a step of
  // the wall clock before the first tick (a time service that sets the clock
  // once the network comes up at login) is seen there as a step, and a
  // suspend as a sleep. The first tick still counts no care time.
  state.last_tick_at = now;
  state.last_tick_boot_at = boot;
  state.presence.last_sample_at = now;

  // A clock not yet read synchronised may be wrong: what the start caps or
  // drops is kept until a step of the time service says by how much.
  std::optional<StartJudgement> judged;
  if (!span.synchronised) judged = start_values_before(data, now);

  repair_elapsed_once(data, now);
  // Before the gap handling, which takes the last segment's end for the end
  // of use.
  bool segments_repaired = close_open_segments_before_last(data.segments);
  segments_repaired |= mend_ends_before_start(data.segments);
  const GapResult gap = close_segment_and_fill_gap(data, now, std::nullopt, ActivityState::Unknown, clock);
  // Every segment stamped later than now counts nothing from now on, and
  // goes on counting nothing once the clock reaches its stamps: the clock
  // that stamped it may have run ahead. Nothing is cut or deleted.
  segments_repaired |= hold_segments_ahead(data.segments, 0, now);
  // After the gap handling, which reads the last stamps as they were: a
  // clock set back while the program was not running leaves holds and
  // marks ahead of now.
  bool set_back = cap_stored_times_at_start(data, now);
  set_back |= clear_marks_after_today(data, now, clock);
  unlock_experiences(data, now);
  if (judged) {
    start_values_after(*judged, data, gap.timers_reset);
    state.start_judgement = std::move(judged);
  }
  // What the store holds later than now was not written on the clock this
  // run stamps on: a step of the time service leaves it where it is.
  state.clock_span_held_ahead = record_stamps_ahead(TimeFieldTarget{state, data}, now);
  if (span_carried_on) {
    state.clock_span_held_ahead = joined_stamps_held_ahead(std::move(state.clock_span_held_ahead), span_held_ahead);
  }
  data.clock.held_ahead = stamps_held_ahead_for_store(state.clock_span_held_ahead);
  clock_changed |= data.clock.held_ahead != stored_held_ahead;

  const bool had_journey = data.active_journey_id.has_value();
  const bool was_resolved = data.journey_identity_resolved;
  data.active_journey_id.reset();
  data.journey_identity_resolved = true;

  bool new_client_id = false;
  if (!data.telemetry_client_id || is_blank(*data.telemetry_client_id)) {
    data.telemetry_client_id = new_telemetry_client_id();
    new_client_id = true;
  }

  return StartView{data.settings.ai.enabled,
                   data.settings.privacy.telemetry_enabled,
                   data.onboarding_done,
                   data.settings.desktop.launch_at_login,
                   *data.telemetry_client_id,
                   segments_repaired || gap.changed || set_back || new_client_id || new_maker_tag || had_journey ||
                       !was_resolved || clock_changed};
}

// Writes what the refresh changed, once the warm-up has made the save's
// text. At five years that text is 29 MB to make, prove and pack, about
// half a second under the store lock: saved at once, it kept the first
// frame of a window opened right after start waiting for all of it. The
// warm-up makes it a few seconds after start, a slice at a time with any
// command going first, and leaves this save only the writing. The document
// is marked changed at start, so a quit or the monitor's deferred save
// coming first writes it all the same, and this save then finds nothing to
// write. With a runtime the save runs on its blocking pool at the usual
// priority, not on the warm-up's thread; a command that comes meanwhile
// waits for the store lock as it would for any save.
void save_refreshed_store(const std::shared_ptr<Store>& store, AsyncRuntime* runtime) {
  auto save = [store] { (void)save_store_if_dirty(*store); };
  if (runtime == nullptr || !runtime->spawn_blocking(save)) save();
}

// The first check waits until start-up has settled; then one every six
// hours, counted from the end of the last.
constexpr std::chrono::milliseconds kFirstUpdateCheckDelay{10'000};
constexpr std::chrono::milliseconds kUpdateCheckPeriod{6 * 3'600'000};

UpdaterOptions update_options() {
  UpdaterOptions options;
  options.built_in_manifest = std::string(built_in_update_manifest());
  options.manifest_variable = []() -> std::optional<std::string> {
    std::optional<std::string_view> value = environment_value("VEMORA_UPDATE_MANIFEST_URL");
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return std::string(*value);
  };
  options.download_folder = default_update_folder().value_or(std::filesystem::path());
  options.launch = launch_installer;
  return options;
}

}  // namespace

#ifndef VEMORA_BUILTIN_TELEMETRY_URL
#define VEMORA_BUILTIN_TELEMETRY_URL ""
#endif
#ifndef VEMORA_BUILTIN_UPDATE_MANIFEST_URL
#define VEMORA_BUILTIN_UPDATE_MANIFEST_URL ""
#endif

std::string_view built_in_telemetry_endpoint() { return VEMORA_BUILTIN_TELEMETRY_URL; }
std::string_view built_in_update_manifest() { return VEMORA_BUILTIN_UPDATE_MANIFEST_URL; }

std::optional<std::string> telemetry_endpoint_from(std::optional<std::string_view> telemetry_switch,
                                                   std::optional<std::string_view> telemetry_url,
                                                   std::string_view built_in) {
  if (telemetry_switch && is_valid_utf8(*telemetry_switch)) {
    const std::string word = ascii_lower(trim_white_space(*telemetry_switch));
    if (word == "0" || word == "no" || word == "off" || word == "false") return std::nullopt;
  }
  if (telemetry_url && is_valid_utf8(*telemetry_url)) {
    std::string_view url = trim_white_space(*telemetry_url);
    if (url.empty()) return std::nullopt;
    return std::string(url);
  }
  built_in = trim_white_space(built_in);
  if (built_in.empty()) return std::nullopt;
  return std::string(built_in);
}

std::optional<std::string> telemetry_endpoint_from_environment() {
  return telemetry_endpoint_from(environment_value("MORA_VI_TELEMETRY"), environment_value("MORA_VI_TELEMETRY_URL"),
                                 built_in_telemetry_endpoint());
}

std::function<void(TelemetryBatch)> usage_uploads_on(AsyncRuntime& runtime) {
  return [runtime = &runtime](TelemetryBatch batch) {
    runtime->spawn_network(NetworkService::Statistics,
                           [batch = std::move(batch)] { upload_event_batch(batch, kUploadTimeout); });
  };
}

std::function<bool(std::move_only_function<void()>)> background_work_on(AsyncRuntime& runtime) {
  return [runtime = &runtime](std::move_only_function<void()> work) {
    return runtime->spawn_network(NetworkService::Ai, std::move(work));
  };
}

void repair_elapsed_once(StoreData& data, int64_t now) {
  if (data.care.repaired_elapsed) return;
  data.care.repaired_elapsed = true;
  for (CareType type : kCareTypes) {
    auto found = data.care.items.find(type);
    if (found == data.care.items.end()) continue;
    CareItemState& timer = found->second;
    if (!timer.enabled || !timer.last_confirmed_at) continue;
    // A hand-edited file may hold any 64-bit value; the sums saturate.
    const int64_t since = std::max<int64_t>(saturating_sub(now, *timer.last_confirmed_at), 0);
    const int64_t interval_ms = static_cast<int64_t>(timer.interval_min) * 60'000;
    const int64_t about_due = saturating_add(timer.elapsed_ms, kRepairSlackMs);
    if (about_due >= interval_ms && since > about_due) timer.elapsed_ms = std::min(since, kRepairCapMs);
  }
}

std::expected<std::shared_ptr<Host>, std::string> setup_app(Shell& shell, const SetupServices& services) {
  const Clock& clock = *services.clock;

  auto folder = shell.data_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path store_path = *folder / kStoreFileName;

  std::shared_ptr<Store> store = services.store_read_ahead
                                     ? load_store(store_path, clock, *services.fs, services.store_read_ahead(store_path))
                                     : load_store(store_path, clock, *services.fs);
  // Imports killed while writing their copy leave it behind, a whole store
  // each; no import runs yet.
  if (const size_t removed = remove_stale_pre_import_temporaries(*services.fs, store_path); removed > 0) {
    std::fprintf(stderr, "[tova] removed %zu unfinished pre-import copies\n", removed);
  }
  const int64_t now = clock.now_ms();

  // Read before the store is locked: a file of the system, however slow.
  const std::optional<std::string> machine_id = services.machine_id ? services.machine_id() : std::nullopt;
  HostState state = make_host_state(now);
  const StartView view = refresh_store_at_start(*store, state, now, clock, machine_id);

  auto telemetry = std::make_shared<Telemetry>(new_session_id(), telemetry_endpoint_from_environment(),
                                               view.client_id, view.telemetry_enabled, clock,
                                               services.send_usage_batch);
  // "app_open" leaves at once, whatever else waits.
  track_event(*telemetry, "app_open", "lifecycle",
              nlohmann::json{{"onboarding_done", view.onboarding_done}, {"ai_enabled", view.ai_enabled}});
  flush_events(*telemetry);

  // An entry written by an older copy, or naming a program since moved,
  // would start nothing or the wrong copy at the next login.
  if (view.launch_at_login) {
    if (auto renewed = shell.renew_launch_at_login(); !renewed)
      std::fprintf(stderr, "[tova] 开机启动项未能更新: %s\n", renewed.error().c_str());
  }

  BackupView backup;
  {
    StoreLock locked = store->lock();
    backup.writable = probe_store_writable(store_path, *services.fs);
    backup.schema = locked->schema;
    backup.last_backup_at = locked->last_backup_at;
  }

  state.backup.view = backup;
  auto host = std::make_shared<Host>(&shell, store, telemetry, std::move(state), clock);
  host->publication.refresh_tray = refresh_tray;
  host->close_session_at_quit = [&clock](HostState& state, StoreData& data, int64_t now) {
    return close_session_at_quit(state, data, now, clock);
  };
  if (services.runtime != nullptr) {
    host->start_travel_story = [runtime = services.runtime](TravelStoryJob job) {
      // The look-ups and the AI wait on the network; the story is the AI's
      // work, so the job takes a turn in its lane.
      runtime->spawn_network(NetworkService::Ai, [job = std::move(job)]() mutable {
        const TravelStoryLookups found = look_up_story_place(job);
        write_travel_ai_story(job, found, shared_ai_http());
      });
    };
    host->spawn_background = background_work_on(*services.runtime);
  }

  host->updater = std::make_shared<Updater>(update_options());
  if (services.runtime != nullptr) {
    update_check_loop(*services.runtime, &shell, host->updater, kFirstUpdateCheckDelay, kUpdateCheckPeriod);
  }

  // The rest page lives in the main window: closing the window ends rest
  // mode, or prompts would stay held back with nothing on screen to rest in.
  // Without a tray, the first close also says where the companion went.
  // The shell keeps the handler for its whole life, so it must not keep the
  // host alive.
  shell.set_window_close_handler([&shell, weak = std::weak_ptr<Host>(host)](const std::string& label) {
    if (label == kMainLabel) {
      if (std::shared_ptr<Host> live = weak.lock()) {
        (void)host_set_rest_active(*live, false, Publish::unread());
        tell_where_the_closed_window_went(*live);
      }
    }
    return on_close_requested(shell, label);
  });

  // The windows are built without the store lock: a shell may need its
  // event loop for them, and nothing of the store is read meanwhile.
  if (!ensure_cloud_window(shell, kCloudLabel, /*preview=*/false))
    std::fputs("[tova] 云团窗构建失败，降级为系统通知\n", stderr);
  if (!ensure_receipt_window(shell)) std::fputs("[tova] 小票窗构建失败，旅行/日结小票退回主窗浮层\n", stderr);
  const bool onboarding_done = store->lock()->onboarding_done;

  if (!onboarding_done) {
    // On the thread that becomes the event loop's: a failed build is
    // retried once the loop runs, never waited for here.
    if (auto opened = bring_up_main_window(shell); !opened) {
      std::fprintf(stderr, "[tova] 首次启动打开主窗口失败: %s\n", opened.error().c_str());
      std::fputs("[tova] 仍可用托盘图标「打开主窗口」重试\n", stderr);
    }
  }

  // Like the close handler, the tray's must not keep the host alive.
  shell.set_tray_menu_handler(tray_menu_handler(host));

  {
    const Snapshot snapshot = tray_start_snapshot(*host);
    auto tray = build_tray(*host, snapshot, services.tray_icon_png);
    if (view.save) mark_store_dirty(*store);
    if (!tray) return std::unexpected(tray.error());
  }
  // What the first change of the history would make for itself, made ahead
  // at low priority once the tray is up (host/store_warm_up.h), and then the
  // start's refresh written.
  StoreWarmUp::Options warm_up;
  warm_up.text_after = services.warm_up_text_after;
  if (view.save) warm_up.when_made = [store, runtime = services.runtime] { save_refreshed_store(store, runtime); };
  host->warm_up = std::make_shared<StoreWarmUp>(store, std::move(warm_up));

  // A desktop that shows no tray icons (GNOME without its AppIndicator
  // extension, a bare X session) would leave a program started from the
  // menu out of reach: the main window opens instead, and the log says why.
  // Started at login it stays in the background (no_tray_commands.h). The
  // answer comes after the tray is up, so asking costs the start nothing.
  // At login the panel may come up after the program, so a start by the
  // login entry gives it a while; the event loop, the tray and the
  // reminders run meanwhile.
  std::chrono::milliseconds tray_wait{0};
  if (services.started_at_login) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               *services.started_at_login);
    tray_wait = std::max(kLoginTrayWait - elapsed, std::chrono::milliseconds(1));
  }
  const StartedBy started_by = services.started_at_login ? StartedBy::LoginEntry : StartedBy::User;
  shell.watch_tray_host(tray_wait, [weak = std::weak_ptr<Host>(host), started_by](TrayHost found) {
    if (std::shared_ptr<Host> live = weak.lock()) on_tray_host(*live, found, started_by);
  });

  if (services.probe != nullptr) save_before_sleep(host, *services.probe);
  if (services.start_monitor) {
    services.start_monitor(host);
  } else {
    start_monitor(host, *services.probe);
  }
  return host;
}

void on_second_instance(Shell& shell) { (void)bring_up_main_window(shell); }

bool on_close_requested(Shell& shell, const std::string& label) {
  if (label != kMainLabel) return false;
  (void)shell.hide_window(kMainLabel);
  return true;
}

std::expected<Snapshot, std::string> complete_onboarding(Host& host) {
  auto saved = commit_store_change(*host.store, [](StoreData& data) { data.onboarding_done = true; });
  if (!saved) return std::unexpected(std::move(saved.error()));
  record_event(*host.telemetry, "onboarding_complete", "lifecycle");
  return publish_snapshot(host);
}

void add_lifecycle_commands(CommandTable& table, Host& host) {
  table.add(command_row("quit_app", Runs::Sync, args(), [&host]() -> CommandResult {
    save_for_quit(host, LastUsageBatch::Send);
    // The page gets its null before the loop ends: a shell that sends the
    // answer from the loop would drop it once the loop has ended, and the
    // page would take the end for a failure.
    Reply reply = null_reply();
    reply.after_answer = [&host] { end_after_posted_jobs(host); };
    return reply;
  }));
  table.add(command_row("complete_onboarding", Runs::Sync, args(), [&host]() -> CommandResult {
    return snapshot_reply(complete_onboarding(host));
  }));
}

}  // namespace vemora
