// Preview and commit of a five-year backup into a five-year store
// (realistic_history.h), the file writes apart: the work done under the store
// lock. The backup comes from another computer: most events are the same,
// one in a hundred was edited there (a conflict) and one in ten is new.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "backup/backup_file.h"
#include "backup/import_merge.h"
#include "backup/import_preview.h"
#include "backup/pre_import_copy.h"
#include "base/clock.h"
#include "platform/file_system.h"
#include "realistic_history.h"

namespace vemora {
namespace {

using bench_history::history;

constexpr int kFiveYears = 5 * 365;

struct Pair {
  StoreData local;
  BackupPayload backup;
};

const Pair& five_year_pair() {
  static const Pair pair = [] {
    Pair p;
    p.local = history(kFiveYears);
    p.backup = build_backup_payload(p.local, bench_history::kStart);
    std::vector<CareEvent>& events = p.backup.data.events;
    for (size_t i = 0; i < events.size(); ++i) {
      if (i % 100 == 0) events[i].note = "edited elsewhere";
      if (i % 10 == 5) events[i].id += "_elsewhere";
    }
    return p;
  }();
  return pair;
}

void BM_Preview(benchmark::State& state) {
  const Pair& p = five_year_pair();
  for (auto _ : state) {
    ImportPreview preview = build_import_preview(p.local.events, p.backup);
    benchmark::DoNotOptimize(preview);
  }
  state.counters["events"] = static_cast<double>(p.local.events.size());
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

void BM_CommitMerge(benchmark::State& state) {
  const Pair& p = five_year_pair();
  for (auto _ : state) {
    const ConflictSet conflicts = find_conflicting_event_ids(p.local.events, p.backup.data.events);
    auto choices = resolve_conflict_choices(conflicts, kImportMerge, std::string("useImport"), {});
    StoreData working = clone_store_data(p.local);
    merge_backup(working, p.backup.data, conflicts, *choices, p.backup.exported_at, bench_history::kStart,
                 "seg_merged");
    settle_imported_data(working);
    benchmark::DoNotOptimize(working);
  }
}
BENCHMARK(BM_CommitMerge)->Unit(benchmark::kMillisecond);

void BM_CommitReplace(benchmark::State& state) {
  const Pair& p = five_year_pair();
  for (auto _ : state) {
    StoreData working = clone_store_data(p.local);
    replace_with_backup(working, p.backup.data, p.backup.exported_at, bench_history::kStart);
    settle_imported_data(working);
    benchmark::DoNotOptimize(working);
  }
}
BENCHMARK(BM_CommitReplace)->Unit(benchmark::kMillisecond);

// Reading the file's text, outside every lock.
void BM_ParseBackup(benchmark::State& state) {
  std::string text;
  (void)write_backup_json(five_year_pair().backup, text);
  for (auto _ : state) {
    auto parsed = parse_backup(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseBackup)->Unit(benchmark::kMillisecond);

// The copy an import writes before it changes anything: encoded, written and
// flushed, read back and checked, into a private folder of its own (removed
// again every round, so every round writes the plain name).
void BM_PreImportCopy(benchmark::State& state) {
  const StoreData& local = five_year_pair().local;
  std::string pattern = (std::filesystem::temp_directory_path() / "vemora-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path dir = pattern;
  RealFileSystem fs;
  FakeClock clock(bench_history::kStart);
  int64_t bytes = 0;
  for (auto _ : state) {
    auto copy = write_pre_import_copy(fs, dir / "mora-vi.json", local, clock);
    if (!copy) {
      state.SkipWithError(copy.error().c_str());
      break;
    }
    bytes += static_cast<int64_t>(std::filesystem::file_size(*copy));
    state.PauseTiming();
    std::filesystem::remove_all(dir / "backups");
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PreImportCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vemora
