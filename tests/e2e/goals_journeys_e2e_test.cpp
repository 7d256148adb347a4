// Goals and a journey through the test build, as the page does them: the
// scripted clock stands in for the half hour a goal must wait before it pays.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "helpers/page_model.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

nlohmann::json stored_document(const ServeProcess& app) {
  std::ifstream in(app.data_folder() / "mora-vi.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

// What a page holds after the "tova://snapshot" frames the stream received,
// applied in order to `page` (frames it already holds change nothing); at a
// gap (a stream that lagged drops frames) it starts again from the whole
// state, as a page does.
const nlohmann::json& page_after(const ServeProcess& app, const std::string& stream, testing::PageModel& page) {
  constexpr std::string_view kHead = "event: tova://snapshot\ndata: ";
  for (size_t at = stream.find(kHead); at != std::string::npos; at = stream.find(kHead, at + 1)) {
    const size_t begin = at + kHead.size();
    const size_t end = stream.find('\n', begin);
    if (end == std::string::npos) break;
    const nlohmann::json frame = parse_json(stream.substr(begin, end - begin));
    if (!testing::PageModel::is_frame(frame)) continue;
    if (page.take(frame) == testing::PageModel::Took::Gap) (void)page.take(app.invoke("get_snapshot_frame")->body);
  }
  return page.value;
}

int count_entries(const nlohmann::json& document, const std::string& id) {
  int n = 0;
  for (const auto& entry : document["ledger"])
    if (entry.value("id", "") == id) ++n;
  return n;
}

TEST(GoalsJourneysE2e, AGoalPaysOnceAndAJourneyEndsWithItsSouvenirOnDisplay) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", "");
    return res && res->status == 200;
  }));

  EventStream main(app, "main");
  ASSERT_TRUE(main.wait_for(": open")) << main.received();
  // The page starts from the whole state and follows the frames after it.
  testing::PageModel page;
  ASSERT_EQ(page.take(app.invoke("get_snapshot_frame")->body), testing::PageModel::Took::Applied);

  const nlohmann::json added = app.call("goal_add", R"({"text":"读完一章书"})");
  ASSERT_TRUE(added.is_object());
  const int64_t energy = added["totals"]["energy"].get<int64_t>();
  const std::string id = added["goals"].back()["id"].get<std::string>();
  const std::string entry = "goal:" + id + ":energy";

  auto moved = app.post_test("/test/clock", R"({"advanceMs": 1800000})");
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->status, 200) << moved->body;

  const std::string args = nlohmann::json{{"id", id}, {"done", true}}.dump();
  const nlohmann::json done = app.call("goal_done", args);
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done["totals"]["energy"], energy + 6);
  EXPECT_EQ(count_entries(stored_document(app), entry), 1);
  // The open window learns of it from the pushed snapshot too.
  EXPECT_TRUE(wait_until([&] {
    const nlohmann::json& pushed = page_after(app, main.received(), page);
    return pushed.is_object() && pushed["totals"]["energy"] == energy + 6 && !pushed["goals"].back()["doneAt"].is_null();
  })) << main.received().size();

  ASSERT_TRUE(app.call("goal_skip", nlohmann::json{{"id", id}}.dump()).is_object());
  const nlohmann::json again = app.call("goal_done", args);
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(again["totals"]["energy"], energy + 6);
  EXPECT_EQ(count_entries(stored_document(app), entry), 1);

  ASSERT_TRUE(app.call("journey_start", R"({"id":"stage_0"})").is_object());
  ASSERT_TRUE(app.call("journey_advance", R"({"id":"stage_0"})").is_object());
  ASSERT_TRUE(app.call("journey_advance", R"({"id":"stage_0","choice":1})").is_object());
  ASSERT_TRUE(app.call("journey_advance", R"({"id":"stage_0"})").is_object());
  const nlohmann::json shown = app.call("set_display_item", R"({"id":"souv_stage_0"})");
  ASSERT_TRUE(shown.is_object());
  EXPECT_EQ(shown["displayCollectionId"], "souv_stage_0");
  const nlohmann::json document = stored_document(app);
  EXPECT_EQ(document["displayCollectionId"], "souv_stage_0");
  EXPECT_EQ(document["discoveries"].size(), 2u);
}

}  // namespace
}  // namespace vemora::e2e
