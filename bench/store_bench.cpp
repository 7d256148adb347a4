// Load and save of the store file with one and with five years of history
// (realistic_history.h).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "platform/file_system.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "realistic_history.h"

namespace vemora {
namespace {

using bench_history::history;
using bench_history::kDay;
using bench_history::kStart;

class TempStore {
 public:
  TempStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~TempStore() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path path() const { return folder_ / "com.moravi.desktop" / "mora-vi.json"; }

 private:
  std::filesystem::path folder_;
};

void report_size(benchmark::State& state, const std::filesystem::path& path, const StoreData& d) {
  const auto bytes = std::filesystem::file_size(path);
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["events"] = static_cast<double>(d.events.size());
  state.counters["trips"] = static_cast<double>(d.travel.trips.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_SaveStore(benchmark::State& state) {
  const StoreData d = history(static_cast<int>(state.range(0)));
  TempStore temp;
  RealFileSystem fs;
  Store store(temp.path(), d, fs);
  // The first save of a process pays for growing the heap; every later one,
  // which is what a running program does, reuses it. What that first save
  // leaves allocated is the text the saves keep between them.
  const size_t heap_before = ::mallinfo2().uordblks;
  if (auto warm = save_store(store, *store.lock()); !warm) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  state.counters["kept_bytes"] = static_cast<double>(::mallinfo2().uordblks - heap_before);
  for (auto _ : state) {
    StoreLock locked = store.lock();
    auto saved = save_store(store, *locked);
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
  }
  report_size(state, temp.path(), d);
}

// The monitor's deferred save while someone works: the care timers moved since
// the last save and, now and then, a care was confirmed.
void BM_SaveStoreAfterTick(benchmark::State& state) {
  StoreData d = history(static_cast<int>(state.range(0)));
  TempStore temp;
  RealFileSystem fs;
  Store store(temp.path(), std::move(d), fs);
  if (auto warm = save_store(store, *store.lock()); !warm) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  int64_t tick = 0;
  for (auto _ : state) {
    StoreLock locked = store.lock();
    ++tick;
    locked->care.items[CareType::Water].elapsed_ms += 5000;
    locked->runtime.last_counted_at = kStart + tick * 5000;
    // About one confirmation in twelve saves (a care a minute at most).
    if (tick % 12 == 0) bench_history::add_confirmation(*locked, kStart + state.range(0) * kDay + tick * 5000, 0);
    auto saved = save_store(store, *locked);
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
  }
  report_size(state, temp.path(), *store.lock());
}

// The save's own work, without the disk: a file system that takes the bytes
// and drops them, so the figure is the program's part of a save and not the
// kernel's copy into the page cache and its flush.
class DroppingFileSystem final : public FileSystem {
 public:
  std::expected<std::string, std::error_code> read_file(const std::filesystem::path&, uint64_t) override {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  std::expected<void, std::error_code> write_file(const std::filesystem::path&, std::string_view bytes,
                                                  Durability) override {
    benchmark::DoNotOptimize(bytes.data());
    return {};
  }
  std::expected<void, std::error_code> rename(const std::filesystem::path&, const std::filesystem::path&) override {
    return {};
  }
  std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path&,
                                                         const std::filesystem::path&) override {
    return {};
  }
  std::expected<void, std::error_code> sync_folder(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::error_code> create_folders(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::error_code> remove(const std::filesystem::path&) override { return {}; }
  std::expected<FileInfo, std::error_code> metadata(const std::filesystem::path&) override {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
};

void BM_SaveStoreWithoutDisk(benchmark::State& state) {
  DroppingFileSystem fs;
  Store store("/nowhere/mora-vi.json", history(static_cast<int>(state.range(0))), fs);
  if (auto warm = save_store(store, *store.lock()); !warm) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  int64_t tick = 0;
  for (auto _ : state) {
    StoreLock locked = store.lock();
    locked->care.items[CareType::Water].elapsed_ms += 5000;
    locked->runtime.last_counted_at = kStart + ++tick * 5000;
    auto saved = save_store(store, *locked);
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
  }
}

void BM_LoadStore(benchmark::State& state) {
  const StoreData d = history(static_cast<int>(state.range(0)));
  TempStore temp;
  RealFileSystem fs;
  FakeClock clock(kStart + state.range(0) * kDay);
  {
    Store store(temp.path(), d, fs);
    StoreLock locked = store.lock();
    if (auto saved = save_store(store, *locked); !saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
  }
  (void)load_store(temp.path(), clock, fs);  // warm the heap and the page cache
  for (auto _ : state) {
    auto store = load_store(temp.path(), clock, fs);
    if (store->lock()->events.size() != d.events.size()) {
      state.SkipWithError("the store did not load");
      return;
    }
  }
  report_size(state, temp.path(), d);
}

BENCHMARK(BM_SaveStore)->ArgName("days")->Arg(365)->Arg(5 * 365)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveStoreAfterTick)->ArgName("days")->Arg(365)->Arg(5 * 365)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveStoreWithoutDisk)->ArgName("days")->Arg(365)->Arg(5 * 365)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStore)->ArgName("days")->Arg(365)->Arg(5 * 365)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vemora
