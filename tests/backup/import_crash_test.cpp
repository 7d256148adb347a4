// An import killed at any moment: a child process commits imports in a loop
// and is killed with SIGKILL at random points. The store file must always
// read, holding the data of before or after one import, and whenever it holds
// imported data the copy it names must be on disk and read as a backup.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/page_calls.h"
#include "backup/backup_commands.h"
#include "backup/backup_file.h"
#include "base/clock.h"
#include "host/host.h"
#include "host/host_state.h"
#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "store/store_file.h"

namespace vemora {
namespace {

constexpr const char* kChildFolder = "VEMORA_IMPORT_CRASH_FOLDER";

std::filesystem::path store_path(const std::filesystem::path& dir) { return dir / "data" / "mora-vi.json"; }

std::vector<std::string> event_ids(const std::vector<CareEvent>& events) {
  std::vector<std::string> ids;
  for (const CareEvent& e : events) ids.push_back(e.id);
  return ids;
}

// Events "{prefix}0" … "{prefix}{n-1}", one a minute.
std::vector<CareEvent> events_named(const std::string& prefix, int n) {
  std::vector<CareEvent> events;
  for (int i = 0; i < n; ++i) {
    CareEvent e;
    e.id = prefix + std::to_string(i);
    e.types = {CareType::Water};
    e.start_time = 1'700'000'000'000 + i * 60'000;
    e.end_time = e.start_time;
    events.push_back(e);
  }
  return events;
}

std::string backup_text(const std::string& prefix) {
  StoreData d = fresh_store_data(1'700'000'000'000);
  d.events = events_named(prefix, 400);
  std::string text;
  EXPECT_TRUE(write_backup_json(build_backup_payload(d, 1), text));
  return text;
}

// The child: imports a.json and b.json in turn for ever, in replace mode.
TEST(ImportCrashChild, CommitsInALoop) {
  const char* folder = std::getenv(kChildFolder);
  if (folder == nullptr) GTEST_SKIP() << "run by ImportCrash only";
  const std::filesystem::path dir(folder);
  const std::string texts[2] = {testing::slurp(dir / "a.json"), testing::slurp(dir / "b.json")};
  RealFileSystem fs;
  SystemClock clock;
  std::shared_ptr<Store> store = load_store(store_path(dir), clock, fs);
  Host host(nullptr, std::move(store), nullptr, make_host_state(clock.now_ms()), clock);
  for (uint64_t round = 0;; ++round) {
    ASSERT_TRUE(preview_import(host, texts[round % 2]));
    ASSERT_TRUE(commit_import(host, "replace", std::nullopt, {}));
  }
}

TEST(ImportCrash, TheStoreAlwaysHoldsOldOrNewDataAndNewDataHaveTheirCopy) {
  testing::TempFolder dir;
  {
    std::ofstream(dir / "a.json", std::ios::binary) << backup_text("a");
    std::ofstream(dir / "b.json", std::ios::binary) << backup_text("b");
  }
  RealFileSystem fs;
  FakeClock clock(1'700'000'000'000);
  {
    std::unique_ptr<Store> store = load_store(store_path(dir.path()), clock, fs);
    StoreLock locked = store->lock();
    locked->events = events_named("base", 3);
    ASSERT_TRUE(save_store(*store, *locked));
  }
  const std::set<std::vector<std::string>> known = {event_ids(events_named("base", 3)),
                                                    event_ids(events_named("a", 400)),
                                                    event_ids(events_named("b", 400))};

  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::mt19937 random(20250310);
  std::uniform_int_distribution<int> pause_ms(0, 60);
  int imported_rounds = 0;
  for (int round = 0; round < 12; ++round) {
    const std::optional<int64_t> before = testing::read_back(store_path(dir.path())).last_backup_at;
    {
      testing::ChildProcess child({.argv = {self.string(), "--gtest_filter=ImportCrashChild.CommitsInALoop"},
                                   .env = {std::string(kChildFolder) + "=" + dir.path().string()},
                                   .quiet = true});
      // Once the child has finished an import of its own, kill it somewhere
      // in a later one.
      ASSERT_TRUE(testing::wait_for([&] {
        auto bytes = fs.read_file(store_path(dir.path()), kMaxStoreFileBytes);
        if (!bytes) return false;
        auto data = read_store_data(*bytes);
        return data && data->last_backup_at != before;
      }));
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      ::kill(child.pid(), SIGKILL);
    }

    auto bytes = fs.read_file(store_path(dir.path()), kMaxStoreFileBytes);
    ASSERT_TRUE(bytes) << "round " << round;
    auto data = read_store_data(*bytes);
    ASSERT_TRUE(data) << "round " << round << ": " << data.error();
    EXPECT_TRUE(known.contains(event_ids(data->events))) << "round " << round;
    if (data->last_backup_path) {
      ++imported_rounds;
      const std::filesystem::path copy(*data->last_backup_path);
      ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
      auto payload = parse_backup(testing::slurp(copy));
      ASSERT_TRUE(payload) << copy;
      EXPECT_TRUE(known.contains(event_ids(payload->data.events)));
    }
  }
  EXPECT_EQ(imported_rounds, 12);
}

}  // namespace
}  // namespace vemora
