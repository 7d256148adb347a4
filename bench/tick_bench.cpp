// One monitor tick without its publication (which snapshot_bench times) and
// without the deferred save (store_bench), at one year of history (and the
// steady case at five): the work done under the HostState and store locks
// once a second, during which every command waits. Last, the bytes an hour
// at the desk writes to the store file, fresh, at one and at five years.
//
// Three cases: the user keeps working (presence steady, care time counted);
// the same with a care prompt up, or going up, beside confirmations stamped
// ahead of the clock (a few, or the 30,000 a backup from a clock a year or
// more ahead brings), and going up with the save it makes at once; and
// presence flips every tick between active and locked, so each tick closes a
// segment, opens one at the 600 kept and opens or closes an away record.

#include <benchmark/benchmark.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/host.h"
#include "host/host_state.h"
#include "app/monitor.h"
#include "base/clock.h"
#include "presence/clock_step_tick.h"
#include "platform/file_system.h"
#include "platform/fakes/scripted_probe.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "counting_file_system.h"
#include "realistic_history.h"

namespace vemora {
namespace {

using namespace bench_history;

// The ids of the kept segments: of the older form, as a store from before
// tags keeps them, or carrying this computer's tag.
enum class SegmentIds { Old, Tagged };

class Desk {
 public:
  explicit Desk(int days, SegmentIds ids = SegmentIds::Old)
      : clock_(kStart + days * kDay - 30 * kMinute),
        store_(std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"),
                                       ids == SegmentIds::Tagged ? tagged_history(days) : history(days), fs_)),
        host_(nullptr, store_, nullptr, make_host_state(clock_.now_ms()), clock_) {
    StoreLock d = store_->lock();
    d->settings.work.mode = WorkMode::Unlimited;
  }

  // Every type due beside a morning of confirmations stamped up to two
  // hours ahead of the clock (set back since, or merged from a computer
  // whose clock ran ahead), and ticks at the desk until the prompt for the
  // due types is up. Whether it is.
  bool prompt_up_beside_records_ahead() {
    {
      StoreLock d = store_->lock();
      for (auto& [type, item] : d->care.items) item.elapsed_ms = int64_t{item.interval_min} * kMinute;
      for (int n = 0; n < 5; ++n) add_confirmation(*d, clock_.now_ms() + (30 + 20 * n) * kMinute, n);
    }
    for (int i = 0; i < 900; ++i) {
      tick(Tri::No);
      if (care_prompt_up()) return true;
    }
    return false;
  }

  // `count` more confirmations stamped ahead, five minutes apart from half
  // an hour on: what a backup from a computer whose clock ran far ahead
  // leaves in the history.
  void add_records_ahead(int count) {
    StoreLock d = store_->lock();
    for (int n = 0; n < count; ++n) add_confirmation(*d, clock_.now_ms() + (30 + 5 * n) * kMinute, n);
  }

  // Takes the prompt down and lets the next tick make one for the types
  // waiting at once: no spacing from the last, the good moment waited for.
  void ready_for_prompt() {
    HostLocks locks = host_.lock_state_and_store();
    locks.state().care.prompt.reset();
    locks.state().presence.context_signals.prompt_waiting_since = clock_.now_ms() - 60 * kMinute;
    locks.data().runtime.last_proactive_at.reset();
    locks.data().runtime.pending_types = {CareType::Water, CareType::Eyes, CareType::Movement};
  }

  // What a crafted backup brings for an id made from a time (see
  // add_held_id_forms).
  void add_held_id_forms(const std::string& id, int forms, int64_t at) {
    StoreLock d = store_->lock();
    bench_history::add_held_id_forms(*d, id, forms, at);
  }

  // What a merge leaves of a backup carrying `count` segments made by
  // `computers` other computers (add_merged_segments).
  void add_merged_segments(int count, int computers) {
    StoreLock d = store_->lock();
    bench_history::add_merged_segments(*d, count, computers, clock_.now_ms());
  }

  // Sets the clock back to a second before `at`, the last tick just taken
  // there: the next tick comes at `at`, a second after the last, as if the
  // clock had run on.
  void next_tick_at(int64_t at) {
    clock_.set_ms(at - 1'000);
    HostStateLock state = host_.lock_state();
    state->last_tick_at = clock_.now_ms();
    state->last_tick_boot_at = clock_.boot_ms();
  }

  int64_t now() const { return clock_.now_ms(); }

  std::string prompt_id() {
    const std::optional<CarePrompt>& prompt = host_.lock_state()->care.prompt;
    return prompt ? prompt->id : std::string();
  }

  // A tick that sees the time service set the clock `by` ms, correcting a
  // span of stamps `span_days` long that had not read synchronised.
  uint64_t service_step_tick(int span_days, int64_t by) {
    step_after_span(span_days, by, ClockSync::Synchronised);
    return tick(Tri::No);
  }

  // The same step with the clock reading synchronised only on the last tick
  // the program waits for the step's kind: the tick that sees it, the
  // waiting ticks and the tick that applies it. The ticks run.
  uint64_t late_service_step_ticks(int span_days, int64_t by) {
    step_after_span(span_days, by, ClockSync::Unsynchronised);
    uint64_t ticks = 0;
    for (int64_t waited = 0; waited < kStepKindWaitMs; waited += 1'000) ticks += tick(Tri::No) > 0;
    clock_.set_sync(ClockSync::Synchronised);
    return ticks + (tick(Tri::No) > 0);
  }

  bool care_prompt_up() {
    const std::optional<CarePrompt>& prompt = host_.lock_state()->care.prompt;
    return prompt && !prompt->types.empty();
  }

  uint64_t tick(Tri locked) {
    clock_.advance_ms(1'000);
    SystemReadings r = probe_.readings();
    r.session_locked = locked;
    probe_.set_readings(r);
    return monitor_tick_state(host_, probe_).tick;
  }

 private:
  // A span `span_days` long that has not read synchronised, then the wall
  // clock set `by` ms, reading `sync` after it.
  void step_after_span(int span_days, int64_t by, ClockSync sync) {
    {
      HostLocks locks = host_.lock_state_and_store();
      locks.state().clock_span_from = clock_.now_ms() - span_days * kDay;
      locks.state().clock_span_synchronised = false;
    }
    clock_.set_sync(sync);
    clock_.step_to(clock_.now_ms() + by);
  }

  FakeClock clock_;
  RealFileSystem fs_;
  std::shared_ptr<Store> store_;
  Host host_;
  ScriptedProbe probe_;
};

void BM_TickSteady(benchmark::State& state) {
  Desk desk(365);
  desk.tick(Tri::No);
  for (auto _ : state) benchmark::DoNotOptimize(desk.tick(Tri::No));
}
BENCHMARK(BM_TickSteady)->Unit(benchmark::kMicrosecond);

// A first day, with no history behind it.
void BM_TickSteadyFresh(benchmark::State& state) {
  Desk desk(0);
  desk.tick(Tri::No);
  for (auto _ : state) benchmark::DoNotOptimize(desk.tick(Tri::No));
}
BENCHMARK(BM_TickSteadyFresh)->Unit(benchmark::kMicrosecond);

// The same at five years: a tick with nothing new to look at costs what it
// costs at one.
void BM_TickSteadyFiveYears(benchmark::State& state) {
  Desk desk(5 * 365);
  desk.tick(Tri::No);
  for (auto _ : state) benchmark::DoNotOptimize(desk.tick(Tri::No));
}
BENCHMARK(BM_TickSteadyFiveYears)->Unit(benchmark::kMicrosecond);

// The same, counted rather than timed where two timings lie within each
// other's noise: `n` ticks after the first, run once. Under callgrind,
// collecting inside monitor_tick_state alone,
//   valgrind --tool=callgrind --collect-atstart=no \
//     --toggle-collect='vemora::monitor_tick_state*' tick_bench \
//     --benchmark_filter='BM_TickSteadyFiveYearsCounted/1200'
// and the same for /600: the difference over 600 is what one steady tick
// costs, the first tick and the history's making left out.
void BM_TickSteadyFiveYearsCounted(benchmark::State& state) {
  Desk desk(5 * 365);
  desk.tick(Tri::No);
  for (auto _ : state) {
    for (int64_t n = 0; n < state.range(0); ++n) benchmark::DoNotOptimize(desk.tick(Tri::No));
  }
}
BENCHMARK(BM_TickSteadyFiveYearsCounted)->Arg(600)->Arg(1200)->Iterations(1)->Unit(benchmark::kMillisecond);

// The steady tick at five years where the kept segments carry this
// computer's tag, as they do a few weeks after tags came in: reading whose
// they are costs the tick no more than ids of the older form do.
void BM_TickSteadyTaggedFiveYears(benchmark::State& state) {
  Desk desk(5 * 365, SegmentIds::Tagged);
  desk.tick(Tri::No);
  for (auto _ : state) benchmark::DoNotOptimize(desk.tick(Tri::No));
}
BENCHMARK(BM_TickSteadyTaggedFiveYears)->Unit(benchmark::kMicrosecond);

// The same counted, run as BM_TickSteadyFiveYearsCounted is.
void BM_TickSteadyTaggedFiveYearsCounted(benchmark::State& state) {
  Desk desk(5 * 365, SegmentIds::Tagged);
  desk.tick(Tri::No);
  for (auto _ : state) {
    for (int64_t n = 0; n < state.range(0); ++n) benchmark::DoNotOptimize(desk.tick(Tri::No));
  }
}
BENCHMARK(BM_TickSteadyTaggedFiveYearsCounted)->Arg(600)->Arg(1200)->Iterations(1)->Unit(benchmark::kMillisecond);

// A steady tick at five years (tagged) after merging a backup of 100,000
// segments of use made by `range(0)` computers, within the days the tick
// reads: one computer's hundred thousand segments, or a hundred thousand
// computers of one segment each. Whose segment is whose is found in one
// look, so the second costs what the first does.
void BM_TickAfterMergingComputersFiveYears(benchmark::State& state) {
  Desk desk(5 * 365, SegmentIds::Tagged);
  desk.tick(Tri::No);
  desk.add_merged_segments(100'000, static_cast<int>(state.range(0)));
  desk.tick(Tri::No);
  for (auto _ : state) benchmark::DoNotOptimize(desk.tick(Tri::No));
}
BENCHMARK(BM_TickAfterMergingComputersFiveYears)->Arg(1)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The tick that sees the time service's step at five years, after a day
// and after a week of running: every stamp of that span moves, the rest of
// the history is only read. Back and forward by three hours in turn, so the
// history stays where it was.
template <uint64_t (Desk::*Step)(int, int64_t)>
void steps_back_and_forward(benchmark::State& state) {
  Desk desk(5 * 365);
  desk.tick(Tri::No);
  const int span_days = static_cast<int>(state.range(0));
  int64_t by = -180 * kMinute;
  for (auto _ : state) {
    benchmark::DoNotOptimize((desk.*Step)(span_days, by));
    by = -by;
  }
}

void BM_TickServiceStepFiveYears(benchmark::State& state) { steps_back_and_forward<&Desk::service_step_tick>(state); }
BENCHMARK(BM_TickServiceStepFiveYears)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

// The same where the time service reports the clock synchronised only on
// the last tick the program waits for: what the store held from the step on
// is gathered when the step is seen and again when it is applied, so what
// was written in between stays. All eleven ticks together.
void BM_TickLateServiceStepFiveYears(benchmark::State& state) {
  steps_back_and_forward<&Desk::late_service_step_ticks>(state);
}
BENCHMARK(BM_TickLateServiceStepFiveYears)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

// The one read of the clock's state every tick makes, on the system clock
// (adjtimex).
void BM_SystemClockSyncRead(benchmark::State& state) {
  const SystemClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(clock.sync());
}
BENCHMARK(BM_SystemClockSyncRead)->Unit(benchmark::kNanosecond);

// A care prompt up while confirmations of its types lie ahead of the
// clock: deciding each second whether it was answered looks only at the
// records stamped since it was made, as in the steady tick, fresh, at one
// and at five years.
void BM_TickPromptUpBesideRecordsAhead(benchmark::State& state) {
  Desk desk(static_cast<int>(state.range(0)));
  if (!desk.prompt_up_beside_records_ahead()) {
    state.SkipWithError("no prompt came up");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(desk.tick(Tri::No));
  if (!desk.care_prompt_up()) state.SkipWithError("the prompt went down unanswered");
}
BENCHMARK(BM_TickPromptUpBesideRecordsAhead)->Arg(0)->Arg(365)->Arg(5 * 365)->Unit(benchmark::kMicrosecond);

// The same at five years beside `range(1)` confirmations ahead of the
// clock: 30,000 cost a tick what a few do.
void BM_TickPromptUpBesideManyRecordsAhead(benchmark::State& state) {
  Desk desk(static_cast<int>(state.range(0)));
  desk.add_records_ahead(static_cast<int>(state.range(1)));
  if (!desk.prompt_up_beside_records_ahead()) {
    state.SkipWithError("no prompt came up");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(desk.tick(Tri::No));
  if (!desk.care_prompt_up()) state.SkipWithError("the prompt went down unanswered");
}
BENCHMARK(BM_TickPromptUpBesideManyRecordsAhead)->Args({5 * 365, 5})->Args({5 * 365, 30'000})
    ->Unit(benchmark::kMicrosecond);

// The tick in which a care prompt goes up, at five years beside `range(1)`
// confirmations ahead of the clock (the prompt is taken down between two,
// outside the timing): making it costs no more beside 30,000 than beside a
// few.
void BM_TickPromptGoingUpBesideRecordsAhead(benchmark::State& state) {
  Desk desk(static_cast<int>(state.range(0)));
  desk.add_records_ahead(static_cast<int>(state.range(1)));
  if (!desk.prompt_up_beside_records_ahead()) {
    state.SkipWithError("no prompt came up");
    return;
  }
  int64_t missed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desk.ready_for_prompt();
    state.ResumeTiming();
    benchmark::DoNotOptimize(desk.tick(Tri::No));
    state.PauseTiming();
    missed += desk.care_prompt_up() ? 0 : 1;
    state.ResumeTiming();
  }
  if (missed > 0) state.SkipWithError("a tick made no prompt");
}
BENCHMARK(BM_TickPromptGoingUpBesideRecordsAhead)->Args({5 * 365, 5})->Args({5 * 365, 30'000})
    ->Unit(benchmark::kMicrosecond);

// The tick in which a care prompt goes up, at five years, in a millisecond
// whose prompt id a backup holds with `range(1)` forms of it and the
// bubble's answer to it (0: the same forms held for another millisecond,
// the prompt's own id free). Each iteration goes up in that same millisecond
// (the clock set back outside the timing): finding the prompt a free form
// costs no more beside 100,000 held ones than beside none.
void BM_TickPromptGoingUpBesideHeldIdForms(benchmark::State& state) {
  constexpr int kForms = 100'000;
  const int held_here = static_cast<int>(state.range(1));
  Desk desk(static_cast<int>(state.range(0)));
  if (!desk.prompt_up_beside_records_ahead()) {
    state.SkipWithError("no prompt came up");
    return;
  }
  const int64_t at = desk.now() + 1'000;
  const std::string id = "prompt_" + std::to_string(at);
  desk.add_held_id_forms(held_here > 0 ? id : "prompt_" + std::to_string(at + 86'400'000), kForms, at);
  const std::string expected = held_here > 0 ? id + "_" + std::to_string(kForms + 1) : id;
  // Once untimed: the indexes take the forms in.
  desk.ready_for_prompt();
  desk.next_tick_at(at);
  desk.tick(Tri::No);
  int64_t missed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desk.ready_for_prompt();
    desk.next_tick_at(at);
    state.ResumeTiming();
    benchmark::DoNotOptimize(desk.tick(Tri::No));
    state.PauseTiming();
    missed += desk.care_prompt_up() && desk.prompt_id() == expected ? 0 : 1;
    state.ResumeTiming();
  }
  if (missed > 0) state.SkipWithError(("a tick made no prompt " + expected).c_str());
}
BENCHMARK(BM_TickPromptGoingUpBesideHeldIdForms)->Args({5 * 365, 0})->Args({5 * 365, 100'000})
    ->Unit(benchmark::kMicrosecond);

// The tick in which a care prompt goes up, with the save it makes at once
// (so a kill in the next seconds keeps the prompt's spacing), fresh, at one
// and at five years: the save's text made and written to a file system that
// counts the bytes and keeps nothing, so the disk's own time is left out.
// Beside BM_TickPromptGoingUpBesideRecordsAhead, what showing a prompt now
// costs.
void BM_TickPromptShownAndSaved(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  bench::CountingFileSystem fs;
  FakeClock clock(kStart + days * kDay - 30 * kMinute);
  auto store = std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"), history(days), fs);
  {
    StoreLock d = store->lock();
    d->settings.work.mode = WorkMode::Unlimited;
    for (auto& [type, item] : d->care.items) item.elapsed_ms = int64_t{item.interval_min} * kMinute;
  }
  Host host(nullptr, store, nullptr, make_host_state(clock.now_ms()), clock);
  ScriptedProbe probe;  // at the desk: no idle time, unlocked
  const auto prompt_up = [&] {
    const std::optional<CarePrompt>& prompt = host.lock_state()->care.prompt;
    return prompt && !prompt->types.empty();
  };
  const auto tick = [&] {
    clock.advance_ms(1'000);
    const TickOutcome outcome = monitor_tick_state(host, probe);
    if (outcome.save_now) save_at_once(*store);
  };
  for (int i = 0; i < 900 && !prompt_up(); ++i) tick();
  if (!prompt_up()) {
    state.SkipWithError("no prompt came up");
    return;
  }
  int64_t missed = 0;
  fs.bytes = 0;
  fs.writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      HostLocks locks = host.lock_state_and_store();
      locks.state().care.prompt.reset();
      locks.state().presence.context_signals.prompt_waiting_since = clock.now_ms() - 60 * kMinute;
      locks.data().runtime.last_proactive_at.reset();
      locks.data().runtime.pending_types = {CareType::Water, CareType::Eyes, CareType::Movement};
    }
    state.ResumeTiming();
    tick();
    state.PauseTiming();
    missed += prompt_up() ? 0 : 1;
    state.ResumeTiming();
  }
  if (missed > 0) state.SkipWithError("a tick made no prompt");
  state.counters["MB_per_prompt"] =
      benchmark::Counter(static_cast<double>(fs.bytes) / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["saves_per_prompt"] =
      benchmark::Counter(static_cast<double>(fs.writes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickPromptShownAndSaved)->Arg(0)->Arg(365)->Arg(5 * 365)->Unit(benchmark::kMillisecond);

void BM_TickPresenceFlips(benchmark::State& state) {
  Desk desk(365);
  bool locked = false;
  for (auto _ : state) {
    locked = !locked;
    benchmark::DoNotOptimize(desk.tick(locked ? Tri::Yes : Tri::No));
  }
}
BENCHMARK(BM_TickPresenceFlips)->Unit(benchmark::kMicrosecond);

// An hour at the desk (whole ticks with their deferred saves and
// publication): the store's bytes written in it, and the saves. The counters
// report per hour; the time is the hour's ticks.
void BM_HourAtTheDeskBytesWritten(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  for (auto _ : state) {
    bench::CountingFileSystem fs;
    FakeClock clock(kStart + days * kDay - 120 * kMinute);
    auto store = std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"), history(days), fs);
    store->lock()->settings.work.mode = WorkMode::Unlimited;
    Host host(nullptr, store, nullptr, make_host_state(clock.now_ms()), clock);
    ScriptedProbe probe;  // at the desk: no idle time, unlocked
    // Settled first: the first ticks open the day's segment and slot.
    for (int i = 0; i < 60; ++i) {
      clock.advance_ms(1'000);
      monitor_tick(host, probe);
    }
    fs.bytes = 0;
    fs.writes = 0;
    for (int i = 0; i < 3600; ++i) {
      clock.advance_ms(1'000);
      monitor_tick(host, probe);
    }
    state.counters["MB_per_hour"] = static_cast<double>(fs.bytes) / 1e6;
    state.counters["saves_per_hour"] = static_cast<double>(fs.writes);
  }
}
BENCHMARK(BM_HourAtTheDeskBytesWritten)->Arg(0)->Arg(365)->Arg(5 * 365)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vemora
