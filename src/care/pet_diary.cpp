#include "care/pet_diary.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/calendar/local_time.h"

namespace vemora {
namespace {

constexpr int64_t kDayMs = 86'400'000;
// What a store without the mark reads as.
constexpr int64_t kNoLifeTick = 0;

constexpr std::array<std::string_view, 10> kLifeLines{
    "把窗台的小植物转了个方向，让它晒到太阳。",
    "翻了一本旧画册，停在最喜欢的那一页。",
    "泡了一杯温茶，看着热气慢慢散开。",
    "把桌面收拾整齐，留出一块空地方。",
    "在窗边看了一会儿云，云走得很慢。",
    "给旅行箱贴了一张新的贴纸。",
    "练了一会儿伸展动作，肩膀松了一点。",
    "写了几行今天的观察，字有点歪。",
    "听了一段轻音乐，跟着轻轻点头。",
    "把收集到的小物件按颜色排好。",
};

constexpr std::array<std::string_view, 6> kWishes{
    "想找一个有阳光的窗边，发一会儿呆。",
    "好久没有去海边了，想看看海。",
    "听说山那边有一片森林，我们什么时候去？",
    "最近我们都很忙，要不要找一天好好休息？",
    "想收集一张写着陌生地名的明信片。",
    "快到节日了，想回家看看。",
};

// Floor division, so a time before 1970 still picks a line.
int64_t floor_div(int64_t value, int64_t by) {
  const int64_t q = value / by;
  return (value % by != 0 && value < 0) ? q - 1 : q;
}

size_t index_of(int64_t time, int64_t step, size_t count) {
  const int64_t n = static_cast<int64_t>(count);
  return static_cast<size_t>(((floor_div(time, step) % n) + n) % n);
}

// now - t >= step, without overflow for any stored t.
bool step_due(int64_t now, int64_t t) {
  int64_t since = 0;
  if (__builtin_sub_overflow(now, t, &since)) return now > t;
  return since >= kLifeLineEveryMs;
}

}  // namespace

std::string_view life_line_text(int64_t line_time) {
  return kLifeLines[index_of(line_time, kLifeLineEveryMs, kLifeLines.size())];
}

std::string_view wish_text(int64_t now) { return kWishes[index_of(now, kDayMs, kWishes.size())]; }

bool write_life_lines(PetState& pet, int64_t now) {
  if (pet.last_life_tick == kNoLifeTick) {
    pet.last_life_tick = now;
    return now != kNoLifeTick;
  }
  const size_t length_before = pet.daily.size();
  const int64_t tick_before = pet.last_life_tick;
  int64_t t = pet.last_life_tick;
  for (size_t handled = 0; handled < kMaxLifeLinesPerTick && step_due(now, t); ++handled) {
    t += kLifeLineEveryMs;
    std::string id = "life_" + std::to_string(t);
    const bool present = std::ranges::any_of(pet.daily, [&](const DailyEvent& e) { return e.id == id; });
    if (!present) pet.daily.push_back(DailyEvent{std::move(id), t, std::string(life_line_text(t)), "life"});
  }
  // The steps missed beyond these are skipped, not caught up later.
  if (step_due(now, t)) t = now;
  pet.last_life_tick = t;
  if (pet.daily.size() > kMaxDiaryEntries)
    pet.daily.erase(pet.daily.begin(), pet.daily.end() - static_cast<std::ptrdiff_t>(kMaxDiaryEntries));
  return pet.daily.size() != length_before || pet.last_life_tick != tick_before;
}

bool refresh_wish(PetState& pet, int64_t now) {
  std::string today = day_key(now);
  if (pet.wish_date == today) return false;
  pet.wish = std::string(wish_text(now));
  pet.wish_date = std::move(today);
  pet.wish_answered.reset();
  pet.wish_answered_at.reset();
  return true;
}

}  // namespace vemora
