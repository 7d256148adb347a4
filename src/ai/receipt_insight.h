#pragma once
// Receipt insight lines: two or three gentle sentences about the figures a
// printed receipt shows, kept under the receipt's key ("yesterday:",
// "weekly:" or "offwork:" and its day or week) for the receipt builders to
// print in place of their own lines.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/ai_caches.h"

namespace vemora {

inline constexpr std::string_view kInsightFormatError = "小票洞察没有通过格式校验";
// The map never holds more than this many receipts.
inline constexpr size_t kMaxReceiptInsights = 32;

// The user prompt for the receipt's label, its figures and the prompt
// context.
std::string receipt_insight_prompt(std::string_view label, const nlohmann::json& facts,
                                   const nlohmann::json& context);

// Two or three lines of at most 42 characters, or the format error.
std::expected<std::vector<std::string>, std::string> read_insight_reply(std::string_view reply);

// Makes room (the smallest keys go first: the oldest end-of-work entries,
// then weekly, then yesterday's) and puts the lines under `key`.
void put_receipt_insight(ReceiptInsights& insights, const std::string& key, std::vector<std::string> lines);

}  // namespace vemora
