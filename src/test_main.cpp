// The test build: the companion with a scripted clock and scripted system
// readings, moved from outside through POST /test/clock and /test/probe,
// answers it holds back on request (POST /test/answer-after-close; all three
// in app/test_hooks.h), and its outside services on local addresses given by
// `--service NAME=URL` (see app/test_services.h). Built beside the real
// program, never installed.

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <memory>
#include <utility>

#include "app/run.h"
#include "app/test_hooks.h"
#include "app/test_services.h"
#include "base/clock.h"
#include "platform/fakes/scripted_probe.h"

int main(int argc, char** argv) {
  auto services_given = vemora::read_test_services(argc, argv);
  if (!services_given) {
    std::fprintf(stderr, "[tova] %s\n", services_given.error().c_str());
    return 2;
  }
  vemora::use_test_services(*services_given);

  // The scripted time starts at the real one, so a fresh store and the
  // calendar look as they would today, unless the test names its start.
  auto start = vemora::read_test_start(std::getenv(vemora::kTestStartVariable));
  if (!start) {
    std::fprintf(stderr, "[tova] %s\n", start.error().c_str());
    return 2;
  }
  auto boot_ms = vemora::read_test_ms(vemora::kTestBootMsVariable, std::getenv(vemora::kTestBootMsVariable));
  if (!boot_ms) {
    std::fprintf(stderr, "[tova] %s\n", boot_ms.error().c_str());
    return 2;
  }
  const int64_t start_ms = start->value_or(vemora::SystemClock().now_ms());
  vemora::FakeClock clock{start_ms, vemora::test_boot_id(std::getenv(vemora::kTestBootVariable)),
                          boot_ms->value_or(start_ms)};
  // A start in a boot whose time service set the clock while the program
  // was off finds it synchronised already.
  // A sandbox may refuse the question: every step is then a hand-set.
  if (const char* synchronised = std::getenv(vemora::kTestSynchronisedVariable); synchronised != nullptr) {
    if (std::string_view(synchronised) == "1") clock.set_sync(vemora::ClockSync::Synchronised);
    if (std::string_view(synchronised) == "unknown") clock.set_sync(vemora::ClockSync::Unknown);
  }
  vemora::ScriptedProbe probe;
  vemora::ScriptedMonitor monitor{clock, probe};

  vemora::RunServices services;
  services.program = vemora::ProgramKind::TestBuild;
  services.clock = &clock;
  services.probe = &probe;
  services.serve_routes = monitor.routes();
  vemora::LateAnswers late_answers;
  services.serve_routes.push_back(late_answers.route());
  services.answer_after_close = [&late_answers](std::string_view command) { return late_answers.holds(command); };
  // Stands in for the monitor thread: ticks run only when a test moves the
  // clock.
  services.start_monitor = [&monitor](std::shared_ptr<vemora::Host> host) { monitor.attach(std::move(host)); };
  // Never the system's files: a test names the machine it runs on.
  services.machine_id = [] { return vemora::test_machine_id(std::getenv(vemora::kTestMachineIdVariable)); };
  return vemora::run(argc, argv, std::move(services));
}
