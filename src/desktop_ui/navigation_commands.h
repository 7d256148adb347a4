#pragma once
// Opening a page of the main window: the route is kept until the main page
// takes it, and "tova://navigate" tells a page that listens to take it now.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "host/host.h"
#include "desktop_ui/pending_route.h"
#include "platform/shell.h"

namespace vemora {

inline constexpr std::string_view kNavigateEvent = "tova://navigate";

// "tova://navigate" to the main window only: a route waits (the payload is
// that route).
ShellResult emit_navigate(Shell& shell, const PageRoute& route);

// How open_main brings the window up: a page's call waits for the build's
// answer (ensure_main_window); the event loop's own callers never wait
// (bring_up_main_window).
enum class MainWindowWait : uint8_t { UntilBuilt, Never };

// Brings the main window up; with a page, keeps the route as the pending
// one (a newer route replaces an older) and tells the main page that a
// route waits. The error is the shell's text; nothing is kept then.
std::expected<void, std::string> open_main(Host& host, std::optional<std::string> page,
                                           std::optional<std::string> param,
                                           MainWindowWait wait = MainWindowWait::UntilBuilt);

// Takes the pending route out; none when there is none. The main page asks
// once it has subscribed to "tova://navigate" and again whenever it hears it.
std::optional<PageRoute> take_pending_route(Host& host);

// The rows get_snapshot, open_main and take_pending_route.
void add_window_commands(CommandTable& table, Host& host);

}  // namespace vemora
