#include "desktop_ui/navigation_commands.h"

#include <utility>

#include "host/publication.h"
#include "host/snapshot.h"
#include "host/snapshot_assembly.h"
#include "desktop_ui/windows.h"
#include "base/json/record.h"

namespace vemora {

ShellResult emit_navigate(Shell& shell, const PageRoute& route) {
  return shell.emit_to(std::string(kMainLabel), std::string(kNavigateEvent), json::to_compact(route));
}

std::expected<void, std::string> open_main(Host& host, std::optional<std::string> page,
                                           std::optional<std::string> param) {
  if (host.app == nullptr) return std::unexpected(std::string("no desktop shell to open the main window in"));
  Shell& shell = *host.app;

  // Decided before the window is brought up: a page that is already loaded
  // hears the event, a page still loading would miss it and asks later.
  const bool existed = shell.window_exists(kMainLabel);
  if (auto shown = ensure_main_window(shell); !shown) return std::unexpected(std::move(shown.error()));
  if (!page) return {};
  if (param && param->empty()) param.reset();

  {
    // A route still waiting means the window built for it has not loaded
    // its page yet: an event now would reach nobody, so the newer route
    // takes the waiting one's place and the page picks it up when it asks.
    HostStateLock state = host.lock_state();
    if (!existed || state->desktop.pending_route) {
      state->desktop.pending_route = PendingRoute{std::move(*page), param.value_or(std::string())};
      return {};
    }
  }
  (void)emit_navigate(shell, PageRoute{std::move(*page), std::move(param)});
  return {};
}

std::optional<PageRoute> take_pending_route(Host& host) {
  std::optional<PendingRoute> taken;
  {
    HostStateLock state = host.lock_state();
    taken = std::exchange(state->desktop.pending_route, std::nullopt);
  }
  if (!taken) return std::nullopt;
  PageRoute route{std::move(taken->page), std::nullopt};
  if (!taken->param.empty()) route.param = std::move(taken->param);
  return route;
}

void add_window_commands(CommandTable& table, Host& host) {
  // A page that holds no snapshot, or missed a frame, starts again from the
  // whole state with the number of the newest frame.
  table.add(command_row("get_snapshot_frame", Runs::Sync, args(),
                        [&host]() -> CommandResult { return Reply{snapshot_frame_now(host)}; }));

  // Read-only: the page asks for the state it starts from, so nothing is
  // published and no other window hears of it.
  table.add(command_row("get_snapshot", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(build_snapshot(host)); }));

  table.add(command_row("open_main", Runs::Sync,
                        args(arg<std::optional<std::string>>("page"), arg<std::optional<std::string>>("param")),
                        [&host](std::optional<std::string> page, std::optional<std::string> param) -> CommandResult {
                          auto opened = open_main(host, std::move(page), std::move(param));
                          if (!opened) return std::unexpected(std::move(opened.error()));
                          return null_reply();
                        }));

  table.add(command_row("take_pending_route", Runs::Sync, args(), [&host]() -> CommandResult {
    std::optional<PageRoute> route = take_pending_route(host);
    if (!route) return null_reply();
    return reply_with(*route);
  }));
}

}  // namespace vemora
