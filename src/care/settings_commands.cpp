#include "care/settings_commands.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "desktop_ui/capabilities_section.h"
#include "desktop_ui/cloud_window.h"
#include "host/publication.h"
#include "core/care_timer_sync.h"
#include "base/calendar/local_time.h"
#include "core/nickname.h"
#include "core/work_schedule.h"
#include "platform/shell.h"
#include "store/settings_validation.h"
#include "store/text_limits.h"
#include "telemetry/telemetry.h"

namespace vemora {

namespace {

constexpr int64_t kMinutesPerDay = 1440;

// Two saves running side by side could each switch launch at login and then
// store in the other's order, leaving the system and the stored setting
// disagreeing; so the whole command runs one call at a time. Nothing else
// takes this lock, and the event-loop thread never waits for it while a save
// waits for the loop, so holding it across the desktop call is safe.
std::mutex& save_settings_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string range_path(size_t index) { return "work.ranges." + std::to_string(index); }

// Switches launch at login through the shell. Without a shell (tests of the
// parts around it) there is nothing to switch.
LaunchAtLoginSwitch switch_launch_at_login(Host& host, bool enabled) {
  if (host.app == nullptr) return LaunchAtLoginBefore{};
  return host.app->set_launch_at_login(enabled);
}

}  // namespace

std::vector<FieldError> check_work_ranges(const WorkSettings& work) {
  std::vector<FieldError> problems;
  if (work.mode != WorkMode::Schedule) return problems;
  // Every pair is compared, so a list past its bound (reported by the size
  // check) is not looked at: thousands of equal ranges would otherwise give
  // millions of entries.
  if (work.ranges.size() > kMaxWorkRanges) return problems;

  struct Kept {
    size_t index;
    int64_t start;
    int64_t end;
  };
  std::vector<Kept> kept;
  for (size_t i = 0; i < work.ranges.size(); ++i) {
    const WorkRange& range = work.ranges[i];
    const std::optional<uint32_t> start = parse_hh_mm(range.start);
    const std::optional<uint32_t> end = parse_hh_mm(range.end);
    if (!start || !end) {
      problems.push_back({range_path(i), "时间格式需为 HH:MM"});
    } else if (*start == *end) {
      problems.push_back({range_path(i), "开始与结束不能相同"});
    } else if (auto minutes = work_range_minutes(range)) {
      kept.push_back({i, minutes->first, minutes->second});
    } else {
      problems.push_back({range_path(i), "结束需晚于开始，跨夜请勾选「跨到次日」"});
    }
  }

  // A range may reach into the next day, so each pair is also compared with
  // either one moved a day later.
  for (size_t x = 0; x < kept.size(); ++x) {
    for (size_t y = x + 1; y < kept.size(); ++y) {
      const Kept& a = kept[x];
      const Kept& b = kept[y];
      const bool overlap = (b.start < a.end && a.start < b.end) ||
                           (b.start + kMinutesPerDay < a.end && a.start < b.end + kMinutesPerDay) ||
                           (b.start < a.end + kMinutesPerDay && a.start + kMinutesPerDay < b.end);
      if (overlap) problems.push_back({range_path(b.index), "时间段之间不能重叠"});
    }
  }
  return problems;
}

std::expected<std::vector<FieldError>, std::string> save_settings(Host& host, Settings settings) {
  std::lock_guard serial(save_settings_mutex());

  std::vector<FieldError> problems = validate_settings(settings);
  std::vector<FieldError> range_problems = check_work_ranges(settings.work);
  problems.insert(problems.end(), std::make_move_iterator(range_problems.begin()),
                  std::make_move_iterator(range_problems.end()));
  // The nickname follows the rule set_nickname applies, and is stored as it
  // would store it.
  if (auto nickname = checked_nickname(settings.nickname)) {
    settings.nickname = std::move(*nickname);
  } else {
    problems.push_back({"nickname", std::move(nickname.error())});
  }
  std::vector<FieldError> size_problems = check_settings_sizes(settings);
  problems.insert(problems.end(), std::make_move_iterator(size_problems.begin()),
                  std::make_move_iterator(size_problems.end()));
  if (!problems.empty()) return problems;

  // The stored value says what this program last set; the page showed it
  // off while the desktop keeps the program from starting at login, so a
  // change is counted from what it showed. Left as shown, the stored value
  // stays, for nothing was switched.
  const bool old_launch = host.store->lock()->settings.desktop.launch_at_login;
  const bool shown_launch = shown_launch_at_login(host.app, old_launch);
  // What stood before a switch, put back as it was if the store cannot take
  // the new settings: asked to set the old value instead, the shell would
  // write its own entry in place of the user's or take it away.
  std::optional<LaunchAtLoginBefore> launch_before;
  if (settings.desktop.launch_at_login != shown_launch) {
    LaunchAtLoginSwitch switched = switch_launch_at_login(host, settings.desktop.launch_at_login);
    if (switched) {
      launch_before = std::move(*switched);
    } else {
      problems.push_back({"desktop.launchAtLogin", "开机启动设置失败：" + switched.error()});
      settings.desktop.launch_at_login = old_launch;
    }
  } else {
    settings.desktop.launch_at_login = old_launch;
  }

  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    data.care = sync_care_timers(data.care, settings.care, host.now_ms());
    if (!settings.notify.meeting_mute) data.runtime.auto_meeting = false;
    data.settings = settings;
  });
  if (!saved) {
    if (launch_before && host.app != nullptr) (void)host.app->restore_launch_at_login(std::move(*launch_before));
    return std::unexpected(std::move(saved.error()));
  }

  {
    // The window is hidden by a job on the event loop rather than here: its
    // handlers take the HostState lock, so a desktop call made under it could
    // wait on a thread that waits on us. Posted under the lock, the job stays
    // in order with a preview shown or a publication made after it.
    HostStateLock state = host.lock_state();
    if (state->desktop.preview) {
      state->desktop.preview.reset();
      if (Shell* shell = host.app) (void)shell->post([shell] { hide_cloud_preview_window(*shell); });
    }
  }

  // Events queued while statistics were on are never sent once the user
  // has switched them off.
  if (host.telemetry) set_telemetry_enabled(*host.telemetry, settings.privacy.telemetry_enabled);

  // The command answers with the problems; the pages hear of the change
  // through the frame, and with none on screen nobody reads the snapshot.
  (void)publish_snapshot(host, Publish::unread());
  return problems;
}

std::expected<Snapshot, std::string> set_nickname(Host& host, std::string_view name) {
  auto nickname = checked_nickname(name);
  if (!nickname) return std::unexpected(std::move(nickname.error()));
  auto saved = commit_store_change(*host.store, [&](StoreData& data) { data.settings.nickname = *nickname; });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return publish_snapshot(host);
}

void add_settings_commands(CommandTable& table, Host& host) {
  table.add(command_row("save_settings", Runs::Sync, args(arg<Settings>("settings")),
                        [&host](Settings settings) -> CommandResult {
                          auto problems = save_settings(host, std::move(settings));
                          if (!problems) return std::unexpected(std::move(problems.error()));
                          return reply_with(*problems);
                        }));
  table.add(command_row("set_nickname", Runs::Sync, args(arg<std::string>("name")),
                        [&host](std::string name) -> CommandResult {
                          return snapshot_reply(set_nickname(host, name));
                        }));
}

}  // namespace vemora
