// The built-in experiences: the unlock values and step shapes that the growth
// rules and the journey commands depend on.

#include "core/experience_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vemora {
namespace {

TEST(ExperienceCatalogue, EightRowsWithTheirUnlockValuesAndStepShapes) {
  struct Row {
    const char* id;
    const char* kind;
    uint64_t min_stage;
    uint64_t min_confirmed;
    size_t steps;
    std::vector<size_t> choice_steps;
  };
  const Row rows[] = {
      {"stage_0", "stage", 0, 0, 3, {1}},
      {"stage_1", "stage", 1, 0, 3, {1}},
      {"stage_2", "stage", 2, 0, 3, {1}},
      {"stage_3", "stage", 3, 0, 3, {1}},
      {"stage_4", "stage", 4, 0, 3, {1}},
      {"trip_river", "trip", 1, 1, 4, {1, 2}},
      {"home_window", "home", 2, 2, 4, {1, 2}},
      {"special_forest", "special", 3, 3, 4, {1, 2, 3}},
  };
  const auto& catalogue = experience_catalogue();
  ASSERT_EQ(catalogue.size(), std::size(rows));
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const ExperienceTemplate& t = catalogue[i];
    const Row& want = rows[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(t.id, want.id);
    EXPECT_EQ(t.kind, want.kind);
    EXPECT_EQ(t.min_stage, want.min_stage);
    EXPECT_EQ(t.min_confirmed, want.min_confirmed);
    ASSERT_EQ(t.steps.size(), want.steps);
    std::vector<size_t> choice_steps;
    for (size_t s = 0; s < t.steps.size(); ++s) {
      EXPECT_FALSE(t.steps[s].text.empty()) << "step " << s;
      if (!t.steps[s].choices.empty()) {
        choice_steps.push_back(s);
        EXPECT_EQ(t.steps[s].choices.size(), 2u) << "step " << s;
      }
    }
    EXPECT_EQ(choice_steps, want.choice_steps);
    for (const std::string* text : {&t.title, &t.place, &t.summary, &t.entry_hint, &t.souvenir_title,
                                    &t.souvenir_text, &t.result, &t.next_preview}) {
      EXPECT_FALSE(text->empty());
    }
  }
  // The five stage rows come first, one per stage in stage order.
  for (uint64_t stage = 0; stage < kStageExperienceCount; ++stage) {
    EXPECT_EQ(catalogue[stage].kind, "stage");
    EXPECT_EQ(catalogue[stage].min_stage, stage);
  }
}

TEST(ExperienceCatalogue, SpotTextsOfTheFirstAndLastRows) {
  const auto& catalogue = experience_catalogue();
  EXPECT_EQ(catalogue[0].title, "第一次晒到窗边的太阳");
  EXPECT_EQ(catalogue[0].entry_hint, "幼年期即可体验");
  EXPECT_EQ(catalogue[0].steps[1].choices, (std::vector<std::string>{"把垫子铺好", "就安静坐一会儿"}));
  EXPECT_EQ(catalogue[4].next_preview, "下一段：没有更高的阶段了，接下来是把这些照顾放进更长的日常。");
  EXPECT_EQ(catalogue[7].souvenir_title, "一小袋松果与手绘地图");
  EXPECT_EQ(catalogue[7].steps[3].choices, (std::vector<std::string>{"捡一些松果带走", "只把地图折好"}));
}

}  // namespace
}  // namespace vemora
