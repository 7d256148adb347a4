#include "ai/travel_story_ai.h"

#include <optional>

#include "ai/ai_complete.h"
#include "ai/ai_errors.h"
#include "ai/job_support.h"
#include "ai/prompt_context.h"
#include "ai/prompts.h"
#include "base/white_space.h"

namespace vemora {
namespace {

constexpr std::string_view kExample = R"({"lines": ["句子1", "句子2", "句子3"], "collectibleText": "小物注脚"})";
constexpr size_t kLineChars = 40;
constexpr size_t kMaxLines = 3;
constexpr size_t kCollectibleChars = 30;

bool still_out(const StoreData& data, const std::string& trip_id) {
  return data.travel.active && data.travel.active->id == trip_id;
}

}  // namespace

std::string travel_story_prompt(const TravelStoryContext& story, const nlohmann::json& context) {
  const std::string_view weather = is_blank(story.weather) ? std::string_view("未获取") : story.weather;
  std::string prompt = "小水獭正在替用户去一处真实地点。请写 3 句专属见闻，像从那里带回来的安静便签。\n";
  prompt += "已知事实：地名「" + story.name + "」；类别「" + story.category + "」；行政区「" + story.area + "」；季节「" +
            story.season + "」；时段「" + story.time_of_day + "」；天气「" + std::string(weather) + "」；第 " +
            std::to_string(story.visit_no) + " 次去；距离 " + story.distance_text + "。\n";
  prompt += "脱敏背景：";
  prompt += compact_json(context);
  prompt += '\n';
  prompt +=
      "要求：每句 14—38 个汉字，具体、有画面，不编造未给出的事实；若 contextMatrix "
      "体现出用户今天长会/连轴专注/深夜忙/奔波等节奏质地，请在最后一句用旅途里的风、光、声音或小物轻轻呼应，绝不点破任何设备参数；"
      "再给小物注脚一句（18 字以内）。\n";
  prompt += json_only_instruction(kExample);
  return prompt;
}

std::expected<TravelAiDraft, std::string> read_travel_story_reply(std::string_view reply, const std::string& trip_id,
                                                                  int64_t started_at) {
  const std::optional<nlohmann::json> value = extract_reply_json(reply);
  if (!value) return std::unexpected(std::string(kStoryFormatError));
  TravelAiDraft draft;
  draft.lines = read_reply_lines(*value, "lines", kLineChars, kMaxLines);
  if (draft.lines.empty()) return std::unexpected(std::string(kStoryFormatError));
  if (const std::string* text = string_member(*value, "collectibleText"))
    draft.collectible_text = clean_reply_line(*text, kCollectibleChars);
  draft.trip_id = trip_id;
  draft.generated_at = started_at;
  return draft;
}

void write_travel_ai_story(const TravelStoryJob& job, const TravelStoryLookups& looked, const AiHttp& http) {
  if (!job.context || !job.store) return;
  TravelStoryContext story = *job.context;
  if (looked.weather_text) story.weather = *looked.weather_text;
  if (looked.admin) story.area = *looked.admin;
  nlohmann::json context = story.prompt_context;
  if (context.is_null()) {
    // The start left the document to be made here, from the store as it is
    // now but for the moment of the start.
    StoreLock locked = job.store->lock();
    context = build_prompt_context(*locked, job.started_at, story.load);
  }

  const std::string system_prompt = compose_system_prompt(TONE_GENTLE_LINE);
  const std::string user_prompt = travel_story_prompt(story, context);
  AiReply reply = ai_complete(AiRequest{job.ai_settings, "travel_story", system_prompt, user_prompt, context}, http);
  std::expected<TravelAiDraft, std::string> draft =
      reply ? read_travel_story_reply(*reply, job.trip_id, job.started_at)
            : std::expected<TravelAiDraft, std::string>(std::unexpected(std::move(reply.error())));

  StoreLock locked = job.store->lock();
  StoreData& data = *locked;
  if (!draft) {
    data.ai.last_error = friendly_ai_error(draft.error());
  } else if (still_out(data, job.trip_id)) {
    data.ai.travel_drafts[job.trip_id] = std::move(*draft);
    data.ai.last_error.reset();
  } else {
    // The trip was cancelled or settled meanwhile: its story has no home.
    return;
  }
  // The next save that works writes what this one could not.
  (void)save_store(*job.store, data);
}

}  // namespace vemora
