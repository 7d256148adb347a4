#pragma once
// How the program stays within reach on a desktop that shows no tray icon:
// whether the main window opens once the desktop has said it has no tray,
// and the one notification, after the main window is closed, that says
// where the companion went.

#include <cstdint>
#include <string_view>

#include "host/host.h"

namespace vemora {

// How the program was started: by the user (the applications menu, a
// terminal) or by the login entry (--autostart).
enum class StartedBy : uint8_t { User, LoginEntry };

inline constexpr std::string_view kClosedWithoutTrayNotice =
    "Vemora 还在后台，到点会提醒你。从应用菜单再次打开就能回来；想完全退出，可在 设置 → 关于 里退出。";

// Whether the main window opens when the desktop says it shows no tray. A
// start by the user opens it, or the program could not be reached; a start
// at login stays in the background, as the user asked for, and reminds from
// the corner of the screen, unless onboarding is not done (the first run
// opens the window whatever the desktop).
bool main_window_opens_without_tray(StartedBy started_by, bool onboarding_done);

// The desktop has just said it shows no tray, on the event-loop thread:
// brings the main window up when it opens (see above) and writes one line
// to the log saying what happens and why.
void keep_within_reach_without_tray(Host& host, StartedBy started_by);

// The user closed the main window, on the event-loop thread. While the
// desktop has no tray, nothing else shows that the program still runs: the
// first close of each run posts one desktop notification saying where it
// went and how to quit, whatever the quiet modes, since it answers the
// user's own act. Nothing while the desktop has not answered yet, nor with
// a tray.
void tell_where_the_closed_window_went(Host& host);

}  // namespace vemora
