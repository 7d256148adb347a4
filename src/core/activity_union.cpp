#include "core/activity_union.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "base/saturating.h"
#include "store/maker_tag.h"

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

// Builds the timeline from spans handed over in order of their start. Spans
// that overlap nothing (the monitor's own, one after the other) become pieces
// as they come. Where they overlap, every span handed over so far began at or
// before `at_`, so what they cover from there on is, for each kind, one span
// up to that kind's furthest end: the time up to the next span's start is cut
// into pieces from those ends alone.
class Sweep {
 public:
  explicit Sweep(size_t spans) { pieces_.reserve(spans); }

  void add(const TimePiece& span) {
    if (span.start >= reach_) {
      // Nothing handed over reaches this span: what waits ends before it.
      flush();
      alone_ = span;
      overlapping_ = false;
      reach_ = span.end;
      return;
    }
    if (!overlapping_) {
      overlapping_ = true;
      cover_.fill(kNever);
      cover_[static_cast<size_t>(alone_.kind)] = alone_.end;
      at_ = alone_.start;
    }
    emit_until(span.start);
    int64_t& cover = cover_[static_cast<size_t>(span.kind)];
    cover = std::max(cover, span.end);
    reach_ = std::max(reach_, span.end);
  }

  std::vector<TimePiece> finish() && {
    flush();
    return std::move(pieces_);
  }

 private:
  void flush() {
    if (overlapping_) {
      emit_until(reach_);
    } else if (alone_.start < alone_.end) {
      push(alone_.start, alone_.end, alone_.kind);
    }
  }

  void emit_until(int64_t to) {
    // Use outranks rest, and both outrank unknown time.
    for (size_t k = 0; k < cover_.size() && at_ < to; ++k) {
      const int64_t until = std::min(cover_[k], to);
      if (until <= at_) continue;
      push(at_, until, static_cast<TimeKind>(k));
      at_ = until;
    }
    at_ = std::max(at_, to);
  }

  void push(int64_t start, int64_t end, TimeKind kind) {
    if (!pieces_.empty() && pieces_.back().kind == kind && pieces_.back().end == start) {
      pieces_.back().end = end;
    } else {
      pieces_.push_back({start, end, kind});
    }
  }

  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
  int64_t reach_ = kNever;    // the furthest end handed over
  TimePiece alone_{0, 0, TimeKind::Active};  // the last span, while it overlaps nothing
  bool overlapping_ = false;
  std::array<int64_t, 3> cover_{};
  int64_t at_ = kNever;  // where the pieces made so far end, while spans overlap
  std::vector<TimePiece> pieces_;
};

// The unrecorded time a restart leaves between two segments of one
// computer's use (the second after a quit, up to the counters' minute after
// a kill) is that computer's use: shorter than a sleep's gap, a stretch
// joins it anyway, and another computer's rest recorded there must not
// break the stretch where the program was only started again. The segments
// of one computer are told by the tag their ids carry (store/maker_tag.h);
// ids of the older form name none and are read as they are. For each
// segment the time its use runs on to, or empty when no gap is filled.
std::vector<int64_t> restart_gaps_filled(const std::vector<ActivitySegment>& segments, int64_t from, int64_t now) {
  std::vector<int64_t> fill_to;
  struct Last {
    std::string_view tag;
    size_t index;
  };
  std::vector<Last> last;  // one per computer: a handful
  for (size_t i = 0; i < segments.size(); ++i) {
    const ActivitySegment& segment = segments[i];
    if (segment.end && *segment.end < from) continue;
    const std::optional<std::string_view> tag = maker_tag_of(segment.id);
    if (!tag) continue;
    auto seen = std::ranges::find(last, *tag, &Last::tag);
    if (seen == last.end()) {
      last.push_back({*tag, i});
      continue;
    }
    const size_t previous = std::exchange(seen->index, i);
    const ActivitySegment& before = segments[previous];
    if (before.state != ActivityState::Active || segment.state != ActivityState::Active) continue;
    if (!before.end || before.held_from || segment.start > now) continue;
    if (*before.end >= segment.start || segment.start - *before.end >= kSleepGapMs) continue;
    if (fill_to.empty()) fill_to.assign(segments.size(), std::numeric_limits<int64_t>::min());
    fill_to[previous] = segment.start;
  }
  return fill_to;
}

}  // namespace

std::vector<TimePiece> activity_timeline(const std::vector<ActivitySegment>& segments, int64_t from, int64_t now) {
  // Held time (store/open_segments.h) is no time of this computer's yet.
  const std::vector<int64_t> fill_to = restart_gaps_filled(segments, from, now);
  const auto span_of = [&](size_t i) {
    const ActivitySegment& segment = segments[i];
    int64_t end = std::min({segment.end.value_or(now), now, segment.held_from.value_or(now)});
    if (!fill_to.empty()) end = std::max(end, fill_to[i]);
    return TimePiece{std::max(segment.start, from), end, kind_of(segment.state)};
  };
  // The monitor appends in time order, so the spans are read in list order
  // but for those out of place, sorted apart and read alongside. Reading
  // from the end finds the few: after a step back or a restart on a clock
  // behind, the segments from before it start later than all that follow.
  std::vector<TimePiece> out_of_place;
  std::vector<bool> moved;  // empty while no span is out of place
  int64_t next_start = std::numeric_limits<int64_t>::max();
  for (size_t i = segments.size(); i-- > 0;) {
    const TimePiece span = span_of(i);
    if (span.end <= span.start) continue;
    if (span.start <= next_start) {
      next_start = span.start;
      continue;
    }
    if (moved.empty()) moved.assign(segments.size(), false);
    moved[i] = true;
    out_of_place.push_back(span);
  }
  std::ranges::sort(out_of_place, {}, &TimePiece::start);

  Sweep sweep(segments.size());
  auto next = out_of_place.begin();
  for (size_t i = 0; i < segments.size(); ++i) {
    const TimePiece span = span_of(i);
    if (span.end <= span.start || (!moved.empty() && moved[i])) continue;
    for (; next != out_of_place.end() && next->start < span.start; ++next) sweep.add(*next);
    sweep.add(span);
  }
  for (; next != out_of_place.end(); ++next) sweep.add(*next);
  return std::move(sweep).finish();
}

SpanFigures span_figures(const std::vector<TimePiece>& timeline, int64_t start, int64_t end) {
  SpanFigures figures;
  if (end <= start) return figures;
  // Runs of one kind, joined over unrecorded time shorter than a sleep gap.
  // Rest after the first stretch of use waits for the next one to be a break.
  bool used = false;
  uint32_t waiting_count = 0;
  int64_t waiting_ms = 0;
  int64_t run_start = 0;
  int64_t run_end = 0;
  TimeKind run_kind = TimeKind::Unknown;
  const auto close_run = [&] {
    const int64_t length = saturating_sub(run_end, run_start);
    if (run_kind == TimeKind::Active) {
      figures.longest_active_ms = std::max(figures.longest_active_ms, length);
      figures.rest_count += waiting_count;
      figures.rest_ms = saturating_add(figures.rest_ms, waiting_ms);
      waiting_count = 0;
      waiting_ms = 0;
      used = true;
    } else if (run_kind == TimeKind::Rest && used && length >= kRestBreakMinMs) {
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
    switch (piece->kind) {
      case TimeKind::Active: figures.active_ms = saturating_add(figures.active_ms, length); break;
      case TimeKind::Rest: figures.away_ms = saturating_add(figures.away_ms, length); break;
      case TimeKind::Unknown: figures.unknown_ms = saturating_add(figures.unknown_ms, length); break;
    }
    if (figures.recorded && run_kind == piece->kind && saturating_sub(from, run_end) < kSleepGapMs) {
      run_end = to;
      continue;
    }
    if (figures.recorded) close_run();
    figures.recorded = true;
    run_start = from;
    run_end = to;
    run_kind = piece->kind;
  }
  if (figures.recorded) close_run();
  return figures;
}

std::optional<Interval> current_stretch(const std::vector<TimePiece>& timeline, int64_t now) {
  if (timeline.empty()) return std::nullopt;
  const TimePiece& last = timeline.back();
  if (last.kind != TimeKind::Active || saturating_sub(now, last.end) >= kSleepGapMs) return std::nullopt;
  // Pieces of one kind never touch, so the stretch goes back over active
  // pieces with less than a sleep's gap of unrecorded time between them.
  Interval stretch{last.start, last.end};
  for (size_t i = timeline.size() - 1; i-- > 0;) {
    const TimePiece& before = timeline[i];
    if (before.kind != TimeKind::Active || saturating_sub(stretch.start, before.end) >= kSleepGapMs) break;
    stretch.start = before.start;
  }
  return stretch;
}

}  // namespace vemora
