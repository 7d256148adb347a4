#include "care/pet_expression.h"

#include <algorithm>
#include <vector>

namespace vemora {
namespace {

// A care type counts as low at this level; the mark rises by 2 while the
// otter already shows the need, so it lets go only once levels are clearly
// back up.
constexpr double kLowMark = 20;
constexpr double kTypeMark = 40;
constexpr double kMargin = 2;

bool is_type_word(std::string_view word) { return word == "water" || word == "eyes" || word == "movement"; }

bool is_level_word(std::string_view word) { return word == "calm" || word == "need" || is_type_word(word); }

std::string level_word(const CareState& care, std::string_view current) {
  std::vector<CareType> kinds = enabled_care_kinds(care);
  if (kinds.empty()) return "calm";
  std::ranges::stable_sort(kinds, [&](CareType a, CareType b) { return compare_care_kinds(care, a, b); });
  const double lowest = care_level(care.items, kinds.front());

  CareType chosen = kinds.front();
  // The type shown now keeps its place until another falls clearly below it.
  if (is_type_word(current)) {
    for (CareType type : kinds) {
      if (care_type_word(type) == current && care_level(care.items, type) - kMargin < lowest) chosen = type;
    }
  }

  const double low_mark = current == "need" ? kLowMark + kMargin : kLowMark;
  const auto low = std::ranges::count_if(kinds, [&](CareType type) { return care_level(care.items, type) <= low_mark; });
  if (low >= 2) return "need";

  const double type_mark = is_level_word(current) && current != "calm" ? kTypeMark + kMargin : kTypeMark;
  if (care_level(care.items, chosen) <= type_mark) return std::string(care_type_word(chosen));
  return "calm";
}

}  // namespace

std::string choose_expression(const CareState& care, const ExpressionInputs& inputs, std::string_view current,
                              int64_t current_since, int64_t now) {
  switch (inputs.mode) {
    case CareMode::AllOff:
    case CareMode::Paused:
    case CareMode::Unknown:
    case CareMode::Outside:
    case CareMode::Meeting:
    case CareMode::Muted:
    case CareMode::Snoozed: return "quiet";
    case CareMode::Normal:
    case CareMode::Away:
    case CareMode::Guide: break;
  }
  if (inputs.resting || inputs.mode == CareMode::Away) return "rest";
  if (inputs.charge != nullptr) {
    int64_t age = 0;
    if (!__builtin_sub_overflow(now, inputs.charge->at, &age) && age >= 0 && age <= kChargeExpressionMs) {
      return inputs.charge->from < 100 && inputs.charge->to >= 100 ? "full" : "relief";
    }
  }
  std::string word = level_word(care, current);
  int64_t held = 0;
  const bool young = !__builtin_sub_overflow(now, current_since, &held) && held < kExpressionHoldMs;
  if (word != current && is_level_word(current) && young) return std::string(current);
  return word;
}

bool update_expression(RuntimeState& runtime, const CareState& care, const ExpressionInputs& inputs, int64_t now) {
  std::string word = choose_expression(care, inputs, runtime.expression, runtime.expression_since, now);
  if (word == runtime.expression) return false;
  runtime.expression = std::move(word);
  runtime.expression_since = now;
  return true;
}

}  // namespace vemora
