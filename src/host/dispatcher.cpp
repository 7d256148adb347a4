#include "host/dispatcher.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "host/async_runtime.h"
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
    call.reply->resolve(std::move(result->json));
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

bool dispatch_command_text(const CommandTable& table, AsyncRuntime& runtime, std::string name,
                           std::string_view args_json, std::shared_ptr<CommandReply> reply) {
  auto parsed = json::parse(args_json);
  CommandCall call{std::move(name), parsed ? std::move(*parsed) : json::Node(), std::move(reply)};
  return dispatch_command(table, runtime, std::move(call));
}

}  // namespace vemora
