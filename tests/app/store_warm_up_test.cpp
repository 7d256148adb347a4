#include "host/store_warm_up.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json/writer.h"
#include "care/care_commands.h"
#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/lifecycle.h"
#include "page_calls.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "realistic_history.h"
#include "store/store_file.h"

namespace vemora::testing::store_warm_up_test {

using Stage = StoreWarmUp::Stage;

// Four months of a steady user: thousands of records and ledger entries,
// many slices of each stage at the slice length below.
constexpr int kDays = 120;
constexpr int64_t kNow = bench_history::kStart + kDays * bench_history::kDay + 10 * 3'600'000;
constexpr size_t kSlice = 256;
constexpr size_t kSliceText = size_t{16} << 10;

constexpr const char* kWater = R"({"types":["water"],"amountMl":250})";
constexpr const char* kEyes = R"({"types":["eyes"]})";

// The history as another run of the program saved it.
void write_history(const std::filesystem::path& path) {
  RealFileSystem fs;
  Store writer(path, bench_history::history(kDays), fs);
  StoreLock locked = writer.lock();
  ASSERT_TRUE(save_store(writer, *locked));
}

// A program started on that file: its store loaded as at start (nothing made
// for the history yet) and the care commands routed as a page calls them.
struct Program {
  explicit Program(FakeClock& clock) {
    write_history(path());
    store = load_store(path(), clock, fs);
    host = std::make_shared<Host>(&shell, store, nullptr, make_host_state(kNow), clock);
    add_care_commands(table, *host);
    route_commands(shell, table, runtime);
    runtime.start();
  }
  std::filesystem::path path() const { return dir / "com.moravi.desktop" / "mora-vi.json"; }
  std::string file() const { return slurp(path()); }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path().parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::map<FsOp, int> file_calls() const {
    std::map<FsOp, int> calls;
    for (FsOp op : {FsOp::Read, FsOp::Write, FsOp::Rename, FsOp::RenameNoReplace, FsOp::SyncFolder,
                    FsOp::CreateFolders, FsOp::Remove, FsOp::Metadata, FsOp::List}) {
      calls[op] = fs.calls(op);
    }
    return calls;
  }
  size_t chunks_packed() {
    StoreLock locked = store->lock();
    return store->text_cache().chunks_packed();
  }
  void confirm(const char* args) { (void)resolved_json(shell, "confirm_care", args); }

  TempFolder dir;
  FaultyFileSystem fs;
  RecordingShell shell;
  std::shared_ptr<Store> store;
  std::shared_ptr<Host> host;
  CommandTable table;
  AsyncRuntime runtime;
};

// The longest text of one chunk of the document's lists: a slice of text
// may run past its length by this much at most.
size_t largest_chunk(const StoreData& data) {
  StoreTextCache cache;
  size_t largest = 0;
  for (;;) {
    const StoreTextCache::Prepared made = cache.prepare(data, 1);
    largest = std::max(largest, made.bytes);
    if (made.done) return largest;
  }
}

// Holds the warm-up at one slice until released.
class Gate {
 public:
  void arrive() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void wait_arrived() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool released_ = false;
};

class StoreWarmUpTest : public ::testing::Test {
 protected:
  StoreWarmUpTest() { clock.set_ms(kNow); }
  FakeClock clock;
};

// The warm-up writes nothing and changes nothing: the file, the folder and
// the document stay as they were, and it asks the file system for nothing.
// Yet it makes what the first save needs: that save packs only the chunks
// its change fell in, where a program without the warm-up packs them all,
// and both write the same file.
TEST_F(StoreWarmUpTest, ChangesAndWritesNothingAndLeavesTheFirstSaveItsOwnChangeOnly) {
  Program warmed(clock);
  Program plain(clock);
  const std::string file = warmed.file();
  const std::vector<std::string> folder = warmed.folder();
  const std::map<FsOp, int> calls = warmed.file_calls();
  const std::string memory = pretty_of(*warmed.store);

  StoreWarmUp warm_up(warmed.store, {.slice_elements = kSlice, .slice_text_bytes = kSliceText, .low_priority = true, .after_slice = {}});
  warm_up.join();
  const StoreWarmUp::Figures figures = warm_up.figures();
  EXPECT_TRUE(figures.done);
  EXPECT_GT(figures.slices, 20u);
  EXPECT_LE(figures.longest_slice, kSlice + 2 * StoreTextCache::kChunk);
  const StoreData data = copy_of(*warmed.store);
  EXPECT_GT(figures.longest_text, 0u);
  EXPECT_LE(figures.longest_text, kSliceText + largest_chunk(data));
  // Room was made for the care records and the ledger, a move of each.
  EXPECT_EQ(figures.longest_move, std::max(data.events.size(), data.ledger.size()));

  EXPECT_EQ(warmed.file(), file);
  EXPECT_EQ(warmed.folder(), folder);
  EXPECT_EQ(warmed.file_calls(), calls);
  EXPECT_EQ(pretty_of(*warmed.store), memory);

  const size_t packed_ahead = warmed.chunks_packed();
  warmed.confirm(kWater);
  plain.confirm(kWater);
  const size_t packed_by_save = warmed.chunks_packed() - packed_ahead;
  EXPECT_LE(packed_by_save, 8u);
  EXPECT_GT(plain.chunks_packed(), 10 * packed_by_save);
  EXPECT_EQ(warmed.file(), plain.file());
  EXPECT_EQ(pretty_of(*warmed.store), pretty_of(*plain.store));
}

// Commands sent while the warm-up is half way through each of its stages
// answer as without it and save the same file, and after it has finished
// too; no slice covered more than its length and one block, chunk or plain
// list more.
TEST_F(StoreWarmUpTest, CommandsDuringTheWarmUpAnswerAndSaveAsWithoutIt) {
  const std::pair<Stage, size_t> holds[] = {
      {Stage::EventRoom, 1}, {Stage::EventIndex, 2}, {Stage::LedgerIndex, 2}, {Stage::SaveText, 2}};
  for (const auto& [held, held_slice] : holds) {
    SCOPED_TRACE("held in stage " + std::to_string(static_cast<int>(held)));
    Program warmed(clock);
    Program plain(clock);
    Gate gate;
    StoreWarmUp warm_up(warmed.store, {.slice_elements = kSlice, .slice_text_bytes = kSliceText,
                                       .low_priority = false,
                                       .after_slice = [&](Stage stage, size_t slice) {
                                         if (stage == held && slice == held_slice) gate.arrive();
                                       }});
    gate.wait_arrived();
    const nlohmann::json during = resolved_json(warmed.shell, "confirm_care", kWater);
    const nlohmann::json without = resolved_json(plain.shell, "confirm_care", kWater);
    EXPECT_EQ(during, without);
    EXPECT_EQ(warmed.file(), plain.file());
    gate.release();
    warm_up.join();
    EXPECT_TRUE(warm_up.figures().done);
    EXPECT_LE(warm_up.figures().longest_slice, kSlice + 2 * StoreTextCache::kChunk);
    EXPECT_LE(warm_up.figures().longest_text, kSliceText + largest_chunk(copy_of(*warmed.store)));

    warmed.confirm(kEyes);
    plain.confirm(kEyes);
    EXPECT_EQ(warmed.file(), plain.file());
    EXPECT_EQ(pretty_of(*warmed.store), pretty_of(*plain.store));
  }
}

// The save's text waits its time: its first slice comes no sooner than
// `text_after` after the start, the room and the index before it; once
// all is made, `when_made` runs once. Stopped while it waits (a quit soon
// after start), the warm-up ends at once, with no text made and no
// `when_made`.
TEST_F(StoreWarmUpTest, TheTextWaitsItsTimeAndWhenMadeFollowsIt) {
  constexpr std::chrono::milliseconds kAfter{300};
  Program warmed(clock);
  std::vector<Stage> first_slices;
  std::chrono::steady_clock::time_point text_at{};
  std::atomic<int> made{0};
  const auto started = std::chrono::steady_clock::now();
  StoreWarmUp warm_up(warmed.store, {.slice_elements = kSlice, .slice_text_bytes = kSliceText,
                                     .low_priority = false,
                                     .after_slice =
                                         [&](Stage stage, size_t slice) {
                                           if (slice != 1) return;
                                           first_slices.push_back(stage);
                                           if (stage == Stage::SaveText) text_at = std::chrono::steady_clock::now();
                                         },
                                     .text_after = kAfter,
                                     .when_made = [&] { made += warm_up.figures().done ? 1 : 100; }});
  warm_up.join();
  EXPECT_TRUE(warm_up.figures().done);
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(first_slices, (std::vector<Stage>{Stage::EventRoom, Stage::LedgerRoom, Stage::EventIndex,
                                              Stage::LedgerIndex, Stage::SaveText}));
  EXPECT_GE(text_at - started, kAfter);
  EXPECT_GT(warmed.chunks_packed(), 0u);

  Program waiting(clock);
  StoreWarmUp stopped(waiting.store, {.slice_elements = kSlice, .slice_text_bytes = kSliceText,
                                      .low_priority = false, .after_slice = {},
                                      .text_after = std::chrono::hours(1),
                                      .when_made = [&] { ++made; }});
  stopped.stop();
  EXPECT_FALSE(stopped.figures().done);
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(waiting.chunks_packed(), 0u);
}

// A thread that waits for the store lock goes before the warm-up's next
// slice: the warm-up never takes the lock back from under a waiting command.
TEST_F(StoreWarmUpTest, AWaitingCommandGoesBeforeTheNextSlice) {
  Program warmed(clock);
  std::atomic<size_t> slices_when_held{0};
  std::atomic<size_t> slices_when_served{0};
  std::thread waiting;
  std::unique_ptr<StoreWarmUp> warm_up;
  std::atomic<StoreWarmUp*> running{nullptr};
  warm_up = std::make_unique<StoreWarmUp>(
      warmed.store, StoreWarmUp::Options{.slice_elements = kSlice, .slice_text_bytes = kSliceText,
                                         .low_priority = false,
                                         .after_slice = [&](Stage stage, size_t slice) {
                                           if (stage != Stage::EventIndex || slice != 1) return;
                                           while (running.load() == nullptr) std::this_thread::yield();
                                           slices_when_held = running.load()->figures().slices;
                                           // The lock is held while another thread asks for it.
                                           StoreLock held = warmed.store->lock();
                                           waiting = std::thread([&] {
                                             StoreLock mine = warmed.store->lock();
                                             slices_when_served = running.load()->figures().slices;
                                           });
                                           while (!warmed.store->lock_awaited()) std::this_thread::yield();
                                         }});
  running = warm_up.get();
  warm_up->join();
  waiting.join();
  EXPECT_GT(slices_when_held.load(), 0u);
  EXPECT_EQ(slices_when_served.load(), slices_when_held.load());
  EXPECT_TRUE(warm_up->figures().done);
}

// Quitting while the warm-up is under way stops it after its slice and
// saves as always: the file holds the document, which reads back, and the
// program ends with status 0.
TEST_F(StoreWarmUpTest, QuittingDuringTheWarmUpStopsItAndSaves) {
  Program warmed(clock);
  std::atomic<StoreWarmUp*> running{nullptr};
  std::atomic<bool> held{false};
  warmed.host->warm_up = std::make_shared<StoreWarmUp>(
      warmed.store, StoreWarmUp::Options{.slice_elements = kSlice, .slice_text_bytes = kSliceText,
                                         .low_priority = true,
                                         .after_slice = [&](Stage stage, size_t slice) {
                                           if (stage != Stage::SaveText || slice != 2) return;
                                           held = true;
                                           while (running.load() == nullptr || !running.load()->stopping()) {
                                             std::this_thread::yield();
                                           }
                                         }});
  running = warmed.host->warm_up.get();
  while (!held.load()) std::this_thread::yield();

  quit_app(*warmed.host);
  EXPECT_EQ(warmed.shell.exit_code(), 0);
  const StoreWarmUp::Figures figures = warmed.host->warm_up->figures();
  EXPECT_FALSE(figures.done);
  EXPECT_EQ(warmed.file(), pretty_of(*warmed.store));
  EXPECT_EQ(read_back(warmed.path()).events.size(), copy_of(*warmed.store).events.size());
  // Stopped means ended: nothing more is made.
  EXPECT_EQ(warmed.host->warm_up->figures().slices, figures.slices);
}

}  // namespace vemora::testing::store_warm_up_test
