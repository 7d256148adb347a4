#pragma once
// What the care engine tells others about the user's days without handing
// over raw history: the compact, already-rounded context document that goes
// with every AI request, the one local insight sentence a receipt prints about
// a day, and the small helpers the receipt builders share (a day's energy, a
// day's confirmed care, a short list of distinct lines, a duration in words).
//
// Everything here reads only the values passed in; callers hold the store
// lock while they pass parts of the store document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/context_model.h"
#include "core/context_signals.h"
#include "store/care_events.h"
#include "store/context_state.h"
#include "store/reward_ledger.h"

namespace vemora {

// The rhythm features of today, of the last seven logical days and of the
// user's normal day, plus the live load vector when one is given. Minutes,
// ratios and rates are rounded here so that nothing finer than the model
// needs ever leaves the machine. Keys are in byte order at every depth.
nlohmann::json build_ai_context(const ContextState& context, const ContextBaseline& baseline,
                                const std::optional<LoadVector>& live, int64_t now, uint8_t cutoff_hour);

// One sentence about how the day of `day` went (long talks, a late night,
// work on the move, a long stretch of focus), or none when the day was short
// or unremarkable.
std::optional<std::string> day_insight_line(const std::vector<ContextSlotAggregate>& slots, std::string_view day);

// The energy granted on the logical day `day`; spending it later does not
// lower the figure.
int64_t vitality_on_day(const std::vector<RewardEntry>& ledger, uint8_t cutoff_hour, std::string_view day);

// Whether `event` is care the user confirmed that began on the logical day
// `day`.
bool confirmed_on_day(uint8_t cutoff_hour, std::string_view day, const CareEvent& event);

// Receipts print at most three lines and never the same one twice; a line
// that would break either is dropped.
void push_unique_line(std::vector<std::string>& lines, std::string line);

// "{h} 小时 {m} 分", "{h} 小时" or "{m} 分钟" in whole minutes; a negative
// duration reads as 0 minutes.
std::string format_duration_zh(int64_t ms);

}  // namespace vemora
