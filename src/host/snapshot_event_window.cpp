#include "host/snapshot_event_window.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/calendar/civil_date.h"
#include "base/calendar/local_time.h"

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
  // A mark names one of a handful of ids; at five years every other stored
  // event is checked against them, so the length and last character are
  // compared before the bytes.
  auto marked = [&](const std::string& id) {
    for (const std::string& mark : marks) {
      if (mark.size() == id.size() && (id.empty() || mark.back() == id.back()) && mark == id) return true;
    }
    return false;
  };
  std::vector<CareEvent> window;
  for (const CareEvent& event : events) {
    if (in_week_window(event.start_time, start_ms_, cutoff_) || marked(event.id)) window.push_back(event);
  }
  text_ = texts_.text_of(window);
  stamp_ = events.stamp();
  marks_ = std::move(marks);
  built_ = true;
  return text_;
}

}  // namespace vemora
