// Ending and answering away stretches through the dispatcher, reading the
// store file after each.

#include "care/away_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "care_history_fixture.h"

namespace vemora {
namespace {

using Json = nlohmann::json;
using testing::FsOp;

class AwayCommandsTest : public testing::CareHistoryTest {
 protected:
  // An away stretch the monitor recorded and asks about: event and record.
  std::string asked_away(int64_t start, int64_t end) {
    const std::string id = "evt_a" + std::to_string(start);
    change_store([&](StoreData& d) {
      CareEvent e = care_event(id, {}, start, false);
      e.end_time = end;
      e.duration_ms = end - start;
      e.activity_kind = "away";
      e.session_id = "away_" + std::to_string(start);
      e.revisions = {Revision{.at = start, .types = {}, .start_time = start, .end_time = start}};
      d.events.push_back(e);
      d.away = AwaySession{.id = *e.session_id, .start = start, .end = end, .inferred_event_id = id, .asked = true};
    });
    return id;
  }
  static std::string answer(const std::string& id, bool confirmed, std::vector<std::string> types,
                            std::optional<uint32_t> ml = std::nullopt) {
    Json args = {{"eventId", id}, {"confirmed", confirmed}, {"types", types}};
    if (ml) args["amountMl"] = *ml;
    return args.dump();
  }
  static CarePrompt water_prompt() {
    return CarePrompt{.id = "prompt_1", .kinds = {"low"}, .types = {CareType::Water}, .timing_cue = "steady",
                      .at = kNow - kMin, .recommended = CareType::Water};
  }
};

TEST_F(AwayCommandsTest, RefusalsKeepTheirTextsAndChangeNothing) {
  change_store([](StoreData& d) { d.events.push_back(care_event("evt_care", {CareType::Eyes}, kNow - kMin)); });
  struct Case {
    std::string name;
    std::string args;
    std::string expected;
  };
  const Case cases[] = {
      {"finish_away", "{}", "当前没有进行中的离开"},
      {"resolve_away", answer("evt_none", true, {"water"}, 250), "找不到要确认的记录"},
      {"resolve_away", answer("evt_none", false, {}), "找不到对应的离开记录"},
      {"resolve_away", answer("evt_none", true, {}), "找不到对应的离开记录"},
      // A care record the user confirmed is no away question.
      {"resolve_away", answer("evt_care", true, {"water"}, 250), "找不到对应的离开记录"},
      {"resolve_away", answer("evt_care", false, {}), "找不到对应的离开记录"},
      {"resolve_away", R"({"eventId":"evt_care","types":[]})",
       "invalid args `confirmed` for command `resolve_away`: command resolve_away missing required key confirmed"},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(error(c.name, c.args), c.expected);
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
  const std::string open = asked_away(kNow - 20 * kMin, kNow - kMin);
  EXPECT_EQ(error("resolve_away", answer(open, true, {"water"}, 2001)), "单次水量需在 1—2000 毫升之间");
  EXPECT_EQ(error("finish_away"), "离开已经结束，等待确认");
  EXPECT_EQ(host_->lock_state()->publish_count, 0u);
}

TEST_F(AwayCommandsTest, AFailedSaveLeavesMemoryDiskAndMarksAsBefore) {
  const std::string io = std::make_error_code(std::errc::io_error).message();
  const std::string id = asked_away(kNow - 20 * kMin, kNow - kMin);
  host_->lock_state()->care.prompt = water_prompt();
  const int64_t quiet = care().prompt_quiet_until;
  for (const std::string& args : {answer(id, true, {"water"}, 250), answer(id, false, {})}) {
    SCOPED_TRACE(args);
    const std::string memory_before = memory();
    const std::string file_before = testing::slurp(path());
    fs_.fail(FsOp::Rename);
    EXPECT_EQ(error("resolve_away", args), "保存失败，未写入：替换数据文件失败：" + io);
    fs_.heal_all();
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
    const CareRuntime c = care();
    EXPECT_EQ(c.prompt, water_prompt());
    EXPECT_EQ(c.prompt_quiet_until, quiet);
    EXPECT_FALSE(c.undo || c.charge || c.celebration);
  }
  snapshot("dismiss_away");
  snapshot("start_away", R"({"kind":"noon"})");
  const std::string memory_before = memory();
  fs_.fail(FsOp::Rename);
  EXPECT_EQ(error("finish_away"), "保存失败，未写入：替换数据文件失败：" + io);
  fs_.heal_all();
  EXPECT_EQ(memory(), memory_before);
}

TEST_F(AwayCommandsTest, FinishAwayRecordsTheEventAndAsks) {
  struct Case {
    std::optional<std::string> kind;
    bool manual;
    int64_t length;
    std::string activity;
  };
  const Case cases[] = {
      {std::nullopt, true, 12 * kMin, "away"},
      {"noon", true, 0, "noon"},  // finished in the millisecond it began
      {std::nullopt, false, 40 * kMin, "away"},  // one the monitor opened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activity + std::to_string(c.length));
    const int64_t start = clock_.now_ms();
    change_store([&](StoreData& d) {
      d.away = AwaySession{.id = "away_s", .start = start, .kind = c.kind, .manual = c.manual};
    });
    const int64_t now = clock_.advance_ms(c.length);
    const size_t n = data().events.size();
    const Json snap = snapshot("finish_away");
    const StoreData d = on_disk();
    const CareEvent& e = d.events.back();
    EXPECT_EQ(e.id, "evt_away_" + std::to_string(now) + "_" + std::to_string(n));
    EXPECT_TRUE(e.types.empty());
    EXPECT_FALSE(e.confirmed_by_user);
    EXPECT_EQ(e.confirmation, std::nullopt);
    EXPECT_EQ(e.start_time, start);
    EXPECT_EQ(e.end_time, now);
    EXPECT_EQ(e.duration_ms, c.length);
    EXPECT_EQ(e.activity_kind, c.activity);
    EXPECT_EQ(e.session_id, "away_s");
    EXPECT_EQ(e.source, EventSource::User);
    ASSERT_TRUE(d.away);
    EXPECT_EQ(*d.away, (AwaySession{.id = "away_s", .start = start, .end = now, .inferred_event_id = e.id,
                                    .asked = true, .kind = c.kind, .manual = c.manual}));
    EXPECT_EQ(snap["away"]["inferredEventId"], e.id);
    snapshot("dismiss_away");
    clock_.advance_ms(kMin);
  }
}

TEST_F(AwayCommandsTest, AnAnswerLeavesWhatItDidNotRecordOwed) {
  struct Case {
    const char* name;
    bool confirmed;
    std::vector<std::string> types;
    std::vector<CareType> owed;
  };
  const Case cases[] = {
      {"water", true, {"water"}, {CareType::Eyes}},
      {"just away", false, {}, {CareType::Water, CareType::Eyes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = asked_away(clock_.now_ms() - 20 * kMin, clock_.now_ms() - kMin);
    change_store([](StoreData& d) {
      d.runtime.pending_types.clear();
      for (CareType type : kCareTypes) d.care.items[type].low_notified = true;
    });
    CarePrompt prompt = water_prompt();
    prompt.types = {CareType::Water, CareType::Eyes};
    host_->lock_state()->care.prompt = prompt;
    clock_.advance_ms(10'000);

    const Json snap = snapshot("resolve_away", answer(id, c.confirmed, c.types));
    EXPECT_TRUE(snap["prompt"].is_null());
    EXPECT_EQ(on_disk().runtime.pending_types, c.owed);
    clock_.advance_ms(kMin);
  }
}

TEST_F(AwayCommandsTest, AnsweringWaterConfirmsTheAwayEventAndCanBeTakenBack) {
  const int64_t start = kNow - 20 * kMin;
  const std::string id = asked_away(start, kNow - kMin);
  change_store([](StoreData& d) { d.runtime.pending_types = {CareType::Water, CareType::Eyes}; });
  host_->lock_state()->care.prompt = water_prompt();
  const StoreData before = data();
  const int64_t now = clock_.advance_ms(10'000);

  const Json snap = snapshot("resolve_away", answer(id, true, {"water"}, 250));
  EXPECT_TRUE(snap["away"].is_null());
  EXPECT_TRUE(snap["prompt"].is_null());
  EXPECT_EQ(snap["undo"]["eventId"], id);
  EXPECT_EQ(snap["charge"]["eventId"], id);
  StoreData d = on_disk();
  const CareEvent* e = event_of(d, id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->types, std::vector<CareType>{CareType::Water});
  EXPECT_EQ(e->amount_ml, 250u);
  EXPECT_EQ(e->confirmation, "away");
  EXPECT_TRUE(e->confirmed_by_user);
  EXPECT_EQ(e->start_time, start) << "its times stay";
  ASSERT_EQ(e->revisions.size(), 2u);
  EXPECT_EQ(e->revisions[1], (Revision{.at = now, .types = {}, .start_time = start, .end_time = kNow - kMin}));
  EXPECT_EQ(ledger_ids(d), (std::vector<std::string>{id + ":water:energy", id + ":water:bond"}));
  EXPECT_FALSE(d.away);
  EXPECT_EQ(d.runtime.last_proactive_at, now);
  EXPECT_EQ(d.rhythm.last_notify_at, now);
  EXPECT_EQ(d.runtime.pending_types, std::vector<CareType>{CareType::Eyes});
  EXPECT_TRUE(d.ai.prompt_outcomes.empty()) << "no prompt outcome is learned from an away answer";
  EXPECT_GE(care().prompt_quiet_until, now + 600'000);
  EXPECT_TRUE(testing::take_usage_events(*telemetry_).empty());

  clock_.advance_ms(120'000);
  const Json undone = snapshot("undo_last", Json{{"eventId", id}}.dump());
  d = on_disk();
  EXPECT_EQ(d.events, before.events) << "the away event is unconfirmed again, with its earlier revisions";
  EXPECT_EQ(d.away, before.away) << "the question is back";
  EXPECT_TRUE(d.ledger.empty());
  EXPECT_EQ(undone["prompt"]["id"], "prompt_1");
  EXPECT_EQ(undone["away"]["inferredEventId"], id);
}

TEST_F(AwayCommandsTest, PlainAwayAnswersGrantNothing) {
  for (const std::string& kind : {std::string("confirmed-empty"), std::string("unconfirmed-water")}) {
    SCOPED_TRACE(kind);
    const std::string id = asked_away(clock_.now_ms() - 20 * kMin, clock_.now_ms() - kMin);
    host_->lock_state()->care.prompt = water_prompt();
    snapshot("confirm_care", R"({"types":["eyes"]})");
    const CareRuntime marks = care();
    const int64_t now = clock_.advance_ms(1'000);
    const Json snap = snapshot("resolve_away", kind == "confirmed-empty" ? answer(id, true, {}, 250)
                                                                         : answer(id, false, {"water"}, 250));
    const StoreData d = on_disk();
    const CareEvent* e = event_of(d, id);
    EXPECT_EQ(e->confirmation, "away-only");
    EXPECT_TRUE(e->confirmed_by_user);
    EXPECT_TRUE(e->types.empty());
    EXPECT_EQ(e->amount_ml, std::nullopt);
    EXPECT_EQ(e->revisions.size(), 1u);
    EXPECT_FALSE(e->reward_granted);
    EXPECT_FALSE(d.away);
    EXPECT_EQ(d.runtime.last_proactive_at, now);
    EXPECT_TRUE(snap["prompt"].is_null());
    EXPECT_EQ(care().undo, marks.undo) << "the marks of the last confirmation stay";
    EXPECT_EQ(care().charge, marks.charge);
    EXPECT_GE(care().prompt_quiet_until, now + 600'000);
    clock_.advance_ms(20 * kMin);
  }
}

TEST_F(AwayCommandsTest, ASecondAnswerIsARepeatedClick) {
  const std::string id = asked_away(kNow - 20 * kMin, kNow - kMin);
  snapshot("resolve_away", answer(id, true, {"water"}, 250));
  const std::string file = testing::slurp(path());
  const CareRuntime marks = care();
  clock_.advance_ms(5'000);
  for (const std::string& args : {answer(id, true, {"water"}, 250), answer(id, false, {}),
                                  answer(id, true, {"movement"})}) {
    SCOPED_TRACE(args);
    const Json snap = snapshot("resolve_away", args);
    EXPECT_EQ(testing::slurp(path()), file) << "nothing changes";
    EXPECT_EQ(care().undo, marks.undo) << "its timers and marks are not reset";
    EXPECT_EQ(snap["undo"]["eventId"], id);
  }
  EXPECT_EQ(on_disk().ledger.size(), 2u);
}

TEST_F(AwayCommandsTest, DismissKeepsThePromptAndAnAnswerClearsIt) {
  const std::string id = asked_away(kNow - 20 * kMin, kNow - kMin);
  host_->lock_state()->care.prompt = water_prompt();
  snapshot("dismiss_away");
  EXPECT_EQ(care().prompt, water_prompt());
  EXPECT_FALSE(event_of(on_disk(), id)->confirmed_by_user) << "the away event stays unanswered";
  snapshot("resolve_away", answer(id, false, {}));
  EXPECT_FALSE(care().prompt);
}

}  // namespace
}  // namespace vemora
