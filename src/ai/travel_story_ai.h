#pragma once
// The AI half of a trip's story: once the weather and area look-ups are
// back, three short notes as if brought back from the place and a footnote
// for the keepsake, kept as the trip's draft until it is settled.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "core/travel_story_job.h"
#include "store/ai_caches.h"

namespace vemora {

inline constexpr std::string_view kStoryFormatError = "见闻没有通过格式校验";

// The story request's user prompt.
std::string travel_story_prompt(const TravelStoryContext& story, const nlohmann::json& context);

// The draft a reply holds for `trip_id`, dated `started_at`; the format error
// when it has no JSON object or no usable line.
std::expected<TravelAiDraft, std::string> read_travel_story_reply(std::string_view reply, const std::string& trip_id,
                                                                  int64_t started_at);

// Asks for the story when the job carries a story input, with what the
// look-ups brought, and keeps the draft while the trip is still the active
// one. A failure becomes the stored last error, whether or not the trip is
// still out. Holds only the job's store handle, and its lock only to write;
// a failed save is left to the next one. Blocks while the provider thinks.
void write_travel_ai_story(const TravelStoryJob& job, const TravelStoryLookups& looked, const AiHttp& http);

}  // namespace vemora
