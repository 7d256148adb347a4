// The backup file: what export writes (byte for byte, secrets blank) and how
// parse_backup judges a text, message by message.

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "backup/backup_direct_read.h"
#include "backup/backup_file.h"
#include "backup/pre_import_copy.h"
#include "base/json/parser.h"
#include "base/clock.h"
#include "core/scoped_time_zone.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "store/store_samples.h"

namespace vemora {
namespace {

// Checks the backup format from both sides: what build_backup_payload and write_backup_json
// produce, and what parse_backup accepts or reports. Most parsing tests splice a small document
// together with backup_with and compare the messages that problems returns, where an empty list
// means accepted. The export test compares against a golden file, which a later test reads again
// to show that the direct read and the read through a JSON tree agree. The last test covers the
// copy written before an import.
const std::filesystem::path kGolden = std::filesystem::path(VEMORA_TEST_DATA_DIR) / "backup" / "sample_backup.json";

// A file that cannot be opened gives an empty text and no error, so a missing golden file shows up
// as a failed comparison in the test that uses it.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A failed write is recorded but does not stop the test; whatever was written so far is returned.
std::string written(const BackupPayload& payload) {
  std::string out;
  EXPECT_TRUE(write_backup_json(payload, out));
  return out;
}

std::vector<std::string> problems(std::string_view text) {
  auto parsed = parse_backup(text);
  if (parsed) return {};
  return parsed.error();
}

// A document that passes every check, with `data` spliced in.
std::string backup_with(std::string_view data, std::string_view root_extra = "") {
  // root_extra goes in front of "data" and must end with a comma and a space of its own. It comes
  // after "app", so a second "app" passed in it is the later of the two.
  return std::string(R"({"schema": 3, "app": "mora-vi", "exportedAt": 5, )") + std::string(root_extra) +
         R"("data": )" + std::string(data) + "}";
}

// These five sections are the ones whose absence parse_backup reports. All others may be left out
// and take their defaults.
constexpr std::string_view kMinimalData = R"({"settings": {}, "care": {}, "events": [], "ledger": [], "segments": []})";

TEST(BackupFile, WritesTheSampleStoreByteForByteWithSecretsBlank) {
  // The comparison is byte for byte, so the zone is fixed instead of taken from the machine
  // running the test.
  const testing::ScopedTimeZone zone("Asia/Shanghai");
  StoreData store = testing::sample_store_data();
  store.settings.ai.agent_token = "agent-secret";
  const std::string text = written(build_backup_payload(store, 1'741'600'123'456));

  // With the variable set, to any value, the golden file is rewritten first and the comparison
  // below passes trivially. That run shows nothing about the format; the change in the file has to
  // be read. The stream closes within the statement, so read_file sees the whole text.
  if (std::getenv("VEMORA_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(kGolden.parent_path());
    std::ofstream(kGolden, std::ios::binary) << text;
  }
  EXPECT_EQ(text, read_file(kGolden)) << "run with VEMORA_UPDATE_GOLDEN=1 to see the new form";
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  EXPECT_EQ(text.find("agent-secret"), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  // Read back, the sections are those of the store but for the secrets, and
  // nothing of this computer's moment travelled along.
  auto back = parse_backup(text);
  ASSERT_TRUE(back) << back.error().front();
  EXPECT_EQ(back->schema, 3u);
  EXPECT_EQ(back->app, "mora-vi");
  EXPECT_EQ(back->exported_at, 1'741'600'123'456);
  Settings expected_settings = store.settings;
  expected_settings.ai.api_key.clear();
  expected_settings.ai.agent_token.clear();
  EXPECT_EQ(back->data.settings, expected_settings);
  EXPECT_EQ(back->data.events, store.events);
  // The running segment ends when the backup is taken.
  std::vector<ActivitySegment> expected_segments = store.segments;
  // The sample must end in a segment still running, or the check that the export closes it would
  // test nothing. Its end becomes the export time, while the store itself is not changed.
  ASSERT_FALSE(expected_segments.back().end);
  expected_segments.back().end = 1'741'600'123'456;
  EXPECT_EQ(back->data.segments, expected_segments);
  EXPECT_EQ(back->data.travel, store.travel);
  EXPECT_EQ(back->data.ai, store.ai);
  EXPECT_EQ(back->data.context, store.context);
  EXPECT_EQ(back->data.pet, store.pet);
  EXPECT_EQ(back->data.maker_tag, store.maker_tag) << "the merge tells the writer's own segments by it";
  // Each key is searched for with its quotes, so a longer key or a text that merely contains the
  // word does not count.
  for (std::string_view key : {"\"runtime\"", "\"guide\"", "\"away\"", "\"ops\"", "\"dailySummaryShownOn\"",
                               "\"lastBackupAt\"", "\"telemetryClientId\""}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
}

// The messages are the complete expected list in order; a missing, extra or swapped one fails the
// case.
struct ParseCase {
  const char* name;
  std::string text;
  std::vector<std::string> messages;
};

TEST(ParseBackup, ReportsEveryShapeProblemInOrder) {
  const std::string version_missing = "不支持的备份版本：缺失（当前支持 1、2、3）。";
  // A text that is not JSON yields one message and nothing more, while a parsed document collects
  // all its shape problems. Two pairs mark fine lines: "data": null counts as present and lists
  // the five missing sections, but an absent key gives a single message; and 3.0 is refused
  // although it equals 3, since the version must be written as an integer. Two bad events still
  // give one message.
  const std::vector<ParseCase> cases = {
      {"empty file", "", {"文件不是有效的 JSON，可能已损坏。"}},
      {"cut off", R"({"schema": 3, "app": "mora-vi")", {"文件不是有效的 JSON，可能已损坏。"}},
      {"trailing text", backup_with(kMinimalData) + " x", {"文件不是有效的 JSON，可能已损坏。"}},
      {"byte-order mark", "\xEF\xBB\xBF" + backup_with(kMinimalData), {"文件不是有效的 JSON，可能已损坏。"}},
      {"200 levels deep", std::string(200, '[') + std::string(200, ']'), {"文件不是有效的 JSON，可能已损坏。"}},
      {"an array", "[]", {"不是 Vemora 的备份文件。", version_missing, "缺少数据内容。"}},
      {"schema 4",
       R"({"schema": 4, "app": "mora-vi", "exportedAt": 5, "data": )" + std::string(kMinimalData) + "}",
       {"不支持的备份版本：4（当前支持 1、2、3）。"}},
      {"schema as text",
       R"({"schema": "3", "app": "mora-vi", "exportedAt": 5, "data": )" + std::string(kMinimalData) + "}",
       {"不支持的备份版本：\"3\"（当前支持 1、2、3）。"}},
      {"schema as fraction",
       R"({"schema": 3.0, "app": "mora-vi", "exportedAt": 5, "data": )" + std::string(kMinimalData) + "}",
       {"不支持的备份版本：3.0（当前支持 1、2、3）。"}},
      {"schema 0", R"({"schema": 0, "app": "mora-vi", "data": {}})",
       {"不支持的备份版本：0（当前支持 1、2、3）。", "缺少 events 列表。", "缺少 ledger 列表。",
        "缺少 segments 列表。", "缺少设置内容。", "缺少关怀进度内容。"}},
      {"data null", backup_with("null"),
       {"缺少 events 列表。", "缺少 ledger 列表。", "缺少 segments 列表。", "缺少设置内容。", "缺少关怀进度内容。"}},
      {"no data key", R"({"schema": 3, "app": "mora-vi", "exportedAt": 5})", {"缺少数据内容。"}},
      {"wrong app, wrong schema, no ledger",
       R"({"schema": 9, "app": "Mora-Vi", "data": {"settings": {}, "care": {}, "events": [], "segments": []}})",
       {"不是 Vemora 的备份文件。", "不支持的备份版本：9（当前支持 1、2、3）。", "缺少 ledger 列表。"}},
      {"capital W",
       backup_with(R"({"settings": {}, "care": {}, "ledger": [], "segments": [],
                       "events": [{"id": "a", "types": ["Water"]}, 7]})"),
       {"存在结构不完整或类型未知的关怀记录。"}},
      {"numeric id",
       backup_with(R"({"settings": {}, "care": {}, "ledger": [], "segments": [],
                       "events": [{"id": 1, "types": []}]})"),
       {"存在结构不完整或类型未知的关怀记录。"}},
      {"types missing",
       backup_with(R"({"settings": {}, "care": {}, "ledger": [], "segments": [], "events": [{"id": "a"}]})"),
       {"存在结构不完整或类型未知的关怀记录。"}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(problems(c.text), c.messages) << c.name;
  }
}

TEST(ParseBackup, TheTypedReadFailsAloneAndNamesTheField) {
  // These documents pass the shape checks, so the typed read is reached; the missing exportedAt in
  // the first is not reported when shape problems come first. The largest 32-bit float is about
  // 3.4e38, so 1e40 does not fit although it is valid JSON.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"schema": 3, "app": "mora-vi", "data": )" + std::string(kMinimalData) + "}", "exportedAt"},
      // Beyond a 32-bit float: read as an infinity, which no save could write.
      {backup_with(R"({"settings": {}, "care": {}, "events": [], "ledger": [], "segments": [],
                       "context": {"weights": {"onAppSwitch": 1e40}}})"),
       "data.context.weights.onAppSwitch"},
      {backup_with(R"({"settings": {}, "care": {}, "ledger": [], "segments": [],
                       "events": [{"id": "a", "types": [], "startTime": "soon"}]})"),
       "string \"soon\""},
  };
  for (const auto& [text, named] : cases) {
    const std::vector<std::string> found = problems(text);
    ASSERT_EQ(found.size(), 1u) << text;
    EXPECT_TRUE(found[0].starts_with("备份字段不完整：")) << found[0];
    EXPECT_NE(found[0].find(named), std::string::npos) << found[0];
  }
}

// A backup is read within a budget of its file's size: a member no record
// reads is checked and stepped over without being built, and a file whose
// records or tree would take many times its size is refused, naming the
// bound, before it is built. A file that is not JSON says so however large.
TEST(ParseBackup, AFileIsReadWithinABudgetOfItsSize) {
  // Gives 200,000 zeros in about 400 KB. Below, 100,000 empty objects take about 300 KB, but each
  // stands for a full trip record in memory.
  std::string zeros = "[0";
  for (int i = 1; i < 200'000; ++i) zeros += ",0";
  zeros += "]";
  std::string trips;
  for (int i = 0; i < 100'000; ++i) trips += i == 0 ? "{}" : ",{}";
  const std::string unknown = backup_with(kMinimalData, R"("unknown": )" + zeros + ", ");
  struct Case {
    std::string name;
    std::string text;
    std::string message_start;  // empty: read
  };
  // The first two cases hold the same zeros. Read directly, the unknown member is skipped and
  // costs nothing; with "app" given twice the tree is built, where every zero counts. At about
  // 400,144 bytes the budget is (3 × 400,144 + 67,108,864) / 2480, or 27,544 values, far below
  // 200,000, hence the "27" at the start of the number. The cut and faulty texts show that skipped
  // members are still checked as JSON.
  const std::vector<Case> cases = {
      {"zeros in a member nothing reads", unknown, ""},
      {"the same where the tree must decide (the app given twice)",
       backup_with(kMinimalData, R"("unknown": )" + zeros + R"(, "app": "mora-vi", )"),
       "备份字段不完整：more than 27"},
      {"empty trips, each a large record",
       backup_with(R"({"settings": {}, "care": {}, "events": [], "ledger": [], "segments": [], "travel": {"trips": [)" +
                   trips + "]}}"),
       "备份字段不完整：reading the file would take more than "},
      {"the zeros cut off", unknown.substr(0, unknown.size() / 2), "文件不是有效的 JSON，可能已损坏。"},
      {"a fault in a member nothing reads", backup_with(kMinimalData, R"("unknown": [0,], )"),
       "文件不是有效的 JSON，可能已损坏。"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> found = problems(c.text);
    if (c.message_start.empty()) {
      EXPECT_TRUE(found.empty()) << c.name << ": " << found.front();
    } else {
      ASSERT_EQ(found.size(), 1u) << c.name;
      // Only the start is compared, since the exact bound in the message moves with the length of
      // the text.
      EXPECT_TRUE(found[0].starts_with(c.message_start)) << c.name << ": " << found[0];
    }
  }
  EXPECT_EQ(backup_tree_value_budget(unknown.size()), (3 * unknown.size() + (64u << 20)) / 2480);
}

// A text read straight gives what its tree gives, members no record reads
// anywhere in it included.
TEST(ParseBackup, AReadStraightFromTheTextIsTheTreesRead) {
  const std::string sample = read_file(kGolden);
  std::string nested = sample;
  for (const std::string_view key : {R"("settings": {)", R"("travel": {)", R"("pet": {)"}) {
    const size_t at = nested.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    // The unknown member goes right after the section's opening brace and brings its own trailing
    // comma, so the text stays valid. It mixes an array, a text, null and a nested object, all of
    // which the direct read has to step over.
    nested.insert(at + key.size(), R"("later": {"a": [1, "x", null, {"b": true}]}, )");
  }
  for (const std::string& text : {sample, nested}) {
    auto direct = read_backup_direct(text, backup_read_allowance(text.size()));
    // The direct read may also end in another alternative without a payload. That must not happen
    // here, or the comparison with the tree would have nothing to compare.
    ASSERT_TRUE(std::holds_alternative<BackupPayload>(direct));
    auto tree = json::parse(text);
    ASSERT_TRUE(tree);
    auto through_tree = parse_backup_tree(*tree);
    ASSERT_TRUE(through_tree);
    EXPECT_EQ(std::get<BackupPayload>(direct), *through_tree);
    EXPECT_EQ(read_backup_text(text), through_tree);
  }
}

// What a backup holds is bounded, so that an import can never bring in a text
// every later save and snapshot would carry (a note of millions of
// characters once did). A text past a command's own tighter bound is taken,
// as the loader keeps one stored before that bound existed: the backup of
// such a store comes back whole.
TEST(ParseBackup, TextsPastTheStoredTextBoundAreRefusedAndNoTighterOne) {
  StoreData base = fresh_store_data(1'741'600'000'000);
  CareEvent e;
  e.id = "evt_1";
  e.types = {CareType::Water};
  e.note = "温水";
  // Both events start as copies, so the second needs an id of its own. The candidate and the trip
  // share one place by value, and a case can change either without the other.
  base.events = {e, e};
  base.events[1].id = "evt_2";
  const PlaceSnapshot place{.provider = "osm", .provider_id = "node/1", .name = "西湖", .category = "water",
                            .lat = 30.2, .lon = 120.1};
  base.travel.candidates = {place};
  Trip trip;
  trip.id = "trip_1";
  trip.place = place;
  base.travel.trips.push_back(trip);
  base.discoveries = {Discovery{.id = "souv_1", .kind = "souvenir", .title = "小石子", .text = "圆的"}};

  const auto text = [](size_t n) { return std::string(n, 'a'); };
  struct Case {
    const char* name;
    std::function<void(StoreData&)> change;
    std::vector<std::string> messages;  // empty: accepted
  };
  // The limit is 32,768 characters for any stored text: exactly that many pass in the first case,
  // one more is refused. The first case also exceeds several tighter command limits at once and
  // must still be accepted.
  const std::vector<Case> cases = {
      {"texts past the commands' bounds, from before them",
       [&](StoreData& d) {
         d.events[0].note = text(3000);
         d.events[0].id = text(300);
         d.events[0].types.assign(17, CareType::Eyes);
         d.travel.candidates[0].name = text(513);
         d.travel.trips[0].place.provider_id = text(65);
         d.discoveries[0].text = text(32768);
       },
       {}},
      {"the probe's note", [&](StoreData& d) { d.events[1].note = text(33'000'000); },
       {"备份中的 events[1].note 过大：文字最多 32768 个字符，当前 33000000 个。"}},
      {"a text counted in characters",
       [&](StoreData& d) {
         // Each of these characters takes three bytes, so the text has 98,307 bytes but is
         // reported as 32,769. A count in bytes would give another number and refuse texts a third
         // as long.
         std::string note;
         for (int i = 0; i < 32769; ++i) note += "水";
         d.events[0].note = note;
       },
       {"备份中的 events[0].note 过大：文字最多 32768 个字符，当前 32769 个。"}},
      {"any other text", [&](StoreData& d) { d.discoveries[0].text = text(32769); },
       {"备份中的 discoveries[0].text 过大：文字最多 32768 个字符，当前 32769 个。"}},
      {"at most three at once",
       [&](StoreData& d) {
         // Four events end up with a note that is too long, but only the first three are named, so
         // a backup full of them cannot produce an endless list.
         for (CareEvent& event : d.events) event.note = text(40000);
         d.events.push_back(d.events[0]);
         d.events.push_back(d.events[0]);
       },
       {"备份中的 events[0].note 过大：文字最多 32768 个字符，当前 40000 个。",
        "备份中的 events[1].note 过大：文字最多 32768 个字符，当前 40000 个。",
        "备份中的 events[2].note 过大：文字最多 32768 个字符，当前 40000 个。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes its own copy of the base. The text then goes through the real export,
    // which shows that writing does not apply the limit and only reading does.
    StoreData d = base;
    c.change(d);
    const std::string backup = written(build_backup_payload(d, 5));
    EXPECT_EQ(problems(backup), c.messages);
  }
}

TEST(ParseBackup, AbsentSectionsTakeTheirRecordDefaultsAndRepeatedKeysTheLastValue) {
  // The nickname is given twice through a repeated "settings", and the later one wins. Unknown
  // members, one at the root and one in the data, are ignored without a message.
  auto read = parse_backup(backup_with(
      R"({"settings": {"nickname": "甲"}, "settings": {"nickname": "乙"}, "care": {}, "events": [], "ledger": [], "segments": [], "unknown": 1})",
      R"("extra": true, )"));
  ASSERT_TRUE(read) << read.error().front();
  EXPECT_EQ(read->data.settings.nickname, "乙");
  EXPECT_EQ(read->data.created_at, 0);
  EXPECT_EQ(read->data.pet, default_pet_state());
  EXPECT_EQ(read->data.travel, default_travel_state());
  EXPECT_EQ(read->data.ai, AiState{});
  EXPECT_EQ(read->data.context, ContextState{});
}

// A clock that moves on every read, as a real one may between two reads.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(int64_t start) : next_(start) {}
  // The first call returns the start value and the next one a millisecond more, so two readings
  // within one operation can never agree.
  int64_t now_ms() const override { return next_++; }

 private:
  // Mutable because now_ms is const in the Clock interface but has to advance the value.
  mutable int64_t next_;
};

TEST(PreImportCopy, TheNameAndTheExportTimeComeFromOneReadingOfTheClock) {
  testing::TempFolder dir;
  RealFileSystem fs;
  SteppingClock clock(1'741'600'000'000);
  // A second reading of the clock would put ...000 in the file name and ...001 in the export time,
  // or the reverse, and the comparison below would fail. The call returns the path it wrote, which
  // is where the name is taken from.
  auto copy = write_pre_import_copy(fs, dir.path() / "mora-vi.json", testing::sample_store_data(), clock);
  ASSERT_TRUE(copy) << copy.error();
  auto kept = parse_backup(read_file(*copy));
  ASSERT_TRUE(kept);
  EXPECT_EQ(copy->filename().string(), "pre-import-" + std::to_string(kept->exported_at) + ".json");
}

}  // namespace
}  // namespace vemora
