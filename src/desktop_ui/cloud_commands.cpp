/*
 * Carries out page commands by changing the shared host state under short locks, queuing window
 * work, and answering with a snapshot or a plain result. Closing and settling touch no window
 * themselves: they leave marks in the desktop state, the closed event's id and a not-before time,
 * which the bubble's rules in cloud_section.cpp read. Only the preview works out a place on
 * screen, with the helpers of cloud_window.cpp. The command rows pass a failure on as the
 * command's error.
 */
#include "desktop_ui/cloud_commands.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "desktop_ui/cloud_window.h"
#include "host/publication.h"
#include "care/rest_mode_commands.h"
#include "host/snapshot_assembly.h"
#include "desktop_ui/windows.h"
#include "platform/shell.h"
#include "base/saturating.h"

namespace vemora {
namespace {

}  // namespace

std::expected<Snapshot, std::string> cloud_close(Host& host) {
  const int64_t now = host.now_ms();
  {
    // Both locks are held together so that the prompt check and the away record describe the same
    // moment; the block frees them before the dismissal runs.
    HostLocks locks = host.lock_state_and_store();
    HostState& state = locks.state();
    // With a prompt showing, the close answers that prompt; the away
    // question can only have been on screen without one. Nothing here is
    // undone should the dismissal fail: without a prompt it saves nothing.
    if (!state.care.prompt) {
      const std::optional<AwaySession>& away = locks.data().away;
      if (away && away->inferred_event_id) {
        // Keeping the id rather than a flag silences this one event: cloud_prompt_key compares it
        // with the current record, so a later away period with another id can still greet.
        state.desktop.closed_away_id = *away->inferred_event_id;
        hold_prompts_until(state, saturating_add(now, kClosedAwayQuietMs));
      }
    }
  }
  return host_dismiss_prompt(host);
}

Snapshot cloud_settle(Host& host, uint32_t ms) {
  const int64_t now = host.now_ms();
  // The lock is a temporary that ends with this statement, before publishing. At now = 100000, ms
  // = 9000 gives 105500, while ms = 0 gives 100000, which the strict comparison in
  // cloud_section.cpp already counts as past.
  host.lock_state()->desktop.cloud_hide_not_before =
      saturating_add(now, std::min<int64_t>(ms, kCloudSettleMaxMs));
  return publish_snapshot(host);
}

Snapshot cloud_activate(Host& host) {
  post_window_work(host.app, [](Shell& shell) {
    if (!shell.window_exists(kCloudLabel)) return;
    // Shown without the focus so it never steals typing; the user reaching
    // for it is the moment it may take the keyboard.
    (void)shell.set_window_focusable(kCloudLabel, true);
    (void)shell.focus_window(kCloudLabel);
  });
  // No host state changed here, so the snapshot is only built; the focus may still be pending.
  return build_snapshot(host);
}

std::expected<Snapshot, std::string> cloud_preview(Host& host, PreviewAction action, CloudPosition position) {
  if (host.lock_state()->care.prompt) return std::unexpected(std::string(kPreviewWhilePromptText));

  Shell* shell = host.app;
  // Without a shell the list stays empty and the next line refuses, so shell can be dereferenced
  // below.
  const std::vector<MonitorInfo> monitors = shell ? list_monitors(*shell) : std::vector<MonitorInfo>{};
  if (monitors.empty()) return std::unexpected(std::string(kNoDisplayText));

  const ScreenSize size = cloud_bubble_size(read_font_scale(*host.store));
  const MonitorInfo primary = pick_primary_monitor(monitors);
  // With a work area of 1440 by 875 at (0, 25) and font scale 150, the bubble is 410 by 330 and
  // lands at (1006, 534) for the bottom right corner.
  const ScreenRect rect = cloud_window_rect(primary.work_area, position, size.width, size.height);
  const double scale = monitor_scale_factor(*shell, primary.name);

  const int64_t now = host.now_ms();
  host.lock_state()->desktop.preview = CloudPreview{.id = "preview_" + std::to_string(now), .action = action, .position = position};

  // Captured by value, since this may run after the function has returned. The window is moved
  // before it is shown, so it does not appear at an old place first.
  post_window_work(host.app, [rect, scale](Shell& shell) {
    if (!ensure_cloud_window(shell, kCloudPreviewLabel, true)) return;
    if (!move_cloud_window(shell, kCloudPreviewLabel, rect, scale)) return;
    (void)shell.show_window(kCloudPreviewLabel);
    (void)shell.focus_window(kCloudPreviewLabel);
  });
  return publish_snapshot(host);
}

Snapshot cloud_preview_close(Host& host) {
  post_window_work(host.app, [](Shell& shell) { hide_cloud_preview_window(shell); });
  host.lock_state()->desktop.preview.reset();
  return publish_snapshot(host);
}

std::string request_notifications(Host& host) {
  // Answered with the permission alone: nobody reads the snapshot.
  (void)publish_snapshot(host, Publish::unread());
  return "granted";
}

std::expected<void, std::string> preview_notification(Host& host) {
  // Called directly rather than posted: the page needs to hear when no
  // notice can be sent at all, and the shell forwards the call to its loop
  // itself. No lock is held.
  Shell* shell = host.app;
  if (!shell) return std::unexpected(std::string(kNotificationFailedPrefix) + "no desktop shell");
  ShellResult shown = shell->show_notification(std::string(kNotificationTitle), std::string(kPreviewNotificationBody));
  if (!shown) return std::unexpected(std::string(kNotificationFailedPrefix) + shown.error());
  return {};
}

// The rows keep a reference to host, so it must outlive the table.
void add_cloud_commands(CommandTable& table, Host& host) {
  table.add(command_row("cloud_close", Runs::Sync, args(),
                        [&host]() -> CommandResult {
                          auto snapshot = cloud_close(host);
                          if (!snapshot) return std::unexpected(std::move(snapshot.error()));
                          return snapshot_reply(*snapshot);
                        }));
  table.add(command_row("cloud_settle", Runs::Sync, args(arg<uint32_t>("ms")),
                        [&host](uint32_t ms) -> CommandResult { return snapshot_reply(cloud_settle(host, ms)); }));
  table.add(command_row("cloud_activate", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(cloud_activate(host)); }));
  table.add(command_row("cloud_preview", Runs::Sync,
                        args(arg<PreviewAction>("action"), arg<CloudPosition>("position")),
                        [&host](PreviewAction action, CloudPosition position) -> CommandResult {
                          auto snapshot = cloud_preview(host, action, position);
                          if (!snapshot) return std::unexpected(std::move(snapshot.error()));
                          return snapshot_reply(*snapshot);
                        }));
  table.add(command_row("cloud_preview_close", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(cloud_preview_close(host)); }));
  // Adding quotes is enough for valid JSON because the answer is a fixed word with nothing to
  // escape.
  table.add(command_row("request_notifications", Runs::Sync, args(),
                        [&host]() -> CommandResult { return Reply{"\"" + request_notifications(host) + "\""}; }));
  table.add(command_row("preview_notification", Runs::Sync, args(), [&host]() -> CommandResult {
    auto sent = preview_notification(host);
    if (!sent) return std::unexpected(std::move(sent.error()));
    return null_reply();
  }));
}

}  // namespace vemora
