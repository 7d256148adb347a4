#pragma once
// The goal commands of the web interface: goal_add, goal_update, goal_done,
// goal_skip and goal_archive. Each reads the clock once, changes the store
// under the store lock alone (copy, change, save, the copy put back when the
// save fails), then publishes and answers with the snapshot. A refusal saves
// and publishes nothing.

#include <expected>
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"

namespace vemora {

std::expected<Snapshot, std::string> add_goal(Host& host, const std::optional<std::string>& id,
                                              const std::string& text, const std::optional<std::string>& scope);

std::expected<Snapshot, std::string> update_goal(Host& host, const std::string& id, const std::string& text,
                                                 const std::optional<std::string>& scope);

// Rows for the five goal commands.
void add_goal_commands(CommandTable& table, Host& host);

}  // namespace vemora
