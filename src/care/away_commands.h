#pragma once
// The end and the answer of an away stretch: finish_away ends the running
// stretch and asks the user about it; resolve_away records their answer (care
// done while away, or plain away time). Neither records a usage event or a
// prompt outcome. Each takes the HostState lock and the store lock one at a
// time, never both.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "store/care_type.h"

namespace vemora {

// After an answer the user has just spoken to us; leave them ten minutes
// before the next proactive prompt.
inline constexpr int64_t kAwayAnswerQuietMs = 600'000;

// Ends the running away record, manual or the monitor's, records its away
// event and asks the question.
std::expected<Snapshot, std::string> finish_away(Host& host);

// Answers the away question of event `event_id`. With `confirmed` and care
// types the event becomes care done while away, earns like live care and can
// be taken back with undo_last; otherwise it is marked plain away time. Only
// an event the user has not confirmed is answered: one already answered as
// away time gets the current snapshot (a repeated click), any other stored
// record is refused and nothing changes.
std::expected<Snapshot, std::string> resolve_away(Host& host, const std::string& event_id, bool confirmed,
                                                  const std::vector<CareType>& types,
                                                  std::optional<uint32_t> amount_ml);

// Rows get finish_away and resolve_away.
void add_away_commands(CommandTable& table, Host& host);

}  // namespace vemora
