/*
 * Deals with a desktop that has no tray icon in two steps. When the tray is reported missing, the
 * start kind and the onboarding flag decide between opening the main window and only logging.
 * Later, a close of that window checks the shared desktop state under the HostState lock and posts
 * at most one notification to the event loop.
 */
#include "desktop_ui/no_tray_commands.h"

#include <cstdio>
#include <string>

#include "desktop_ui/cloud_commands.h"
#include "desktop_ui/windows.h"
#include "platform/shell.h"

namespace vemora {

bool main_window_opens_without_tray(StartedBy started_by, bool onboarding_done) {
  return started_by == StartedBy::User || !onboarding_done;
}

void keep_within_reach_without_tray(Host& host, StartedBy started_by) {
  // The store lock is a temporary that ends with this statement, so it is not held while the
  // window is brought up.
  const bool onboarding_done = host.store->lock()->onboarding_done;
  if (!main_window_opens_without_tray(started_by, onboarding_done)) {
    std::fputs(
        "[tova] no tray host on this desktop: started at login, so it stays in the background; open it again from "
        "the applications menu\n",
        stderr);
    return;
  }
  std::fputs("[tova] no tray host on this desktop: the tray icon cannot show, so the main window opens\n", stderr);
  if (host.app != nullptr && !host.app->window_exists(kMainLabel)) (void)bring_up_main_window(*host.app);
}

void tell_where_the_closed_window_went(Host& host) {
  {
    HostStateLock state = host.lock_state();
    DesktopUiRuntime& desktop = state->desktop;
    // Undecided returns here too, leaving the flag unset, so a close after the tray turns out
    // missing still gets the notice.
    if (desktop.tray_host != TrayHostState::Missing || desktop.closed_without_tray_told) return;
    desktop.closed_without_tray_told = true;
  }
  // Shown by the event loop once the close is handled, with no lock held.
  if (host.app == nullptr) return;
  (void)host.app->post([app = host.app] {
    (void)app->show_notification(std::string(kNotificationTitle), std::string(kClosedWithoutTrayNotice));
  });
}

}  // namespace vemora
