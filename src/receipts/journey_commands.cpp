#include "receipts/journey_commands.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "host/publication.h"
#include "receipts/display_item.h"
#include "receipts/journey_rules.h"
#include "receipts/wish_response.h"

namespace vemora {
void add_journey_commands(CommandTable& table, Host& host) {
  table.add(command_row("journey_start", Runs::Sync, args(arg<std::string>("id")),
                        [&host](std::string id) -> CommandResult {
                          const int64_t now = host.now_ms();
                          return snapshot_reply(change_and_publish(
                              host, [&](StoreData& data) { return apply_journey_start(data, id, now); }));
                        }));
  table.add(command_row("journey_advance", Runs::Sync,
                        args(arg<std::string>("id"), arg<std::optional<uint64_t>>("choice")),
                        [&host](std::string id, std::optional<uint64_t> choice) -> CommandResult {
                          const int64_t now = host.now_ms();
                          return snapshot_reply(change_and_publish(
                              host, [&](StoreData& data) { return apply_journey_advance(data, id, choice, now); }));
                        }));
  table.add(command_row("journey_resolve", Runs::Sync, args(), [&host]() -> CommandResult {
    return snapshot_reply(change_and_publish(host, [](StoreData& data) { apply_journey_resolve(data); }));
  }));
  table.add(command_row("set_display_item", Runs::Sync, args(arg<std::optional<std::string>>("id")),
                        [&host](std::optional<std::string> id) -> CommandResult {
                          return snapshot_reply(change_and_publish(host,
                                                    [&](StoreData& data) { return apply_display_item(data, id); }));
                        }));
  table.add(command_row("wish_respond", Runs::Sync, args(arg<bool>("respond")),
                        [&host](bool respond) -> CommandResult {
                          const int64_t now = host.now_ms();
                          return snapshot_reply(change_and_publish(host,
                                                    [&](StoreData& data) { apply_wish_response(data, respond, now); }));
                        }));
}

}  // namespace vemora
