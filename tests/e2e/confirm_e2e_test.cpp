// Confirming care through the loopback shell, as the page does it: the
// answer, the snapshot pushed to an open window and the store file on disk
// must all hold the new event and its energy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

// The "tova://snapshot" frames the stream received whole, in order (a line
// still arriving is left out).
std::vector<nlohmann::json> frames_in(const std::string& stream) {
  constexpr std::string_view kHead = "event: tova://snapshot\ndata: ";
  std::vector<nlohmann::json> frames;
  for (size_t at = stream.find(kHead); at != std::string::npos; at = stream.find(kHead, at + 1)) {
    const size_t begin = at + kHead.size();
    const size_t end = stream.find('\n', begin);
    if (end == std::string::npos) break;
    frames.push_back(parse_json(stream.substr(begin, end - begin)));
  }
  return frames;
}

bool holds_event(const nlohmann::json& events, const std::string& id) {
  if (!events.is_array()) return false;
  for (const auto& e : events)
    if (e.value("id", "") == id) return true;
  return false;
}

// The events a frame brings: a whole frame's list, or what a delta adds to
// the list the page holds.
nlohmann::json events_sent(const nlohmann::json& frame) {
  if (frame.value("snapshotFrame", "") == "whole") return frame["snapshot"]["events"];
  if (frame.contains("lists") && frame["lists"].contains("events")) return frame["lists"]["events"]["items"];
  return frame["members"].value("events", nlohmann::json::array());
}

TEST(ConfirmE2e, WaterReachesTheAnswerTheOpenWindowsAndTheStoreFile) {
  TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();

  EventStream main(app, "main");
  ASSERT_TRUE(main.wait_for(": open")) << main.received();

  auto res = app.invoke("confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"e2e-water-1"})");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  ASSERT_EQ(res->status, 200) << res->body;
  const nlohmann::json frame = parse_json(res->body);
  ASSERT_TRUE(frame.is_object()) << res->body;
  const nlohmann::json answer = app.reply_state(res);
  EXPECT_EQ(answer["totals"]["energy"], 4);
  EXPECT_EQ(answer["water"]["todayMl"], 250);
  ASSERT_FALSE(answer["events"].empty());
  const std::string id = answer["events"].back()["id"].get<std::string>();
  EXPECT_TRUE(id.starts_with("evt_")) << id;
  // The answer is the frame the pages got: at most the new event, not the
  // history. Another publication (the monitor's second) may come between
  // the change and the command's own and bring the event first; the page
  // then holds it already.
  const int64_t seq = frame["seq"].get<int64_t>();
  EXPECT_LE(events_sent(frame).size(), 1u) << res->body;

  // The page learns of it from the pushed frames, not only from the answer:
  // the answer's frame arrives, and it or one before it brought the event.
  std::vector<nlohmann::json> pushed;
  ASSERT_TRUE(wait_until([&] {
    pushed = frames_in(main.received());
    return std::ranges::any_of(pushed, [&](const nlohmann::json& f) { return f["seq"] == seq; });
  })) << main.received();
  const auto brought = std::ranges::find_if(pushed, [&](const nlohmann::json& f) { return holds_event(events_sent(f), id); });
  ASSERT_NE(brought, pushed.end()) << main.received();
  EXPECT_LE((*brought)["seq"].get<int64_t>(), seq);
  if ((*brought)["seq"] == seq) EXPECT_TRUE(holds_event(events_sent(frame), id));

  // Saved before it answered.
  std::ifstream in(app.data_folder() / "mora-vi.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json stored = parse_json(text.str());
  ASSERT_TRUE(stored.is_object());
  EXPECT_TRUE(holds_event(stored["events"], id));
  int64_t energy = 0;
  for (const auto& entry : stored["ledger"])
    if (entry.value("kind", "") == "energy") energy += entry.value("amount", int64_t{0});
  EXPECT_EQ(energy, 4);
  EXPECT_NE(std::find(stored["ops"].begin(), stored["ops"].end(), "e2e-water-1"), stored["ops"].end());

  // The same delivery again records nothing more.
  auto again = app.invoke("confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"e2e-water-1"})");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->status, 200) << again->body;
  const nlohmann::json after = app.reply_state(again);
  EXPECT_EQ(after["totals"]["energy"], 4);
  EXPECT_EQ(after["events"].size(), answer["events"].size());
}

}  // namespace
}  // namespace vemora::e2e
