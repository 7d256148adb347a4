#include "host/dispatcher.h"

#include <cstdio>
#include <exception>
#include <expected>
#include <optional>
#include <string>

#include "host/async_runtime.h"
#include "base/json/kind_name.h"
#include "base/json/parser.h"

namespace vemora {

namespace {

void run_call(const CommandRow& row, CommandCall& call) {
  CommandResult result;
  try {
    result = row.handler(call.args);
  } catch (const std::exception& e) {
    // Out of memory, say. The program goes on; the call is left unanswered,
    // and its reply, dropped with it, tells the page the command failed.
    std::fprintf(stderr, "[tova] command %s failed: %s\n", call.name.c_str(), e.what());
    return;
  }
  if (result) {
    std::function<void()> after_answer = std::move(result->after_answer);
    call.reply->resolve(std::move(result->json));
    if (after_answer) after_answer();
  } else {
    // The web interface shows the error text to the user, so it travels as a
    // JSON string; a list of texts was written as JSON by the row itself.
    call.reply->reject(row.errors == ErrorForm::TextList ? std::move(result.error())
                                                         : json::to_compact(result.error()));
  }
}

std::optional<NetworkService> network_service_of(Runs runs) {
  switch (runs) {
    case Runs::Sync:
    case Runs::Async: return std::nullopt;
    case Runs::OnAi: return NetworkService::Ai;
    case Runs::OnPlaces: return NetworkService::Places;
    case Runs::OnLocation: return NetworkService::Location;
    case Runs::OnWeather: return NetworkService::Weather;
    case Runs::OnUpdates: return NetworkService::Updates;
  }
  return std::nullopt;
}

}  // namespace

bool CommandTable::add(CommandRow row) {
  std::string name = row.name;
  return rows_.try_emplace(std::move(name), std::make_shared<const CommandRow>(std::move(row))).second;
}

std::shared_ptr<const CommandRow> CommandTable::find(std::string_view name) const {
  const auto it = rows_.find(name);
  if (it == rows_.end()) return nullptr;
  return it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& [name, row] : rows_) out.push_back(name);
  return out;
}

bool dispatch_command(const CommandTable& table, AsyncRuntime& runtime, CommandCall&& call) {
  std::shared_ptr<const CommandRow> row = table.find(call.name);
  if (!row) return false;

  if (row->runs == Runs::Sync) {
    run_call(*row, call);
    return true;
  }

  // Async commands wait on the disk, a dialog, a child process or an
  // outside service inside their handlers, so they leave the scheduler's
  // workers to the timers; network waits have lanes of their own.
  std::string name = call.name;
  const std::optional<NetworkService> service = network_service_of(row->runs);
  auto task = [row = std::move(row), call = std::move(call)]() mutable { run_call(*row, call); };
  const bool spawned =
      service ? runtime.spawn_network(*service, std::move(task)) : runtime.spawn_blocking(std::move(task));
  if (!spawned) {
    // Only while the program shuts down; the window is going away with it.
    std::fprintf(stderr, "[tova] command %s dropped: the async runtime has stopped\n", name.c_str());
  }
  return true;
}

namespace {

// The arguments of a call, or the rejection that names what was wrong.
std::expected<json::Node, std::string> read_args_text(const CommandRow& row, std::string_view text) {
  constexpr std::string_view kWhole = "args";
  if (text.empty()) return json::Node();
  auto parsed = json::parse(text, row.budget_now ? row.budget_now() : row.budget);
  if (!parsed) {
    const json::ParseError& e = parsed.error();
    return std::unexpected(json::invalid_args(e.root_key.empty() ? kWhole : std::string_view(e.root_key), row.name,
                                              e.describe()));
  }
  if (parsed->kind != json::Kind::Object) {
    return std::unexpected(json::invalid_args(
        kWhole, row.name, "expected one JSON object of named arguments, found " + std::string(json::kind_name(parsed->kind))));
  }
  return std::move(*parsed);
}

}  // namespace

bool dispatch_command_text(const CommandTable& table, AsyncRuntime& runtime, std::string name,
                           std::string_view args_json, std::shared_ptr<CommandReply> reply) {
  std::shared_ptr<const CommandRow> row = table.find(name);
  if (!row) return false;
  // Refused here, before the call is taken apart, so that the command never
  // starts on arguments it did not get.
  auto args = read_args_text(*row, args_json);
  if (!args) {
    reply->reject(row->errors == ErrorForm::TextList ? json::to_compact(std::vector<std::string>{args.error()})
                                                     : json::to_compact(args.error()));
    return true;
  }
  return dispatch_command(table, runtime, CommandCall{std::move(name), std::move(*args), std::move(reply)});
}

}  // namespace vemora
