#include "receipts/goal_commands.h"

#include <utility>

#include "host/publication.h"
#include "receipts/goal_rules.h"

namespace vemora {
namespace {

// The common frame: one reading of the clock, the change saved or refused as
// a whole, and publication only after a save.
template <class Change>
std::expected<Snapshot, std::string> change_goals(Host& host, Change&& change) {
  const int64_t now = host.now_ms();
  return change_and_publish(host, [&](StoreData& data) { return change(data, now); });
}

}  // namespace

std::expected<Snapshot, std::string> add_goal(Host& host, const std::optional<std::string>& id,
                                              const std::string& text, const std::optional<std::string>& scope) {
  return change_goals(host, [&](StoreData& data, int64_t now) { return apply_goal_add(data, id, text, scope, now); });
}

std::expected<Snapshot, std::string> update_goal(Host& host, const std::string& id, const std::string& text,
                                                 const std::optional<std::string>& scope) {
  return change_goals(host,
                      [&](StoreData& data, int64_t now) { return apply_goal_update(data, id, text, scope, now); });
}

void add_goal_commands(CommandTable& table, Host& host) {
  table.add(command_row(
      "goal_add", Runs::Sync,
      args(arg<std::optional<std::string>>("id"), arg<std::string>("text"), arg<std::optional<std::string>>("scope")),
      [&host](std::optional<std::string> id, std::string text, std::optional<std::string> scope) -> CommandResult {
        return snapshot_reply(add_goal(host, id, text, scope));
      }));
  table.add(command_row(
      "goal_update", Runs::Sync,
      args(arg<std::string>("id"), arg<std::string>("text"), arg<std::optional<std::string>>("scope")),
      [&host](std::string id, std::string text, std::optional<std::string> scope) -> CommandResult {
        return snapshot_reply(update_goal(host, id, text, scope));
      }));
  table.add(command_row("goal_done", Runs::Sync, args(arg<std::string>("id"), arg<bool>("done")),
                        [&host](std::string id, bool done) -> CommandResult {
                          return snapshot_reply(change_goals(host, [&](StoreData& data, int64_t now) {
                            return apply_goal_done(data, id, done, now);
                          }));
                        }));
  table.add(command_row("goal_skip", Runs::Sync, args(arg<std::string>("id")), [&host](std::string id) -> CommandResult {
    return snapshot_reply(
        change_goals(host, [&](StoreData& data, int64_t now) { return apply_goal_skip(data, id, now); }));
  }));
  table.add(command_row("goal_archive", Runs::Sync, args(arg<std::string>("id")),
                        [&host](std::string id) -> CommandResult {
                          return snapshot_reply(change_goals(host, [&](StoreData& data, int64_t now) {
                            return apply_goal_archive(data, id, now);
                          }));
                        }));
}

}  // namespace vemora
