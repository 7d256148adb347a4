// Each command a tap or a form sends that changes the store, as the page
// sends it (its row of the command table, its arguments as JSON), on a real
// store file: the change, its save (fsync and rename included) and the
// publication of the reply. Every reply is checked to be a success.
//
// Each command is timed from a state where it succeeds, made before each
// iteration and not timed: a raised prompt for snooze, a confirmation just
// made for undo_last, a finished away session for resolve_away, a record of
// the history's first days for revise_event and delete_event, no trip under
// way for travel_start.
//
// "Time" is the wall time from request to reply, "CPU" the processor time of
// the thread that runs the command (its system calls included). The
// counters: bytes written to the disk per command (and of them, copied from
// the file the save before wrote), the processor and wall time of that
// write (the file written with the kernel's copies and its fsync, the rename,
// the folder's fsync), the writes that
// took a whole history list into the command's rollback, the history's care
// events. Closing the file the save replaced, which frees its pages, happens
// on the file system's closing thread and is not in "CPU". The label names
// the file system the store is on and the load
// average at the end of the run: the store lies in $TMPDIR (or /tmp), which
// must be the disk of the data folder, not a tmpfs, for the wall time to
// mean anything.
//
//   build/bench/command_bench [--benchmark_filter=...]
//   VEMORA_COMMAND_BENCH_ITERATIONS=N   iterations per command (10)

#include <benchmark/benchmark.h>
#include <sys/statfs.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/commands.h"
#include "base/clock.h"
#include "base/json/parser.h"
#include "base/json/writer.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/host_state.h"
#include "host/publication.h"
#include "platform/file_system.h"
#include "realistic_history.h"
#include "sink_shell.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "temp_store.h"

namespace vemora {
namespace {

using namespace bench_history;

int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The real file system, counting what is written through it.
class CountingRealFileSystem final : public FileSystem {
 public:
  uint64_t bytes = 0;
  uint64_t copied = 0;  // of `bytes`, taken from the file the save before wrote
  // Spent writing the file, renaming it into place and syncing the folder
  // (copies and fsync included): processor time of the calling thread and
  // wall time.
  int64_t write_cpu_ns = 0;
  int64_t write_wall_ns = 0;

  std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path, uint64_t max) override {
    return real_.read_file(path, max);
  }
  std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view text,
                                                  Durability durability, FileMode mode = kOwnerOnly) override {
    bytes += text.size();
    return real_.write_file(path, text, durability, mode);
  }
  std::expected<void, std::error_code> write_file_pieces(const std::filesystem::path& path,
                                                         std::span<const std::string_view> pieces,
                                                         Durability durability) override {
    for (std::string_view piece : pieces) bytes += piece.size();
    return real_.write_file_pieces(path, pieces, durability);
  }
  std::expected<void, std::error_code> write_file_stream(const std::filesystem::path& path, const NextStretch& next,
                                                         Durability durability) override {
    return real_.write_file_stream(
        path,
        [&]() {
          std::optional<std::string_view> stretch = next();
          if (stretch) bytes += stretch->size();
          return stretch;
        },
        durability);
  }
  std::expected<std::unique_ptr<WrittenFile>, std::error_code> write_file_kept(const std::filesystem::path& path,
                                                                               const NextWriteStretch& next,
                                                                               const WrittenFile* from,
                                                                               Durability durability) override {
    const Timed timed(*this);
    return real_.write_file_kept(
        path,
        [&]() {
          std::optional<WriteStretch> stretch = next();
          if (stretch) {
            bytes += stretch->copy_length != 0 ? stretch->copy_length : stretch->text.size();
            if (stretch->copy_length != 0) copied += stretch->copy_length;
          }
          return stretch;
        },
        from, durability);
  }
  std::expected<void, std::error_code> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) override {
    const Timed timed(*this);
    return real_.rename(from, to);
  }
  std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) override {
    return real_.rename_no_replace(from, to);
  }
  std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) override {
    const Timed timed(*this);
    return real_.sync_folder(folder);
  }
  std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder) override {
    return real_.create_folders(folder);
  }
  std::expected<void, std::error_code> remove(const std::filesystem::path& path) override { return real_.remove(path); }
  std::expected<std::vector<std::string>, std::error_code> list_folder(const std::filesystem::path& folder) override {
    return real_.list_folder(folder);
  }
  std::expected<FileInfo, std::error_code> metadata(const std::filesystem::path& path) override {
    return real_.metadata(path);
  }

 private:
  // Adds the time from its making to its end to the write's figures.
  struct Timed {
    explicit Timed(CountingRealFileSystem& fs) : fs(fs) {}
    ~Timed() {
      fs.write_cpu_ns += thread_cpu_ns() - cpu_before;
      fs.write_wall_ns +=
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall_before).count();
    }
    CountingRealFileSystem& fs;
    const int64_t cpu_before = thread_cpu_ns();
    const std::chrono::steady_clock::time_point wall_before = std::chrono::steady_clock::now();
  };

  RealFileSystem real_;
};

std::string file_system_of(const std::filesystem::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794c7630: return "overlayfs";
    default: {
      char hex[20];
      const auto end = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned long>(info.f_type), 16).ptr;
      return "fs 0x" + std::string(hex, end);
    }
  }
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

// One user's program at a history size, kept for every command of that size:
// building five years of history and its first save take seconds.
struct World {
  // `amend` changes the history before it is stored.
  explicit World(int days, const std::function<void(StoreData&, int64_t now)>& amend = {})
      : clock(kStart + days * kDay + 10 * 60 * kMinute) {
    shell.desktop().set_monitors({laptop_display()});
    std::filesystem::create_directories(folder.path().parent_path());
    StoreData data = history(days);
    if (amend) amend(data, clock.now_ms());
    // A park a short walk from home, where every trip of the benchmark goes.
    data.travel.candidates.push_back({.provider = "local",
                                      .provider_id = "bench_place",
                                      .name = "街角公园",
                                      .category = "park",
                                      .lat = 31.21,
                                      .lon = 121.51,
                                      .admin = "浦东新区",
                                      .country = "中国"});
    store = std::make_shared<Store>(folder.path(), std::move(data), fs);
    HostState start = make_host_state(clock.now_ms());
    start.backup.view.writable = true;
    host = std::make_unique<Host>(&shell, store, nullptr, std::move(start), clock);
    table = make_command_table(*host);
    {
      StoreLock locked = store->lock();
      (void)save_store(*store, *locked);
    }
    publish_snapshot(*host);
    shell.run_pending();
    // Today's first cares: the vitality a trip costs, and for the fresh
    // user the records the corrections work on.
    for (int i = 0; i < 20; ++i) {
      clock.advance_ms(kMinute);
      (void)run("confirm_care", R"({"types":["water"],"amountMl":250})");
    }
  }

  CommandResult run(std::string_view name, const std::string& args) {
    auto row = table.find(name);
    if (!row) return std::unexpected("no command " + std::string(name));
    auto node = json::parse(args);
    if (!node) return std::unexpected("bad arguments for " + std::string(name));
    CommandResult reply = row->handler(*node);
    shell.run_pending();
    return reply;
  }

  template <class Fn>
  decltype(auto) with_data(Fn&& fn) {
    StoreLock locked = store->lock();
    return fn(*locked);
  }

  TempStore folder;
  CountingRealFileSystem fs;
  FakeClock clock;
  bench::SinkShell shell;
  std::shared_ptr<Store> store;
  std::unique_ptr<Host> host;
  CommandTable table;
  int n = 0;  // commands run, for arguments that must differ
};

World& world(int days) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& held = worlds[days];
  if (!held) held = std::make_unique<World>(days);
  return *held;
}

// What one benchmark runs: before each iteration `prepare` (not timed) gives
// the arguments of the command, made for the state it leaves.
struct Command {
  std::string name;
  std::string label;  // the benchmark's name after BM_Command/
  std::function<std::string(World&)> prepare;
};

// The index of the n-th plain water record among the history's first ones.
size_t early_water_record(const StoreData& data, int n) {
  int seen = 0;
  for (size_t i = 0; i < data.events.size(); ++i) {
    const CareEvent& e = data.events[i];
    if (e.types.size() == 1 && e.types[0] == CareType::Water && e.confirmed_by_user && e.amount_ml &&
        seen++ == n) {
      return i;
    }
  }
  return 0;
}

void run_command(benchmark::State& state, const Command& command) {
  const int days = static_cast<int>(state.range(0));
  World& w = world(days);
  uint64_t timed_bytes = 0;
  uint64_t timed_copied = 0;
  int64_t timed_write_cpu = 0;
  int64_t timed_write_wall = 0;
  size_t whole_copies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.clock.advance_ms(kMinute);
    const std::string args = command.prepare(w);
    const uint64_t before = w.fs.bytes;
    const uint64_t copied_before = w.fs.copied;
    const int64_t write_cpu_before = w.fs.write_cpu_ns;
    const int64_t write_wall_before = w.fs.write_wall_ns;
    const size_t copies_before = host_detail::whole_list_copies();
    state.ResumeTiming();
    CommandResult reply = w.run(command.name, args);
    state.PauseTiming();
    timed_bytes += w.fs.bytes - before;
    timed_copied += w.fs.copied - copied_before;
    timed_write_cpu += w.fs.write_cpu_ns - write_cpu_before;
    timed_write_wall += w.fs.write_wall_ns - write_wall_before;
    whole_copies += host_detail::whole_list_copies() - copies_before;
    ++w.n;
    if (!reply) {
      state.SkipWithError((command.name + ": " + reply.error()).c_str());
      state.ResumeTiming();
      break;
    }
    state.ResumeTiming();
  }
  state.counters["bytes_written"] =
      benchmark::Counter(static_cast<double>(timed_bytes), benchmark::Counter::kAvgIterations);
  state.counters["bytes_copied"] =
      benchmark::Counter(static_cast<double>(timed_copied), benchmark::Counter::kAvgIterations);
  // Of the command's time, the part spent writing the file into place:
  // milliseconds per command.
  state.counters["write_cpu_ms"] =
      benchmark::Counter(static_cast<double>(timed_write_cpu) / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["write_wall_ms"] =
      benchmark::Counter(static_cast<double>(timed_write_wall) / 1e6, benchmark::Counter::kAvgIterations);
  // Writes of the command that took a whole history list into its rollback:
  // 0 when it names the elements it changes.
  state.counters["whole_list_copies"] =
      benchmark::Counter(static_cast<double>(whole_copies), benchmark::Counter::kAvgIterations);
  state.counters["events"] = static_cast<double>(w.with_data([](StoreData& d) { return d.events.size(); }));
  state.SetLabel(file_system_of(w.folder.path().parent_path()) + " load " + load_average());
}

std::string text(const std::string& s) { return json::to_compact(s); }

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"confirm_care", "confirm_care_amount",
       [](World& w) { return R"({"types":["water"],"amountMl":250,"operationId":"cb_op_)" + std::to_string(w.n) + "\"}"; }},
      {"confirm_care", "confirm_care_plain",
       [](World&) { return std::string(R"({"types":["eyes"]})"); }},
      {"undo_last", "undo_last",
       [](World& w) {
         (void)w.run("confirm_care", R"({"types":["water"],"amountMl":250})");
         return std::string("{}");
       }},
      {"resolve_away", "resolve_away",
       [](World& w) {
         (void)w.run("start_away", "{}");
         w.clock.advance_ms(20 * kMinute);
         (void)w.run("finish_away", "{}");
         const std::string id = w.with_data([](StoreData& d) {
           const StoreData& data = d;
           return data.away && data.away->inferred_event_id ? *data.away->inferred_event_id : std::string();
         });
         return R"({"eventId":)" + text(id) + R"(,"confirmed":true,"types":["movement"]})";
       }},
      {"set_paused", "set_paused", [](World& w) { return w.n % 2 == 0 ? std::string(R"({"paused":true})") : std::string(R"({"paused":false})"); }},
      {"snooze", "snooze",
       [](World& w) {
         w.host->lock_state()->care.prompt = CarePrompt{.id = "prompt_" + std::to_string(w.clock.now_ms()),
                                                        .kinds = {"due"},
                                                        .types = {CareType::Water},
                                                        .at = w.clock.now_ms()};
         return std::string(R"({"minutes":10})");
       }},
      {"set_meeting", "set_meeting",
       [](World& w) {
         return w.n % 2 == 0 ? std::string(R"({"meeting":true,"minutes":30})") : std::string(R"({"meeting":false})");
       }},
      {"save_settings", "save_settings",
       [](World& w) {
         Settings settings = w.with_data([](StoreData& d) { return static_cast<const StoreData&>(d).settings; });
         settings.nickname = w.n % 2 == 0 ? "小獭" : "阿獭";
         return R"({"settings":)" + json::to_compact(settings) + "}";
       }},
      {"create_backfill", "create_backfill",
       [](World& w) {
         const int64_t end = w.clock.now_ms() - 3 * 60 * kMinute - w.n * kMinute;
         return R"({"types":["water"],"startTime":)" + std::to_string(end - 2 * kMinute) + R"(,"endTime":)" +
                std::to_string(end) + R"(,"amountMl":200})";
       }},
      {"revise_event", "revise_event",
       [](World& w) {
         return w.with_data([&](StoreData& d) {
           const StoreData& data = d;
           const CareEvent& e = data.events[early_water_record(data, w.n % 40)];
           return R"({"id":)" + text(e.id) + R"(,"types":["water"],"startTime":)" + std::to_string(e.start_time) +
                  R"(,"endTime":)" + std::to_string(e.end_time) + R"(,"amountMl":)" +
                  std::to_string(200 + w.n % 100) + "}";
         });
       }},
      {"delete_event", "delete_event",
       [](World& w) {
         return w.with_data([&](StoreData& d) {
           const StoreData& data = d;
           return R"({"id":)" + text(data.events[early_water_record(data, 1)].id) + "}";
         });
       }},
      {"travel_start", "travel_start",
       [](World& w) {
         // The trip before is called back untimed, so the next one may start.
         w.with_data([](StoreData& d) {
           if (static_cast<const StoreData&>(d).travel.active) {
             d.travel.active.reset();
             d.travel.spends.pop_back();
           }
         });
         return std::string(R"({"placeId":"bench_place"})");
       }},
      {"goal_add", "goal_add", [](World& w) { return R"({"text":"午饭后走一走 )" + std::to_string(w.n) + R"(","scope":"day"})"; }},
  };
  return all;
}

void register_all() {
  const char* env = std::getenv("VEMORA_COMMAND_BENCH_ITERATIONS");
  const int iterations = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 10;
  for (const Command& command : commands()) {
    const std::string name = "BM_Command/" + command.label;
    benchmark::RegisterBenchmark(name.c_str(), [&command](benchmark::State& state) { run_command(state, command); })
        ->Arg(0)
        ->Arg(365)
        ->Arg(5 * 365)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
  }
}

// A confirmation at five years whose fresh id ("evt_{ms}_{n}") a backup
// holds with `range(1)` forms of it (0: the same forms held for the id of
// the next count, its own id free at first), beside the plain rows above.
// Each iteration confirms in that same millisecond with the same count (the
// clock set back and the run's counter set, outside the timing), so its id
// is held every time: finding a free form costs no more beside 100,000 held
// ones than beside none.
void BM_ConfirmBesideHeldIdForms(benchmark::State& state) {
  constexpr int kForms = 100'000;
  constexpr uint64_t kCount = 1'000;
  const int days = static_cast<int>(state.range(0));
  const bool held_here = state.range(1) > 0;
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& held_world = worlds[days];
  int64_t at = 0;
  if (!held_world) {
    held_world = std::make_unique<World>(days, [&](StoreData& data, int64_t now) {
      // An hour on, past the world's own first confirmations.
      const int64_t mine = now + 60 * kMinute;
      add_held_id_forms(data, "evt_" + std::to_string(mine) + "_" + std::to_string(kCount), kForms, mine);
    });
  }
  World& w = *held_world;
  at = kStart + days * kDay + 10 * 60 * kMinute + 60 * kMinute;
  const uint64_t count = held_here ? kCount : kCount + 1;
  const std::string held = "evt_" + std::to_string(at) + "_" + std::to_string(count);
  const auto set_back = [&] {
    w.clock.set_ms(at);
    w.host->lock_state()->id_counter = count - 1;
  };
  const auto confirm_at = [&] { return w.run("confirm_care", R"({"types":["eyes"]})"); };
  // Once untimed: the indexes take the forms in.
  set_back();
  (void)confirm_at();
  int64_t refused = 0;
  int64_t timed_write_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t events_before = w.with_data([](StoreData& d) { return static_cast<const StoreData&>(d).events.size(); });
    const int64_t write_cpu_before = w.fs.write_cpu_ns;
    set_back();
    state.ResumeTiming();
    CommandResult reply = confirm_at();
    state.PauseTiming();
    timed_write_cpu += w.fs.write_cpu_ns - write_cpu_before;
    const std::string made = w.with_data([](StoreData& d) {
      const StoreData& data = d;
      return data.events.empty() ? std::string() : data.events[data.events.size() - 1].id;
    });
    const size_t events_after = w.with_data([](StoreData& d) { return static_cast<const StoreData&>(d).events.size(); });
    if (!reply || events_after != events_before + 1 || !made.starts_with(held) || (held_here && made == held)) {
      ++refused;
    }
    state.ResumeTiming();
  }
  if (refused > 0) state.SkipWithError("a confirmation was not recorded under a free form of its id");
  state.counters["write_cpu_ms"] =
      benchmark::Counter(static_cast<double>(timed_write_cpu) / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["events"] = static_cast<double>(w.with_data([](StoreData& d) { return d.events.size(); }));
  state.SetLabel(file_system_of(w.folder.path().parent_path()) + " load " + load_average());
}

// The save alone, after a change made in memory untimed: kind 0 changes a
// flag (no history list), kind 1 appends a care event.
void BM_SaveAlone(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  const bool append = state.range(1) == 1;
  World& w = world(days);
  uint64_t timed_bytes = 0;
  uint64_t timed_copied = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.clock.advance_ms(kMinute);
    w.with_data([&](StoreData& d) {
      if (append) {
        CareEvent e;
        e.id = "evt_save_" + std::to_string(w.n);
        e.types = {CareType::Eyes};
        e.confirmed_by_user = true;
        e.start_time = e.end_time = e.created_at = w.clock.now_ms();
        d.events.push_back(std::move(e));
      } else {
        d.runtime.paused = !d.runtime.paused;
      }
    });
    ++w.n;
    const uint64_t before = w.fs.bytes;
    const uint64_t copied_before = w.fs.copied;
    state.ResumeTiming();
    std::expected<void, std::string> saved;
    {
      StoreLock locked = w.store->lock();
      saved = save_store(*w.store, *locked);
    }
    state.PauseTiming();
    timed_bytes += w.fs.bytes - before;
    timed_copied += w.fs.copied - copied_before;
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      state.ResumeTiming();
      break;
    }
    state.ResumeTiming();
  }
  state.counters["bytes_written"] =
      benchmark::Counter(static_cast<double>(timed_bytes), benchmark::Counter::kAvgIterations);
  state.counters["bytes_copied"] =
      benchmark::Counter(static_cast<double>(timed_copied), benchmark::Counter::kAvgIterations);
  state.SetLabel(file_system_of(w.folder.path().parent_path()) + " load " + load_average());
}

const bool registered = [] {
  register_all();
  const char* env = std::getenv("VEMORA_COMMAND_BENCH_ITERATIONS");
  const int iterations = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 10;
  benchmark::RegisterBenchmark("BM_ConfirmBesideHeldIdForms", BM_ConfirmBesideHeldIdForms)
      ->Args({5 * 365, 0})
      ->Args({5 * 365, 100'000})
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SaveAlone", BM_SaveAlone)
      ->ArgsProduct({{0, 365, 5 * 365}, {0, 1}})
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace vemora
