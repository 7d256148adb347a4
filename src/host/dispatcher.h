#pragma once
// The command dispatcher: the one handler the shells hand every command of
// the web interface to.
//
// A call names a command and carries one JSON value of named arguments. The
// dispatcher finds the command's row by the exact bytes of its name, reads
// the arguments in the order the row lists them and runs the command, either
// inside the dispatch call (sync) or as a task on the async runtime (async),
// then answers the call exactly once. Rows are built by whoever owns the
// state a command needs, so this file knows nothing of it:
//
//   table.add(command_row("snooze", Runs::Sync, args(arg<uint32_t>("minutes")),
//                         [&host](uint32_t minutes) -> CommandResult { ... }));
//
// The dispatcher itself keeps no state.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/command_channel.h"
#include "base/json/node.h"
#include "base/json/parser.h"
#include "base/json/record.h"

namespace vemora {

class AsyncRuntime;

struct CommandCall {
  std::string name;
  // The named arguments; anything other than an object reads as an object
  // without keys, so every required key is missing.
  json::Node args;
  std::shared_ptr<CommandReply> reply;  // answered exactly once
};

// A command's answer, already written as compact JSON.
struct Reply {
  std::string json;
  // Runs on the command's thread once the answer has been handed to the
  // shell: what must not happen before the page has its answer (the quit
  // ends the event loop only then).
  std::function<void()> after_answer;
};

// The value written as compact JSON.
template <class T>
Reply reply_with(const T& value) {
  return Reply{json::to_compact(value)};
}

// The answer of commands without a result.
inline Reply null_reply() { return Reply{"null"}; }

// A reply, or the user-facing text the call is rejected with.
using CommandResult = std::expected<Reply, std::string>;

// Reads the arguments and runs the command.
using CommandHandler = std::function<CommandResult(const json::Node& args)>;

// Every kind but Sync runs as a task on the async runtime, and the dispatch
// call returns at once: Async on its blocking pool (local work: files,
// dialogs, child processes), the others in the network lane of the outside
// service the command waits on, so that a service that never answers holds
// up only the calls to that service.
enum class Runs : uint8_t {
  Sync,        // to completion inside the dispatch call
  Async,       // local blocking work
  OnAi,        // an AI provider, a local model server or agent
  OnPlaces,    // the map services: searches, candidates, reverse geocoding
  OnLocation,  // the IP-location services
  OnWeather,   // the weather service
  OnUpdates,   // the update manifest and download
};

// How a row's failure reaches the page: one text, or a list of texts that
// the page shows one by one. A TextList row's handler returns the list
// already written as JSON (text_list_error).
enum class ErrorForm : uint8_t { Text, TextList };

// What the arguments of one call may hold, checked while their text is
// parsed: far above what the page sends, far below what would tie up a worker
// or fill memory. A row whose argument carries a whole picture or one entry
// per record raises its own bound.
inline constexpr json::ParseBudget kArgBudget{
    .max_values = 64 * 1024,
    .max_depth = 64,
    .max_string_bytes = 1 << 20,
};

struct CommandRow {
  std::string name;
  Runs runs = Runs::Sync;
  CommandHandler handler;
  ErrorForm errors = ErrorForm::Text;
  json::ParseBudget budget = kArgBudget;
  // When set, asked for the budget of each call just before its text is
  // parsed, in place of `budget`: a row whose arguments may only be as large
  // as some state allows at that moment.
  std::function<json::ParseBudget()> budget_now;
};

// The failure of a TextList row.
inline std::unexpected<std::string> text_list_error(const std::vector<std::string>& texts) {
  return std::unexpected(json::to_compact(texts));
}

class CommandTable {
 public:
  // False, leaving the table as it was, when a row of that name exists.
  bool add(CommandRow row);
  // The row named by exactly these bytes: no folding of case, no trimming.
  std::shared_ptr<const CommandRow> find(std::string_view name) const;
  size_t size() const { return rows_.size(); }
  // Every command name of the table, in byte order.
  std::vector<std::string> names() const;

 private:
  // Shared so that an async task keeps its row alive however long it runs.
  std::map<std::string, std::shared_ptr<const CommandRow>, std::less<>> rows_;
};

// Runs `call` by its row in `table`. Returns true when the table holds the
// name: the call is then taken over and answered, at once for a sync row or
// later from `runtime` for an async one. Returns false for every other name
// and leaves `call` untouched, so the shell can reject it as unknown.
bool dispatch_command(const CommandTable& table, AsyncRuntime& runtime, CommandCall&& call);

// The same for a call as the shells receive it, its arguments as JSON text.
// An empty text means no arguments. Any other text must be one JSON object
// within the row's budget; otherwise the call is rejected with
// "invalid args `{key}` for command `{name}`: {e}" before the command runs,
// {key} being the argument whose value was being read (`args` when the text
// is not an object at all).
bool dispatch_command_text(const CommandTable& table, AsyncRuntime& runtime, std::string name,
                           std::string_view args_json, std::shared_ptr<CommandReply> reply);

// ---------------------------------------------------------------------------
// Rows from typed arguments.
//
// A row lists its argument keys with their kinds; the handler reads them in
// that order with the argument reader and hands the values to the command.
// The first key that fails rejects the call and the command never starts, so
// nothing is locked or changed. A key of kind std::optional<T> is optional:
// missing or null reads as absent.

template <class T>
struct Arg {
  std::string_view key;
};

template <class T>
constexpr Arg<T> arg(std::string_view key) {
  return Arg<T>{key};
}

template <class... Ts>
struct ArgList {
  std::tuple<Arg<Ts>...> keys;
};

template <class... Ts>
constexpr ArgList<Ts...> args(Arg<Ts>... keys) {
  return ArgList<Ts...>{std::tuple<Arg<Ts>...>{keys...}};
}

// The values of `keys` in order, or the error of the first key that fails.
template <class... Ts>
std::expected<std::tuple<Ts...>, std::string> read_args(const json::Node& node, std::string_view command,
                                                        const ArgList<Ts...>& keys) {
  std::tuple<Ts...> values;
  std::string error;
  const bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      using T = std::tuple_element_t<I, std::tuple<Ts...>>;
      auto value = json::read_arg<T>(node, std::get<I>(keys.keys).key, command);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      std::get<I>(values) = std::move(*value);
      return true;
    }() && ...);
  }(std::index_sequence_for<Ts...>{});
  if (!ok) return std::unexpected(std::move(error));
  return values;
}

// A row whose handler reads `keys` and then calls `command` with their
// values, in the same order. The argument texts are string views: keep them
// literals.
template <class... Ts, class Command>
  requires std::is_invocable_r_v<CommandResult, const Command&, Ts&&...>
CommandRow command_row(std::string name, Runs runs, ArgList<Ts...> keys, Command command) {
  // Several calls of one command may run at once, so the command is called
  // as const: whatever it changes lives behind its own locks.
  CommandHandler handler = [name, keys, command = std::move(command)](const json::Node& node) -> CommandResult {
    auto values = read_args(node, name, keys);
    if (!values) return std::unexpected(std::move(values.error()));
    return std::apply([&](Ts&... v) { return command(std::move(v)...); }, *values);
  };
  return CommandRow{std::move(name), runs, std::move(handler)};
}

}  // namespace vemora
