/*
 * Applies a save or a delete to the reflections of the live document. In a save all checks come
 * before the first write, so a refusal leaves the document as it was. The date string identifies a
 * reflection in both functions, compared exactly.
 */
#include "receipts/reflection_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"
#include "base/calendar/local_time.h"
#include "base/white_space.h"
#include "store/text_limits.h"

namespace vemora {
namespace {

constexpr std::array<std::string_view, 4> kMoods = {"low", "ok", "good", "great"};

}  // namespace

std::expected<void, std::string> apply_reflection_save(StoreData& data, std::string_view date, std::string_view text,
                                                       const std::optional<std::string>& mood, int64_t now) {
  // The number of reflections is part of the id: the fourth one, saved at 1000, becomes
  // "refl_1000_3". It is used only when a reflection is appended.
  std::string id = "refl_" + std::to_string(now) + "_" + std::to_string(data.reflections.size());
  if (!day_key_start(date)) return std::unexpected(std::string("日期格式应为 YYYY-MM-DD"));
  const std::string_view trimmed = trim_white_space(text);
  // Counted after trimming and in characters, not bytes: 280 Chinese characters pass although they
  // take 840 bytes in UTF-8.
  if (count_chars(trimmed) > kMaxReflectionChars) return std::unexpected(std::string("日结最多 280 个字符"));
  // No mood at all is accepted; a given one must match the list exactly.
  if (mood && std::find(kMoods.begin(), kMoods.end(), *mood) == kMoods.end()) {
    return std::unexpected(std::string("未知的心情选项"));
  }
  if (trimmed.empty()) return std::unexpected(std::string("写一句话再保存，或直接跳过"));

  auto same_day = std::find_if(data.reflections.begin(), data.reflections.end(),
                               [&](const Reflection& r) { return r.date == date; });
  if (same_day != data.reflections.end()) {
    same_day->text = std::string(trimmed);
    same_day->mood = mood;
    same_day->updated_at = now;
    return {};
  }
  data.reflections.push_back(Reflection{
      .id = std::move(id),
      .date = std::string(date),
      .text = std::string(trimmed),
      .mood = mood,
      .created_at = now,
      .updated_at = now,
  });
  return {};
}

std::expected<void, std::string> apply_reflection_delete(StoreData& data, std::string_view date) {
  const size_t removed = erase_if(data.reflections, [&](const Reflection& r) { return r.date == date; });
  // Deleting a day that has no reflection is refused, so a second delete of the same day returns
  // this text.
  if (removed == 0) return std::unexpected(std::string("这一天还没有日结"));
  return {};
}

}  // namespace vemora
