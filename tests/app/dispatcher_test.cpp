// The dispatcher over a small table declared here, shaped like real commands:
// a sync command with one required number, one with a required list of care
// types ahead of optional keys, a failing one, one without a result, one
// without arguments and an async one with an optional flag.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "store/care_type.h"
#include "base/json/parser.h"

namespace vemora::dispatcher_test {

// What the confirm-like command was handed, echoed back as its reply.
struct Confirmed {
  std::vector<CareType> types;
  // Empty when the key is absent or null; the reply then writes null, so a test can tell a missing
  // value from an empty string or zero.
  std::optional<std::string> event_id;
  std::optional<uint32_t> amount_ml;
  std::optional<std::string> note;
  std::optional<int64_t> start_time;
};

}  // namespace vemora::dispatcher_test

// A specialization has to be declared in a namespace that encloses its template, so the test
// namespace is closed above and opened again below. It must also come before the first reply_with
// on a Confirmed, which needs it to write the JSON.
template <>
struct vemora::json::Record<vemora::dispatcher_test::Confirmed> {
  using C = vemora::dispatcher_test::Confirmed;
  static constexpr std::string_view name = "Confirmed";
  // The order here is the key order of the written reply, and the tests compare that text byte for
  // byte, so moving a field breaks them. It is independent of the order in which the arguments are
  // read.
  static constexpr auto fields = std::tuple{
      json::field("types", &C::types),         json::field("eventId", &C::event_id),
      json::field("amountMl", &C::amount_ml),  json::field("note", &C::note),
      json::field("startTime", &C::start_time)};
};

namespace vemora::dispatcher_test {

using namespace std::chrono_literals;

struct Answer {
  bool resolved = false;
  std::string json;
  // The thread that gave the answer, which is how the tests tell a command run in place from one
  // run on the runtime.
  std::thread::id thread;
};

// Every answer a call received, shared by the test and the reply channel.
class Outcome {
 public:
  // Appends instead of overwriting, so that a second answer to the same call shows up in count().
  void record(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
    changed_.notify_all();
  }
  // The first answer, waiting for it when it has not come yet; none when it
  // does not come in 10 s (a failure, never a pass).
  std::optional<Answer> wait_first() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an answer that came earlier returns at once and
    // a spurious wake-up does not end the wait.
    if (!changed_.wait_for(lock, 10s, [&] { return !answers_.empty(); })) return std::nullopt;
    // A copy, made while the lock is held, because a later record() may move the vector's
    // elements.
    return answers_.front();
  }
  // Does not wait: right after a dispatch it tells whether the answer has already come, which is
  // what separates sync from async commands in these tests.
  size_t count() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

// Passes each answer to an Outcome that the test also holds, because the reply itself may be
// destroyed by the dispatcher before the test looks at the result.
class RecordingReply final : public CommandReply {
 public:
  explicit RecordingReply(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
  void resolve(std::string json_text) override {
    outcome_->record({true, std::move(json_text), std::this_thread::get_id()});
  }
  void reject(std::string json_text) override {
    outcome_->record({false, std::move(json_text), std::this_thread::get_id()});
  }

 private:
  std::shared_ptr<Outcome> outcome_;
};

// The arguments as the shell would pass them; an empty text stands for a
// call that sent nothing.
json::Node args_of(std::string_view text) {
  // A null node has no keys, so required arguments are reported missing and optional ones come out
  // empty.
  if (text.empty()) return json::Node::null();
  auto node = json::parse(text);
  // Bad JSON in a test's own table fails the test here, and null is then handed on so that the
  // helper still returns a node.
  EXPECT_TRUE(node) << text;
  return node ? std::move(*node) : json::Node::null();
}

CommandCall make_call(std::string name, std::string_view args, std::shared_ptr<Outcome> outcome) {
  return CommandCall{std::move(name), args_of(args), std::make_unique<RecordingReply>(std::move(outcome))};
}

// The error text inside a rejection, which must be a JSON string.
std::string rejection_text(const Answer& answer) {
  EXPECT_FALSE(answer.resolved) << answer.json;
  auto node = json::parse(answer.json);
  if (!node || node->kind != json::Kind::String) {
    // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand in
    // a function that returns a string.
    ADD_FAILURE() << "rejection is not a JSON string: " << answer.json;
    return {};
  }
  return node->text;
}

// Builds the table and a runtime with one thread in each pool. Each handler raises started before
// anything else, so a test can prove that a refused call never reached its command. Tests go
// through send(), and those that need to see a call before it runs put hold_runtime() ahead of it
// and release() after.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    table.add(command_row("snooze", Runs::Sync, args(arg<uint32_t>("minutes")), [this](uint32_t minutes) {
      ++started;
      return CommandResult(reply_with(minutes));
    }));
    // The args list, the handler's parameters and the order of reading all match by position, so a
    // change to one needs the same change in the other. types stands first and is therefore the
    // first to be blamed when several keys are bad.
    table.add(command_row(
        "confirm_care", Runs::Sync,
        args(arg<std::vector<CareType>>("types"), arg<std::optional<std::string>>("eventId"),
             arg<std::optional<uint32_t>>("amountMl"), arg<std::optional<std::string>>("note"),
             arg<std::optional<int64_t>>("startTime")),
        [this](std::vector<CareType> types, std::optional<std::string> event_id, std::optional<uint32_t> amount_ml,
               std::optional<std::string> note, std::optional<int64_t> start_time) {
          ++started;
          return CommandResult(reply_with(Confirmed{std::move(types), std::move(event_id), amount_ml,
                                                    std::move(note), start_time}));
        }));
    // The return type is written out because std::unexpected alone would be deduced as the
    // lambda's type instead of CommandResult.
    table.add(command_row("set_nickname", Runs::Sync, args(arg<std::string>("name")),
                          [this](std::string name) -> CommandResult {
                            ++started;
                            return std::unexpected("保存失败，未写入：" + name);
                          }));
    table.add(command_row("open_main", Runs::Sync,
                          args(arg<std::optional<std::string>>("page"), arg<std::optional<std::string>>("param")),
                          [this](std::optional<std::string>, std::optional<std::string>) {
                            ++started;
                            return CommandResult(null_reply());
                          }));
    table.add(command_row("get_snapshot", Runs::Sync, args(), [this] {
      // Ready-made JSON text goes into the reply as it is, without passing through reply_with.
      ++started;
      return CommandResult(Reply{R"({"version":7})"});
    }));
    table.add(command_row("update_check", Runs::Async, args(arg<std::optional<bool>>("force")),
                          [this](std::optional<bool> force) {
                            ++started;
                            // An empty optional is written as null, so the reply shows whether
                            // force was absent, true or false.
                            return CommandResult(reply_with(force));
                          }));
    runtime.start();
  }

  // This body runs before the members are destroyed. Without the release, a test that stopped
  // early would leave the runtime waiting for threads blocked on gate_, which outlives it. The
  // flag guards against a second release, since setting a promise twice throws.
  ~Dispatch() override {
    // A failed test must not leave the runtime's threads held for ever.
    if (!released_) release();
  }

  struct Sent {
    // What dispatch_command returned: whether the table knew the name, not whether the command
    // succeeded.
    bool handled = false;
    std::shared_ptr<Outcome> outcome;
  };

  Sent send(std::string name, std::string_view args) {
    auto outcome = std::make_shared<Outcome>();
    const bool handled = dispatch_command(table, runtime, make_call(std::move(name), args, outcome));
    return {handled, outcome};
  }

  // Holds both pools of the one-thread runtime until release() so that a
  // test can look at a call before any task has run.
  void hold_runtime() {
    // A promise gives out its future only once, so a test can call this once at most. Each task
    // copies the shared future and so waits on the same gate.
    std::shared_future<void> gate = gate_.get_future().share();
    for (int i = 0; i < 2; ++i) {
      auto task = [gate] { gate.wait(); };
      // The first task occupies the async worker and the second the blocking one. With a single
      // thread in each pool, whatever is queued afterwards has to wait for the gate.
      ASSERT_TRUE(i == 0 ? runtime.spawn(task) : runtime.spawn_blocking(task));
    }
  }
  void release() {
    released_ = true;
    gate_.set_value();
  }

  // Atomic because async commands raise it on the runtime's threads while the test reads it on its
  // own.
  std::atomic<int> started{0};
  CommandTable table;
  std::promise<void> gate_;
  bool released_ = false;
  // Last, so it stops before the table and counters its tasks use go away.
  AsyncRuntime runtime{AsyncRuntime::Options{.workers = 1, .blocking_workers = 1}};
};

TEST_F(Dispatch, UnknownNamesAreLeftToTheShell) {
  // Exact bytes only: case, blanks, hyphens and prefixes all miss.
  for (const std::string& name : std::vector<std::string>{"Snooze", "SNOOZE", "snooze ", " snooze", "snooze\n", "update-check", "confirm-care",
                           "snoo", "snoozes", "", std::string("snooze\0", 7)}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    auto outcome = std::make_shared<Outcome>();
    // The arguments would suit snooze, so a miss can only come from the name.
    CommandCall call = make_call(name, R"({"minutes": 5})", outcome);
    // The call is used again below in spite of the move: on a miss the dispatcher must leave both
    // the name and the reply in place, and may take them only once it has found a row.
    EXPECT_FALSE(dispatch_command(table, runtime, std::move(call)));
    // The call is still the shell's to reject with its own text.
    ASSERT_NE(call.reply, nullptr);
    EXPECT_EQ(call.name, name);
    // Encoded as a JSON string, the form that rejection_text demands of every rejection.
    call.reply->reject(json::to_compact("Command " + name + " not found"));
    ASSERT_EQ(outcome->count(), 1u);
    EXPECT_EQ(rejection_text(*outcome->wait_first()), "Command " + name + " not found");
  }
  // Waits for queued work, so that a command started by mistake on the runtime would be counted
  // before the check below.
  runtime.join();
  EXPECT_EQ(started, 0);
}

TEST_F(Dispatch, SyncCommandsAnswerBeforeDispatchReturns) {
  struct Case {
    const char* name;
    std::string_view args;
    std::string_view reply;
  };
  // 4294967295 is the largest uint32_t and must come back unchanged. get_snapshot declares no
  // arguments, so dispatch_command never looks at what it was sent, even an array; the text entry
  // point tested further down is stricter and refuses one.
  const Case cases[] = {
      {"snooze", R"({"minutes": 5})", "5"},
      {"snooze", R"({"minutes": 4294967295})", "4294967295"},
      {"open_main", "", "null"},
      {"open_main", R"({"page": "settings", "param": null})", "null"},
      {"get_snapshot", "", R"({"version":7})"},
      {"get_snapshot", R"({"anything": [1, 2]})", R"({"version":7})"},
      {"get_snapshot", "[]", R"({"version":7})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args));
    auto sent = send(c.name, c.args);
    EXPECT_TRUE(sent.handled);
    // Counted without waiting, so the answer must already be there when send returns; it also
    // makes the dereference on the next line valid.
    ASSERT_EQ(sent.outcome->count(), 1u);
    const Answer answer = *sent.outcome->wait_first();
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, c.reply);
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
  }
}

TEST_F(Dispatch, ArgumentsReachTheCommandInTableOrder) {
  struct Case {
    std::string_view args;
    std::string_view reply;
  };
  // The second case sends its keys in the reverse of table order and still fills the right
  // parameters, because arguments are found by name. The list inside types keeps the order it was
  // sent in, and an empty list counts as present.
  const Case cases[] = {
      // null for an optional key is absent, and keys nobody reads are ignored
      {R"({"types": ["water"], "amountMl": null, "unreadKey": {"deep": [1]}})",
       R"({"types":["water"],"eventId":null,"amountMl":null,"note":null,"startTime":null})"},
      {R"({"startTime": -5, "note": "温水", "amountMl": 250, "eventId": "evt_1", "types": ["eyes", "water"]})",
       R"({"types":["eyes","water"],"eventId":"evt_1","amountMl":250,"note":"温水","startTime":-5})"},
      {R"({"types": []})", R"({"types":[],"eventId":null,"amountMl":null,"note":null,"startTime":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args));
    auto sent = send("confirm_care", c.args);
    ASSERT_TRUE(sent.handled);
    ASSERT_EQ(sent.outcome->count(), 1u);
    const Answer answer = *sent.outcome->wait_first();
    EXPECT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, c.reply);
  }
}

TEST_F(Dispatch, BadArgumentsRejectBeforeTheCommandStarts) {
  struct Case {
    const char* name;
    std::string_view args;
    std::string_view error;
  };
  // An array or a bare number has no named keys, so it gives the same missing-key error as an
  // empty object, while a null for a required key is a type error. The range ends at 4294967295,
  // so 4294967296 is refused as a value, and 5.0 is refused as a type although it is whole.
  const Case cases[] = {
      {"snooze", "{}", "invalid args `minutes` for command `snooze`: command snooze missing required key minutes"},
      {"snooze", "", "invalid args `minutes` for command `snooze`: command snooze missing required key minutes"},
      {"snooze", "[5]", "invalid args `minutes` for command `snooze`: command snooze missing required key minutes"},
      {"snooze", "5", "invalid args `minutes` for command `snooze`: command snooze missing required key minutes"},
      {"snooze", R"({"Minutes": 5})",
       "invalid args `minutes` for command `snooze`: command snooze missing required key minutes"},
      {"snooze", R"({"minutes": "5"})",
       "invalid args `minutes` for command `snooze`: invalid type: string \"5\", expected u32"},
      {"snooze", R"({"minutes": null})", "invalid args `minutes` for command `snooze`: invalid type: null, expected u32"},
      {"snooze", R"({"minutes": -1})",
       "invalid args `minutes` for command `snooze`: invalid value: integer `-1`, expected u32"},
      {"snooze", R"({"minutes": 4294967296})",
       "invalid args `minutes` for command `snooze`: invalid value: integer `4294967296`, expected u32"},
      {"snooze", R"({"minutes": 5.0})",
       "invalid args `minutes` for command `snooze`: invalid type: floating point `5.0`, expected u32"},
      // types is read first, so it is the one named even when later keys are
      // malformed too
      {"confirm_care", R"({"amountMl": "lots", "note": 5})",
       "invalid args `types` for command `confirm_care`: command confirm_care missing required key types"},
      {"confirm_care", R"({"types": null, "amountMl": -1})",
       "invalid args `types` for command `confirm_care`: invalid type: null, expected a sequence"},
      {"confirm_care", R"({"types": "water"})",
       "invalid args `types` for command `confirm_care`: invalid type: string \"water\", expected a sequence"},
      {"confirm_care", R"({"types": ["water", "Eyes"], "note": 5})",
       "invalid args `types` for command `confirm_care`: unknown variant `Eyes`, expected one of `water`, `eyes`, "
       "`movement`"},
      // a valid types hands the blame to the next bad key in table order
      {"confirm_care", R"({"types": ["water"], "note": 5, "amountMl": -1})",
       "invalid args `amountMl` for command `confirm_care`: invalid value: integer `-1`, expected u32"},
      {"confirm_care", R"({"types": ["water"], "startTime": 1.5e3})",
       "invalid args `startTime` for command `confirm_care`: invalid type: floating point `1500.0`, expected i64"},
      {"set_nickname", R"({"name": ["Mora"]})",
       "invalid args `name` for command `set_nickname`: invalid type: sequence, expected a string"},
      {"open_main", R"({"page": 1})", "invalid args `page` for command `open_main`: invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args));
    auto sent = send(c.name, c.args);
    EXPECT_TRUE(sent.handled);
    ASSERT_EQ(sent.outcome->count(), 1u);
    EXPECT_EQ(rejection_text(*sent.outcome->wait_first()), c.error);
  }
  // The constructor's commands all count their starts, so zero after the whole table shows that
  // arguments are checked before a handler is entered.
  EXPECT_EQ(started, 0);
}

TEST_F(Dispatch, CommandErrorsTravelAsJsonStrings) {
  // The raw literal leaves the escapes to the JSON parser, so the command receives real quotes and
  // a real line break. They have to be escaped again in the rejection, or it would not be valid
  // JSON.
  auto sent = send("set_nickname", R"({"name": "小\"獭\"\n"})");
  ASSERT_TRUE(sent.handled);
  ASSERT_EQ(sent.outcome->count(), 1u);
  const Answer answer = *sent.outcome->wait_first();
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.json, R"("保存失败，未写入：小\"獭\"\n")");
  // Unlike a bad argument, this failure comes from the command itself, so it did start.
  EXPECT_EQ(started, 1);
}

TEST_F(Dispatch, AsyncCommandsAnswerFromTheRuntimeAfterDispatchReturns) {
  struct Case {
    std::string_view args;
    bool resolved;
    std::string_view json;
  };
  const Case cases[] = {
      {"{}", true, "null"},
      {"", true, "null"},
      {R"({"force": null})", true, "null"},
      {R"({"force": true})", true, "true"},
      {R"({"force": false, "extra": 1})", true, "false"},
      {R"({"force": "true"})", false,
       R"("invalid args `force` for command `update_check`: invalid type: string \"true\", expected a boolean")"},
  };
  // Has to come before the first send, or the idle worker could answer before the counts of zero
  // are checked.
  hold_runtime();
  std::vector<Sent> sent;
  for (const Case& c : cases) {
    sent.push_back(send("update_check", c.args));
    // Even the call with a malformed force is taken and stays unanswered here, since the arguments
    // of an async command are read on the runtime too.
    EXPECT_TRUE(sent.back().handled);
    // Nothing can have run yet: both pools are held.
    EXPECT_EQ(sent.back().outcome->count(), 0u);
  }
  EXPECT_EQ(started, 0);
  release();
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].args));
    const std::optional<Answer> answer = sent[i].outcome->wait_first();
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->resolved, cases[i].resolved);
    EXPECT_EQ(answer->json, cases[i].json);
    EXPECT_NE(answer->thread, std::this_thread::get_id());
  }
  // Once the queue is drained, a second answer to any call would have arrived, so the exact counts
  // below mean something.
  runtime.join();
  for (const Sent& s : sent) EXPECT_EQ(s.outcome->count(), 1u);
  EXPECT_EQ(started, 5);  // the malformed call never started its command
}

TEST_F(Dispatch, EveryCallIsAnsweredExactlyOnceUnderLoad) {
  // Calls arriving from several threads while async ones are still running.
  struct Case {
    const char* name;
    std::string_view args;
    bool handled;
  };
  const Case cases[] = {
      {"snooze", R"({"minutes": 1})", true},       {"snooze", "{}", true},
      {"update_check", R"({"force": true})", true}, {"update_check", R"({"force": 1})", true},
      {"set_nickname", R"({"name": "a"})", true},   {"update-check", "{}", false},
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  // Sized before the threads start, and each thread appends only to its own inner vector, so the
  // results need no lock.
  std::vector<std::vector<Sent>> sent(kThreads);
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        for (const Case& c : cases) sent[t].push_back(send(c.name, c.args));
      }
    });
  }
  // The callers finish first because they are what queues work; joining the runtime earlier could
  // miss calls still being sent.
  for (std::thread& caller : callers) caller.join();
  runtime.join();
  for (const auto& per_thread : sent) {
    // Six cases over 40 rounds give 240 entries a thread, 960 in all. The order within a thread is
    // fixed, so i % 6 finds the case again: entry 8 is case 2.
    ASSERT_EQ(per_thread.size(), std::size(cases) * kRounds);
    for (size_t i = 0; i < per_thread.size(); ++i) {
      const Case& c = cases[i % std::size(cases)];
      EXPECT_EQ(per_thread[i].handled, c.handled) << c.name;
      // An unknown name gets no answer here, because send drops the call and its reply without
      // rejecting it as a shell would.
      EXPECT_EQ(per_thread[i].outcome->count(), c.handled ? 1u : 0u) << c.name << " " << c.args;
    }
  }
}

// The shells hand arguments over as text: nothing at all means no
// arguments, and anything else must be one JSON object within the row's
// budget, or the call is refused before its command starts.
TEST_F(Dispatch, ArgumentTextIsOneObjectOrNothing) {
  auto send_text = [&](std::string name, std::string_view text) {
    auto outcome = std::make_shared<Outcome>();
    const bool handled =
        dispatch_command_text(table, runtime, std::move(name), text, std::make_shared<RecordingReply>(outcome));
    return Sent{handled, outcome};
  };
  // Errors about the text as a whole name `args`, as no single argument is being read at that
  // point; the bad UTF-8 case below sits inside the value of `a` and names that key.
  const std::string whole = "invalid args `args` for command `get_snapshot`: ";
  struct Case {
    std::string text;
    std::string error;  // empty: the command runs
  };
  // Only a text of length zero means no arguments: two blanks are an unfinished value, reported at
  // column 3. The length 17 keeps the leading NUL in the string, which would otherwise end it at
  // once and make it look empty. Blanks around an object are allowed, but a byte order mark is
  // not.
  const std::vector<Case> cases = {
      {"", ""},
      {"{}", ""},
      {" {\"anything\": [1]} ", ""},
      {std::string("\0garbage not json", 17), whole + "expected value at line 1 column 1"},
      {"[]", whole + "expected one JSON object of named arguments, found an array"},
      {"\"x\"", whole + "expected one JSON object of named arguments, found a string"},
      {"1", whole + "expected one JSON object of named arguments, found a number"},
      {"null", whole + "expected one JSON object of named arguments, found null"},
      {"\xEF\xBB\xBF{}", whole + "expected value at line 1 column 1"},
      {"{} x", whole + "trailing characters at line 1 column 4"},
      {"{\"a\":\"\xC3\x28\"}", "invalid args `a` for command `get_snapshot`: invalid UTF-8 at line 1 column 7"},
      {"  ", whole + "EOF while parsing a value at line 1 column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    // The counter runs on across the cases, so each one compares with its own starting value.
    const int before = started;
    auto sent = send_text("get_snapshot", c.text);
    EXPECT_TRUE(sent.handled);
    ASSERT_EQ(sent.outcome->count(), 1u);
    const Answer answer = *sent.outcome->wait_first();
    if (c.error.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.json;
      EXPECT_EQ(started, before + 1);
    } else {
      EXPECT_EQ(rejection_text(answer), c.error);
      EXPECT_EQ(started, before);
    }
  }

  // Past the budget: the argument being read is named, the command never
  // starts, sync or async.
  // The object and its list are two values of the budget.
  auto types = [](size_t n) {
    std::string text = R"({"types":[)";
    for (size_t i = 0; i < n; ++i) text += i == 0 ? "\"water\"" : ",\"water\"";
    return text + "]}";
  };
  // One value too many: 65535 strings plus the object and the list make 65537 against a limit of
  // 65536.
  const std::string many = types(kArgBudget.max_values - 1);
  // The object is one level and the 64 arrays bring it to 65, one past the limit.
  std::string deep = R"({"page":)" + std::string(64, '[') + std::string(64, ']') + "}";
  // The note alone is exactly as long as the limit, so the refusal shows that other text in the
  // object counts too. update_check does not read note, yet the budget covers it all the same.
  std::string text = R"({"force":true,"note":")" + std::string(kArgBudget.max_string_bytes, 'x') + "\"}";
  struct Refusal {
    const char* name;
    std::string text;
    std::string error;
  };
  const Refusal refusals[] = {
      {"confirm_care", many, "invalid args `types` for command `confirm_care`: more than 65536 values at line 1 column "},
      {"open_main", deep, "invalid args `page` for command `open_main`: more than 64 levels of nesting at line 1 column "},
      {"update_check", text, "invalid args `note` for command `update_check`: more than 1048576 bytes of text at line 1 column "},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    auto sent = send_text(r.name, r.text);
    EXPECT_TRUE(sent.handled);
    // update_check is async, so this waits where the sync cases could count at once.
    const std::optional<Answer> answer = sent.outcome->wait_first();
    ASSERT_TRUE(answer);
    // Only the start is compared, which leaves the exact column open.
    EXPECT_TRUE(rejection_text(*answer).starts_with(r.error)) << answer->json;
  }
  // One value fewer is within the budget.
  auto within = send_text("confirm_care", types(kArgBudget.max_values - 2));
  ASSERT_EQ(within.outcome->count(), 1u);
  EXPECT_TRUE(within.outcome->wait_first()->resolved);
  // Three texts in the first table ran get_snapshot, and this confirm_care is the fourth start;
  // the three refusals added none.
  EXPECT_EQ(started, 3 + 1);

  // A row may raise its own budget.
  CommandRow picture = command_row("receipt_save_image", Runs::Sync, args(arg<std::string>("pngBase64")),
                                   [](std::string png) { return CommandResult(reply_with(png.size())); });
  // Set on the row before it moves into the table. The 3145728 characters sent below are three
  // times the default limit of 1048576 bytes, so they pass only because this row has its own.
  picture.budget.max_string_bytes = SIZE_MAX;
  table.add(std::move(picture));
  auto big = send_text("receipt_save_image", R"({"pngBase64":")" + std::string(3 << 20, 'A') + "\"}");
  ASSERT_EQ(big.outcome->count(), 1u);
  EXPECT_EQ(big.outcome->wait_first()->json, std::to_string(3 << 20));
}

TEST(CommandTable, NamesAreUniqueAndMatchedByExactBytes) {
  CommandTable table;
  auto row = [](Runs runs) {
    return command_row("snooze", runs, args(arg<uint32_t>("minutes")),
                       [](uint32_t) { return CommandResult(null_reply()); });
  };
  EXPECT_TRUE(table.add(row(Runs::Sync)));
  // A second row of the same name is refused and the first stays as it was, which the Sync check
  // below confirms; the two rows differ in nothing else.
  EXPECT_FALSE(table.add(row(Runs::Async)));
  ASSERT_EQ(table.size(), 1u);
  ASSERT_NE(table.find("snooze"), nullptr);
  EXPECT_EQ(table.find("snooze")->runs, Runs::Sync);
  EXPECT_EQ(table.find("Snooze"), nullptr);
  EXPECT_EQ(table.find("snooze "), nullptr);
}

TEST(CommandTable, ACommandThatThrowsIsDroppedAndTheCallerGoesOn) {
  // An allocation that fails inside a command must not end the program; the
  // shell's reply, dropped unanswered, reports the failure to the page.
  CommandTable table;
  for (Runs runs : {Runs::Sync, Runs::Async}) {
    table.add(command_row(runs == Runs::Sync ? "sync_oom" : "async_oom", runs, args(),
                          []() -> CommandResult { throw std::bad_alloc(); }));
  }
  AsyncRuntime runtime{AsyncRuntime::Options{.workers = 1, .blocking_workers = 1}};
  runtime.start();
  std::atomic<int> after{0};
  // Queued behind the throwing async command, it shows that the pool still takes work after the
  // exception.
  table.add(command_row("after", Runs::Async, args(), [&] {
    ++after;
    return CommandResult(null_reply());
  }));
  std::vector<std::pair<std::shared_ptr<Outcome>, std::weak_ptr<RecordingReply>>> calls;
  for (const char* name : {"sync_oom", "async_oom"}) {
    auto outcome = std::make_shared<Outcome>();
    auto reply = std::make_shared<RecordingReply>(outcome);
    // The weak pointer is made before the reply is moved into the call. From then on the test
    // holds no strong reference, so expiry means the dispatcher has let go of it.
    calls.emplace_back(outcome, reply);
    EXPECT_TRUE(dispatch_command(table, runtime, CommandCall{name, args_of("{}"), std::move(reply)}));
  }
  EXPECT_TRUE(dispatch_command(table, runtime, make_call("after", "{}", std::make_shared<Outcome>())));
  // The async task has to end, and with it its hold on the reply, before expired() is checked.
  runtime.join();
  for (const auto& [outcome, reply] : calls) {
    // A dropped reply is destroyed without resolve or reject having been called, hence a count of
    // zero beside an expired pointer.
    EXPECT_TRUE(reply.expired());
    EXPECT_EQ(outcome->count(), 0u);
  }
  EXPECT_EQ(after, 1) << "the runtime went on";
}

TEST(CommandTable, AsyncCallOnAStoppedRuntimeIsDroppedNotRunInPlace) {
  // At shutdown the runtime is gone; the dispatch call must not turn into a
  // long wait on the shell's thread.
  CommandTable table;
  std::atomic<int> started{0};
  table.add(command_row("update_check", Runs::Async, args(), [&] {
    ++started;
    return CommandResult(null_reply());
  }));
  AsyncRuntime runtime;
  runtime.start();
  runtime.stop();
  auto outcome = std::make_shared<Outcome>();
  // Still true, because the name is in the table: false would tell the shell that the command does
  // not exist. The call is given up without an answer.
  EXPECT_TRUE(dispatch_command(table, runtime, make_call("update_check", "{}", outcome)));
  EXPECT_EQ(outcome->count(), 0u);
  EXPECT_EQ(started, 0);
}

}  // namespace vemora::dispatcher_test
