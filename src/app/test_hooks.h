#pragma once
// The test build's hold on time and on the computer: a scripted clock and
// scripted system readings, moved from outside through two token-guarded
// endpoints of the loopback shell.
//
//   POST /test/clock  {"setMs": N}, {"advanceMs": N}, {"jumpMs": N} or
//                     {"stepMs": N}, each with or without
//                     "synchronised": true|false|null beside it, or
//                     {"synchronised": true|false|null} alone
//       Moves the clock to N, or N ms on (N >= 0), running on the way every
//       monitor tick that falls due, one per second of scripted time, as
//       fast as they go. Answers when they are done: 200 {"nowMs": ...,
//       "ticks": <ticks run by this move>}.
//       A move back is a step of the wall clock (the clock set back): the
//       boot clock stays where it was, so it never runs backwards. It runs
//       no tick; the next one falls due a second after the new time.
//       "jumpMs" moves the clock N ms on and runs no tick, as a suspended
//       computer's clock moves (the wall and boot clocks alike): the next
//       tick, a second after the new time, meets the whole gap.
//       "stepMs" sets the wall clock N ms on and runs no tick, the boot
//       clock staying where it was, as the user or the time service setting
//       the clock forward: the next tick, a second after the new time, sees
//       a step, not a sleep.
//       "synchronised" sets whether the clock reads synchronised from this
//       move on (beside a step: the state the step leaves, so a time
//       service's step is {"setMs": N, "synchronised": true}); null is a
//       system that refuses the read from this move on. The clock
//       starts unsynchronised, as at boot; a move without the key leaves the
//       state as it was.
//   POST /test/probe  {"idleMs": 200000, ...}
//       Changes the named readings (names in platform/system_probe.h), all
//       or nothing; an empty body changes nothing. Answers 200 with every
//       reading in force. The readings stay as set while the clock moves: an
//       idle time does not grow by itself.
//
//   POST /test/answer-after-close  {"command": "quit_app"}
//       From then on that command's answer is written only once the event
//       loop has ended and the server has begun to close (at most 10 s
//       later), the order a loaded machine may give a quit. Answers 200
//       with null.
//
// A body that is not what the endpoint takes is answered 400 with a JSON
// string saying why; a request before set-up has made the `Host` gets 503.
//
// No monitor thread runs in the test build: ticks happen only when
// /test/clock moves time, so a test decides exactly which ticks run.
//
// The scripted clock starts at the real time, or at VEMORA_TEST_START_MS
// (ms since 1970-01-01 UTC) where that is set and not empty, so a test can
// start the program again inside a scripted stretch, or with a clock hours
// ahead. VEMORA_TEST_BOOT names the boot a start runs in (unset or empty:
// every start is a boot of its own) and VEMORA_TEST_BOOT_MS the boot clock's
// reading at start (unset: the start's wall time), so a test can restart
// the program in the same boot, with or without the wall clock set in
// between; VEMORA_TEST_SYNCHRONISED=1 starts the clock synchronised, as a
// start after the time service set it finds it, and
// VEMORA_TEST_SYNCHRONISED=unknown starts it on a system that refuses the
// read.
//
// The machine's id is never read from the system's files: it is
// VEMORA_TEST_MACHINE_ID, read as the file's text would be (empty: the
// system offers none), or where that is unset one fixed id, so every start
// of the test build runs on one machine unless a test names another.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "platform/fakes/scripted_probe.h"
#include "platform/serve/serve_shell.h"

namespace vemora {

class Host;

class ScriptedMonitor {
 public:
  // Both must outlive the monitor.
  ScriptedMonitor(FakeClock& clock, ScriptedProbe& probe);
  ScriptedMonitor(const ScriptedMonitor&) = delete;
  ScriptedMonitor& operator=(const ScriptedMonitor&) = delete;

  // Set-up's monitor step: keeps the host. As with the real monitor, the
  // first tick falls due a second after this.
  void attach(std::shared_ptr<Host> host);

  struct Moved {
    int64_t now_ms = 0;
    uint64_t ticks = 0;  // ticks run by this move
  };
  // Moves the clock to `target`, running every tick due up to and including
  // it. One move at a time; none before `attach`.
  std::expected<Moved, std::string> move_to(int64_t target);
  // The same to `ms` after the clock's time when the move begins.
  std::expected<Moved, std::string> advance(int64_t ms);
  // Moves the clock `ms` on without running a tick; the next one falls due a
  // second after the new time.
  std::expected<Moved, std::string> jump(int64_t ms);
  // The same for the wall clock alone: the boot clock stays.
  std::expected<Moved, std::string> step(int64_t ms);

  // The two endpoints, for the loopback shell.
  std::vector<ServeRoute> routes();

  ServeRouteAnswer answer_clock(const std::string& body);
  ServeRouteAnswer answer_probe(const std::string& body);

 private:
  // Whether the boot clock moves with the wall clock (a suspend) or stays
  // (the wall clock set).
  enum class Boot { Moves, Stays };

  std::expected<Moved, std::string> move_locked(int64_t target);
  std::expected<Moved, std::string> move_without_tick(int64_t ms, Boot boot);

  FakeClock& clock_;
  ScriptedProbe& probe_;
  std::atomic<bool> attached_{false};  // read without waiting for a move
  std::mutex mutex_;                    // one move at a time; guards the two below
  std::shared_ptr<Host> host_;
  int64_t next_tick_at_ = 0;
};

// The names of the variables holding the scripted clock's start, its boot
// and the boot clock's reading at start.
inline constexpr const char* kTestStartVariable = "VEMORA_TEST_START_MS";
inline constexpr const char* kTestBootVariable = "VEMORA_TEST_BOOT";
inline constexpr const char* kTestBootMsVariable = "VEMORA_TEST_BOOT_MS";
// "1": the clock starts synchronised; "unknown": the system refuses the read
// (unset or anything else: unsynchronised, as at boot).
inline constexpr const char* kTestSynchronisedVariable = "VEMORA_TEST_SYNCHRONISED";

// The machine id of the test build (see above), and the one every start
// runs on unless the variable names another.
inline constexpr const char* kTestMachineIdVariable = "VEMORA_TEST_MACHINE_ID";
inline constexpr std::string_view kTestMachineId = "5e1f0c4b2a7d4e9c8b3a6f1d0e2c4b7a";

// The machine id the variable's value names: kTestMachineId when it is
// unset, else the value read as machine_id_from_text reads a file.
std::optional<std::string> test_machine_id(const char* value);

// The start the variable's value names: none for a missing or empty value,
// an error saying why for anything but a whole number of ms from 0 up to the
// end of the year 9999.
std::expected<std::optional<int64_t>, std::string> read_test_start(const char* value);
// The same for any such variable, named in the error.
std::expected<std::optional<int64_t>, std::string> read_test_ms(const char* variable, const char* value);

// The boot id the scripted clock reports: the named boot, or, for a missing
// or empty name, one no other start shares.
std::string test_boot_id(const char* value);

// The commands named through /test/answer-after-close.
class LateAnswers {
 public:
  // The endpoint, for the loopback shell; must not outlive this object.
  ServeRoute route();
  // ServeShellOptions::answer_after_close.
  bool holds(std::string_view command) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> commands_;
};

}  // namespace vemora
