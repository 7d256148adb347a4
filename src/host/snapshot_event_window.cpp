#include "host/snapshot_event_window.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/calendar/civil_date.h"
#include "base/calendar/local_time.h"
#include "core/history_index.h"

namespace vemora {
namespace {

// Before the year 1 the calendar may not place a moment at all; only such
// moments are asked about one by one.
constexpr int64_t kFarPast = -62'135'596'800'000;

}  // namespace

int64_t week_window_start(const LogicalDay& today, int64_t now) {
  const std::optional<LocalDate> monday = parse_day_key(week_start_key(now, today.cutoff(), today.clock()));
  if (monday) {
    if (const std::optional<int64_t> start = logical_date_start(*monday, today.cutoff())) return *start;
  }
  return logical_day_start(now, today.cutoff());
}

bool in_week_window(int64_t start_ms, int64_t window_start, uint8_t cutoff) {
  if (start_ms >= window_start) return true;
  // A moment off the calendar has today's day key.
  return start_ms < kFarPast && !logical_date(start_ms, cutoff).has_value();
}

ArrayText<CareEvent> EventWindowCache::text_of(const TrackedList<CareEvent>& events, const LogicalDay& today,
                                               int64_t now, std::vector<std::string> marks) {
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());

  // The week's first moment changes only with the day or the cut-off hour.
  bool moved = !built_;
  if (!built_ || today.key() != today_key_ || today.cutoff() != cutoff_) {
    const int64_t start = week_window_start(today, now);
    moved = moved || start != start_ms_ || today.cutoff() != cutoff_;
    start_ms_ = start;
    today_key_ = today.key();
    cutoff_ = today.cutoff();
  }
  if (!moved && events.stamp() == stamp_ && marks == marks_) return text_;

  ++rebuilds_;
  // Which stored events fall in the week is kept per block of the history
  // (a confirmation touches the last block, a new week remakes them all);
  // the marks' events are found through the history's id index.
  using Key = std::pair<int64_t, uint8_t>;
  std::vector<size_t> at = in_week_.with_blocks(
      Key(start_ms_, cutoff_), events,
      [&](const std::vector<CareEvent>& items, size_t begin, size_t end) {
        std::vector<uint32_t> in;
        for (size_t i = begin; i < end; ++i) {
          if (in_week_window(items[i].start_time, start_ms_, cutoff_)) in.push_back(static_cast<uint32_t>(i - begin));
        }
        return in;
      },
      [](const auto& blocks) {
        std::vector<size_t> places;
        size_t begin = 0;
        for (const auto& block : blocks) {
          for (uint32_t offset : block.value) places.push_back(begin + offset);
          begin += block.count;
        }
        return places;
      });
  for (const std::string& mark : marks) {
    for (size_t i : events_with_id(events, mark)) at.push_back(i);
  }
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  std::vector<CareEvent> window;
  window.reserve(at.size());
  for (size_t i : at) window.push_back(events[i]);
  text_ = texts_.text_of(window);
  stamp_ = events.stamp();
  marks_ = std::move(marks);
  built_ = true;
  return text_;
}

}  // namespace vemora
