/*
 * Drives the monitor from scripted time instead of a thread: a request body is parsed and checked
 * in full, turned into one move of the fake clock, and the ticks due on the way run on the calling
 * thread before the answer is written. Nothing moves until attach has handed over the host;
 * requests before that get 503. The host, the next tick's time and each move share one mutex,
 * while a separate atomic flag lets an early request be refused without waiting. The rest turns
 * the test variables' values into start settings and keeps the set of commands to be answered
 * late.
 */
#include "app/test_hooks.h"

#include <cstdio>
#include <limits>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "app/monitor.h"
#include "base/json/parser.h"
#include "base/saturating.h"
#include "platform/machine_id.h"

namespace vemora {

namespace {

constexpr int64_t kTickMs = 1'000;

ServeRouteAnswer json_answer(int status, const nlohmann::json& body) { return {status, body.dump()}; }

ServeRouteAnswer not_ready() { return json_answer(503, "the program is still starting"); }

// The text is wrapped as a JSON string, so the body arrives quoted and escaped rather than as bare
// text.
ServeRouteAnswer bad_body(const std::string& why) { return json_answer(400, why); }

std::expected<json::Node, std::string> parse_object(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::unexpected("the body is not JSON: " + parsed.error().describe());
  if (parsed->kind != json::Kind::Object) return std::unexpected(std::string("the body must be a JSON object"));
  return std::move(*parsed);
}

enum class MoveKind { None, Set, Advance, Jump, Step };

struct ClockMove {
  MoveKind kind = MoveKind::None;
  int64_t ms = 0;
  // The clock's synchronisation from this move on, where the body names it.
  std::optional<ClockSync> sync;
};

// {"setMs": N}, {"advanceMs": N}, {"jumpMs": N} or {"stepMs": N}, N a whole
// number of ms from 0 up, each with or without "synchronised": true|false|null
// beside it, or "synchronised" alone. Null is a system that refuses the read.
std::expected<ClockMove, std::string> clock_move(const json::Node& body) {
  constexpr const char* kShape =
      R"(expected {"setMs": N}, {"advanceMs": N}, {"jumpMs": N} or {"stepMs": N} with N a whole number >= 0, )"
      R"(each with or without "synchronised": true|false|null, or {"synchronised": true|false|null} alone)";
  const std::vector<const json::Member*> members = json::value_view(body);
  if (members.empty() || members.size() > 2) return std::unexpected(std::string(kShape));
  ClockMove move;
  for (const json::Member* member : members) {
    const json::Member& m = *member;
    if (m.key == "synchronised") {
      if (move.sync) return std::unexpected(std::string(kShape));
      if (m.value.kind == json::Kind::Null) {
        move.sync = ClockSync::Unknown;
      } else if (m.value.kind == json::Kind::Bool) {
        move.sync = m.value.boolean ? ClockSync::Synchronised : ClockSync::Unsynchronised;
      } else {
        return std::unexpected(std::string(kShape));
      }
      continue;
    }
    if (move.kind != MoveKind::None) return std::unexpected(std::string(kShape));
    if (m.key == "advanceMs") {
      move.kind = MoveKind::Advance;
    } else if (m.key == "jumpMs") {
      move.kind = MoveKind::Jump;
    } else if (m.key == "stepMs") {
      move.kind = MoveKind::Step;
    } else if (m.key == "setMs") {
      move.kind = MoveKind::Set;
    } else {
      return std::unexpected(std::string(kShape));
    }
    // The upper bound keeps the cast below from wrapping to a negative time.
    if (m.value.kind != json::Kind::Unsigned ||
        m.value.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::unexpected(m.key + " must be a whole number of ms from 0 up");
    }
    move.ms = static_cast<int64_t>(m.value.u);
  }
  return move;
}

// 10000-01-01T00:00:00Z: the calendar's day keys and weeks stop before it.
constexpr int64_t kLatestStartMs = 253'402'300'800'000 - 1;

}  // namespace

ScriptedMonitor::ScriptedMonitor(FakeClock& clock, ScriptedProbe& probe) : clock_(clock), probe_(probe) {}

// The flag is set last, with release order, so a request that sees it true also finds the host in
// place.
void ScriptedMonitor::attach(std::shared_ptr<Host> host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
  next_tick_at_ = saturating_add(clock_.now_ms(), kTickMs);
  attached_.store(true, std::memory_order_release);
}

std::expected<ScriptedMonitor::Moved, std::string> ScriptedMonitor::move_to(int64_t target) {
  std::lock_guard lock(mutex_);
  return move_locked(target);
}

// The current time is read under the lock, so two advances of 1000 arriving together move the
// clock 2000 in all.
std::expected<ScriptedMonitor::Moved, std::string> ScriptedMonitor::advance(int64_t ms) {
  std::lock_guard lock(mutex_);
  return move_locked(saturating_add(clock_.now_ms(), ms));
}

std::expected<ScriptedMonitor::Moved, std::string> ScriptedMonitor::jump(int64_t ms) {
  return move_without_tick(ms, Boot::Moves);
}

std::expected<ScriptedMonitor::Moved, std::string> ScriptedMonitor::step(int64_t ms) {
  return move_without_tick(ms, Boot::Stays);
}

std::expected<ScriptedMonitor::Moved, std::string> ScriptedMonitor::move_without_tick(int64_t ms, Boot boot) {
  std::lock_guard lock(mutex_);
  if (!host_) return std::unexpected(std::string("the program is still starting"));
  const int64_t target = saturating_add(clock_.now_ms(), ms);
  if (boot == Boot::Moves) {
    clock_.set_ms(target);
  } else {
    clock_.step_to(target);
  }
  // Counting afresh from the new time is what skips the ticks in between. From 10000, a jump of
  // 3600000 puts the next tick at 3611000; with the old due time kept, the next advance would run
  // some 3600 ticks one by one.
  next_tick_at_ = saturating_add(target, kTickMs);
  return Moved{.now_ms = target, .ticks = 0};
}

// The caller must hold the mutex, which stays held through every tick, so a tick must not call
// back into a move. With the clock at 10000 and a tick due at 11000, a target of 12500 runs the
// ticks at 11000 and 12000, leaves the clock at 12500 and the next tick at 13000.
std::expected<ScriptedMonitor::Moved, std::string> ScriptedMonitor::move_locked(int64_t target) {
  if (!host_) return std::unexpected(std::string("the program is still starting"));
  Moved moved;
  if (target < clock_.now_ms()) {
    // The wall clock set back, the boot clock where it was; the real
    // monitor goes on ticking each second whatever the wall clock says, and
    // the first tick after a move back sees the earlier time.
    clock_.step_to(target);
    // Without this the next tick would keep its old, later time, and after an hour's set-back none
    // would run until the clock had caught up. Being past the target, it also keeps the loop below
    // from running.
    next_tick_at_ = saturating_add(target, kTickMs);
  }
  while (next_tick_at_ <= target) {
    // Each tick must read its own moment, not the target, or every tick of a long move would see
    // the same time.
    clock_.set_ms(next_tick_at_);
    monitor_tick(*host_, probe_);
    ++moved.ticks;
    next_tick_at_ = saturating_add(next_tick_at_, kTickMs);
  }
  clock_.set_ms(target);
  moved.now_ms = target;
  return moved;
}

ServeRouteAnswer ScriptedMonitor::answer_clock(const std::string& body) {
  if (!attached_.load(std::memory_order_acquire)) return not_ready();
  auto object = parse_object(body);
  if (!object) return bad_body(object.error());
  auto move = clock_move(*object);
  if (!move) return bad_body(move.error());
  // The lock ends with this block because the moves below take the same non-recursive mutex
  // themselves.
  if (move->sync) {
    // The state after the step: it is what the first tick after it reads.
    std::lock_guard lock(mutex_);
    if (!host_) return not_ready();
    clock_.set_sync(*move->sync);
  }
  std::expected<Moved, std::string> moved;
  switch (move->kind) {
    case MoveKind::None: moved = Moved{.now_ms = clock_.now_ms(), .ticks = 0}; break;
    case MoveKind::Set: moved = move_to(move->ms); break;
    case MoveKind::Advance: moved = advance(move->ms); break;
    case MoveKind::Jump: moved = jump(move->ms); break;
    case MoveKind::Step: moved = step(move->ms); break;
  }
  // A missing host is the only error a move returns, so it maps to 503 and not to 400.
  if (!moved) return not_ready();
  return json_answer(200, {{"nowMs", moved->now_ms}, {"ticks", moved->ticks}});
}

ServeRouteAnswer ScriptedMonitor::answer_probe(const std::string& body) {
  if (!attached_.load(std::memory_order_acquire)) return not_ready();
  auto object = parse_object(body.empty() ? std::string("{}") : body);
  if (!object) return bad_body(object.error());
  auto readings = probe_.apply_json(*object);
  if (!readings) return bad_body(readings.error());
  return json_answer(200, *readings);
}

// The handlers capture this object, so it must outlive the shell that serves them.
std::vector<ServeRoute> ScriptedMonitor::routes() {
  return {
      ServeRoute{"/test/clock", [this](const std::string& body) { return answer_clock(body); }},
      ServeRoute{"/test/probe", [this](const std::string& body) { return answer_probe(body); }},
  };
}

std::expected<std::optional<int64_t>, std::string> read_test_ms(const char* variable, const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text = value;
  const std::string shown(text.substr(0, 40));
  const std::string why = std::string(variable) + "=" + shown + (text.size() > 40 ? "…" : "") +
                          ": expected a whole number of ms from 0 to " + std::to_string(kLatestStartMs);
  int64_t ms = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(why);
    // Tests before multiplying, so the value can neither overflow nor pass the limit. With
    // 25340230079999 read, a final 9 is accepted as exactly the limit; 25340230080000 followed by
    // 0 is refused.
    if (ms > (kLatestStartMs - (c - '0')) / 10) return std::unexpected(why);
    ms = ms * 10 + (c - '0');
  }
  return ms;
}

std::expected<std::optional<int64_t>, std::string> read_test_start(const char* value) {
  return read_test_ms(kTestStartVariable, value);
}

std::optional<std::string> test_machine_id(const char* value) {
  // Unset and empty differ here, unlike in the other variables: only unset gives the fixed id.
  if (value == nullptr) return std::string(kTestMachineId);
  return machine_id_from_text(value);
}

std::string test_boot_id(const char* value) {
  if (value != nullptr && *value != '\0') return std::string("test-") + value;
  // A boot of its own: an id no earlier start shares.
  std::random_device random;
  std::string id = "test-";
  for (int i = 0; i < 4; ++i) {
    // Eight hex digits and the terminator; zero padding makes every generated id "test-" plus 32
    // digits.
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    id += part;
  }
  return id;
}

ServeRoute LateAnswers::route() {
  return ServeRoute{"/test/answer-after-close", [this](const std::string& body) {
    auto parsed = parse_object(body);
    if (!parsed) return bad_body(parsed.error());
    const json::Member* command = json::find_member(*parsed, "command");
    if (command == nullptr || command->value.kind != json::Kind::String || command->value.text.empty())
      return bad_body(R"(expected {"command": "<command name>"})");
    std::lock_guard lock(mutex_);
    // Names are only ever added, and naming one twice changes nothing. The name is not checked
    // against the existing commands.
    commands_.insert(command->value.text);
    return json_answer(200, nullptr);
  }};
}

bool LateAnswers::holds(std::string_view command) const {
  std::lock_guard lock(mutex_);
  return commands_.contains(command);
}

}  // namespace vemora
