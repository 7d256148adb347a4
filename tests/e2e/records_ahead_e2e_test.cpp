// A back-filled or revised record whose start the user set a little or well
// ahead of now, end to end on the test build: further than a minute ahead it
// is refused with the page's own text and nothing is stored; within the
// minute it is recorded at now, so the timer of its type restarts at once
// instead of waiting for a moment that has not come. A record already lying
// ahead (an earlier run's on a clock since corrected) can still have its
// amount or note put right, its start left where it is. And a back-fill
// entered at a wrong time before a prompt came, corrected to now with the
// prompt's types, answers the prompt: the next tick takes it down.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "realistic_history.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace records_ahead_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

const json kAheadText = "补记时间请选在现在之前";

class RecordsAheadE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    write_store_file(home_.path(), due_desk(kNine));
    app_ = start_test_build(home_.path(), kNine, "TZ=UTC");
    ASSERT_TRUE(app_);
    advance(*app_, kSecond);
  }

  json snapshot() const { return app_->call("get_snapshot_frame"); }
  static const json* event_named(const json& snap, const std::string& id) {
    for (const json& event : snap.at("events")) {
      if (event.at("id") == id) return &event;
    }
    return nullptr;
  }
  // The water timer as the page reads it: restarted at `at`.
  static void expect_water_restarted(const json& snap, int64_t at) {
    const json& water = snap.at("care").at("items").at("water");
    EXPECT_EQ(water.at("lastConfirmedAt"), at);
    EXPECT_EQ(water.at("elapsedMs"), 0);
  }
  // A refused command: 422 with the page's text, and the records as before.
  void expect_refused(std::string_view command, const json& args) const {
    const json before = snapshot().at("events");
    auto res = app_->invoke(command, args.dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422) << res->body;
    EXPECT_EQ(parse_json(res->body), kAheadText);
    EXPECT_EQ(snapshot().at("events"), before);
  }

  TempFolder home_;
  std::unique_ptr<ServeProcess> app_;
};

TEST_F(RecordsAheadE2e, ABackfillTwoMinutesAheadIsRefusedAndOneThirtySecondsAheadIsRecordedAtNow) {
  const int64_t now = snapshot().at("now").get<int64_t>();
  const json two_ahead = {{"types", {"water"}},         {"startTime", now + 2 * kMinute},
                          {"endTime", now + 2 * kMinute}, {"amountMl", 250},
                          {"eventId", "evt_ahead"},       {"operationId", "op-ahead"}};
  expect_refused("create_backfill", two_ahead);
  EXPECT_EQ(event_named(snapshot(), "evt_ahead"), nullptr);

  const json half_ahead = {{"types", {"water"}},     {"startTime", now + 30 * kSecond},
                           {"endTime", now + 30 * kSecond}, {"amountMl", 250},
                           {"eventId", "evt_soon"},  {"operationId", "op-soon"}};
  const json snap = app_->call("create_backfill", half_ahead.dump());
  ASSERT_TRUE(snap.is_object());
  const json* event = event_named(snap, "evt_soon");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->at("startTime").get<int64_t>(), now);
  EXPECT_EQ(event->at("endTime").get<int64_t>(), now);
  EXPECT_EQ(event->at("durationMs"), nullptr) << "a moment, not thirty seconds";
  expect_water_restarted(snap, now);
}

TEST_F(RecordsAheadE2e, ARevisionTwoMinutesAheadIsRefusedAndOneThirtySecondsAheadIsRecordedAtNow) {
  const int64_t now = snapshot().at("now").get<int64_t>();
  const int64_t earlier = now - 40 * kMinute;
  const json filled = {{"types", {"water"}}, {"startTime", earlier}, {"endTime", earlier + 5 * kMinute},
                       {"amountMl", 250},    {"eventId", "evt_tea"}};
  ASSERT_TRUE(app_->call("create_backfill", filled.dump()).is_object());

  json two_ahead = {{"id", "evt_tea"}, {"types", {"water"}}, {"startTime", now + 2 * kMinute},
                    {"endTime", now + 7 * kMinute}, {"amountMl", 250}};
  expect_refused("revise_event", two_ahead);

  json half_ahead = two_ahead;
  half_ahead["startTime"] = now + 30 * kSecond;
  half_ahead["endTime"] = now + 30 * kSecond + 5 * kMinute;
  const json snap = app_->call("revise_event", half_ahead.dump());
  ASSERT_TRUE(snap.is_object());
  const json* event = event_named(snap, "evt_tea");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->at("startTime").get<int64_t>(), now);
  EXPECT_EQ(event->at("endTime").get<int64_t>(), now + 5 * kMinute) << "the record keeps its five minutes";
  expect_water_restarted(snap, now);
}

// A record an earlier run stamped two hours ahead, on a clock since set
// right: its amount and note are put right with its times sent back as they
// are, and the revision is recorded; moving its start is still judged.
TEST(RecordsAheadStoredE2e, ARecordLyingAheadIsCorrectedWithItsStartLeftWhereItIs) {
  const int64_t ahead = kNine + 2 * kHour;
  StoreData data = due_desk(kNine);
  CareEvent tea;
  tea.id = "evt_ahead";
  tea.types = {CareType::Water};
  tea.confirmed_by_user = true;
  tea.confirmation = "manual";
  tea.start_time = ahead;
  tea.end_time = ahead + 5 * kMinute;
  tea.duration_ms = 5 * kMinute;
  tea.amount_ml = 250;
  tea.created_at = ahead;
  data.events.push_back(tea);
  TempFolder home;
  write_store_file(home.path(), data);
  const std::unique_ptr<ServeProcess> app = start_test_build(home.path(), kNine, "TZ=UTC");
  ASSERT_TRUE(app);
  advance(*app, kSecond);

  json fixed = {{"id", "evt_ahead"},   {"types", {"water"}}, {"startTime", ahead},
                {"endTime", ahead + 5 * kMinute}, {"amountMl", 400}, {"note", "其实是大杯"}};
  auto res = app->invoke("revise_event", fixed.dump());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const json stored = read_store_file(*app);
  const json* event = nullptr;
  for (const json& e : stored.at("events")) {
    if (e.at("id") == "evt_ahead") event = &e;
  }
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->at("startTime").get<int64_t>(), ahead) << "left where it lies";
  EXPECT_EQ(event->at("endTime").get<int64_t>(), ahead + 5 * kMinute);
  EXPECT_EQ(event->at("amountMl"), 400);
  EXPECT_EQ(event->at("note"), "其实是大杯");
  EXPECT_EQ(event->at("revisions").size(), 1u);

  fixed["startTime"] = ahead + kMinute;
  fixed["endTime"] = ahead + 6 * kMinute;
  res = app->invoke("revise_event", fixed.dump());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 422);
  EXPECT_EQ(parse_json(res->body), kAheadText);
}

// A user past onboarding, at work whatever the hour, every type due, whose
// history (none, or `days` days of a steady user's) ends at the start of
// today.
StoreData due_store(int days) {
  if (days == 0) return due_desk(kNine);
  return all_due(bench_history::history(days, kTuesday - int64_t{days} * kDeskDay));
}

bool is_care_prompt(const json& prompt) { return prompt.is_object() && !prompt.at("types").empty(); }

// An eye rest back-filled at a wrong time, half an hour ago; then the prompt
// comes, and two minutes later the user corrects that record to now with
// the prompt's types. The answer shows the prompt still up (the tick decides
// it); the next tick takes it down and every type it named reads cared for.
void revision_answers_the_prompt(const StoreData& start) {
  FolderDesk desk;
  desk.start(kNine, start);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const int64_t wrong = desk.now() - 30 * kMinute;
  desk.call("create_backfill", json{{"types", {"eyes"}}, {"startTime", wrong}, {"endTime", wrong},
                                    {"eventId", "evt_wrong_time"}});
  const json prompt = desk.until_prompt(60 * kMinute);
  ASSERT_TRUE(is_care_prompt(prompt)) << "a prompt came";
  desk.at_desk(2);
  ASSERT_EQ(desk.snapshot().at("prompt"), prompt) << "nothing else answered it";

  const int64_t now = desk.now();
  const json corrected =
      desk.app().call("revise_event", json{{"id", "evt_wrong_time"}, {"types", prompt.at("types")},
                                           {"startTime", now}, {"endTime", now}}
                                          .dump());
  ASSERT_TRUE(corrected.is_object());
  EXPECT_EQ(desk.snapshot().at("prompt"), prompt) << "the tick takes it down, not the command";
  advance(desk.app(), kSecond);
  const json after = desk.snapshot();
  EXPECT_FALSE(is_care_prompt(after.at("prompt"))) << "the correction answered it";
  for (const json& type : prompt.at("types")) {
    EXPECT_LE(after.at("care").at("items").at(type.get<std::string>()).at("elapsedMs").get<int64_t>(), kSecond)
        << type << " reads cared for";
  }
}

TEST(RecordsRevisedE2e, ABackfillCorrectedIntoThePromptsWindowAnswersItAtTheNextTick) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days of history");
    revision_answers_the_prompt(due_store(days));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace records_ahead_e2e_test
}  // namespace vemora::e2e
