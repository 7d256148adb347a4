#pragma once
// The program's entry: chooses the shell, runs set-up and the event loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "base/clock.h"
#include "platform/serve/serve_shell.h"
#include "platform/system_probe.h"

namespace vemora {

class Host;

// What the program runs on. The real program leaves everything empty; the
// test build scripts the clock and the readings, adds its /test/ endpoints
// to the loopback shell and drives the monitor itself.
struct RunServices {
  // Which options the command line takes.
  ProgramKind program = ProgramKind::Companion;
  const Clock* clock = nullptr;  // the system clock when null
  SystemProbe* probe = nullptr;  // the Linux readings when null
  std::vector<ServeRoute> serve_routes;
  // ServeShellOptions::answer_after_close; none in the real program.
  std::function<bool(std::string_view command)> answer_after_close;
  // Called at the monitor step of set-up instead of starting the monitor
  // thread; none starts the real one.
  std::function<void(std::shared_ptr<Host>)> start_monitor;
  // The machine's id (SetupServices::machine_id); none reads the system's
  // files (platform/machine_id.h).
  std::function<std::optional<std::string>()> machine_id;
};

// Starts the companion and returns the process exit status.
int run(int argc, char** argv, RunServices services = {});

}  // namespace vemora
