// The bubble's answer to a care prompt, end to end on the test build. The
// page records it as "cloud_" followed by the prompt's id, and a prompt's id
// is "prompt_" and the time it was made. A backup from a computer whose
// clock ran two hours ahead holds such an answer, stamped with a time this
// clock reaches later; the prompt made here in that same millisecond (the
// test build ticks on whole seconds) is still answered: its first answer is
// recorded, a second answer to it is refused as a repeat. So it is when the
// backup also holds the prompt's id and a hundred thousand forms of it
// ("_2"...): the prompt takes the first form past them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json/node.h"
#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "realistic_history.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace prompt_answer_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr int64_t kAhead = 2 * kHour;
// The start holds every prompt three minutes; the first comes soon after,
// or, where the start restarted the timers after a night, once eyes run
// low, within the hour.
constexpr int kFirstPromptWithinMinutes = 60;

bool is_care_prompt(const json& prompt) { return prompt.is_object() && !prompt.at("types").empty(); }

// The state as a page starting now gets it. Beside a hundred thousand held
// forms, all in the page's window, it runs to tens of megabytes.
json snapshot_of(const Computer& desk) {
  return large_reply_state(desk.app(), desk.app().invoke("get_snapshot_frame"));
}

// Minutes at the desk, one at a time, until a care prompt shows: that
// prompt, or null when none came.
json desk_until_prompt(const Computer& desk) {
  for (int minute = 0; minute < kFirstPromptWithinMinutes && !::testing::Test::HasFatalFailure(); ++minute) {
    desk.at_desk(1);
    json prompt = snapshot_of(desk).at("prompt");
    if (is_care_prompt(prompt)) return prompt;
  }
  return nullptr;
}

// How many records `stored` holds under `id`.
int records_with_id(const vemora::json::Node& stored, std::string_view id) {
  const vemora::json::Member* events = vemora::json::find_member(stored, "events");
  if (events == nullptr) {
    ADD_FAILURE() << "the store holds no records";
    return 0;
  }
  int count = 0;
  for (const vemora::json::Node& event : events->value.items) {
    const vemora::json::Member* own = vemora::json::find_member(event, "id");
    count += own != nullptr && own->value.kind == vemora::json::Kind::String && own->value.text == id ? 1 : 0;
  }
  return count;
}

// What the bubble sends when the user answers `prompt` there: its record
// id is "cloud_" and the prompt's id.
std::string bubble_answer(const json& prompt, const std::string& operation) {
  return json{{"types", prompt.at("types")},
              {"operationId", operation},
              {"confirmation", "manual"},
              {"eventId", "cloud_" + prompt.at("id").get<std::string>()}}
      .dump();
}

// A user past onboarding, at work whatever the hour, every type due, whose
// history (none, or `days` days of a steady user's) ends at the start of
// today. After such a history the start restarts the timers, the night
// before being a long gap.
StoreData due_store(int days) {
  if (days == 0) return due_desk(kNine);
  return all_due(bench_history::history(days, kTuesday - int64_t{days} * kDeskDay));
}

// At 09:00 on `start`, at the desk: the first prompt comes at a time the
// same start always gives it (seen first on a desk left alone). The
// other computer answered its own prompt of that reading in its bubble; its
// backup, taken on its clock two hours ahead, is merged a minute into the
// morning. The prompt made here in that millisecond takes an id of its own:
// the bubble's answer is recorded, the care restarts, and a second answer
// to the same prompt is refused as a repeat and recorded nothing. With
// `held_forms`, the backup also holds the prompt's own id and its forms
// "_2" up to "_{held_forms}".
void answer_after_merge(const StoreData& start, int held_forms = 0) {
  int64_t made_at = 0;
  {
    const Computer alone(start, kNine);
    ASSERT_TRUE(alone.running());
    const json prompt = desk_until_prompt(alone);
    ASSERT_TRUE(is_care_prompt(prompt)) << "the start's prompt came";
    made_at = prompt.at("at").get<int64_t>();
    ASSERT_EQ(prompt.at("id"), "prompt_" + std::to_string(made_at));
  }

  StoreData other = onboarded(kNine - 24 * kHour);
  CareEvent answered;
  answered.id = "cloud_prompt_" + std::to_string(made_at);
  answered.types = {CareType::Water};
  answered.source = EventSource::User;
  answered.confirmed_by_user = true;
  answered.confirmation = "manual";
  answered.start_time = answered.end_time = answered.created_at = made_at;
  answered.amount_ml = 250;
  other.events.push_back(answered);
  if (held_forms > 0) {
    const std::string plain = "prompt_" + std::to_string(made_at);
    CareEvent held = answered;
    held.confirmed_by_user = false;
    held.confirmation.reset();
    for (int n = 1; n <= held_forms; ++n) {
      held.id = n == 1 ? plain : plain + "_" + std::to_string(n);
      other.events.push_back(held);
    }
  }
  TempFolder kept;
  const std::filesystem::path backup = kept / "backup.json";
  write_backup_file(backup, other, kNine + kMinute + kAhead);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  const Computer desk(start, kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(1);
  import_backup(desk, backup, "merge");
  ASSERT_EQ(records_with_id(stored_tree(desk.app()), answered.id), 1) << "the merge brought the other computer's answer";

  const json prompt = desk_until_prompt(desk);
  ASSERT_TRUE(is_care_prompt(prompt)) << "the start's prompt came";
  ASSERT_EQ(prompt.at("at").get<int64_t>(), made_at) << "made in the millisecond of the answer merged";
  const std::string own = "cloud_" + prompt.at("id").get<std::string>();
  EXPECT_NE(own, answered.id);
  if (held_forms > 0) {
    EXPECT_EQ(prompt.at("id"), "prompt_" + std::to_string(made_at) + "_" + std::to_string(held_forms + 1))
        << "the first form past those held";
  }

  auto first = desk.app().invoke("confirm_care", bubble_answer(prompt, "bubble-1"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->body;
  desk.at_desk(1);
  const json after = snapshot_of(desk);
  EXPECT_FALSE(is_care_prompt(after.at("prompt"))) << "the prompt was answered";
  for (const json& type : prompt.at("types")) {
    EXPECT_LT(after.at("care").at("items").at(type.get<std::string>()).at("elapsedMs").get<int64_t>(), 2 * kMinute)
        << type << " was cared for";
  }
  EXPECT_EQ(records_with_id(stored_tree(desk.app()), own), 1);

  auto second = desk.app().invoke("confirm_care", bubble_answer(prompt, "bubble-2"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 422);
  EXPECT_EQ(parse_json(second->body), "这条记录编号已存在，未重复记录") << second->body;
  const vemora::json::Node stored = stored_tree(desk.app());
  EXPECT_EQ(records_with_id(stored, own), 1) << "recorded once";
  EXPECT_EQ(records_with_id(stored, answered.id), 1);
}

// The same with no history, and at one and five years of it.
TEST(PromptAnswerE2e, TheBubblesAnswerAfterAMergeHoldingTheSameIdIsRecordedOnce) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days of history");
    answer_after_merge(due_store(days));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A backup holding the prompt's id and a hundred thousand forms of it: the
// prompt made in that millisecond still comes, and its first answer is
// recorded once. The forms alone are what this is about, so no history
// lies beside them (the benches time the same at five years).
TEST(PromptAnswerE2e, TheBubblesAnswerIsRecordedOnceBesideAHundredThousandHeldForms) {
  answer_after_merge(due_store(0), 100'000);
}

}  // namespace prompt_answer_e2e_test
}  // namespace vemora::e2e
