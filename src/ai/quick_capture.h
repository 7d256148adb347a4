#pragma once
// Quick capture: one free sentence about the moment turned into a proposal
// the user confirms (care kinds, water, a reflection and mood, small goals,
// a short rest, the otter's answer). The AI proposes when it may; a local
// keyword parse answers otherwise and whenever the AI's answer is unusable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "base/json/record.h"
#include "store/care_type.h"
#include "store/settings.h"

namespace vemora {

struct QuickCaptureProposal {
  std::vector<CareType> care_types;  // no repeats
  std::optional<uint32_t> water_ml;
  std::optional<std::string> reflection_text;
  std::optional<std::string> mood;  // "low", "ok", "good", "great"
  std::vector<std::string> goals;   // at most 2
  std::optional<uint32_t> suggest_rest_min;
  std::string otter_reply;
  bool operator==(const QuickCaptureProposal&) const = default;
};

// The cup size the note's "杯" stands for: the water entry's, else 250.
uint32_t quick_capture_cup_ml(const Settings& settings);

// The proposal of the keyword parse.
QuickCaptureProposal local_quick_capture(std::string_view note, uint32_t cup_ml);

// The user prompt: the note as written and the cup size as stored.
std::string quick_capture_prompt(std::string_view note, uint32_t cup_ml);

// The AI's proposal when its reply is a JSON object that names a care kind,
// a reflection, a goal or a rest; none otherwise.
std::optional<QuickCaptureProposal> read_quick_capture_reply(std::string_view reply);

// The whole parse: the AI when `ai` is on, set up and its quick-capture
// switch is on, the keyword parse when not or when the AI fails. Blocks
// while the provider thinks; never fails.
QuickCaptureProposal parse_quick_capture(const AiSettings& ai, std::string_view note, uint32_t cup_ml,
                                         const AiHttp& http);

}  // namespace vemora

// Written only (the answer of ai_quick_capture_parse).
template <>
struct vemora::json::Record<vemora::QuickCaptureProposal> {
  using T = vemora::QuickCaptureProposal;
  static constexpr std::string_view name = "QuickCaptureProposal";
  static constexpr auto fields = field_list(
      field("careTypes", &T::care_types),
      field("waterMl", &T::water_ml),
      field("reflectionText", &T::reflection_text),
      field("mood", &T::mood),
      field("goals", &T::goals),
      field("suggestRestMin", &T::suggest_rest_min),
      field("otterReply", &T::otter_reply)
  );
};
