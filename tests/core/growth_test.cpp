// Growth stages, experience unlocks and the growth section of the snapshot.

#include "core/growth.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "store/pet_life.h"
#include "core/experience_catalogue.h"

namespace vemora {
namespace growth_test {

// Milliseconds since the Unix epoch. A fixed time keeps the stamps and computed lives the same on
// every run.
constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10

// Returns a reference into the catalogue, not a copy, so tests can hold on to it and read steps
// and texts from it.
const ExperienceTemplate& row(std::string_view id) {
  for (const ExperienceTemplate& t : experience_catalogue()) {
    if (t.id == id) return t;
  }
  // A fatal assertion cannot be used in a function that returns a value, so a missing id is
  // recorded as a failure and the first row is handed back to let the test run on. That fallback
  // needs a catalogue with at least one row.
  ADD_FAILURE() << "no row " << id;
  return experience_catalogue().front();
}

RewardEntry reward(RewardKind kind, int64_t amount) {
  // The counter lives across tests, so no two rewards made here share an id. The numbers depend on
  // which tests ran before, so no test should expect a particular one.
  static int n = 0;
  return RewardEntry{.id = "r" + std::to_string(++n), .kind = kind, .amount = amount};
}

CareEvent care_event(std::vector<CareType> types, bool confirmed = true) {
  CareEvent e;
  // Built from the number of types, and therefore read before the vector is moved away on the next
  // line. Ids repeat: two events with one type each are both evt_1, which is fine as long as the
  // code under test counts events and not distinct ids.
  e.id = "evt_" + std::to_string(types.size());
  e.types = std::move(types);
  e.confirmed_by_user = confirmed;
  return e;
}

// A document whose stage comes from travel's record alone.
StoreData at_stage(uint64_t stage, int confirmed_care = 0) {
  StoreData data;
  // The ledger stays empty, so energy and experience add nothing and the recorded stage is the
  // only source. Each confirmed event added below raises the care count by exactly one.
  data.travel.max_stage = stage;
  for (int i = 0; i < confirmed_care; ++i) data.events.push_back(care_event({CareType::Water}));
  return data;
}

// ------------------------------------------------------------------ stages

TEST(StageForXp, StageIsTheLastThresholdReached) {
  struct Case {
    int64_t xp;
    uint64_t stage;
    const char* name;
    std::optional<int64_t> next;
  };
  // Each threshold is tested on both sides: 359 is still stage 1 with 360 as the next goal, and
  // 360 is already stage 2 with 800 ahead. Negative amounts fall into stage 0 instead of failing,
  // and the top stage has no next threshold.
  const Case cases[] = {
      {std::numeric_limits<int64_t>::min(), 0, "幼年", 120},
      {-1, 0, "幼年", 120},
      {0, 0, "幼年", 120},
      {119, 0, "幼年", 120},
      {120, 1, "成长期", 360},
      {359, 1, "成长期", 360},
      {360, 2, "少年期", 800},
      {799, 2, "少年期", 800},
      {800, 3, "青年期", 1500},
      {1499, 3, "青年期", 1500},
      {1500, 4, "成熟期", std::nullopt},
      {std::numeric_limits<int64_t>::max(), 4, "成熟期", std::nullopt},
  };
  for (const Case& c : cases) {
    const StageInfo info = stage_for_xp(c.xp);
    EXPECT_EQ(info.stage, c.stage) << c.xp;
    EXPECT_EQ(info.name, c.name) << c.xp;
    EXPECT_EQ(info.has_next, c.next.has_value()) << c.xp;
    // Compared as optionals, so at stage 4 the threshold must be absent and not merely zero.
    EXPECT_EQ(info.next_threshold, c.next) << c.xp;
  }
}

TEST(CurrentStage, HighestOfEnergyXpAndTravelRecordCappedAtFour) {
  struct Case {
    std::vector<int64_t> energy, xp, bond;
    uint64_t max_stage;
    uint64_t stage;
  };
  // Energy and experience have separate tables: 240 energy reaches stage 1, where experience needs
  // 120. Each kind is summed first, then the highest of the two stages and the travel record wins.
  // For 300 and -100 the sum is 200, below 240, so the stage is 0. The rows with extreme amounts
  // require that sums do not wrap: two maximum values must still give stage 4, and the minimum
  // plus -1 must stay low enough for the travel record of 2 to decide.
  const Case cases[] = {
      {{}, {}, {}, 0, 0},
      {{239}, {0}, {}, 0, 0},
      {{240}, {}, {}, 0, 1},
      {{100, 140}, {}, {}, 0, 1},  // every day's energy adds up
      {{0}, {1500}, {}, 0, 4},
      {{5000}, {}, {}, 0, 4},
      {{}, {}, {}, 3, 3},
      {{}, {}, {}, 9, 4},
      {{}, {}, {99'999}, 0, 0},  // bond counts for neither table
      {{}, {-50}, {}, 0, 0},
      {{720}, {800}, {}, 1, 3},
      {{3000}, {}, {}, 2, 4},
      {{300, -100}, {}, {}, 0, 0},  // a correction taken back below 240
      {{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}, {}, {}, 0, 4},
      {{std::numeric_limits<int64_t>::min(), -1}, {}, {}, 2, 2},
  };
  for (const Case& c : cases) {
    StoreData data;
    data.travel.max_stage = c.max_stage;
    for (int64_t a : c.energy) data.ledger.push_back(reward(RewardKind::Energy, a));
    for (int64_t a : c.xp) data.ledger.push_back(reward(RewardKind::Xp, a));
    for (int64_t a : c.bond) data.ledger.push_back(reward(RewardKind::Bond, a));
    EXPECT_EQ(current_stage(data), c.stage) << ::testing::PrintToString(c.energy) << " xp "
                                            << ::testing::PrintToString(c.xp) << " max " << c.max_stage;
  }
}

TEST(ConfirmedCareCount, OnlyConfirmedEventsWithACareType) {
  StoreData data;
  // Four events give a count of two: the second has two types but counts once, and the last two
  // each miss one of the conditions.
  data.events = {
      care_event({CareType::Water}),
      care_event({CareType::Eyes, CareType::Movement}),  // one event, however many types
      care_event({}),                                    // away confirmed as away only
      care_event({CareType::Water}, false),              // inferred, never confirmed
  };
  EXPECT_EQ(confirmed_care_count(data), 2u);
}

TEST(ExperienceUnlocked, NeedsBothTheStageAndTheConfirmedCount) {
  struct Case {
    uint64_t stage;
    int confirmed;
    uint64_t min_stage, min_confirmed;
    bool unlocked;
  };
  // Neither side makes up for the other: nine confirmed events at stage 3 do not open a row that
  // needs stage 4, and stage 4 with two events does not open one that needs three. Reaching the
  // minimum exactly is enough.
  const Case cases[] = {
      {0, 0, 0, 0, true},  {0, 5, 1, 0, false}, {1, 0, 1, 1, false}, {1, 1, 1, 1, true},
      {4, 2, 3, 3, false}, {4, 3, 3, 3, true},  {3, 9, 4, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(experience_unlocked(c.min_stage, c.min_confirmed, at_stage(c.stage, c.confirmed)), c.unlocked)
        << "stage " << c.stage << " confirmed " << c.confirmed << " needs " << c.min_stage << "/"
        << c.min_confirmed;
  }
}

// ------------------------------------------------------------- journey list

TEST(FindJourney, FirstEntryWithExactlyThatId) {
  const std::vector<JourneyState> journeys = {
      {.id = "stage_1", .step = 1}, {.id = "stage_0", .step = 2}, {.id = "stage_0", .step = 3}};
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(find_journey(journeys, "stage_0"), nullptr);
  // Two entries share this id; step 2 identifies the earlier one, so the first duplicate is the
  // one in effect.
  EXPECT_EQ(find_journey(journeys, "stage_0")->step, 2u);
  EXPECT_EQ(find_journey(journeys, "Stage_0"), nullptr);
  EXPECT_EQ(find_journey(journeys, "stage_0 "), nullptr);
  EXPECT_EQ(find_journey({}, "stage_0"), nullptr);
}

TEST(FindExperience, ExactIdOrNothing) {
  for (const ExperienceTemplate& r : experience_catalogue()) {
    ASSERT_NE(find_experience(r.id), nullptr) << r.id;
    // Compares addresses, so the lookup must return the catalogue's own row and the catalogue must
    // be the same object on every call.
    EXPECT_EQ(find_experience(r.id), &r);
  }
  EXPECT_EQ(find_experience("Stage_0"), nullptr);
  EXPECT_EQ(find_experience("stage_0 "), nullptr);
  EXPECT_EQ(find_experience(""), nullptr);
}

TEST(JourneyEntry, ReturnsTheStoredEntryOrAppendsAFreshOne) {
  StoreData data;
  data.journeys = {{.id = "trip_river", .kind = "trip", .started_at = 5, .step = 2, .choices = {1}}};

  // The stored entry comes back with its progress, and the size check below shows that nothing was
  // appended.
  JourneyState& existing = journey_entry(data, row("trip_river"));
  EXPECT_EQ(existing.step, 2u);
  EXPECT_EQ(data.journeys.size(), 1u);

  // This call may grow the vector and move its elements, so the reference named existing must not
  // be used after it. The same holds for any reference kept from journey_entry across a later
  // append.
  JourneyState& fresh = journey_entry(data, row("home_window"));
  // A fresh entry takes its id and kind from the catalogue row; everything else keeps its default,
  // so it is neither unlocked nor started.
  EXPECT_EQ(fresh, (JourneyState{.id = "home_window", .kind = "home"}));
  EXPECT_EQ(data.journeys.size(), 2u);
  EXPECT_EQ(&fresh, &data.journeys.back());
}

TEST(UnlockExperiences, StampsRowsWhoseRuleHoldsInCatalogueOrderAndOnlyOnce) {
  StoreData data = at_stage(1);
  unlock_experiences(data, 1000);
  // Stage 1 without confirmed care satisfies stage_0 and stage_1 only. trip_river also has its
  // stage but lacks one confirmed care, so it is left out until the event below is added.
  ASSERT_EQ(data.journeys.size(), 2u);  // locked rows get no entry
  EXPECT_EQ(data.journeys[0], (JourneyState{.id = "stage_0", .kind = "stage", .unlocked_at = 1000}));
  EXPECT_EQ(data.journeys[1], (JourneyState{.id = "stage_1", .kind = "stage", .unlocked_at = 1000}));

  data.events.push_back(care_event({CareType::Eyes}));
  unlock_experiences(data, 2000);
  ASSERT_EQ(data.journeys.size(), 3u);
  // The second call runs with time 2000, yet the older stamps stay at 1000: a row that already
  // carries an unlock time is not stamped again.
  EXPECT_EQ(data.journeys[0].unlocked_at, 1000);
  EXPECT_EQ(data.journeys[1].unlocked_at, 1000);
  EXPECT_EQ(data.journeys[2].id, "trip_river");
  EXPECT_EQ(data.journeys[2].unlocked_at, 2000);
}

TEST(UnlockExperiences, StampsAStoredEntryInPlaceAndKeepsItsProgress) {
  StoreData data = at_stage(0);
  // The entry was started but has no unlock time. The unlock must fill that one field at its
  // present position, without appending a second stage_0 or touching the unrelated entry before
  // it.
  data.journeys = {{.id = "other"}, {.id = "stage_0", .kind = "stage", .started_at = 7, .step = 1}};
  unlock_experiences(data, 3000);
  ASSERT_EQ(data.journeys.size(), 2u);
  EXPECT_EQ(data.journeys[1].unlocked_at, 3000);
  EXPECT_EQ(data.journeys[1].started_at, 7);
  EXPECT_EQ(data.journeys[1].step, 1u);
}

TEST(UnlockExperiences, AnUnlockOutlivesTheLedgerThatEarnedIt) {
  StoreData data;
  // The 800 energy and the two confirmed events below together meet the rule of home_window, which
  // needs stage 2 and two confirmations.
  data.ledger.push_back(reward(RewardKind::Energy, 800));  // stage 2
  for (int i = 0; i < 2; ++i) data.events.push_back(care_event({CareType::Water}));
  unlock_experiences(data, 1000);
  ASSERT_NE(find_journey(data.journeys, "home_window"), nullptr);

  // With no ledger and no travel record the stage falls back to 0, so the rule no longer holds and
  // only the stored unlock time can keep the row open.
  data.ledger.clear();
  unlock_experiences(data, 2000);
  // Looked up again after the second unlock, since that call may append to the list and invalidate
  // earlier pointers.
  const JourneyState* home = find_journey(data.journeys, "home_window");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->unlocked_at, 1000);
  const ExperienceView view = experience_view(row("home_window"), home, data);
  EXPECT_TRUE(view.unlocked);
  EXPECT_TRUE(view.available);
  EXPECT_EQ(view.entry_hint, "已解锁");
  // Asks the bare rule with the same needs as home_window. It fails, which shows that the view
  // above was unlocked by the stamp and not by the present stage.
  EXPECT_FALSE(experience_unlocked(2, 2, data));
}

// ---------------------------------------------------------- experience view

TEST(ExperienceView, EntryHintOfALockedRowSaysWhatIsMissing) {
  // A stage-1 pet without confirmed care; an away period confirmed without
  // care types does not count.
  StoreData data = at_stage(1);
  data.events.push_back(care_event({}));
  struct Case {
    const char* id;
    bool unlocked;
    const char* hint;
  };
  // When the stage is missing, the hint names the current stage and says nothing of the care still
  // owed, as home_window shows with both unmet. Only once the stage is reached does it count the
  // missing confirmations: trip_river needs 1 and has 0, so 1 is left.
  const Case cases[] = {
      {"stage_0", true, "已解锁"},
      {"stage_1", true, "已解锁"},
      {"stage_2", false, "少年期即可体验（现在 成长期）"},
      {"trip_river", false, "成长期且有 1 次已确认关怀后解锁（还差 1 次确认关怀）"},
      {"home_window", false, "少年期且有 2 次已确认关怀后解锁（现在 成长期）"},
  };
  for (const Case& c : cases) {
    // No journey is passed, so there is no stored unlock time and the rule is evaluated against
    // the document.
    const ExperienceView view = experience_view(row(c.id), nullptr, data);
    EXPECT_EQ(view.unlocked, c.unlocked) << c.id;
    EXPECT_EQ(view.available, c.unlocked) << c.id;
    EXPECT_EQ(view.entry_hint, c.hint) << c.id;
  }

  StoreData stage3 = at_stage(3, 1);
  // The stage is met here, and 3 needed minus 1 confirmed leaves 2 in the hint.
  EXPECT_EQ(experience_view(row("special_forest"), nullptr, stage3).entry_hint,
            "青年期且有 3 次已确认关怀后解锁（还差 2 次确认关怀）");
}

TEST(ExperienceView, WithoutAJourneyNothingHasStarted) {
  const ExperienceView view = experience_view(row("stage_0"), nullptr, at_stage(0));
  EXPECT_EQ(view.id, "stage_0");
  EXPECT_EQ(view.kind, "stage");
  EXPECT_EQ(view.title, "第一次晒到窗边的太阳");
  EXPECT_EQ(view.place, "窗台");
  EXPECT_EQ(view.summary, row("stage_0").summary);
  EXPECT_EQ(view.next_preview, row("stage_0").next_preview);
  EXPECT_FALSE(view.started);
  EXPECT_EQ(view.started_at, std::nullopt);
  EXPECT_FALSE(view.completed);
  EXPECT_EQ(view.step, 0u);
  EXPECT_EQ(view.step_count, 3u);
  // The row is unlocked and has a step 0, yet no prompt is given: the text appears only once the
  // journey has started.
  EXPECT_EQ(view.prompt, std::nullopt);
  EXPECT_TRUE(view.choices.empty());
  EXPECT_EQ(view.result, std::nullopt);
  EXPECT_EQ(view.souvenir, std::nullopt);
  EXPECT_TRUE(view.trail.empty());
}

TEST(ExperienceView, AStartedJourneyShowsItsCurrentStepAndTrail) {
  const ExperienceTemplate& river = row("trip_river");
  // Step is a zero-based index of the step now being shown, so 2 means that steps 0 and 1 have
  // been passed. The single stored choice is the answer given on the way.
  const JourneyState journey{
      .id = "trip_river", .kind = "trip", .unlocked_at = 1, .started_at = 50, .step = 2, .choices = {0}};
  const ExperienceView view = experience_view(river, &journey, at_stage(1, 1));
  EXPECT_TRUE(view.started);
  EXPECT_EQ(view.started_at, 50);
  EXPECT_TRUE(view.available);
  EXPECT_EQ(view.step, 2u);
  EXPECT_EQ(view.step_count, 4u);
  // Prompt and choices both come from the step at the stored index, while the trail covers only
  // the steps before it.
  EXPECT_EQ(view.prompt, river.steps[2].text);
  EXPECT_EQ(view.choices, river.steps[2].choices);
  EXPECT_EQ(view.trail, (std::vector<std::string>{"上游的旧石桥"}));
  EXPECT_EQ(view.result, std::nullopt);
}

TEST(ExperienceView, ACompletedJourneyShowsItsEnding) {
  // Completed journeys count as unlocked whatever the stage and the stored
  // unlock mark say.
  const JourneyState journey{.id = "home_window",
                             .kind = "home",
                             .started_at = 10,
                             .step = 4,
                             .choices = {1, 0},
                             .completed_at = 90};
  // The journey has no unlock time and the pet is at stage 0, so completion alone must carry the
  // unlocked flag here.
  const ExperienceView view = experience_view(row("home_window"), &journey, at_stage(0));
  EXPECT_TRUE(view.completed);
  EXPECT_TRUE(view.unlocked);
  // Unlocked but not available: a finished journey stays readable but cannot be entered again.
  EXPECT_FALSE(view.available);
  EXPECT_EQ(view.entry_hint, "已解锁");
  EXPECT_EQ(view.step, 4u);
  EXPECT_EQ(view.step_count, 4u);
  EXPECT_EQ(view.prompt, std::nullopt);
  EXPECT_TRUE(view.choices.empty());
  EXPECT_EQ(view.result, "回家的路上没有回头，但知道那扇窗还留在那里。");
  EXPECT_EQ(view.souvenir, "贴着旧邮票的明信片");
  // Four steps yield only two trail entries, because just the steps that offer choices use up a
  // stored answer, in order.
  EXPECT_EQ(view.trail, (std::vector<std::string>{"把它洗干净收进柜子", "在窗边站一会儿"}));

  // A completed journey whose stored step lags still shows every step read.
  JourneyState lagging = journey;
  // Completion overrides the stored step, which is raised to the full count of 4. Otherwise the
  // trail would stop at step 1 and lose answers that were really given.
  lagging.step = 1;
  const ExperienceView lag_view = experience_view(row("home_window"), &lagging, at_stage(0));
  EXPECT_EQ(lag_view.step, 4u);
  EXPECT_EQ(lag_view.trail.size(), 2u);
}

TEST(ExperienceView, TrailSkipsOutOfRangeChoicesButStillMovesOn) {
  const ExperienceTemplate& forest = row("special_forest");
  struct Case {
    uint64_t step;
    std::vector<uint64_t> choices;
    std::vector<std::string> trail;
  };
  // Step 0 offers no choice, so the first stored answer belongs to step 1 and shows once the step
  // is at least 2. An out-of-range answer leaves no text but still uses up its place: with 5, 1, 0
  // the 5 is dropped, while 1 and 0 are still read against steps 2 and 3. If it did not, every
  // later answer would be matched with the wrong step.
  const Case cases[] = {
      {0, {1, 1, 1}, {}},
      {1, {1, 1, 1}, {}},  // step 1 not yet answered
      {2, {1}, {"沿溪流认一认方向"}},
      {4, {5, 1, 0}, {"让火自己熄掉，看星星", "捡一些松果带走"}},
      {4, {0, 2, 1}, {"搭好帐篷", "只把地图折好"}},
      {4, {1}, {"沿溪流认一认方向"}},  // fewer stored than passed
      {4, {}, {}},
      {99, {0, 0, 0, 1}, {"搭好帐篷", "添一根柴", "捡一些松果带走"}},  // never past the last step
  };
  for (const Case& c : cases) {
    const JourneyState journey{
        .id = "special_forest", .kind = "special", .started_at = 1, .step = c.step, .choices = c.choices};
    EXPECT_EQ(experience_view(forest, &journey, at_stage(3, 3)).trail, c.trail)
        << "step " << c.step << " choices " << ::testing::PrintToString(c.choices);
  }
}

TEST(ExperienceView, AStepPastTheLastShowsNoPromptWhileNotCompleted) {
  // stage_0 has three steps, so index 3 lies just past the last one. The view must leave the
  // prompt empty instead of reading beyond the list, and without a completion time the journey
  // stays available.
  const JourneyState journey{.id = "stage_0", .kind = "stage", .unlocked_at = 1, .started_at = 2, .step = 3};
  const ExperienceView view = experience_view(row("stage_0"), &journey, at_stage(0));
  EXPECT_FALSE(view.completed);
  EXPECT_TRUE(view.available);
  EXPECT_EQ(view.step, 3u);
  EXPECT_EQ(view.prompt, std::nullopt);
  EXPECT_TRUE(view.choices.empty());

  // Unlocked but never started: no prompt either.
  const JourneyState waiting{.id = "stage_0", .kind = "stage", .unlocked_at = 1};
  // An unlock time by itself does not start a journey; the prompt waits for the start time.
  EXPECT_EQ(experience_view(row("stage_0"), &waiting, at_stage(0)).prompt, std::nullopt);
}

// -------------------------------------------------------------- growth view

TEST(GrowthView, SplitsTheCatalogueAndUnlocksInTheLiveDocument) {
  StoreData data = at_stage(0);
  // Building the view also changes the document: the unlocks are stamped with the given time
  // first, so the returned rows already reflect them. Callers must pass the live document and not
  // a scratch copy if the stamps are to last.
  const GrowthView view = growth_view(data, kNow);
  // Fatal size checks, because the loops and lookups below index into both lists.
  ASSERT_EQ(view.stage_experiences.size(), 5u);
  ASSERT_EQ(view.journeys.size(), 3u);
  const char* stage_ids[] = {"stage_0", "stage_1", "stage_2", "stage_3", "stage_4"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(view.stage_experiences[i].id, stage_ids[i]);
  EXPECT_EQ(view.journeys[0].id, "trip_river");
  EXPECT_EQ(view.journeys[1].id, "home_window");
  EXPECT_EQ(view.journeys[2].id, "special_forest");

  // Just the one row open at stage 0 gains an entry; showing locked rows does not store them.
  ASSERT_EQ(data.journeys.size(), 1u);
  EXPECT_EQ(data.journeys[0].id, "stage_0");
  EXPECT_EQ(data.journeys[0].unlocked_at, kNow);
  EXPECT_TRUE(view.stage_experiences[0].unlocked);
  EXPECT_FALSE(view.stage_experiences[1].unlocked);
}

TEST(GrowthView, CollectionNewestFirstWithSouvenirsMarkedById) {
  StoreData data;
  auto discovery = [](std::string id, int64_t at) {
    return Discovery{.id = std::move(id), .kind = "k", .title = "t", .text = "x", .at = at, .source_id = "stage_0"};
  };
  // Three of these share time 10, to show how ties are ordered. The ids probe the souvenir mark,
  // which needs the exact lower-case prefix souv_ at the start: souv lacks the underscore, SOUV_x
  // has the wrong case and disc_souv_ has it in the middle.
  data.discoveries = {discovery("disc_stage_0", 10), discovery("souv_stage_0", 30), discovery("souv_", 10),
                      discovery("souv", 20),         discovery("SOUV_x", 10),       discovery("disc_souv_", 40)};
  const GrowthView view = growth_view(data, kNow);
  struct Want {
    const char* id;
    int64_t at;
    bool souvenir;
  };
  // Newest first, and equal times keep the order they were stored in: disc_stage_0, souv_, SOUV_x.
  // An unstable sort could shuffle those three.
  const Want want[] = {{"disc_souv_", 40, false}, {"souv_stage_0", 30, true}, {"souv", 20, false},
                       {"disc_stage_0", 10, false}, {"souv_", 10, true},       {"SOUV_x", 10, false}};
  ASSERT_EQ(view.collection.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(view.collection[i].id, want[i].id) << i;
    EXPECT_EQ(view.collection[i].at, want[i].at) << i;
    EXPECT_EQ(view.collection[i].souvenir, want[i].souvenir) << want[i].id;
  }
  EXPECT_EQ(view.collection[0], (CollectionItem{.id = "disc_souv_",
                                                .kind = "k",
                                                .title = "t",
                                                .text = "x",
                                                .at = 40,
                                                .source_id = "stage_0",
                                                .souvenir = false}));
}

TEST(GrowthView, NextPreviewComesFromTheNextStageRow) {
  const auto& catalogue = experience_catalogue();
  const std::string last = "下一段：没有更高的阶段了，接下来是把这些照顾放进更长的日常。";
  // Stage n takes its preview from catalogue row n + 1, so stage 0 reads row 1. This relies on the
  // five stage rows standing first in the catalogue, in order.
  const std::string want[] = {catalogue[1].next_preview, catalogue[2].next_preview, catalogue[3].next_preview,
                              catalogue[4].next_preview, last};
  for (uint64_t stage = 0; stage < 5; ++stage) {
    StoreData data = at_stage(stage);
    EXPECT_EQ(growth_view(data, kNow).next_preview, want[stage]) << "stage " << stage;
  }
  // Row 4 holds the closing text itself, so stage 3, which reads that row, and stage 4, which has
  // no next row, show the same sentence.
  EXPECT_EQ(catalogue[4].next_preview, last);
}

TEST(GrowthView, WritesTheSnapshotKeysInOrder) {
  // Filled in by hand without a document, so the test depends only on the writer and not on the
  // catalogue or the unlock rules.
  GrowthView view;
  view.stage_experiences.push_back(ExperienceView{.id = "stage_0",
                                                  .kind = "stage",
                                                  .title = "T",
                                                  .place = "P",
                                                  .summary = "S",
                                                  .entry_hint = "已解锁",
                                                  .unlocked = true,
                                                  .available = true,
                                                  .step = 1,
                                                  .step_count = 3,
                                                  .prompt = "Q",
                                                  .choices = {"a", "b"},
                                                  .next_preview = "N",
                                                  .started = true,
                                                  .started_at = 5});
  view.collection.push_back(CollectionItem{.id = "souv_x", .kind = "souvenir", .at = 9, .souvenir = true});
  view.next_preview = "N";
  // Compares the whole text, so renaming, dropping or reordering a key fails. Absent optionals are
  // written as null and empty lists as [], so each key is present whatever the state of the row.
  EXPECT_EQ(json::to_compact(view),
            R"({"stageExperiences":[{"id":"stage_0","kind":"stage","title":"T","place":"P","summary":"S",)"
            R"("entryHint":"已解锁","unlocked":true,"available":true,"completed":false,"step":1,"stepCount":3,)"
            R"("prompt":"Q","choices":["a","b"],"result":null,"souvenir":null,"nextPreview":"N","started":true,)"
            R"("startedAt":5,"trail":[]}],"journeys":[],)"
            R"("collection":[{"id":"souv_x","kind":"souvenir","title":"","text":"","at":9,"sourceId":null,)"
            R"("souvenir":true}],"nextPreview":"N"})");
}

// ---------------------------------------------------------------- pet life

TEST(RefreshPetLife, FillsOnlyALifeNeverComputed) {
  PetState never;
  never.line = "hello";
  // The last returned trip must survive the fill: it is passed on into the newly computed life,
  // while the pet's line is left alone.
  never.life.last_returned_trip_id = "trip_1";
  refresh_pet_life(never, kNow);
  EXPECT_EQ(never.life, pet_life_at(kNow, "trip_1"));
  EXPECT_EQ(never.life.version, 1u);
  EXPECT_EQ(never.life.last_returned_trip_id, "trip_1");
  EXPECT_EQ(never.line, "hello");

  PetState stale;
  // This life ended long before kNow, yet it must stay as it is. Having been computed once is what
  // counts here, not whether its time has run out.
  stale.life = PetLife{.version = 1, .activity = "read", .started_at = 1, .ends_at = 2, .cycle_index = 0};
  const PetState before = stale;
  refresh_pet_life(stale, kNow);
  EXPECT_EQ(stale, before);

  PetState later_version;
  // A version above the current 1 also counts as computed, so the life is not overwritten even
  // though its activity is empty.
  later_version.life.version = 2;
  refresh_pet_life(later_version, kNow);
  EXPECT_EQ(later_version.life.version, 2u);
  EXPECT_EQ(later_version.life.activity, "");
}

}  // namespace
}  // namespace vemora
