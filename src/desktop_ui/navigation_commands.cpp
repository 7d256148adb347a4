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
                                           std::optional<std::string> param, MainWindowWait wait) {
  if (host.app == nullptr) return std::unexpected(std::string("no desktop shell to open the main window in"));
  Shell& shell = *host.app;

  ShellResult shown = wait == MainWindowWait::UntilBuilt ? ensure_main_window(shell) : bring_up_main_window(shell);
  if (!shown) return std::unexpected(std::move(shown.error()));
  if (!page) return {};
  if (param && param->empty()) param.reset();

  // The route waits here until the main page takes it, whatever becomes of
  // the window meanwhile: a page still loading, one reloaded after its view
  // was let go, or a browser tab opened later all ask for it. Newest wins.
  PageRoute route{std::move(*page), std::move(param)};
  {
    HostStateLock state = host.lock_state();
    state->desktop.pending_route = PendingRoute{route.page, route.param.value_or(std::string())};
  }
  // Tells a page that is already listening to ask now. Stored first, so a
  // page that hears it always finds the route; one that misses it asks
  // anyway once it has subscribed.
  (void)emit_navigate(shell, route);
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
