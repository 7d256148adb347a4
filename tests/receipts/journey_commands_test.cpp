// Journeys, the display item and the wish as the page calls them: through
// the dispatcher with a fake clock, reading memory and the store file after
// each change.

#include "receipts/journey_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "core/experience_catalogue.h"
#include "core/scoped_time_zone.h"
#include "host/host_state.h"
#include "receipts/journey_rules.h"

namespace vemora {
namespace {

using Json = nlohmann::json;
using testing::FsOp;
using testing::ScopedTimeZone;

// The fake clock starts here and moves only when a test calls clock_.advance_ms, so every expected
// time can be written as kNow plus an offset, such as kNow + 7000 for a journey finished seven
// seconds later.
constexpr int64_t kNow = 1'741'744'800'000;  // 2025-03-12 10:00 in Shanghai

// Start, end and creation share one moment, and the event carries a care type as well as the
// confirmed flag, because an entry rule that counts confirmations needs both.
CareEvent confirmed(std::string id, int64_t at) {
  CareEvent e;
  e.id = std::move(id);
  e.types = {CareType::Water};
  e.confirmed_by_user = true;
  e.start_time = at;
  e.end_time = at;
  e.created_at = at;
  return e;
}

// Fixture that seeds a store, registers only the journey commands and sends each call through the
// dispatcher. Tests then compare the returned snapshot, the memory and the file on disk.
class JourneyCommandsTest : public testing::CommandFixture<> {
 protected:
  // A pet of `stage` with `confirmations` confirmed care events.
  void begin(uint64_t stage = 0, int confirmations = 0, const std::function<void(StoreData&)>& more = nullptr) {
    start({.now = kNow, .created = kNow - 3'600'000},
          [&](StoreData& d) {
            // Events from the starting data would add to the count, so they go first. After this
            // the store holds exactly `confirmations` events that count, plus the away one.
            d.events.clear();
            d.travel.max_stage = stage;
            for (int i = 0; i < confirmations; ++i) d.events.push_back(confirmed("evt_" + std::to_string(i), kNow - 1000 * (i + 1)));
            // An away period confirmed without care types does not count.
            CareEvent away = confirmed("evt_away", kNow - 100'000);
            away.types.clear();
            d.events.push_back(away);
            // Runs last, so a test's own changes win over the stage and events set above.
            if (more) more(d);
          },
          [](CommandTable& table, Host& host) { add_journey_commands(table, host); });
  }

  // Sends one step and returns the page's snapshot. Without a choice the key is left out of the
  // arguments altogether, which is how a step that asks nothing is advanced.
  Json advance(const std::string& id, std::optional<uint64_t> choice = std::nullopt) {
    Json args = {{"id", id}};
    if (choice) args["choice"] = *choice;
    return snapshot("journey_advance", args.dump());
  }
  // The counterpart of advance for refused calls. It takes Json so that a table of cases can hold
  // null for "no choice given" next to real numbers.
  std::string advance_error(const std::string& id, Json choice = nullptr) {
    Json args = {{"id", id}};
    if (!choice.is_null()) args["choice"] = choice;
    return error("journey_advance", args.dump());
  }
  // The result points into `d` and is good only while that StoreData lives, so tests keep the
  // store in a local or use the pointer within a single expression. Null means the store has no
  // entry for the id.
  const JourneyState* journey(const StoreData& d, const std::string& id) {
    for (const JourneyState& j : d.journeys)
      if (j.id == id) return &j;
    return nullptr;
  }
  static const ExperienceTemplate& row(std::string_view id) {
    for (const ExperienceTemplate& r : experience_catalogue())
      if (r.id == id) return r;
    // A fatal gtest assertion needs a function returning void, so an unknown id is recorded as a
    // failure and the first row is returned just to have something to refer to.
    ADD_FAILURE() << "no row " << id;
    return experience_catalogue()[0];
  }

  ScopedTimeZone zone_{"Asia/Shanghai"};
};

TEST_F(JourneyCommandsTest, ANewUserCanStartOnlyTheFirstStage) {
  begin();
  for (const ExperienceTemplate& r : experience_catalogue()) {
    SCOPED_TRACE(r.id);
    // The one row that is open to a new user; it is started further down, after the refusals have
    // been checked.
    if (r.id == "stage_0") continue;
    EXPECT_EQ(error("journey_start", Json{{"id", r.id}}.dump()), "还没有满足进入条件");
  }
  EXPECT_EQ(error("journey_start", R"({"id":"stage_9"})"), "找不到这段体验");
  // Ids are matched with their case, so this counts as unknown and not as locked; the two refusals
  // have different messages.
  EXPECT_EQ(error("journey_start", R"({"id":"Stage_0"})"), "找不到这段体验");
  // None of the refused starts may publish a new state to the page.
  EXPECT_EQ(host_->lock_state()->publish_count, 0u);

  // A start whose rule holds also unlocks: the entry is created with both times set to the same
  // moment and its step at zero.
  const Json answer = snapshot("journey_start", R"({"id":"stage_0"})");
  const StoreData stored = on_disk();
  const JourneyState* j = journey(stored, "stage_0");
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->unlocked_at, kNow);
  EXPECT_EQ(j->started_at, kNow);
  EXPECT_EQ(j->step, 0u);
  EXPECT_EQ(stored.journeys.size(), 1u) << "locked rows get no entry";
  EXPECT_TRUE(answer["growth"]["stageExperiences"][0]["started"]);
}

TEST_F(JourneyCommandsTest, TheShortTripNeedsAStageAndAConfirmation) {
  begin();
  struct Case {
    uint64_t stage;
    int confirmations;
    bool opens;
  };
  // Each requirement is tried alone before both together, so a rule that checked only one of them
  // would fail in one of the first two rows.
  for (const Case& c : {Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.stage) + "/" + std::to_string(c.confirmations));
    // Replaces stage and events on every pass, so no confirmation carries over from the row
    // before.
    change_store([&](StoreData& d) {
      d.travel.max_stage = c.stage;
      d.events.clear();
      for (int i = 0; i < c.confirmations; ++i) d.events.push_back(confirmed("evt_" + std::to_string(i), kNow - 1000));
    });
    if (c.opens) {
      snapshot("journey_start", R"({"id":"trip_river"})");
      EXPECT_TRUE(journey(on_disk(), "trip_river")->started_at);
    } else {
      EXPECT_EQ(error("journey_start", R"({"id":"trip_river"})"), "还没有满足进入条件");
      // A refused start must not leave a half-made entry in memory either.
      EXPECT_EQ(journey(data(), "trip_river"), nullptr);
    }
  }
}

TEST_F(JourneyCommandsTest, AnUnlockOnceMadeStaysAndAStartKeepsProgress) {
  // Unlocked earlier; the rule no longer holds.
  begin(0, 0, [](StoreData& d) {
    d.journeys = {JourneyState{.id = "home_window", .kind = "home", .unlocked_at = kNow - 5000},
                  JourneyState{.id = "stage_1", .kind = "stage", .unlocked_at = kNow - 5000}};
    d.active_journey_id = "stage_1";
    d.journey_identity_resolved = false;
  });
  snapshot("journey_start", R"({"id":"stage_1"})");
  StoreData stored = on_disk();
  EXPECT_EQ(stored.active_journey_id, "stage_1") << "a stage experience leaves the identity question alone";
  EXPECT_FALSE(stored.journey_identity_resolved);

  // Time moves before each start so that the three moments differ: unlocked at kNow - 5000,
  // started at kNow + 1000, started again at kNow + 2000. Only the middle one may end up in
  // started_at.
  clock_.advance_ms(1000);
  snapshot("journey_start", R"({"id":"home_window"})");
  advance("home_window");
  // The second step of this journey asks for a choice, the first does not. That is why two steps
  // are done but a single choice is stored.
  advance("home_window", 1);
  clock_.advance_ms(1000);
  snapshot("journey_start", R"({"id":"home_window"})");  // again: progress stays
  stored = on_disk();
  const JourneyState* j = journey(stored, "home_window");
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->started_at, kNow + 1000);
  EXPECT_EQ(j->step, 2u);
  EXPECT_EQ(j->choices, std::vector<uint64_t>{1});
  // Unlike the stage experience above, a home journey clears the old active id and settles the
  // identity question.
  EXPECT_EQ(stored.active_journey_id, std::nullopt);
  EXPECT_TRUE(stored.journey_identity_resolved);
}

TEST_F(JourneyCommandsTest, AdvancingFollowsTheStepsAndTheirChoices) {
  begin(0, 0, [](StoreData& d) {
    // An entry that stands at step 5 without being completed. It feeds the case below that expects
    // the refusal for incomplete steps, and the step has to stay 5.
    d.journeys = {JourneyState{.id = "stage_2", .kind = "stage", .unlocked_at = 1, .started_at = 1, .step = 5}};
  });
  // A known experience that was never started is told apart from an unknown id, which is the last
  // case in the table.
  EXPECT_EQ(advance_error("stage_0"), "还没开始这段体验");
  snapshot("journey_start", R"({"id":"stage_0"})");
  struct Case {
    std::string id;
    Json choice;  // null: none given
    std::string expected;  // empty: it advances
    uint64_t step_after;
  };
  // The order of the rows matters, because each one starts from the step the previous one left.
  // stage_0 has three steps and only the middle one takes a choice, 0 or 1, so 2 is out of range
  // there.
  const Case cases[] = {
      {"stage_0", 0, "这一步不需要选择", 0},
      {"stage_0", nullptr, "", 1},
      {"stage_0", nullptr, "先做一个选择", 1},
      {"stage_0", 2, "选择超出范围", 1},
      {"stage_0", 1, "", 2},
      {"stage_0", nullptr, "", 3},
      {"stage_0", nullptr, "这段体验已经完成", 3},
      {"stage_0", 0, "这段体验已经完成", 3},
      {"stage_2", nullptr, "这段体验的步骤不完整", 5},
      {"nowhere", nullptr, "找不到这段体验", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.choice.dump());
    if (c.expected.empty()) {
      const Json args = c.choice.is_null() ? Json{{"id", c.id}} : Json{{"id", c.id}, {"choice", c.choice}};
      snapshot("journey_advance", args.dump());
    } else {
      // Comparing the whole memory catches a refused step that still changed something, such as a
      // choice stored before the range check.
      const std::string memory_before = memory();
      EXPECT_EQ(advance_error(c.id, c.choice), c.expected);
      EXPECT_EQ(memory(), memory_before);
    }
    const StoreData stored = on_disk();
    // "nowhere" has no entry, so there is no step to compare for it.
    if (const JourneyState* j = journey(stored, c.id)) {
      EXPECT_EQ(j->step, c.step_after);
    }
  }
  const StoreData stored = on_disk();
  const JourneyState* j = journey(stored, "stage_0");
  ASSERT_NE(j, nullptr);
  // Only the accepted choice is recorded; the refused 2 and 0 leave no trace.
  EXPECT_EQ(j->choices, std::vector<uint64_t>{1});
  EXPECT_EQ(j->completed_at, kNow);
  EXPECT_EQ(error("journey_start", R"({"id":"stage_0"})"), "这段回忆已经读完，可以在收藏里回看");

  // A negative number, a fraction and a string fail while the arguments are decoded, before any
  // journey rule is asked. That shows here because stage_0 is already completed, yet the answer
  // speaks of the argument.
  for (const char* bad : {R"({"id":"stage_0","choice":-1})", R"({"id":"stage_0","choice":0.5})",
                          R"({"id":"stage_0","choice":"1"})"}) {
    EXPECT_TRUE(error("journey_advance", bad).starts_with("invalid args `choice` for command `journey_advance`"))
        << bad;
  }
}

TEST_F(JourneyCommandsTest, CompletingAJourneyLeavesTwoKeepsakesOnce) {
  begin(2, 2, [](StoreData& d) { d.active_journey_id = "home_window"; });
  snapshot("journey_start", R"({"id":"home_window"})");
  // Four steps: the first and last take no choice, the two in between take 0 and 1.
  advance("home_window");
  advance("home_window", 0);
  advance("home_window", 1);
  // Sets the finish apart from the start, so the keepsakes are seen to carry the time of
  // completion.
  clock_.advance_ms(7000);
  const Json answer = advance("home_window");
  const StoreData stored = on_disk();
  const JourneyState* j = journey(stored, "home_window");
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->step, 4u);
  EXPECT_EQ(j->choices, (std::vector<uint64_t>{0, 1}));
  const ExperienceTemplate& r = row("home_window");
  const int64_t done = kNow + 7000;
  // Compares the whole list, which also fixes the order: first the memory under the journey's own
  // kind, then the souvenir. Both ids come from the row's id with a prefix.
  EXPECT_EQ(stored.discoveries,
            (std::vector<Discovery>{
                Discovery{.id = "disc_home_window", .kind = "home", .title = r.title, .text = r.result, .at = done,
                          .source_id = "home_window"},
                Discovery{.id = "souv_home_window", .kind = "souvenir", .title = r.souvenir_title,
                          .text = r.souvenir_text, .at = done, .source_id = "home_window"},
            }));
  EXPECT_EQ(stored.active_journey_id, std::nullopt);
  EXPECT_TRUE(stored.journey_identity_resolved);
  EXPECT_EQ(answer["growth"]["collection"].size(), 2u);

  EXPECT_EQ(advance_error("home_window"), "这段体验已经完成");
  EXPECT_EQ(error("journey_start", R"({"id":"home_window"})"), "这段回忆已经读完，可以在收藏里回看");
  EXPECT_EQ(on_disk().discoveries.size(), 2u);
}

TEST(JourneyKeepsakes, AreNeverDoubled) {
  const ExperienceTemplate& r = experience_catalogue()[0];
  StoreData data;
  // A souvenir already there (an import, say) is kept as it is.
  data.discoveries = {Discovery{.id = "souv_" + r.id, .kind = "souvenir", .title = "旧的", .at = 1}};
  // The first call adds only the missing memory, stamped 50. The second finds both ids present and
  // adds nothing, so 60 appears nowhere.
  record_journey_keepsakes(r, data, 50);
  record_journey_keepsakes(r, data, 60);
  ASSERT_EQ(data.discoveries.size(), 2u);
  EXPECT_EQ(data.discoveries[0].title, "旧的");
  EXPECT_EQ(data.discoveries[1].id, "disc_" + r.id);
  EXPECT_EQ(data.discoveries[1].at, 50);
}

TEST_F(JourneyCommandsTest, OnlyAnObtainedSouvenirGoesOnTheCushion) {
  begin();
  EXPECT_EQ(error("set_display_item", R"({"id":"souv_stage_0"})"), "这件物件还没有真正获得");
  snapshot("journey_start", R"({"id":"stage_0"})");
  advance("stage_0");
  advance("stage_0", 0);
  advance("stage_0");
  // This item has been obtained by now, but it is the journey's memory and not a souvenir, so a
  // different refusal applies.
  EXPECT_EQ(error("set_display_item", R"({"id":"disc_stage_0"})"), "只有纪念物可以摆到垫边");
  EXPECT_EQ(snapshot("set_display_item", R"({"id":"souv_stage_0"})")["displayCollectionId"], "souv_stage_0");
  EXPECT_EQ(on_disk().display_collection_id, "souv_stage_0");
  EXPECT_TRUE(snapshot("set_display_item", R"({"id":null})")["displayCollectionId"].is_null());
  // Puts the souvenir back so that the call without an id has something to clear. Leaving the id
  // out means the same as null.
  snapshot("set_display_item", R"({"id":"souv_stage_0"})");
  snapshot("set_display_item", "{}");
  EXPECT_EQ(on_disk().display_collection_id, std::nullopt);
}

TEST_F(JourneyCommandsTest, AnsweringTheWishTwiceLeavesOneDiaryLine) {
  begin(0, 0, [](StoreData& d) {
    d.pet.wish = "想去看海";
    d.pet.wish_date = "2025-03-12";
    d.pet.daily.clear();
  });
  snapshot("wish_respond", R"({"respond":true})");
  // The second answer comes a minute later. The diary line's id is built from the wish's date, so
  // it is found again and ends up with the newer time instead of a second line.
  clock_.advance_ms(60'000);
  snapshot("wish_respond", R"({"respond":true})");
  PetState pet = on_disk().pet;
  ASSERT_EQ(pet.daily.size(), 1u);
  EXPECT_EQ(pet.daily[0], (DailyEvent{.id = "wish_2025-03-12",
                                      .at = kNow + 60'000,
                                      .text = "你陪伙伴一起回应了愿望：想去看海",
                                      .kind = "wish"}));
  EXPECT_EQ(pet.wish_answered, "responded");
  EXPECT_EQ(pet.wish_answered_at, kNow + 60'000);

  clock_.advance_ms(60'000);
  // Changing the answer to ignored updates the answer and its time, but the line already written
  // stays.
  snapshot("wish_respond", R"({"respond":false})");
  pet = on_disk().pet;
  EXPECT_EQ(pet.daily.size(), 1u) << "ignoring writes no line";
  EXPECT_EQ(pet.wish_answered, "ignored");
  EXPECT_EQ(pet.wish_answered_at, kNow + 120'000);

  // A wish without a day is keyed by the moment of the answer.
  change_store([](StoreData& d) { d.pet.wish_date.clear(); });
  snapshot("wish_respond", R"({"respond":true})");
  EXPECT_EQ(on_disk().pet.daily.back().id, "wish_" + std::to_string(kNow + 120'000));
}

TEST_F(JourneyCommandsTest, ResolveSettlesTheIdentity) {
  begin(0, 0, [](StoreData& d) {
    d.active_journey_id = "stage_0";
    d.journey_identity_resolved = false;
  });
  snapshot("journey_resolve");
  const StoreData stored = on_disk();
  EXPECT_EQ(stored.active_journey_id, std::nullopt);
  EXPECT_TRUE(stored.journey_identity_resolved);
}

TEST_F(JourneyCommandsTest, AFailedSaveLeavesMemoryAndDiskAsBefore) {
  const std::string io = std::make_error_code(std::errc::io_error).message();
  begin(0, 0, [](StoreData& d) {
    // The souvenir has to exist, or set_display_item would be refused by its own rule and never
    // reach the save.
    d.discoveries = {Discovery{.id = "souv_x", .kind = "souvenir", .title = "x"}};
    d.active_journey_id = "stage_0";
  });
  // This start succeeds, so that journey_advance below has a started journey and gets as far as
  // saving.
  snapshot("journey_start", R"({"id":"stage_0"})");
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  for (const auto& [name, args] : {std::pair<std::string, std::string>{"journey_start", R"({"id":"stage_0"})"},
                                   {"journey_advance", R"({"id":"stage_0"})"},
                                   {"journey_resolve", "{}"},
                                   {"set_display_item", R"({"id":"souv_x"})"},
                                   {"wish_respond", R"({"respond":true})"}}) {
    SCOPED_TRACE(name);
    // Fails the step that puts the new file in place of the old one, the last point at which the
    // old data can still survive untouched.
    fs_.fail(FsOp::Rename);
    EXPECT_EQ(error(name, args), "保存失败，未写入：替换数据文件失败：" + io);
    fs_.heal_all();
    // A change has to take effect in memory only if it was saved; otherwise the page would show
    // something that is gone after a restart.
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
}

}  // namespace
}  // namespace vemora
