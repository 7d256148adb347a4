#pragma once
// The AI jobs the web interface asks for: the ambient pack, receipt insight
// lines, the memory refresh, the user's own memory cards and suggestions,
// quick capture and the worry note's echo. The ones that wait on the AI run
// on the async runtime and hold no lock while they wait.

#include <expected>
#include <optional>
#include <string>

#include "ai/quick_capture.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"

namespace vemora {

// ai_refresh_ambient: a new pack for today's calendar date and the current
// part of the day, stored and published.
std::expected<Snapshot, std::string> ai_refresh_ambient(Host& host, const std::optional<std::string>& weather);

// ai_enhance_receipt: insight lines for yesterday's ("yesterday" or any
// other kind), the weekly ("weekly", of `week_start` or this week) or the
// end-of-work receipt ("offwork").
std::expected<Snapshot, std::string> ai_enhance_receipt(Host& host, const std::string& kind,
                                                        const std::optional<std::string>& week_start);

// ai_memory_refresh: new AI cards, suggestions and bias, merged and stored.
std::expected<Snapshot, std::string> ai_memory_refresh(Host& host);

// The answer of ai_quick_capture_parse; never fails.
QuickCaptureProposal ai_quick_capture_parse(Host& host, const std::string& text);

// The lines of ai_offload_reply; never fails.
std::vector<std::string> ai_offload_reply(Host& host, const std::string& text, const std::optional<std::string>& opener);

// The rows ai_refresh_ambient, ai_enhance_receipt, ai_memory_refresh,
// ai_memory_upsert, ai_memory_delete, ai_suggestion_apply,
// ai_suggestion_dismiss, ai_quick_capture_parse and ai_offload_reply.
void add_ai_job_commands(CommandTable& table, Host& host);

}  // namespace vemora
