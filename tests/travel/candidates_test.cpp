// Candidate places: the check, the argument reader, and travel_keep_place and
// travel_set_candidates as the page calls them, through the dispatcher on a
// recording shell with a store file whose saves can be made to fail.

#include "travel/candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host_state.h"
#include "app/page_calls.h"
#include "base/clock.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "base/json/parser.h"
#include "base/json/writer.h"
#include "store/store_file.h"
#include "store/text_limits.h"
#include "travel/place_commands.h"

namespace vemora {
namespace {

using Json = nlohmann::json;
using testing::FaultyFileSystem;
using testing::FsOp;
using testing::TempFolder;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A place that passes the check as it stands, so a test changes only what it is about. The
// provider is the same for all, so the id alone tells two of them apart; admin and country stay
// unset.
PlaceSnapshot place(std::string id, double lat = 30.25, double lon = 120.15, std::string name = "西湖") {
  return PlaceSnapshot{.provider = "osm",
                       .provider_id = std::move(id),
                       .name = std::move(name),
                       .category = "water",
                       .lat = lat,
                       .lon = lon};
}

TEST(ValidatePlace, CoordinatesOnTheGlobeAndNoBlankText) {
  struct Case {
    const char* what;
    PlaceSnapshot p;
    bool passes;
  };
  // Edits one field of a valid place, so a refused case has a single reason to be refused.
  auto with = [](auto edit) {
    PlaceSnapshot p = place("node/1");
    edit(p);
    return p;
  };
  // The bounds are inclusive: 90 and -180 pass, 90.0001 and 180.5 don't. NaN has its own row
  // because every ordered comparison with it is false, so a check that only asks whether a value
  // is too large or too small would let it through. The blank name includes U+3000, the full-width
  // space, which counts as white space here.
  const Case cases[] = {
      {"plain", place("node/1"), true},
      {"lat 90, lon -180", place("node/1", 90, -180), true},
      {"lat 0, lon 0", place("node/1", 0, 0), true},
      {"lat 90.0001", place("node/1", 90.0001, 0), false},
      {"lon 180.5", place("node/1", 0, 180.5), false},
      {"infinite lat", place("node/1", kInf, 0), false},
      {"NaN lon", place("node/1", 0, kNaN), false},
      {"name of spaces", with([](PlaceSnapshot& p) { p.name = " \u3000 "; }), false},
      {"name with spaces around", with([](PlaceSnapshot& p) { p.name = " 西湖 "; }), true},
      {"blank category", with([](PlaceSnapshot& p) { p.category = ""; }), false},
      {"blank provider", with([](PlaceSnapshot& p) { p.provider = "\t"; }), false},
      {"blank providerId", with([](PlaceSnapshot& p) { p.provider_id = ""; }), false},
  };
  for (const Case& c : cases) {
    const auto checked = validate_place(c.p);
    EXPECT_EQ(checked.has_value(), c.passes) << c.what;
    if (checked) {
      EXPECT_EQ(*checked, c.p) << c.what << ": nothing is trimmed";
    }
  }
}

TEST(ReadPlaceArg, ObjectOrArrayWithDefaultsAndStrictTypes) {
  struct Case {
    const char* json;
    std::optional<PlaceSnapshot> read;
  };
  // The country is unset here, so an explicit null, a missing key and an array that ends early
  // must all read as this same value.
  const PlaceSnapshot full{.provider = "osm", .provider_id = "node/1", .name = "西湖", .category = "water",
                           .lat = 30.25, .lon = 120.5, .admin = "杭州", .country = std::nullopt};
  // Array entries follow the field order, and a missing tail takes the defaults, but a ninth entry
  // is refused. Unknown keys are ignored and keys are case-sensitive, so "Name":1 does no harm
  // while "name":5 fails. Null is accepted for the optional country but not for name.
  const Case cases[] = {
      {R"({"provider":"osm","providerId":"node/1","name":"西湖","category":"water","lat":30.25,"lon":120.5,"admin":"杭州","country":null})",
       full},
      {R"({"provider":"osm","providerId":"node/1","name":"西湖","category":"water","lat":30.25,"lon":120.5,"admin":"杭州","distanceM":5,"Name":1})",
       full},
      {R"(["osm","node/1","西湖","water",30.25,120.5,"杭州",null])", full},
      {R"(["osm","node/1","西湖","water",30.25,120.5,"杭州"])", full},
      {R"(["osm","node/1"])", PlaceSnapshot{.provider = "osm", .provider_id = "node/1"}},
      {R"({"name":"西湖"})", PlaceSnapshot{.name = "西湖"}},  // lat and lon read as 0
      {R"({})", PlaceSnapshot{}},
      {R"(["osm","node/1","西湖","water",30.25,120.5,"杭州",null,"extra"])", std::nullopt},
      {R"({"lat":"30.25"})", std::nullopt},
      {R"({"name":5})", std::nullopt},
      {R"({"name":null})", std::nullopt},
      {R"({"admin":7})", std::nullopt},
      {R"("西湖")", std::nullopt},
  };
  for (const Case& c : cases) {
    auto tree = json::parse(c.json);
    ASSERT_TRUE(tree) << c.json;
    auto read = read_place_arg(*tree);
    // Compares only whether both sides hold a value, so the block below can dereference both. The
    // reader's own error is printed when it refuses a case that should pass.
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.json << (read ? "" : ": " + read.error());
    if (read) {
      EXPECT_EQ(*read, *c.read) << c.json;
    }
  }
}

constexpr int64_t kNow = 1'741'600'000'000;

// Runs the real commands over a store file in a temporary folder. A test sends JSON arguments
// through the shell, then checks up to four things: the answer, the list in memory, the list in
// the file and the number of published snapshots. The store starts with a home, since both
// commands refuse to work without one.
class PlaceCommandsTest : public ::testing::Test {
 protected:
  PlaceCommandsTest() {
    std::shared_ptr<Store> store = load_store(path(), clock_, fs_);
    {
      // The inner block ends the lock before the store is handed to the host; commands that need
      // the store could not get it while this was held.
      StoreLock locked = store->lock();
      *locked = fresh_store_data(kNow - 3'600'000);
      locked->onboarding_done = true;
      locked->travel.home = HomeFix{.label = "家", .city = "杭州", .lat = 30.27, .lon = 120.16, .source = "manual"};
      // Saving here means the file exists before a test starts, so tests can read its bytes and
      // compare them after a refused command.
      EXPECT_TRUE(save_store(*store, *locked));
    }
    // The store is moved into the host, so from here on it is reached through host_->store.
    host_ = std::make_unique<Host>(&shell_, std::move(store), nullptr, make_host_state(kNow), clock_);
    add_place_commands(table_, *host_);
    testing::route_commands(shell_, table_, runtime_);
    runtime_.start();
  }

  std::filesystem::path path() const { return dir_ / "com.moravi.desktop" / "mora-vi.json"; }

  // Expects the command to succeed and returns its answer; the _rejected variants expect a refusal
  // and return the error text.
  Json keep(const PlaceSnapshot& p) { return testing::resolved_json(shell_, "travel_keep_place", args("place", p)); }
  std::string keep_rejected(const PlaceSnapshot& p) {
    return testing::rejected_text(shell_, "travel_keep_place", args("place", p));
  }
  Json set(const std::vector<PlaceSnapshot>& ps) {
    return testing::resolved_json(shell_, "travel_set_candidates", args("places", ps));
  }
  std::string set_rejected(const std::vector<PlaceSnapshot>& ps) {
    return testing::rejected_text(shell_, "travel_set_candidates", args("places", ps));
  }

  // Builds a one-key argument object. The key is pasted in without escaping, so pass plain names
  // only; the value goes through the JSON writer.
  template <class T>
  static std::string args(const char* key, const T& value) {
    return std::string("{\"") + key + "\":" + json::to_compact(value) + "}";
  }

  // Reads the list held in memory, while on_disk() reads the file again. Comparing the two shows
  // whether a change was also saved.
  std::vector<PlaceSnapshot> stored() { return testing::copy_of(*host_->store).travel.candidates; }
  std::vector<PlaceSnapshot> on_disk() { return testing::read_back(path()).travel.candidates; }
  // Writes and saves the list directly, past the checks of the commands, so it can hold more than
  // forty places or texts over their bound. It publishes no snapshot, so tests may still expect a
  // count of 0 afterwards.
  void store_candidates(std::vector<PlaceSnapshot> list) {
    testing::change_and_save(*host_->store, [&](StoreData& d) { d.travel.candidates = std::move(list); });
  }
  void forget_home() {
    testing::change_and_save(*host_->store, [](StoreData& d) { d.travel.home.reset(); });
  }
  size_t published() const { return testing::published_snapshot_count(shell_); }

  // Ids run from `from` to from + n - 1, and the latitude follows from the number. Equal arguments
  // give equal lists, so a test can rebuild the expected one: numbered(3, 200) is node/200 to
  // node/202.
  static std::vector<PlaceSnapshot> numbered(int n, int from = 0) {
    std::vector<PlaceSnapshot> out;
    for (int i = from; i < from + n; ++i) out.push_back(place("node/" + std::to_string(i), 30.2 + i * 0.001));
    return out;
  }
  static std::vector<std::string> ids(const std::vector<PlaceSnapshot>& ps) {
    std::vector<std::string> out;
    for (const PlaceSnapshot& p : ps) out.push_back(p.provider_id);
    return out;
  }

  // Members are destroyed in reverse order: the runtime goes first, before the table, host and
  // shell that its commands work on, and the folder goes last.
  TempFolder dir_;
  FaultyFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::unique_ptr<Host> host_;
  CommandTable table_;
  AsyncRuntime runtime_;
};

TEST_F(PlaceCommandsTest, KeepAddsAtTheEndAndDropsTheOldestPastForty) {
  const Json snapshot = keep(place("node/1"));
  EXPECT_EQ(ids(stored()), std::vector<std::string>{"node/1"});
  EXPECT_EQ(ids(on_disk()), std::vector<std::string>{"node/1"});
  EXPECT_EQ(published(), 1u);
  ASSERT_TRUE(snapshot.contains("travel")) << snapshot.dump().substr(0, 200);
  EXPECT_EQ(snapshot["travel"]["candidates"][0]["providerId"], "node/1");

  for (size_t size : {40, 45}) {  // a store file may hold more than the cap
    store_candidates(numbered(static_cast<int>(size)));
    // One place comes in and one goes out. From 40, node/0 is dropped and the size is 40 again;
    // from 45 it also drops only node/0 and stays at 45, so a longer list is not cut down to
    // forty.
    keep(place("way/new"));
    const auto now = stored();
    EXPECT_EQ(now.size(), size) << size;
    EXPECT_EQ(now.front().provider_id, "node/1") << size;
    EXPECT_EQ(now.back().provider_id, "way/new") << size;
    EXPECT_EQ(on_disk(), now);
  }
}

TEST_F(PlaceCommandsTest, KeepingAKnownKeyChangesNothingButStillAnswers) {
  store_candidates(numbered(3));
  const size_t before = published();
  // The same provider and id make it the same place. The new name and coordinates are ignored, not
  // merged into the stored entry.
  keep(place("node/1", 10, 10, "别的名字"));
  EXPECT_EQ(stored(), numbered(3));
  // A snapshot still goes out although the list is unchanged, so the page gets its answer in the
  // usual way.
  EXPECT_EQ(published(), before + 1);
  // Another provider with the same id is another place.
  PlaceSnapshot other = place("node/1");
  other.provider = "overture";
  keep(other);
  EXPECT_EQ(stored().size(), 4u);
}

TEST_F(PlaceCommandsTest, TheHomeIsCheckedBeforeThePlace) {
  PlaceSnapshot bad = place("node/1", 91, 0);
  EXPECT_EQ(keep_rejected(bad), "这处地方没有可用的坐标，换一处");
  forget_home();
  // The same bad place now gives the message about the home instead of the one about coordinates,
  // which fixes the order of the two checks.
  EXPECT_EQ(keep_rejected(bad), "先设定出发地");
  EXPECT_EQ(keep_rejected(place("node/1")), "先设定出发地");
  EXPECT_EQ(set_rejected(numbered(2)), "先设定出发地");
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(published(), 0u);
}

TEST_F(PlaceCommandsTest, SetKeepsTheFirstFortyUsableAndDistinct) {
  // Seeds node/100 and node/101, which must be gone afterwards: the command replaces the list and
  // does not add to it.
  store_candidates(numbered(2, 100));
  set(numbered(50));
  EXPECT_EQ(ids(stored()), ids(numbered(40)));
  EXPECT_EQ(on_disk(), stored());

  // The second node/7 repeats a key and node/8 has latitude 95, so one entry is left, with the
  // coordinates and name of the first node/7.
  std::vector<PlaceSnapshot> mixed{place("node/7"), place("node/7", 1, 1, "同一个键"), place("node/8", 95, 0)};
  set(mixed);
  EXPECT_EQ(stored(), std::vector<PlaceSnapshot>{place("node/7")});

  // Nothing usable: the old list stays, nothing is saved or published.
  const size_t before = published();
  // A latitude of 91 and an empty id each make a place unusable. A list with nothing usable gets
  // the same refusal as an empty one.
  EXPECT_EQ(set_rejected({place("node/9", 91, 0), place("", 1, 1)}), "没有可用的真实地点");
  EXPECT_EQ(set_rejected({}), "没有可用的真实地点");
  EXPECT_EQ(stored(), std::vector<PlaceSnapshot>{place("node/7")});
  EXPECT_EQ(on_disk(), stored());
  EXPECT_EQ(published(), before);
}

TEST_F(PlaceCommandsTest, AFailedSaveLeavesMemoryAndFileAsTheyWere) {
  // The list is full, so a keep that wrongly took effect would show twice: way/new at the end and
  // node/0 missing at the front.
  store_candidates(numbered(40));
  const std::string file_before = testing::slurp(path());
  // With renames failing, the save can't complete. Both commands must then report it and leave the
  // list in memory as it was, or memory and file would disagree.
  fs_.fail(FsOp::Rename);
  const std::string keep_error = keep_rejected(place("way/new"));
  const std::string set_error = set_rejected(numbered(3, 200));
  for (const std::string& e : {keep_error, set_error}) {
    EXPECT_TRUE(e.starts_with("保存失败，未写入：")) << e;
  }
  EXPECT_EQ(stored(), numbered(40));
  EXPECT_EQ(testing::slurp(path()), file_before);
  EXPECT_EQ(published(), 0u);
  fs_.heal_all();
  // The same call succeeds once the file system works again, so the failed attempt left nothing
  // behind that blocks a later save.
  keep(place("way/new"));
  EXPECT_EQ(stored().back().provider_id, "way/new");
}

// Ten places with a 30 MB name once grew the store past what it can read
// back. Every text of a place taken up anew has a bound; what is already
// stored stays as it is.
TEST_F(PlaceCommandsTest, APlaceTextPastItsBoundIsRefusedAndNothingChanges) {
  PlaceSnapshot kept_long = place("node/old");
  // Well past the 512 characters allowed for a name, but written straight to the store, as an
  // entry from before the bound would be.
  kept_long.name = std::string(2000, 'x');
  store_candidates({kept_long});
  const std::string file_before = testing::slurp(path());

  // One row for each text field: how to set it, its bound in characters, and the exact message,
  // which names the field, the bound and the actual length.
  struct Case {
    std::function<void(PlaceSnapshot&, std::string)> set;
    size_t max;
    std::string message;
  };
  const Case cases[] = {
      {[](PlaceSnapshot& p, std::string t) { p.provider = std::move(t); }, 64, "地点来源最多 64 个字符，当前 65 个"},
      {[](PlaceSnapshot& p, std::string t) { p.provider_id = std::move(t); }, 64, "地点编号最多 64 个字符，当前 65 个"},
      {[](PlaceSnapshot& p, std::string t) { p.name = std::move(t); }, 512, "地点名称最多 512 个字符，当前 513 个"},
      {[](PlaceSnapshot& p, std::string t) { p.category = std::move(t); }, 64, "地点类别最多 64 个字符，当前 65 个"},
      {[](PlaceSnapshot& p, std::string t) { p.admin = std::move(t); }, 512, "地点所在地区最多 512 个字符，当前 513 个"},
      {[](PlaceSnapshot& p, std::string t) { p.country = std::move(t); }, 128, "地点所在国家最多 128 个字符，当前 129 个"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PlaceSnapshot past = place("way/1");
    c.set(past, std::string(c.max + 1, 'a'));
    EXPECT_EQ(keep_rejected(past), c.message);
    // One text that is too long refuses the whole list, although way/2 is fine. This differs from
    // bad coordinates or repeated keys, which are skipped while the rest is kept.
    EXPECT_EQ(set_rejected({place("way/2"), past}), c.message);
    // Characters are counted, not bytes.
    PlaceSnapshot at_bound = place("way/3");
    std::string chinese;
    // Each of these characters takes three bytes in UTF-8, so 512 of them are 1,536 bytes; a check
    // that counted bytes would refuse this name.
    for (size_t i = 0; i < c.max; ++i) chinese += "湖";
    c.set(at_bound, chinese);
    EXPECT_EQ(place_text_too_long(at_bound), std::nullopt);
  }
  EXPECT_EQ(stored(), std::vector<PlaceSnapshot>{kept_long});
  EXPECT_EQ(testing::slurp(path()), file_before);
  EXPECT_EQ(published(), 0u);

  // The stored place is kept beside a new one.
  PlaceSnapshot at_bound = place("way/4");
  at_bound.name = std::string(512, 'n');
  // Exactly 512 characters pass through the command. The 2,000-character neighbour is neither
  // refused nor shortened, so only the incoming place is measured.
  keep(at_bound);
  EXPECT_EQ(stored(), (std::vector<PlaceSnapshot>{kept_long, at_bound}));
}

TEST_F(PlaceCommandsTest, MalformedArgumentsAreRefusedBeforeAnythingRuns) {
  // In the last row the first entry is well-formed and the second is not; the command must refuse
  // the whole call, not take the good half.
  const std::pair<const char*, std::string> cases[] = {
      {"travel_keep_place", "{}"},
      {"travel_keep_place", R"({"place":"西湖"})"},
      {"travel_keep_place", R"({"place":{"lat":"30"}})"},
      {"travel_set_candidates", "{}"},
      {"travel_set_candidates", R"({"places":{"name":"西湖"}})"},
      {"travel_set_candidates", R"({"places":[{"name":"西湖"},{"name":3}]})"},
  };
  const std::string file_before = testing::slurp(path());
  for (const auto& [name, json_args] : cases) {
    const std::string error = testing::rejected_text(shell_, name, json_args);
    const std::string key = std::string(name) == "travel_keep_place" ? "place" : "places";
    // The error must name both the argument and the command. It comes from reading the arguments,
    // before the checks on the home or on the coordinates.
    EXPECT_TRUE(error.starts_with("invalid args `" + key + "` for command `" + name + "`")) << json_args << ": " << error;
  }
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(testing::slurp(path()), file_before);
  EXPECT_EQ(published(), 0u);
}

TEST(CandidateList, PureStepsMatchTheCommands) {
  std::vector<PlaceSnapshot> list;
  // The rules of the commands without store, lock or save. The second call has the same key, so
  // the coordinates of the first stay.
  keep_candidate(list, place("node/1"));
  keep_candidate(list, place("node/1", 5, 5));
  EXPECT_EQ(list, std::vector<PlaceSnapshot>{place("node/1")});
  EXPECT_EQ(place_key(place("overture/0")), "osm:overture/0");
  // Latitude 99 is unusable and the second node/2 is a repeat, which leaves node/2 and node/3.
  EXPECT_EQ(usable_candidates({place("node/1", 99, 0), place("node/2"), place("node/2"), place("node/3")}).size(), 2u);
}

}  // namespace
}  // namespace vemora
