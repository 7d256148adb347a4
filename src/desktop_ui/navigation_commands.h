#pragma once
// Opening a page of the main window: an event to a main window that exists,
// or the pending route a freshly built one takes once its page has loaded.

#include <expected>
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "host/host.h"
#include "desktop_ui/pending_route.h"
#include "platform/shell.h"

namespace vemora {

inline constexpr std::string_view kNavigateEvent = "tova://navigate";

// "tova://navigate" to the main window only.
ShellResult emit_navigate(Shell& shell, const PageRoute& route);

// Brings the main window up; with a page, navigates it there or keeps the
// route for the page that is still loading. The error is the shell's text.
std::expected<void, std::string> open_main(Host& host, std::optional<std::string> page,
                                           std::optional<std::string> param);

// Takes the pending route out; none when there is none.
std::optional<PageRoute> take_pending_route(Host& host);

// The rows get_snapshot, open_main and take_pending_route.
void add_window_commands(CommandTable& table, Host& host);

}  // namespace vemora
