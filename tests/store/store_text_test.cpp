#include "store/store_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/packed_text.h"
#include "platform/faulty_file_system.h"
#include "platform/temp_folder.h"
#include "store/store_file.h"
#include "store/store_samples.h"

namespace vemora {
namespace store_text_test {

using testing::FaultyFileSystem;
using testing::sample_store_data;
using testing::TempFolder;

constexpr int64_t kT = 1'741'600'000'000;

// The shared care event, every seventh with a note that needs escaping.
CareEvent event_at(int64_t at, int n) {
  CareEvent e = testing::event_at(at, n);
  e.note = n % 7 == 0 ? std::optional<std::string>("第" + std::to_string(n) + "杯\n\"温水\"") : std::nullopt;
  return e;
}

// Enough history that every long list spans several chunks, with trips one
// record deeper than the root's lists.
StoreData with_history(int events) {
  StoreData d = sample_store_data(kT);
  for (int n = 0; n < events; ++n) {
    const int64_t at = kT + n * 60'000;
    d.events.push_back(event_at(at, n));
    d.ledger.push_back({.id = d.events.back().id + ":water:energy",
                        .kind = RewardKind::Energy,
                        .amount = 3,
                        .source_event_id = d.events.back().id + ":water",
                        .created_at = at});
    if (n % 3 == 0) {
      Trip trip = d.travel.trips.front();
      trip.id = "trip_" + std::to_string(n);
      trip.started_at = at;
      d.travel.trips.push_back(trip);
    }
  }
  for (int n = 0; n < 150; ++n) {
    d.segments.push_back({.id = "seg_" + std::to_string(n), .start = kT + n, .end = kT + n + 1});
  }
  return d;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A packer kept on the thread reuses its context and buffer: each text
// still unpacks to itself and packs to the bytes a fresh context gives,
// also a short text after a long one (the buffer is larger than needed
// then) and an empty one; a second packer on the thread adds nothing, and
// once the packer is gone packing goes on as before.
TEST(PackedText, APackerKeptOnTheThreadPacksAsAFreshContextDoes) {
  std::string long_text;
  for (int i = 0; long_text.size() < (size_t{300} << 10); ++i) long_text += "{\"no\":" + std::to_string(i) + ",\"text\":\"水\"},";
  const std::vector<std::string> texts = {"[1,2,3]", long_text, "[]", "", long_text.substr(0, 5000), "\"短\""};
  std::vector<json::PackedText> fresh;
  for (const std::string& text : texts) fresh.push_back(json::pack_text(text));
  {
    const json::PackerOnThisThread packer;
    const json::PackerOnThisThread nested;
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(i);
      const json::PackedText kept = json::pack_text(texts[i]);
      EXPECT_EQ(kept, fresh[i]);
      std::string back;
      ASSERT_TRUE(json::unpack_text_append(kept, back));
      EXPECT_EQ(back, texts[i]);
    }
  }
  std::string back;
  ASSERT_TRUE(json::unpack_text_append(json::pack_text(long_text), back));
  EXPECT_EQ(back, long_text);
}

// The kept text must be what a fresh write of the same document gives, byte
// for byte, and proven, whatever happened to the lists between two saves and
// whoever changed them.
TEST(StoreTextCache, EqualsAFreshWriteAfterEveryKindOfChange) {
  StoreTextCache cache;
  StoreData d = with_history(300);
  const StoreData imported = with_history(90);

  struct Step {
    const char* what;
    std::function<void(StoreData&)> change;
  };
  const Step steps[] = {
      {"first write", [](StoreData&) {}},
      {"nothing changed", [](StoreData&) {}},
      {"an event appended", [](StoreData& d) { d.events.push_back(event_at(kT + 99'000'000, 1)); }},
      {"a chunk filled exactly",
       [](StoreData& d) {
         while (d.events.size() % StoreTextCache::kChunk != 0) d.events.push_back(event_at(kT + d.events.size(), 2));
       }},
      {"one more after a full chunk", [](StoreData& d) { d.events.push_back(event_at(kT + 7, 3)); }},
      {"an old event edited", [](StoreData& d) { d.events[5].note = "改过的备注"; }},
      {"an edit one record deeper", [](StoreData& d) { d.travel.trips[40].status = "returned"; }},
      {"undo of the last event and its rewards",
       [](StoreData& d) {
         d.events.pop_back();
         d.ledger.pop_back();
       }},
      {"the oldest segments trimmed", [](StoreData& d) { d.segments.erase(d.segments.begin(), d.segments.begin() + 70); }},
      {"an event removed from the middle", [](StoreData& d) { d.events.erase(d.events.begin() + 100); }},
      {"a list emptied and a frame value changed",
       [](StoreData& d) {
         d.goals.clear();
         d.care.items[CareType::Water].elapsed_ms += 1000;
       }},
      {"an import replaces the document", [&](StoreData& d) { d = imported; }},
      {"the import grows again", [](StoreData& d) { d.events.push_back(event_at(kT + 5, 4)); }},
      {"data deletion", [](StoreData& d) { d = fresh_store_data(kT); }},
      {"history again after deletion", [](StoreData& d) { d = with_history(200); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(d);
    const StoreTextCache::Text text = cache.write(d);
    EXPECT_TRUE(text.proven);
    const std::optional<std::string> joined = text.joined();
    ASSERT_TRUE(joined.has_value());
    ASSERT_EQ(*joined, json::to_pretty(d));
    EXPECT_EQ(text.size, joined->size());
  }
}

// A command's save packs again only the pieces its change falls in, however
// long the list, and still writes what a fresh write gives.
TEST(StoreTextCache, ACommandPacksOnlyThePiecesItsChangeFallsIn) {
  StoreTextCache cache;
  StoreData d = with_history(3000);
  cache.write(d);
  struct Step {
    const char* what;
    std::function<void(StoreData&)> change;
    size_t most;  // chunks packed, all lists together
  };
  const Step steps[] = {
      {"nothing", [](StoreData&) {}, 0},
      {"an event and its reward appended",
       [](StoreData& d) {
         d.events.push_back(event_at(kT + 99'000'000, 1));
         d.ledger.push_back({.id = "r1", .source_event_id = "evt_x:water", .created_at = kT});
       },
       2},
      {"an old record revised", [](StoreData& d) { d.events[10].note = "改过"; }, 1},
      {"a record and its reward deleted from the middle",
       [](StoreData& d) {
         const std::string id = d.events.items()[1000].id;
         erase_if(d.events, [&](const CareEvent& e) { return e.id == id; });
         erase_if(d.ledger, [&](const RewardEntry& r) { return r.source_event_id.starts_with(id + ":"); });
       },
       2},
      {"a record inserted in the middle", [](StoreData& d) { d.events.insert(d.events.cbegin() + 500, event_at(kT, 2)); },
       1},
      {"a trip one record deeper", [](StoreData& d) { d.travel.trips[40].status = "returned"; }, 1},
      {"the last chunk grown past twice its length in one write",
       [](StoreData& d) {
         std::vector<CareEvent> batch;
         for (int n = 0; n < 2 * static_cast<int>(StoreTextCache::kChunk); ++n) batch.push_back(event_at(kT + n, 3));
         d.events.insert(d.events.cend(), batch.begin(), batch.end());
       },
       4},
      {"more writes than the list remembers: all compared, equal chunks kept",
       [](StoreData& d) {
         for (size_t n = 0; n <= TrackedList<CareEvent>::kLoggedChanges; ++n) d.events[20].note = "再改";
       },
       60},
      {"a write undone", [](StoreData& d) { d.events.erase(d.events.cbegin() + 7, d.events.cbegin() + 9); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t packed_before = cache.chunks_packed();
    step.change(d);
    const StoreTextCache::Text text = cache.write(d);
    EXPECT_LE(cache.chunks_packed() - packed_before, step.most);
    EXPECT_TRUE(text.proven);
    ASSERT_EQ(*text.joined(), json::to_pretty(d));
  }
}

class StoreTextSaveTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir_.path() / "com.moravi.desktop"; }
  std::filesystem::path path() const { return folder() / "mora-vi.json"; }

  // Changes and saves the guarded document as a command does: the copy taken
  // before goes back when the save fails.
  std::expected<void, std::string> change_and_save(const std::function<void(StoreData&)>& change) {
    StoreLock locked = store_->lock();
    StoreData before = clone_store_data(*locked);
    change(*locked);
    auto saved = save_store(*store_, *locked);
    if (!saved) *locked = std::move(before);
    return saved;
  }

  StoreTextFaults& faults() { return store_->text_cache().faults; }

  TempFolder dir_;
  FakeClock clock_{kT};
  FaultyFileSystem fs_;
  std::unique_ptr<Store> store_ = load_store(path(), clock_, fs_);
};

// A faulty writer, in a chunk or in the frame, never gets past the read-back:
// the file and the document stay as they were, the text that was about to be
// written is left in the temporary file, and the next save without the fault
// writes every chunk again rather than reuse one that failed.
TEST_F(StoreTextSaveTest, TheReadBackRefusesAFaultyChunkOrFrameAndKeepsNothingOfIt) {
  const auto replace_first = [](std::string from, std::string to) {
    return [from, to](std::string& text) {
      const size_t at = text.find(from);
      if (at != std::string::npos) text.replace(at, from.size(), to);
    };
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> chunk;
    std::function<void(std::string&)> frame;  // keeps the frame's length
    std::string expected_prefix;
    std::function<void(std::string&)> packed = nullptr;  // a kept chunk's compressed bytes
  };
  const Case cases[] = {
      {"a chunk that is not JSON", replace_first("\"id\": ", "\"id\" "), nullptr, "写入内容校验失败："},
      {"a chunk whose element does not read", replace_first("\"confirmedByUser\": true", "\"confirmedByUser\": 1"),
       nullptr, "写入内容校验失败："},
      {"a frame that is not JSON", nullptr, replace_first("\"schema\": 3,", "\"schema\": 3 "), "写入内容校验失败："},
      {"a frame that does not read", nullptr, replace_first("\"schema\": 3", "\"schema\":\"\""), "写入内容校验失败："},
      {"a frame of another schema", nullptr, replace_first("\"schema\": 3", "\"schema\": 4"), "写入内容版本不一致"},
      // The text was sound when it was kept, but the memory holding it was
      // damaged since: the check sum of the compressed chunk fails as the save
      // writes it, and the short file is never renamed.
      {"a kept chunk damaged in memory", nullptr, nullptr, "写入失败：",
       [](std::string& packed) { packed.back() = static_cast<char>(packed.back() ^ 0x55); }},
  };
  ASSERT_TRUE(change_and_save([](StoreData& d) { d = with_history(200); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string on_disk = slurp(path());
    const StoreData in_memory = *store_->lock();
    mark_store_dirty(*store_);

    faults().chunk = c.chunk;
    faults().frame = c.frame;
    faults().packed = c.packed;
    auto saved = change_and_save([](StoreData& d) {
      d.events.push_back(event_at(kT + 1, 1));
      d.settings.nickname = "after";
    });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().rfind(c.expected_prefix, 0), 0u) << saved.error();
    EXPECT_EQ(slurp(path()), on_disk);
    EXPECT_EQ(*store_->lock(), in_memory);
    EXPECT_TRUE(is_store_dirty(*store_));
    EXPECT_NE(slurp(folder() / "mora-vi.tmp"), on_disk);

    // The same change again, with a sound writer: what reaches the file is
    // the fresh text of the document, not a kept piece of the faulty one.
    faults() = {};
    ASSERT_TRUE(change_and_save([](StoreData& d) {
      d.events.push_back(event_at(kT + 1, 1));
      d.settings.nickname = "after";
    }));
    EXPECT_EQ(slurp(path()), json::to_pretty(*store_->lock()));
    ASSERT_TRUE(change_and_save([](StoreData& d) { d.events.pop_back(); }));
  }
}

// A save takes the chunks that did not change from the file the save before
// put in place, inside the kernel, and what it writes is still the fresh text
// of the document, byte for byte, whatever the change: only the chunks a
// change falls in are written from memory.
TEST_F(StoreTextSaveTest, ASaveCopiesTheUnchangedChunksFromTheFileBefore) {
  ASSERT_TRUE(change_and_save([](StoreData& d) { d = with_history(3000); }));
  const uint64_t whole = slurp(path()).size();
  struct Step {
    const char* what;
    std::function<void(StoreData&)> change;
  };
  const Step steps[] = {
      {"a flag", [](StoreData& d) { d.runtime.paused = !d.runtime.paused; }},
      {"an event appended", [](StoreData& d) { d.events.push_back(event_at(kT + 99'000'000, 1)); }},
      {"an old event edited", [](StoreData& d) { d.events[5].note = "改过的备注，长了一些"; }},
      {"an event removed from the middle", [](StoreData& d) { d.events.erase(d.events.cbegin() + 1000); }},
      {"an edit one record deeper", [](StoreData& d) { d.travel.trips[40].status = "returned"; }},
      {"a list emptied", [](StoreData& d) { d.segments.clear(); }},
      {"nothing", [](StoreData&) {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t copied_before = fs_.copied();
    ASSERT_TRUE(change_and_save(step.change));
    EXPECT_EQ(slurp(path()), json::to_pretty(*store_->lock()));
    EXPECT_GT(fs_.copied() - copied_before, whole * 9 / 10);
  }
  // What was written loads again as the same document.
  auto again = load_store(path(), clock_, fs_);
  EXPECT_EQ(*again->lock(), *store_->lock());
}

// The file the store keeps open to copy from was written to in place by
// someone else (the same length, or cut short), or the store file was
// replaced by another file under its name: the next save still writes the
// document, copying from the file only while it holds what was written.
TEST_F(StoreTextSaveTest, ASaveCopiesOnlyFromAFileThatStillHoldsWhatWasWritten) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> meddle;
    bool copies;
  };
  const Case cases[] = {
      {"written to in place",
       [](const std::filesystem::path& p) {
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(p) / 2));
         f << "XXXXXXXXXXXXXXXX";
       },
       false},
      {"cut short in place", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 100); }, false},
      {"replaced under its name",
       [](const std::filesystem::path& p) {
         const std::filesystem::path other = p.parent_path() / "other.json";
         std::ofstream(other) << "{}";
         std::filesystem::rename(other, p);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(change_and_save([](StoreData& d) { d = with_history(1000); }));
    ASSERT_TRUE(change_and_save([](StoreData& d) { d.settings.nickname = "before"; }));
    const auto written_at = std::filesystem::last_write_time(path());
    c.meddle(path());
    // Where the file system's clock is coarser than the test is quick, the
    // meddling is dated as a writer any later would date it.
    if (!c.copies && std::filesystem::last_write_time(path()) == written_at) {
      std::filesystem::last_write_time(path(), written_at + std::chrono::milliseconds(10));
    }
    const uint64_t copied_before = fs_.copied();
    ASSERT_TRUE(change_and_save([](StoreData& d) { d.events.push_back(event_at(kT + 5, 5)); }));
    EXPECT_EQ(slurp(path()), json::to_pretty(*store_->lock()));
    EXPECT_EQ(fs_.copied() > copied_before, c.copies);
    // And the save after it copies from the file it wrote itself.
    const uint64_t copied_then = fs_.copied();
    ASSERT_TRUE(change_and_save([](StoreData& d) { d.settings.nickname = "after"; }));
    EXPECT_EQ(slurp(path()), json::to_pretty(*store_->lock()));
    EXPECT_GT(fs_.copied(), copied_then);
  }
}

}  // namespace
}  // namespace vemora
