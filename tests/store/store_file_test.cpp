#include "store/store_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include "store/pet_life.h"
#include "platform/faulty_file_system.h"
#include "platform/temp_folder.h"
#include "store/store_samples.h"

namespace vemora {
namespace store_file_test {

using testing::FaultyFileSystem;
using testing::FsOp;
using testing::sample_store_data;
using testing::TempFolder;

constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC

void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::optional<std::string> slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Changes the guarded document the way a command does: on a failed save the
// copy taken before goes back.
std::expected<void, std::string> change_and_save(Store& store, const std::function<void(StoreData&)>& change) {
  StoreLock locked = store.lock();
  StoreData before = clone_store_data(*locked);
  change(*locked);
  auto saved = save_store(store, *locked);
  if (!saved) *locked = std::move(before);
  return saved;
}

class StoreFileTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir_ / "com.moravi.desktop"; }
  std::filesystem::path path() const { return folder() / "mora-vi.json"; }
  std::filesystem::path set_aside() const { return folder() / ("mora-vi.corrupt-" + std::to_string(kNow)); }
  std::unique_ptr<Store> load() { return load_store(path(), clock_, fs_); }

  TempFolder dir_;
  FakeClock clock_{kNow};
  FaultyFileSystem fs_;
};

// ------------------------------------------------------------------ location

TEST(StoreFilePath, FollowsTheDataHomeOfTheBaseDirectoryRules) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/com.moravi.desktop/mora-vi.json"},
      {nullptr, "/home/u", "/home/u/.local/share/com.moravi.desktop/mora-vi.json"},
      {"", "/home/u", "/home/u/.local/share/com.moravi.desktop/mora-vi.json"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.moravi.desktop/mora-vi.json"},
      {"/data", nullptr, "/data/com.moravi.desktop/mora-vi.json"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto p = store_file_path_from(c.xdg, c.home);
    EXPECT_EQ(p ? std::optional(p->string()) : std::nullopt, c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
  }
}

// ------------------------------------------------------------------ load

TEST_F(StoreFileTest, WithoutAFileStartsFreshAndWritesNothing) {
  auto store = load();
  EXPECT_EQ(*store->lock(), fresh_store_data(kNow));
  EXPECT_EQ(store->path(), path());
  EXPECT_FALSE(is_store_dirty(*store));
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

// The program reads the file while the desktop starts, before it knows it
// is the only copy running: what it read is used only for the very file it
// read, and reading ahead never sets anything aside.
TEST_F(StoreFileTest, AReadAheadIsUsedOnlyForTheFileItRead) {
  StoreData first = sample_store_data();
  first.settings.nickname = "first";

  {  // Unchanged since: the document read ahead is taken, the file not read again.
    put(path(), json::to_pretty(first));
    StoreReadAhead ahead = read_store_ahead(path(), fs_);
    ASSERT_TRUE(ahead.data);
    fs_.fail(FsOp::Read);
    auto store = load_store(path(), clock_, fs_, std::move(ahead));
    fs_.heal_all();
    EXPECT_EQ(store->lock()->settings.nickname, "first");
    EXPECT_FALSE(std::filesystem::exists(set_aside()));
  }
  {  // Another copy saved in between: its document is the one loaded.
    StoreReadAhead ahead = read_store_ahead(path(), fs_);
    ASSERT_TRUE(ahead.data);
    auto other = load();
    ASSERT_TRUE(change_and_save(*other, [&](StoreData& d) { d.settings.nickname = "second"; }));
    auto store = load_store(path(), clock_, fs_, std::move(ahead));
    EXPECT_EQ(store->lock()->settings.nickname, "second");
  }
  {  // A damaged file stays where it is until load_store sets it aside.
    put(path(), "{\"schema\": 3, \"settings\": ");
    StoreReadAhead ahead = read_store_ahead(path(), fs_);
    EXPECT_FALSE(ahead.data);
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_FALSE(std::filesystem::exists(set_aside()));
    auto store = load_store(path(), clock_, fs_, std::move(ahead));
    EXPECT_EQ(*store->lock(), fresh_store_data(kNow));
    EXPECT_TRUE(std::filesystem::exists(set_aside()));
  }
  {  // No file: nothing read, a fresh document, nothing written.
    std::filesystem::remove(path());
    StoreReadAhead ahead = read_store_ahead(path(), fs_);
    EXPECT_FALSE(ahead.data);
    auto store = load_store(path(), clock_, fs_, std::move(ahead));
    EXPECT_EQ(*store->lock(), fresh_store_data(kNow));
    EXPECT_FALSE(std::filesystem::exists(path()));
  }
}

TEST_F(StoreFileTest, EveryKindOfBadFileIsSetAsideIntactAndTheStoreStartsFresh) {
  const std::string valid = json::to_pretty(sample_store_data());
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"not JSON", "{\"schema\": 3,"},
      {"empty", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + valid},
      {"array", "[3]"},
      {"not an object", "\"mora\""},
      {"no schema", "{}"},
      {"schema 0", R"({"schema": 0})"},
      {"newer schema", R"({"schema": 4})"},
      {"schema 3.0", R"({"schema": 3.0})"},
      {"schema -1", R"({"schema": -1})"},
      {"schema as text", R"({"schema": "3"})"},
      {"schema null", R"({"schema": null})"},
      {"guide without durationMs",
       R"({"schema": 3, "guide": {"id": "g", "type": "eyes", "step": "running", "startedAt": 1, "endsAt": 2}})"},
      {"away without asked", R"({"schema": 3, "away": {"id": "a", "start": 1}})"},
      {"one bad event", R"({"schema": 3, "events": [{"id": "evt_1"}]})"},
      {"unknown care type", R"({"schema": 3, "runtime": {"pendingTypes": ["sleep"]}})"},
      {"second value", valid + "\n{}"},
      {"not UTF-8", "{\"schema\": 3, \"settings\": {\"nickname\": \"\xFF\xFE\"}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder());
    put(path(), c.bytes);
    auto store = load();
    EXPECT_EQ(*store->lock(), fresh_store_data(kNow));
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_EQ(slurp(set_aside()), c.bytes);
    // The fresh document can be saved: nothing is left to protect.
    ASSERT_TRUE(change_and_save(*store, [](StoreData&) {}));
    EXPECT_EQ(names_in(folder()),
              (std::vector<std::string>{"mora-vi.corrupt-" + std::to_string(kNow), "mora-vi.json"}));
  }
}

TEST_F(StoreFileTest, AFolderInPlaceOfTheFileIsSetAsideToo) {
  std::filesystem::create_directories(path() / "inside");
  auto store = load();
  EXPECT_EQ(*store->lock(), fresh_store_data(kNow));
  EXPECT_TRUE(std::filesystem::is_directory(set_aside() / "inside"));
  EXPECT_TRUE(change_and_save(*store, [](StoreData&) {}));
}

TEST_F(StoreFileTest, APipeADeviceOrAnOversizedFileIsSetAsideWithoutBeingRead) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::function<bool(const std::filesystem::path&)> set_aside_is;
  };
  const Case cases[] = {
      // Opening a pipe for reading waits for a writer that never comes.
      {"pipe", [&] { ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0); },
       [](const auto& p) { return std::filesystem::is_fifo(p); }},
      // Reading a device never ends.
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path().c_str()), 0); },
       [](const auto& p) { return std::filesystem::is_symlink(p); }},
      // Sparse: costs no disk, but reading it would cost its size in memory.
      {"oversized",
       [&] {
         put(path(), R"({"schema": 3})");
         std::filesystem::resize_file(path(), kMaxStoreFileBytes + 1);
       },
       [](const auto& p) { return std::filesystem::file_size(p) == kMaxStoreFileBytes + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    c.plant();
    auto loading = std::async(std::launch::async, [&] { return load(); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Lets a load stuck on the pipe go, so the failure is reported
      // rather than the test hanging.
      ::close(::open(set_aside().c_str(), O_WRONLY | O_NONBLOCK));
      ::close(::open(path().c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "the load did not return";
    }
    auto store = loading.get();
    EXPECT_EQ(*store->lock(), fresh_store_data(kNow));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path())));
    EXPECT_TRUE(c.set_aside_is(set_aside()));
    EXPECT_TRUE(change_and_save(*store, [](StoreData&) {}));
  }
}

TEST_F(StoreFileTest, ALinkAtTheTemporaryOrProbeNameIsRemovedNeverFollowed) {
  auto store = load();
  ASSERT_TRUE(change_and_save(*store, [](StoreData&) {}));
  const auto victim = dir_ / "victim.txt";
  put(victim, "the user's own file");
  const auto tmp = folder() / "mora-vi.tmp";
  const auto probe = folder() / ".mora-vi-write-probe";

  // A link to a file, and one pointing nowhere (which a write through it
  // would create), at either name.
  for (const auto& target : {victim, dir_ / "made-through-the-link"}) {
    SCOPED_TRACE(target.string());
    ASSERT_EQ(::symlink(target.c_str(), tmp.c_str()), 0);
    const std::string nickname = "小獭" + target.filename().string();
    ASSERT_TRUE(change_and_save(*store, [&](StoreData& d) { d.settings.nickname = nickname; }));
    EXPECT_EQ(load()->lock()->settings.nickname, nickname);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp))) << "renamed onto the store file";
    EXPECT_FALSE(std::filesystem::is_symlink(path()));
    EXPECT_EQ(mode_of(path()), 0600u);

    ASSERT_EQ(::symlink(target.c_str(), probe.c_str()), 0);
    EXPECT_TRUE(probe_store_writable(path(), fs_));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(probe)));
  }
  EXPECT_EQ(slurp(victim), "the user's own file");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "made-through-the-link")));
}

TEST_F(StoreFileTest, OlderSchemasLoadWithDefaultsAndAreSavedAsTheCurrentOne) {
  for (int schema : {1, 2}) {
    SCOPED_TRACE(schema);
    put(path(), "{\"schema\": " + std::to_string(schema) +
                    ", \"onboardingDone\": true, \"settings\": {\"nickname\": \"阿獭\"}}");
    auto store = load();
    {
      StoreLock data = store->lock();
      EXPECT_EQ(data->schema, kStoreSchema);
      EXPECT_TRUE(data->onboarding_done);
      EXPECT_EQ(data->settings.nickname, "阿獭");
      EXPECT_EQ(data->travel, fresh_store_data(0).travel);
    }
    ASSERT_TRUE(save_store_if_dirty(*store));  // nothing marked: nothing written
    EXPECT_NE(slurp(path())->find("\"schema\": " + std::to_string(schema)), std::string::npos);
    mark_store_dirty(*store);
    ASSERT_TRUE(save_store_if_dirty(*store));
    EXPECT_EQ(slurp(path())->rfind("{\n  \"schema\": 3,\n", 0), 0u);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"mora-vi.json"});
  }
}

TEST_F(StoreFileTest, RepeatedRootKeysKeepTheLastAndUnknownOnesAreDroppedBySaving) {
  put(path(), R"({"schema": 2, "pet": {"pose": "first"}, "exportedAt": 5, "pet": {"pose": "second"}})");
  auto store = load();
  EXPECT_EQ(store->lock()->pet.pose, "second");
  ASSERT_TRUE(change_and_save(*store, [](StoreData&) {}));
  const std::string saved = *slurp(path());
  EXPECT_EQ(saved.find("exportedAt"), std::string::npos);
  EXPECT_NE(saved.find("\"pose\": \"second\""), std::string::npos);
}

TEST_F(StoreFileTest, APetLifeNeverComputedIsFilledInForNow) {
  struct Case {
    const char* what;
    std::string pet;
    PetLife expected;
  };
  PetLife kept;
  kept.version = 1;
  kept.activity = "read";
  kept.started_at = 10;
  kept.ends_at = 20;  // long past: keeping it current is the monitor's work
  const Case cases[] = {
      {"no life", R"({"pose": "calm"})", pet_life_at(kNow, std::nullopt)},
      {"version 0 with a trip", R"({"life": {"version": 0, "lastReturnedTripId": "trip_9"}})",
       pet_life_at(kNow, "trip_9")},
      {"computed life", R"({"life": {"version": 1, "activity": "read", "startedAt": 10, "endsAt": 20}})", kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(path(), R"({"schema": 3, "pet": )" + c.pet + "}");
    auto store = load();
    EXPECT_EQ(store->lock()->pet.life, c.expected);
  }
}

TEST_F(StoreFileTest, FloatsBeyondTheirRangeAreRepairedSoTheStoreCanBeSaved) {
  StoreData d = sample_store_data();
  std::string text = json::to_pretty(d);
  const std::string from = "\"onAppSwitch\": 0.25";
  text.replace(text.find(from), from.size(), "\"onAppSwitch\": 1e40");
  put(path(), text);

  ::testing::internal::CaptureStderr();
  auto store = load();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[tova] "), std::string::npos) << err;
  EXPECT_NE(err.find("context.weights.onAppSwitch"), std::string::npos) << err;
  EXPECT_EQ(err.find("sk-secret"), std::string::npos) << "the API key never reaches the log";

  d.context.weights.on_app_switch = 0.0f;
  EXPECT_EQ(*store->lock(), d);
  EXPECT_TRUE(change_and_save(*store, [](StoreData&) {}));
}

TEST_F(StoreFileTest, AFileThatCannotBeSetAsideIsNeverOverwritten) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"rename fails", [&] { fs_.fail(FsOp::RenameNoReplace, std::errc::permission_denied); }},
      {"existence unknown", [&] { fs_.fail(FsOp::Metadata, std::errc::permission_denied); }},
      // A copy set aside in the same millisecond is not replaced either.
      {"earlier copy in the way", [&] { put(set_aside(), "older copy"); }},
      {"file unreadable", [&] {
         fs_.fail(FsOp::Read, std::errc::io_error);
         fs_.fail(FsOp::RenameNoReplace, std::errc::read_only_file_system);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder());
    fs_.heal_all();
    put(path(), "{\"schema\": 9, \"secret\": \"only copy\"}");
    c.arrange();

    ::testing::internal::CaptureStderr();
    auto store = load();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[tova] ", 0), 0u) << err;
    EXPECT_NE(err.find(path().string()), std::string::npos) << err;
    EXPECT_EQ(*store->lock(), fresh_store_data(kNow));

    fs_.heal_all();
    auto saved = change_and_save(*store, [](StoreData& d) { d.onboarding_done = true; });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), kUnreadableFileKept);
    mark_store_dirty(*store);
    EXPECT_EQ(save_store_if_dirty(*store).error(), kUnreadableFileKept);
    EXPECT_EQ(slurp(path()), "{\"schema\": 9, \"secret\": \"only copy\"}");
    EXPECT_FALSE(std::filesystem::exists(folder() / "mora-vi.tmp"));
    EXPECT_FALSE(store->lock()->onboarding_done);
  }
}

// ------------------------------------------------------------------ save

TEST_F(StoreFileTest, SaveWritesThePrettyDocumentPrivatelyAndItLoadsBackEqual) {
  ::chmod(dir_.path().c_str(), 0755);
  auto store = load();
  const StoreData sample = sample_store_data();
  ASSERT_TRUE(change_and_save(*store, [&](StoreData& d) { d = sample; }));

  EXPECT_EQ(slurp(path()), json::to_pretty(sample));
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"mora-vi.json"});
  EXPECT_EQ(mode_of(path()), 0600u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(dir_.path()), 0755u) << "folders that exist keep their mode";
  EXPECT_GE(fs_.calls(FsOp::SyncFolder), 1);

  auto again = load();
  EXPECT_EQ(*again->lock(), sample);
}

TEST_F(StoreFileTest, AFailedSaveLeavesTheFileAndTheDocumentAsTheyWere) {
  struct Case {
    FsOp op;
    std::errc error;
    std::string expected;
  };
  const Case cases[] = {
      {FsOp::CreateFolders, std::errc::permission_denied,
       "创建数据目录失败：" + std::make_error_code(std::errc::permission_denied).message()},
      {FsOp::Write, std::errc::no_space_on_device,
       "写入失败：" + std::make_error_code(std::errc::no_space_on_device).message()},
      {FsOp::Rename, std::errc::device_or_resource_busy,
       "替换数据文件失败：" + std::make_error_code(std::errc::device_or_resource_busy).message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::filesystem::remove_all(folder());
    fs_.heal_all();
    auto store = load();
    ASSERT_TRUE(change_and_save(*store, [](StoreData& d) { d.settings.nickname = "before"; }));
    const std::string on_disk = *slurp(path());
    const StoreData in_memory = *store->lock();
    mark_store_dirty(*store);

    fs_.fail(c.op, c.error);
    auto saved = change_and_save(*store, [](StoreData& d) {
      d.settings.nickname = "after";
      d.events.clear();
      remember_op_id(d, "op_1");
    });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.expected);
    EXPECT_EQ(slurp(path()), on_disk);
    EXPECT_EQ(*store->lock(), in_memory);
    EXPECT_TRUE(is_store_dirty(*store)) << "a failed save leaves the flag alone";

    // Once the fault is gone the same change saves.
    fs_.heal_all();
    ASSERT_TRUE(change_and_save(*store, [](StoreData& d) { d.settings.nickname = "after"; }));
    EXPECT_EQ(load()->lock()->settings.nickname, "after");
  }
}

// The loader sets aside a file past kMaxStoreFileBytes, and the user's
// history with it; so a change that would make one is refused, and the file
// and the document stay as they were.
TEST_F(StoreFileTest, AChangeThatWouldPassTheLoadersCapIsRefused) {
  auto store = load();
  ASSERT_TRUE(change_and_save(*store, [](StoreData& d) {
    d.reflections.push_back(Reflection{.id = "refl_1", .date = "2025-03-10", .text = ""});
  }));
  const std::string on_disk = *slurp(path());
  const StoreData in_memory = *store->lock();

  // One byte past the cap: the reflection's text is written as it is.
  const size_t filler = kMaxStoreFileBytes + 1 - on_disk.size();
  auto saved = change_and_save(*store, [&](StoreData& d) { d.reflections.back().text.assign(filler, 'x'); });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kStoreTooLarge);
  EXPECT_EQ(slurp(path()), on_disk);
  EXPECT_EQ(*store->lock(), in_memory);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"mora-vi.json"});
}

TEST_F(StoreFileTest, ADocumentThatWouldNotReadBackNeverReplacesTheFile) {
  auto store = load();
  ASSERT_TRUE(change_and_save(*store, [](StoreData&) {}));
  const std::string on_disk = *slurp(path());

  struct Case {
    const char* what;
    std::function<void(StoreData&)> change;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"schema 7", [](StoreData& d) { d.schema = 7; }, "写入内容版本不一致"},
      {"text cut inside a character", [](StoreData& d) { d.settings.nickname = std::string("\xE5\xB0", 2); },
       "写入内容校验失败："},
      {"infinite weight", [](StoreData& d) { d.context.weights.on_cpu_gap = INFINITY; }, "写入内容校验失败："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreData changed = *store->lock();
    c.change(changed);
    auto saved = change_and_save(*store, c.change);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().rfind(c.expected_prefix, 0), 0u) << saved.error();
    EXPECT_EQ(slurp(path()), on_disk);
    // What was about to be written stays behind for inspection, complete.
    EXPECT_EQ(slurp(folder() / "mora-vi.tmp"), json::to_pretty(changed));
  }
  EXPECT_EQ(std::string(save_store(*store, [] {
              StoreData d = fresh_store_data(0);
              d.schema = 2;
              return d;
            }()).error()),
            "写入内容版本不一致");
}

TEST_F(StoreFileTest, SaveMakesTheFolderAgainAfterItWasDeleted) {
  auto store = load();
  ASSERT_TRUE(change_and_save(*store, [](StoreData&) {}));
  std::filesystem::remove_all(dir_.path());
  ASSERT_TRUE(change_and_save(*store, [](StoreData& d) { d.onboarding_done = true; }));
  EXPECT_TRUE(load()->lock()->onboarding_done);
}

TEST_F(StoreFileTest, AFailedFolderFlushAfterTheRenameStillCountsAsSaved) {
  auto store = load();
  fs_.fail(FsOp::SyncFolder, std::errc::io_error);
  ::testing::internal::CaptureStderr();
  auto saved = change_and_save(*store, [](StoreData& d) { d.onboarding_done = true; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(store->lock()->onboarding_done);
  EXPECT_TRUE(load()->lock()->onboarding_done);
  EXPECT_EQ(err.rfind("[tova] ", 0), 0u) << err;
}

// ------------------------------------------------------------------ dirty flag

TEST_F(StoreFileTest, DeferredSavesWriteOnlyWhatWasMarked) {
  auto store = load();
  ASSERT_TRUE(save_store_if_dirty(*store));
  EXPECT_EQ(fs_.calls(FsOp::Write), 0);
  EXPECT_FALSE(std::filesystem::exists(path()));

  store->lock()->onboarding_done = true;
  mark_store_dirty(*store);
  ASSERT_TRUE(save_store_if_dirty(*store));
  EXPECT_EQ(fs_.calls(FsOp::Write), 1);
  EXPECT_FALSE(is_store_dirty(*store));
  EXPECT_TRUE(load()->lock()->onboarding_done);

  // A command's save writes the monitor's pending change as well.
  mark_store_dirty(*store);
  ASSERT_TRUE(change_and_save(*store, [](StoreData&) {}));
  EXPECT_FALSE(is_store_dirty(*store));
  ASSERT_TRUE(save_store_if_dirty(*store));
  EXPECT_EQ(fs_.calls(FsOp::Write), 2);

  // After a failed deferred save the flag stays clear until marked again.
  mark_store_dirty(*store);
  fs_.fail(FsOp::Write);
  EXPECT_FALSE(save_store_if_dirty(*store));
  EXPECT_FALSE(is_store_dirty(*store));
}

TEST_F(StoreFileTest, CountersAloneWaitTheirTimeAndAnyOtherSaveTakesThemAlong) {
  auto store = load();
  const auto writes = [&] { return fs_.calls(FsOp::Write); };
  const auto counted = [&](int64_t at) {
    store->lock()->care.items[CareType::Water].elapsed_ms += 1000;
    mark_store_counters_dirty(*store, at);
  };
  counted(kNow);
  counted(kNow + 30'000);  // the first mark's time counts
  ASSERT_TRUE(save_store_if_due(*store, kNow + kCountersWaitMs - 1));
  EXPECT_EQ(writes(), 0);
  EXPECT_TRUE(is_store_dirty(*store));
  ASSERT_TRUE(save_store_if_due(*store, kNow + kCountersWaitMs));
  EXPECT_EQ(writes(), 1);
  EXPECT_FALSE(is_store_dirty(*store));
  EXPECT_EQ(*load()->lock(), *store->lock());

  // Any other mark makes the deferred save due at once.
  counted(kNow + 60'000);
  mark_store_dirty(*store);
  ASSERT_TRUE(save_store_if_due(*store, kNow + 60'001));
  EXPECT_EQ(writes(), 2);

  // A clock set back past the mark writes them rather than wait.
  counted(kNow + 70'000);
  ASSERT_TRUE(save_store_if_due(*store, kNow));
  EXPECT_EQ(writes(), 3);

  // The forms that save at once, and a command's save, write them too.
  counted(kNow + 80'000);
  ASSERT_TRUE(save_store_if_dirty(*store));
  EXPECT_EQ(writes(), 4);
  counted(kNow + 90'000);
  ASSERT_TRUE(change_and_save(*store, [](StoreData&) {}));
  EXPECT_FALSE(is_store_dirty(*store));
  ASSERT_TRUE(save_store_if_due(*store, kNow + 10 * kCountersWaitMs));
  EXPECT_EQ(writes(), 5);
  EXPECT_EQ(*load()->lock(), *store->lock());
}

// The last-seen stamp alone waits five minutes, not the counters' minute;
// beside counters it goes with them, and any save takes it along.
TEST_F(StoreFileTest, TheLastSeenStampAloneWaitsFiveMinutes) {
  auto store = load();
  const auto writes = [&] { return fs_.calls(FsOp::Write); };
  const auto seen = [&](int64_t at) {
    store->lock()->runtime.last_seen_at = at;
    mark_store_last_seen_dirty(*store, at);
  };
  seen(kNow);
  seen(kNow + 100'000);  // the first mark's time counts
  ASSERT_TRUE(save_store_if_due(*store, kNow + kCountersWaitMs));
  ASSERT_TRUE(save_store_if_due(*store, kNow + kLastSeenWaitMs - 1));
  EXPECT_EQ(writes(), 0);
  EXPECT_TRUE(is_store_dirty(*store));
  ASSERT_TRUE(save_store_if_due(*store, kNow + kLastSeenWaitMs));
  EXPECT_EQ(writes(), 1);
  EXPECT_FALSE(is_store_dirty(*store));
  EXPECT_EQ(load()->lock()->runtime.last_seen_at, kNow + 100'000);

  // Beside counters it goes at their time.
  seen(kNow + 400'000);
  mark_store_counters_dirty(*store, kNow + 400'000);
  ASSERT_TRUE(save_store_if_due(*store, kNow + 400'000 + kCountersWaitMs));
  EXPECT_EQ(writes(), 2);
  EXPECT_FALSE(is_store_dirty(*store));

  // A save of any kind writes it and clears its mark; a clock set back past
  // the mark writes it rather than wait.
  seen(kNow + 500'000);
  ASSERT_TRUE(change_and_save(*store, [](StoreData&) {}));
  EXPECT_FALSE(is_store_dirty(*store));
  seen(kNow + 600'000);
  ASSERT_TRUE(save_store_if_due(*store, kNow));
  EXPECT_EQ(writes(), 4);
  EXPECT_EQ(*load()->lock(), *store->lock());
}

TEST_F(StoreFileTest, CommandsAndTheMonitorSavingAtOnceNeverDeadlock) {
  auto store = load();
  constexpr int kRounds = 60;
  std::thread monitor([&] {
    for (int i = 0; i < kRounds; ++i) {
      {
        StoreLock data = store->lock();
        data->runtime.expression_since = i;
        mark_store_dirty(*store);
      }
      (void)save_store_if_dirty(*store);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(change_and_save(*store, [&](StoreData& d) { remember_op_id(d, "op_" + std::to_string(i)); }));
  }
  monitor.join();
  ASSERT_TRUE(save_store_if_dirty(*store));
  auto again = load();
  EXPECT_EQ(*again->lock(), *store->lock());
}

// ------------------------------------------------------------------ probe

TEST_F(StoreFileTest, TheProbeTellsWhetherTheFolderTakesAFileAndLeavesNothing) {
  EXPECT_TRUE(probe_store_writable(path(), fs_));
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_TRUE(names_in(folder()).empty());

  fs_.fail(FsOp::Write, std::errc::read_only_file_system);
  EXPECT_FALSE(probe_store_writable(path(), fs_));
  EXPECT_TRUE(names_in(folder()).empty());
  fs_.heal_all();

  fs_.fail(FsOp::Remove);
  EXPECT_TRUE(probe_store_writable(path(), fs_)) << "written is what counts";
  EXPECT_EQ(slurp(folder() / ".mora-vi-write-probe"), "1");
  fs_.heal_all();

  put(dir_ / "blocker", "a file where a folder should be");
  EXPECT_FALSE(probe_store_writable(dir_ / "blocker" / "app" / "mora-vi.json", fs_));
}

// ------------------------------------------------------------------ op ids

TEST(RememberOpId, KeepsTheNewest256DistinctIdsInTheirOrder) {
  StoreData d = fresh_store_data(0);
  for (int i = 0; i < 256; ++i) remember_op_id(d, "op_" + std::to_string(i));
  ASSERT_EQ(d.ops.size(), 256u);
  remember_op_id(d, "op_0");  // known: no change, not even moved to the end
  EXPECT_EQ(d.ops.front(), "op_0");
  EXPECT_EQ(d.ops.size(), 256u);
  remember_op_id(d, "op_256");
  ASSERT_EQ(d.ops.size(), 256u);
  EXPECT_EQ(d.ops.front(), "op_1");
  EXPECT_EQ(d.ops.back(), "op_256");

  // A list that came in longer than the limit is cut to it by the next id.
  d.ops.assign(300, "");
  for (int i = 0; i < 300; ++i) d.ops[i] = "x" + std::to_string(i);
  remember_op_id(d, "new");
  ASSERT_EQ(d.ops.size(), 256u);
  EXPECT_EQ(d.ops.front(), "x45");
  EXPECT_EQ(d.ops.back(), "new");
}

// ------------------------------------------------------------------ crashes

// A saver in a child process, killed without warning at random moments, must
// always leave a store file that loads: the one it last reported saved, or
// the one it was saving.
TEST(StoreFileCrash, AKilledSaverAlwaysLeavesAFileThatLoads) {
  TempFolder dir;
  const std::filesystem::path path = dir / "com.moravi.desktop" / "mora-vi.json";
  RealFileSystem fs;
  FakeClock clock(kNow);

  // Large enough that a kill often lands inside a write.
  StoreData base = sample_store_data();
  for (int i = 0; i < 600; ++i) {
    CareEvent e = base.events[0];
    e.id = "evt_" + std::to_string(i);
    base.events.push_back(e);
  }
  {
    Store first(path, base, fs);
    StoreLock locked = first.lock();
    ASSERT_TRUE(save_store(first, *locked));
  }

  std::mt19937 rng(20251213);
  constexpr int kKills = 30;
  for (int round = 1; round <= kKills; ++round) {
    SCOPED_TRACE(round);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      Store store(path, base, fs);
      for (int64_t n = 1;; ++n) {
        StoreLock locked = store.lock();
        locked->created_at = round * 1'000'000 + n;
        if (!save_store(store, *locked)) ::_exit(2);
        if (::write(pipe_fds[1], &n, sizeof n) != sizeof n) ::_exit(3);
      }
    }
    ::close(pipe_fds[1]);
    // Let it finish a few saves, then kill it somewhere inside the next ones.
    const int64_t wait_for = std::uniform_int_distribution<int64_t>(1, 3)(rng);
    int64_t acknowledged = 0;
    while (acknowledged < wait_for) {
      int64_t n = 0;
      ASSERT_EQ(::read(pipe_fds[0], &n, sizeof n), static_cast<ssize_t>(sizeof n)) << "the saver stopped";
      acknowledged = n;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the saver failed on its own with status " << WEXITSTATUS(status);
    for (int64_t n = 0; ::read(pipe_fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);) acknowledged = n;
    ::close(pipe_fds[0]);

    auto store = load_store(path, clock, fs);
    const std::vector<std::string> names = [&] {
      std::vector<std::string> v;
      for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
        v.push_back(e.path().filename().string());
      }
      return v;
    }();
    ASSERT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with("mora-vi.corrupt-"); }),
              0)
        << "the file did not load";
    const int64_t saved = store->lock()->created_at;
    EXPECT_GE(saved, round * 1'000'000 + acknowledged);
    EXPECT_LE(saved, round * 1'000'000 + acknowledged + 1);
    EXPECT_EQ(store->lock()->events.size(), base.events.size());
  }
}

}  // namespace
}  // namespace vemora
