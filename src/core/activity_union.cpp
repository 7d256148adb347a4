#include "core/activity_union.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/saturating.h"

namespace vemora {
namespace {

TimeKind kind_of(ActivityState state) {
  switch (state) {
    case ActivityState::Active:
      return TimeKind::Active;
    case ActivityState::Idle:
    case ActivityState::Away:
    case ActivityState::Locked:
    case ActivityState::Sleeping:
      return TimeKind::Rest;
    case ActivityState::Unknown:
      break;
  }
  return TimeKind::Unknown;
}

// Joins overlapping or touching spans. The monitor appends in time order, so
// the list is sorted but after a merge of a clock ahead or a step back.
void unite(std::vector<Interval>& spans) {
  if (!std::ranges::is_sorted(spans, {}, &Interval::start)) std::ranges::sort(spans, {}, &Interval::start);
  size_t kept = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Interval span = spans[i];
    if (kept > 0 && span.start <= spans[kept - 1].end) {
      spans[kept - 1].end = std::max(spans[kept - 1].end, span.end);
    } else {
      spans[kept++] = span;
    }
  }
  spans.resize(kept);
}

// The parts of `spans` outside `cut`; both united.
std::vector<Interval> outside(const std::vector<Interval>& spans, const std::vector<Interval>& cut) {
  std::vector<Interval> left;
  left.reserve(spans.size());
  size_t first = 0;
  for (const Interval& span : spans) {
    while (first < cut.size() && cut[first].end <= span.start) ++first;
    int64_t from = span.start;
    for (size_t i = first; i < cut.size() && cut[i].start < span.end; ++i) {
      if (cut[i].start > from) left.push_back({from, cut[i].start});
      from = std::max(from, cut[i].end);
    }
    if (from < span.end) left.push_back({from, span.end});
  }
  return left;
}

}  // namespace

std::vector<TimePiece> activity_timeline(const std::vector<ActivitySegment>& segments, int64_t from, int64_t now) {
  std::array<std::vector<Interval>, 3> spans;
  for (const ActivitySegment& segment : segments) {
    const int64_t start = std::max(segment.start, from);
    const int64_t end = std::min(segment.end.value_or(now), now);
    if (end <= start) continue;
    spans[static_cast<size_t>(kind_of(segment.state))].push_back({start, end});
  }
  for (std::vector<Interval>& list : spans) unite(list);
  // Use outranks rest, and both outrank unknown time.
  std::vector<Interval>& active = spans[static_cast<size_t>(TimeKind::Active)];
  const std::vector<Interval> rest = outside(spans[static_cast<size_t>(TimeKind::Rest)], active);
  const std::vector<Interval> unknown = outside(outside(spans[static_cast<size_t>(TimeKind::Unknown)], active), rest);

  // The three lists are disjoint: merge them by start.
  const std::array<const std::vector<Interval>*, 3> lists{&active, &rest, &unknown};
  std::array<size_t, 3> next{};
  std::vector<TimePiece> pieces;
  pieces.reserve(active.size() + rest.size() + unknown.size());
  while (true) {
    size_t pick = lists.size();
    for (size_t k = 0; k < lists.size(); ++k) {
      if (next[k] == lists[k]->size()) continue;
      if (pick == lists.size() || (*lists[k])[next[k]].start < (*lists[pick])[next[pick]].start) pick = k;
    }
    if (pick == lists.size()) break;
    const Interval& span = (*lists[pick])[next[pick]++];
    pieces.push_back({span.start, span.end, static_cast<TimeKind>(pick)});
  }
  return pieces;
}

SpanFigures span_figures(const std::vector<TimePiece>& timeline, int64_t start, int64_t end) {
  SpanFigures figures;
  if (end <= start) return figures;
  // Runs of one kind, joined over unrecorded time shorter than a sleep gap.
  // Rest after the first stretch of use waits for the next one to be a break.
  struct Run {
    int64_t start = 0;
    int64_t end = 0;
    TimeKind kind = TimeKind::Unknown;
  };
  std::optional<Run> run;
  bool used = false;
  uint32_t waiting_count = 0;
  int64_t waiting_ms = 0;
  const auto close_run = [&] {
    if (!run) return;
    const int64_t length = saturating_sub(run->end, run->start);
    if (run->kind == TimeKind::Active) {
      figures.longest_active_ms = std::max(figures.longest_active_ms, length);
      figures.rest_count += waiting_count;
      figures.rest_ms = saturating_add(figures.rest_ms, waiting_ms);
      waiting_count = 0;
      waiting_ms = 0;
      used = true;
    } else if (run->kind == TimeKind::Rest && used && length >= kRestBreakMinMs) {
      waiting_count += 1;
      waiting_ms = saturating_add(waiting_ms, length);
    }
  };
  // Pieces do not overlap, so their ends are in order too.
  auto piece = std::ranges::partition_point(timeline, [&](const TimePiece& p) { return p.end <= start; });
  for (; piece != timeline.end() && piece->start < end; ++piece) {
    const int64_t from = std::max(piece->start, start);
    const int64_t to = std::min(piece->end, end);
    const int64_t length = saturating_sub(to, from);
    figures.recorded = true;
    switch (piece->kind) {
      case TimeKind::Active: figures.active_ms = saturating_add(figures.active_ms, length); break;
      case TimeKind::Rest: figures.away_ms = saturating_add(figures.away_ms, length); break;
      case TimeKind::Unknown: figures.unknown_ms = saturating_add(figures.unknown_ms, length); break;
    }
    if (run && run->kind == piece->kind && saturating_sub(from, run->end) < kSleepGapMs) {
      run->end = to;
    } else {
      close_run();
      run = Run{from, to, piece->kind};
    }
  }
  close_run();
  return figures;
}

}  // namespace vemora
