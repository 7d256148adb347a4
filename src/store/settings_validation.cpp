/*
 * Turns a settings record into a list of field errors, each a dotted path in the record's JSON key
 * spelling beside a message for the user. One pass covers numeric ranges and what a schedule
 * needs; the other covers text lengths, list lengths and NULs. Both hand a local list to small
 * helpers that append to it, and carry on after a problem, so one call reports several. The passes
 * share no state and neither calls the other, so a caller wanting both sets of rules must run
 * both.
 */
#include "store/settings_validation.h"

#include <string>

#include "store/text_limits.h"

namespace vemora {
namespace {

// Both bounds are allowed values: with 5 and 240, 5 and 240 pass while 4 and 241 are outside.
bool outside(uint32_t value, uint32_t low, uint32_t high) { return value < low || value > high; }

// Adds at most one interval error per item, because the step of 5 is tested only once the range
// holds: 3 gets the range message alone, 7 the multiple message, 45 none.
void check_care_item(CareType type, const CareItemSetting& item, std::vector<FieldError>& errors) {
  const std::string prefix = "care." + std::string(care_type_word(type));
  if (outside(item.interval_min, 5, 240)) {
    errors.push_back({prefix + ".intervalMin", "间隔需在 5—240 分钟之间"});
  } else if (item.interval_min % 5 != 0) {
    errors.push_back({prefix + ".intervalMin", "间隔需为 5 的倍数"});
  }
  // Cup and daily goal mean something for water only; the other entries
  // carry them unchecked.
  if (type != CareType::Water) return;
  // Only water gets this far, so the paths below can be spelled out instead of built from the
  // prefix.
  if (outside(item.cup_ml, 100, 800)) {
    errors.push_back({"care.water.cupMl", "杯子容量需在 100—800 毫升之间"});
  }
  if (outside(item.daily_ml, 500, 5000)) {
    errors.push_back({"care.water.dailyMl", "每日饮水目标需在 500—5000 毫升之间"});
  }
}

void check_text(std::string path, std::string_view label, std::string_view text, size_t max,
                std::vector<FieldError>& errors) {
  if (auto message = text_too_long(label, text, max)) errors.push_back({std::move(path), std::move(*message)});
}

// What a local agent is started with: a NUL there would end the text the
// system hands on, and another program or fewer arguments would run.
void check_no_nul(std::string path, std::string_view label, std::string_view text, std::vector<FieldError>& errors) {
  // The search takes a char and runs over the view's whole length. The string literal "\0" would
  // convert to an empty needle, which is found at position 0 of every text.
  if (text.find('\0') != std::string_view::npos) {
    errors.push_back({std::move(path), std::string(label) + "不能含有空字符（NUL）"});
  }
}

}  // namespace

// The order of the checks is the order of the returned errors, so moving one changes what callers
// see.
std::vector<FieldError> validate_settings(const Settings& s) {
  std::vector<FieldError> errors;
  // The map iterates in care type order; a type without an entry is skipped.
  for (const auto& [type, item] : s.care) check_care_item(type, item, errors);

  // The volumes are unsigned, so only the upper bound needs a test.
  if (s.notify.volume > 100) errors.push_back({"notify.volume", "音量需在 0—100% 之间"});
  if (s.desktop.home_ambience_volume > 100) {
    errors.push_back({"desktop.homeAmbienceVolume", "环境音量需在 0—100% 之间"});
  }
  // The calendar moves day keys back by six hours at most.
  if (s.work.day_cutoff_hour > 6) errors.push_back({"work.dayCutoffHour", "逻辑日切点需在 00:00—06:00 之间"});
  if (s.work.evening_remind_hour > 23) {
    errors.push_back({"work.eveningRemindHour", "晚间提醒小时需在 0—23 之间"});
  }
  if (s.work.offwork_hour > 23) errors.push_back({"work.offworkHour", "收工小票小时需在 0—23 之间"});
  if (outside(s.guide_seconds, 5, 300)) errors.push_back({"guideSeconds", "引导计时需在 5—300 秒之间"});
  if (outside(s.ai.timeout_sec, 5, 60)) errors.push_back({"ai.timeoutSec", "AI 超时需在 5—60 秒之间"});
  const uint32_t font = s.access.font_scale;
  // A fixed set rather than a range: 110 is refused although it lies between two accepted sizes.
  if (font != 100 && font != 125 && font != 150 && font != 200) {
    errors.push_back({"access.fontScale", "字号仅支持 100/125/150/200%"});
  }
  // Only a schedule needs days and ranges; the other modes ignore both.
  if (s.work.mode == WorkMode::Schedule) {
    // Two separate tests, so a schedule with neither days nor ranges gets both errors.
    if (s.work.days.empty()) errors.push_back({"work.days", "至少选择一个工作日"});
    if (s.work.ranges.empty()) errors.push_back({"work.ranges", "至少保留一个工作时间段"});
  }
  return errors;
}

std::vector<FieldError> check_settings_sizes(const Settings& s) {
  std::vector<FieldError> errors;
  // A null city is skipped; an empty one is still passed to the check.
  if (s.user_city) check_text("userCity", "城市", *s.user_city, kMaxCityChars, errors);

  if (s.work.days.size() > kMaxWorkDays) {
    errors.push_back({"work.days", "工作日最多 " + std::to_string(kMaxWorkDays) + " 项，当前 " +
                                       std::to_string(s.work.days.size()) + " 项"});
  }
  if (s.work.ranges.size() > kMaxWorkRanges) {
    errors.push_back({"work.ranges", "工作时间段最多 " + std::to_string(kMaxWorkRanges) + " 个，当前 " +
                                         std::to_string(s.work.ranges.size()) + " 个"});
  } else {
    // Paths count from zero, so the second range's start is "work.ranges.1.start". Since the list
    // is within its bound here, this loop adds at most two errors for each permitted range.
    for (size_t i = 0; i < s.work.ranges.size(); ++i) {
      const std::string path = "work.ranges." + std::to_string(i);
      check_text(path + ".start", "开始时间", s.work.ranges[i].start, kMaxWorkRangeTimeChars, errors);
      check_text(path + ".end", "结束时间", s.work.ranges[i].end, kMaxWorkRangeTimeChars, errors);
    }
  }

  check_text("desktop.theme", "主题", s.desktop.theme, kMaxThemeWordChars, errors);
  check_text("desktop.receiptTheme", "小票主题", s.desktop.receipt_theme, kMaxThemeWordChars, errors);

  const AiSettings& ai = s.ai;
  check_text("ai.baseUrl", "接口地址", ai.base_url, kMaxUrlChars, errors);
  check_text("ai.apiKey", "API Key ", ai.api_key, kMaxSecretChars, errors);
  check_text("ai.model", "模型名称", ai.model, kMaxModelNameChars, errors);
  check_text("ai.ollamaUrl", "Ollama 地址", ai.ollama_url, kMaxUrlChars, errors);
  check_text("ai.ollamaModel", "Ollama 模型", ai.ollama_model, kMaxModelNameChars, errors);
  check_text("ai.agentPreset", "智能体预设", ai.agent_preset, kMaxModelNameChars, errors);
  check_text("ai.agentCommand", "智能体命令", ai.agent_command, kMaxAgentCommandChars, errors);
  // Independent of the length check before it: a command that is too long and also holds a NUL
  // gets two entries under the same path.
  check_no_nul("ai.agentCommand", "智能体命令", ai.agent_command, errors);
  check_text("ai.agentArgs", "智能体参数", ai.agent_args, kMaxAgentArgsChars, errors);
  check_no_nul("ai.agentArgs", "智能体参数", ai.agent_args, errors);
  check_text("ai.agentEndpoint", "智能体地址", ai.agent_endpoint, kMaxUrlChars, errors);
  check_text("ai.agentToken", "智能体令牌", ai.agent_token, kMaxSecretChars, errors);
  return errors;
}

}  // namespace vemora
