#pragma once
// The built-in experiences: short interactive stories the pet lives through.
// Five belong to the growth stages, one each; the other three (a short trip,
// a visit home, a special journey) also ask for confirmed care. The table is
// fixed and read-only; the user's progress through a row lives in the
// `JourneyState` with the row's id.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemora {

struct ExperienceStep {
  std::string text;
  std::vector<std::string> choices;  // none, or two options in index order
};

struct ExperienceTemplate {
  std::string id;
  std::string kind;  // "stage", "trip", "home" or "special"
  std::string title;
  std::string place;
  std::string summary;
  std::string entry_hint;
  std::vector<ExperienceStep> steps;
  std::string souvenir_title;
  std::string souvenir_text;
  std::string result;  // closing line, also the text of the discovery it leaves
  std::string next_preview;
  uint64_t min_stage = 0;
  uint64_t min_confirmed = 0;
};

inline constexpr size_t kExperienceCount = 8;
// The stage experiences come first, in stage order; the others follow.
inline constexpr size_t kStageExperienceCount = 5;

const std::array<ExperienceTemplate, kExperienceCount>& experience_catalogue();

// The catalogue row with this id, or nullptr.
const ExperienceTemplate* find_experience(std::string_view id);

}  // namespace vemora
