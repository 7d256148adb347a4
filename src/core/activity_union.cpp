#include "core/activity_union.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/saturating.h"
#include "core/restart_gap_join.h"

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

  [[gnu::always_inline]] void push(int64_t start, int64_t end, TimeKind kind) {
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

// The two earliest starts of the segments of use read so far, reading the
// list from the last, to tell a segment of use (ended, not held) that ends
// less than a sleep's gap before a later one of use starts: only there may
// a restart's gap lie, whoever made the two. Told from the times alone, so
// a list with none has no maker read. It may name an end whose gap the join
// then leaves (a short rest between, another computer's use), never leave
// out one it fills. One computer's segments follow one another, so the
// start after an end is mostly the earliest, or, where the next segment
// starts at that very end or another computer's use began before it, the
// one after; when both lie at or before the end, the answer is yes.
class LaterStarts {
 public:
  void add(int64_t start) {
    if (start < earliest_) {
      next_ = earliest_;
      earliest_ = start;
    } else if (start > earliest_ && start < next_) {
      next_ = start;
    }
  }

  bool may_come_shortly_after(int64_t end) const {
    if (earliest_ > end) return shortly_after(earliest_, end);
    return next_ <= end || shortly_after(next_, end);
  }

 private:
  // `start` less than a sleep's gap after `end`, which is earlier: the
  // distance taken unsigned is exact over the whole range.
  static bool shortly_after(int64_t start, int64_t end) {
    return static_cast<uint64_t>(start) - static_cast<uint64_t>(end) < static_cast<uint64_t>(kSleepGapMs);
  }

  // None yet: later than any end.
  int64_t earliest_ = std::numeric_limits<int64_t>::max();
  int64_t next_ = std::numeric_limits<int64_t>::max();  // the earliest after earliest_
};

// Where the spans end: as the segments say, or on over the gaps the join
// filled.
struct NoFill {
  int64_t operator()(size_t, int64_t end) const { return end; }
};
struct FillTo {
  const std::vector<int64_t>& to;
  int64_t operator()(size_t i, int64_t end) const { return std::max(end, to[i]); }
};

// The segments' spans from `from` up to now, read in order of their start.
template <class Fill>
class Spans {
 public:
  Spans(const std::vector<ActivitySegment>& segments, int64_t from, int64_t now, Fill fill)
      : segments_(segments), from_(from), now_(now), fill_(fill) {}

  // The monitor appends in time order, so the spans are read in list order
  // but for those out of place, sorted apart and read alongside. Reading
  // from the end finds the few: after a step back or a restart on a clock
  // behind, the segments from before it start later than all that follow.
  // With `ending`, the segments that may end before a restart's gap are
  // told on the way (LaterStarts), the last first.
  template <bool kTellEnding>
  void find_out_of_place(std::vector<size_t>* ending) {
    int64_t next_start = std::numeric_limits<int64_t>::max();
    LaterStarts later;
    for (size_t i = segments_.size(); i-- > 0;) {
      const ActivitySegment& segment = segments_[i];
      if (kTellEnding && segment.state == ActivityState::Active) {
        if (segment.end && !segment.held_from && later.may_come_shortly_after(*segment.end)) ending->push_back(i);
        later.add(segment.start);
      }
      const TimePiece span = span_of(i);
      if (span.end <= span.start) continue;
      if (span.start <= next_start) {
        next_start = span.start;
        continue;
      }
      if (moved_.empty()) moved_.assign(segments_.size(), false);
      moved_[i] = true;
      out_of_place_.push_back(span);
    }
    std::ranges::sort(out_of_place_, {}, &TimePiece::start);
  }

  std::vector<TimePiece> sweep() const {
    Sweep sweep(segments_.size());
    auto next = out_of_place_.begin();
    for (size_t i = 0; i < segments_.size(); ++i) {
      const TimePiece span = span_of(i);
      if (span.end <= span.start || (!moved_.empty() && moved_[i])) continue;
      for (; next != out_of_place_.end() && next->start < span.start; ++next) sweep.add(*next);
      sweep.add(span);
    }
    for (; next != out_of_place_.end(); ++next) sweep.add(*next);
    return std::move(sweep).finish();
  }

 private:
  TimePiece span_of(size_t i) const {
    const ActivitySegment& segment = segments_[i];
    // Held time (store/open_segments.h) is no time of this computer's yet.
    const int64_t end = std::min({segment.end.value_or(now_), now_, segment.held_from.value_or(now_)});
    return TimePiece{std::max(segment.start, from_), fill_(i, end), kind_of(segment.state)};
  }

  const std::vector<ActivitySegment>& segments_;
  int64_t from_;
  int64_t now_;
  Fill fill_;
  std::vector<TimePiece> out_of_place_;
  std::vector<bool> moved_;  // empty while no span is out of place
};

// The timeline where the join fills a restart's gap after one of the
// segments `ending`, none where it fills none. Apart from the timeline's
// common path, which seldom comes here.
[[gnu::noinline]] std::optional<std::vector<TimePiece>> timeline_with_gaps_filled(
    const std::vector<ActivitySegment>& segments, const std::vector<size_t>& ending, int64_t from, int64_t now) {
  const std::vector<int64_t> fill_to = restart_gaps_after(segments, ending, from, now);
  if (fill_to.empty()) return std::nullopt;
  Spans spans(segments, from, now, FillTo{fill_to});
  spans.find_out_of_place<false>(nullptr);
  return spans.sweep();
}

}  // namespace

std::vector<TimePiece> activity_timeline(const std::vector<ActivitySegment>& segments, int64_t from, int64_t now) {
  std::vector<size_t> ending;
  Spans spans(segments, from, now, NoFill{});
  spans.find_out_of_place<true>(&ending);
  if (!ending.empty()) {
    if (std::optional<std::vector<TimePiece>> filled = timeline_with_gaps_filled(segments, ending, from, now)) {
      return std::move(*filled);
    }
  }
  return spans.sweep();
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
