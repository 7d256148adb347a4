#pragma once
// The reflection commands of the web interface, reflection_save and
// reflection_delete, and the read-only weekly_review. The two changing
// commands read the clock once, change the store under the store lock alone
// (copy, change, save, the copy put back when the save fails), then publish
// and answer with the snapshot; a refusal saves and publishes nothing. The
// review takes only the store lock, changes nothing and publishes nothing.

#include <expected>
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "receipts/weekly_review.h"

namespace vemora {

std::expected<Snapshot, std::string> save_reflection(Host& host, const std::string& date, const std::string& text,
                                                     const std::optional<std::string>& mood);

std::expected<Snapshot, std::string> delete_reflection(Host& host, const std::string& date);

// The review as the page receives it: its lists in the snapshot's form.
std::string weekly_review_json(const WeeklyReview& review);

// Rows for reflection_save, reflection_delete and weekly_review.
void add_reflection_commands(CommandTable& table, Host& host);

}  // namespace vemora
