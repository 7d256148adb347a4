// The goal commands as the page calls them: through the dispatcher, with a
// fake clock in Shanghai (no clock changes), reading memory and the store
// file after each.

#include "receipts/goal_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "core/scoped_time_zone.h"
#include "host/host_state.h"

namespace vemora {
namespace goal_commands_test {

using Json = nlohmann::json;
using testing::FsOp;
using testing::ScopedTimeZone;
using testing::utc_ms;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kHalfHour = 1'800'000;

// A Shanghai wall-clock reading in March 2025 (the 12th is a Wednesday).
int64_t sh(int day, int hour, int minute = 0) { return utc_ms(2025, 3, day, hour, minute) - 8 * kHour; }

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

class GoalCommandsTest : public testing::CommandFixture<> {
 protected:
  void begin(int64_t now, uint8_t cutoff = 0) {
    start({.now = now, .created = now - kHour},
          [cutoff](StoreData& d) { d.settings.work.day_cutoff_hour = cutoff; },
          [](CommandTable& table, Host& host) { add_goal_commands(table, host); });
  }

  Json add(const std::string& id, const std::string& text, const char* scope = nullptr) {
    Json args = {{"id", id}, {"text", text}};
    if (scope) args["scope"] = scope;
    return snapshot("goal_add", args.dump());
  }
  Json done(const std::string& id, bool is_done) {
    return snapshot("goal_done", Json{{"id", id}, {"done", is_done}}.dump());
  }
  const Goal& goal(const StoreData& d, const std::string& id) {
    for (const Goal& g : d.goals)
      if (g.id == id) return g;
    ADD_FAILURE() << "no goal " << id;
    static const Goal none;
    return none;
  }
  // The goal entries of the ledger, as ids.
  std::vector<std::string> goal_entries() {
    std::vector<std::string> ids;
    for (const RewardEntry& e : data().ledger)
      if (e.id.starts_with("goal:")) ids.push_back(e.id);
    return ids;
  }

  ScopedTimeZone zone_{"Asia/Shanghai"};
};

TEST_F(GoalCommandsTest, RefusalsKeepTheirTextsAndChangeNothing) {
  begin(sh(12, 10));
  add("g1", "喝水");
  snapshot("goal_archive", R"({"id":"g1"})");
  add("g2", "散步");
  const std::string eighty_one = repeat("字", 81);
  struct Case {
    std::string name;
    Json args;
    std::string expected;  // the whole text, or its start when it ends in ": "
  };
  const Case cases[] = {
      {"goal_add", {{"text", "\xE3\x80\x80 \t"}}, "写一句话再保存"},
      {"goal_add", {{"text", eighty_one}}, "目标最多 80 个字符"},
      {"goal_add", {{"text", "\xE3\x80\x80" + eighty_one}}, "目标最多 80 个字符"},
      // The text is checked before the id.
      {"goal_add", {{"id", "g2"}, {"text", " "}}, "写一句话再保存"},
      {"goal_add", {{"id", "g2"}, {"text", "新的"}}, "这条目标已经存在"},
      {"goal_add", {{"id", "g1"}, {"text", "新的"}}, "这条目标已经存在"},  // archived ones too
      {"goal_add", {{"id", std::string(201, 'x')}, {"text", "新的"}}, "目标编号最多 200 个字符，当前 201 个"},
      {"goal_add", {{"scope", "week"}}, "invalid args `text` for command `goal_add`: "},
      {"goal_update", {{"id", "none"}, {"text", eighty_one}}, "目标最多 80 个字符"},
      {"goal_update", {{"id", "none"}, {"text", "x"}}, "找不到这条目标"},
      {"goal_update", {{"id", "G2"}, {"text", "x"}}, "找不到这条目标"},
      {"goal_update", {{"id", "g1"}, {"text", "x"}}, "目标已删除"},
      {"goal_done", {{"id", "none"}, {"done", true}}, "找不到这条目标"},
      {"goal_done", {{"id", "g2"}}, "invalid args `done` for command `goal_done`: "},
      {"goal_skip", {{"id", "none"}}, "找不到这条目标"},
      {"goal_archive", {{"id", "none"}}, "找不到这条目标"},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  const uint64_t published = host_->lock_state()->publish_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    const std::string text = error(c.name, c.args.dump());
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
  EXPECT_EQ(host_->lock_state()->publish_count, published);
}

TEST_F(GoalCommandsTest, TextsAreTrimmedAndCountedInCharacters) {
  begin(sh(12, 10));
  const std::string eighty = repeat("字", 80);
  const Json answer = snapshot("goal_add", Json{{"text", "\xE3\x80\x80 " + eighty + "\xE3\x80\x80"}}.dump());
  ASSERT_EQ(answer["goals"].size(), 1u);
  EXPECT_EQ(answer["goals"][0]["text"], eighty);
  EXPECT_EQ(on_disk().goals.at(0).text, eighty);

  const std::string id = answer["goals"][0]["id"];
  clock_.advance_ms(5);
  snapshot("goal_update", Json{{"id", id}, {"text", "\xC2\xA0读书\n"}}.dump());
  const StoreData disk = on_disk();
  const Goal& g = goal(disk, id);
  EXPECT_EQ(g.text, "读书");
  EXPECT_EQ(g.updated_at, sh(12, 10) + 5);
  EXPECT_EQ(g.created_at, sh(12, 10));
}

TEST_F(GoalCommandsTest, IdsMadeInOneMillisecondDifferByTheirCount) {
  begin(sh(12, 10));
  snapshot("goal_add", R"({"text":"一","id":null})");
  const Json answer = snapshot("goal_add", R"({"text":"二"})");
  const std::string now = std::to_string(sh(12, 10));
  ASSERT_EQ(answer["goals"].size(), 2u);
  EXPECT_EQ(answer["goals"][0]["id"], "goal_" + now + "_0");
  EXPECT_EQ(answer["goals"][1]["id"], "goal_" + now + "_1");
  // A given id is kept as it came, white space and all.
  add(" mine ", "三");
  EXPECT_EQ(on_disk().goals.back().id, " mine ");
}

TEST_F(GoalCommandsTest, DueDatesFollowTheScopeAndTheRollover) {
  struct Case {
    int64_t now;
    uint8_t cutoff;
    const char* scope;
    const char* due;
    const char* stored_scope;
  };
  const Case cases[] = {
      {sh(12, 10), 0, "week", "2025-03-16", "week"},  // a Wednesday: that week's Sunday
      {sh(12, 10), 0, " week\xE3\x80\x80", "2025-03-16", "week"},
      {sh(12, 10), 0, "Week", "2025-03-12", "day"},
      {sh(12, 10), 0, nullptr, "2025-03-12", "day"},
      // 02:00 on Monday the 17th with a rollover at 3 still belongs to
      // Sunday the 16th, which is the end of its week.
      {sh(17, 2), 3, "week", "2025-03-16", "week"},
      {sh(17, 3), 3, "week", "2025-03-23", "week"},
      {sh(17, 2), 3, "day", "2025-03-16", "day"},
  };
  begin(sh(1, 10));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scope ? c.scope : "(none)") + " " + std::to_string(c.now));
    change_store([&](StoreData& d) { d.settings.work.day_cutoff_hour = c.cutoff; });
    clock_.set_ms(c.now);
    const std::string id = "g" + std::to_string(n++);
    add(id, "读书", c.scope);
    const Goal g = goal(on_disk(), id);
    EXPECT_EQ(g.due_date, c.due);
    EXPECT_EQ(g.scope, c.stored_scope);
  }
}

TEST_F(GoalCommandsTest, UpdateCountsTheDueDateFromCreation) {
  begin(sh(12, 10));
  add("g", "读书", "week");
  clock_.set_ms(sh(20, 10));
  snapshot("goal_update", R"({"id":"g","text":"读完一本书","scope":"week"})");
  EXPECT_EQ(goal(on_disk(), "g").due_date, "2025-03-16");
  // Without a scope it becomes a day goal, due on the day it was made.
  snapshot("goal_update", R"({"id":"g","text":"读完一本书"})");
  const Goal g = goal(on_disk(), "g");
  EXPECT_EQ(g.scope, "day");
  EXPECT_EQ(g.due_date, "2025-03-12");
  EXPECT_EQ(g.updated_at, sh(20, 10));
}

TEST_F(GoalCommandsTest, AGoalPaysOnlyAfterHalfAnHour) {
  begin(sh(12, 10));
  const int64_t energy_before = add("g", "读书")["totals"]["energy"];
  clock_.set_ms(sh(12, 10) + kHalfHour - 1);
  done("g", true);
  EXPECT_EQ(goal(on_disk(), "g").done_at, sh(12, 10) + kHalfHour - 1);
  EXPECT_TRUE(goal_entries().empty()) << "1,799,999 ms is too young";

  done("g", false);
  clock_.set_ms(sh(12, 10) + kHalfHour);
  const Json answer = done("g", true);
  EXPECT_EQ(answer["totals"]["energy"], energy_before + 6);
  const StoreData stored = on_disk();
  ASSERT_EQ(stored.ledger.size(), data().ledger.size());
  const RewardEntry& entry = stored.ledger.back();
  EXPECT_EQ(entry, (RewardEntry{.id = "goal:g:energy",
                                .kind = RewardKind::Energy,
                                .amount = 6,
                                .source_event_id = "goal:g",
                                .created_at = sh(12, 10) + kHalfHour}));

  // Done again only moves the time.
  clock_.advance_ms(1000);
  done("g", true);
  EXPECT_EQ(goal_entries(), std::vector<std::string>{"goal:g:energy"});
  EXPECT_EQ(goal(data(), "g").done_at, sh(12, 10) + kHalfHour + 1000);
}

TEST_F(GoalCommandsTest, TwoGoalsPayADayAndTakingOneBackFreesItsPlace) {
  begin(sh(12, 9));
  for (const char* id : {"a", "b", "c"}) add(id, "读书");
  clock_.set_ms(sh(12, 11));
  done("a", true);
  done("b", true);
  done("c", true);
  EXPECT_EQ(goal_entries(), (std::vector<std::string>{"goal:a:energy", "goal:b:energy"}));
  EXPECT_TRUE(goal(data(), "c").done_at) << "done even without a reward";

  done("a", false);
  EXPECT_EQ(goal_entries(), std::vector<std::string>{"goal:b:energy"});
  done("c", false);
  done("c", true);
  EXPECT_EQ(goal_entries(), (std::vector<std::string>{"goal:b:energy", "goal:c:energy"}));

  // A new logical day has its own two.
  clock_.set_ms(sh(13, 9));
  done("a", true);
  EXPECT_EQ(goal_entries().size(), 3u);
}

TEST_F(GoalCommandsTest, NoSequenceEarnsAGoalsRewardTwice) {
  begin(sh(10, 9));
  const int64_t energy_before = add("g", "读书")["totals"]["energy"];
  // Done, skip, done, done, skip, done over several days.
  struct Step {
    int64_t at;
    const char* command;
  };
  const Step steps[] = {{sh(10, 10), "done"}, {sh(10, 11), "skip"}, {sh(11, 10), "done"},
                        {sh(11, 11), "done"}, {sh(12, 10), "skip"}, {sh(13, 10), "done"}};
  Json last;
  for (const Step& s : steps) {
    clock_.set_ms(s.at);
    last = std::string(s.command) == "done" ? done("g", true) : snapshot("goal_skip", R"({"id":"g"})");
  }
  EXPECT_EQ(goal_entries(), std::vector<std::string>{"goal:g:energy"});
  EXPECT_EQ(last["totals"]["energy"], energy_before + 6);
  EXPECT_EQ(on_disk().ledger, data().ledger);

  // Taking it back and doing it again nets one reward, not two.
  clock_.set_ms(sh(14, 10));
  done("g", false);
  EXPECT_TRUE(goal_entries().empty());
  clock_.set_ms(sh(14, 10) + kHalfHour);
  EXPECT_EQ(done("g", true)["totals"]["energy"], energy_before + 6);
  EXPECT_EQ(goal_entries(), std::vector<std::string>{"goal:g:energy"});
}

TEST_F(GoalCommandsTest, AnArchivedGoalRefusesEditsOnly) {
  begin(sh(12, 9));
  add("g", "读书");
  clock_.set_ms(sh(12, 10));
  snapshot("goal_archive", R"({"id":"g"})");
  EXPECT_EQ(goal(on_disk(), "g").archived_at, sh(12, 10));
  EXPECT_EQ(error("goal_update", R"({"id":"g","text":"别的"})"), "目标已删除");

  clock_.set_ms(sh(12, 11));
  done("g", true);
  EXPECT_EQ(goal(on_disk(), "g").done_at, sh(12, 11));
  EXPECT_TRUE(goal_entries().empty()) << "an archived goal earns nothing";

  clock_.set_ms(sh(12, 12));
  snapshot("goal_skip", R"({"id":"g"})");
  Goal g = goal(on_disk(), "g");
  EXPECT_EQ(g.skipped_at, sh(12, 12));
  EXPECT_FALSE(g.done_at);

  clock_.set_ms(sh(12, 13));
  snapshot("goal_archive", R"({"id":"g"})");
  g = goal(on_disk(), "g");
  EXPECT_EQ(g.archived_at, sh(12, 13));
  EXPECT_EQ(g.updated_at, sh(12, 13));
}

TEST_F(GoalCommandsTest, SkipKeepsTheRewardAndDoneClearsTheSkip) {
  begin(sh(12, 9));
  add("g", "读书");
  clock_.set_ms(sh(12, 10));
  done("g", true);
  clock_.set_ms(sh(12, 11));
  const Json skipped = snapshot("goal_skip", R"({"id":"g"})");
  EXPECT_EQ(goal_entries(), std::vector<std::string>{"goal:g:energy"});
  EXPECT_TRUE(skipped["goals"][0]["doneAt"].is_null());
  EXPECT_EQ(skipped["goals"][0]["skippedAt"], sh(12, 11));
  EXPECT_TRUE(skipped["goalNudges"].empty()) << "put aside for today";
  const Json undone = done("g", false);
  EXPECT_TRUE(undone["goals"][0]["skippedAt"].is_null());
  EXPECT_EQ(undone["goalNudges"].size(), 1u);
}

TEST_F(GoalCommandsTest, AFailedSaveLeavesMemoryAndDiskAsBefore) {
  const std::string io = std::make_error_code(std::errc::io_error).message();
  begin(sh(12, 9));
  add("g", "读书");
  clock_.set_ms(sh(12, 10));
  struct Case {
    std::string name;
    std::string args;
  };
  const Case cases[] = {
      {"goal_add", R"({"text":"散步"})"},           {"goal_update", R"({"id":"g","text":"散步"})"},
      {"goal_done", R"({"id":"g","done":true})"}, {"goal_skip", R"({"id":"g"})"},
      {"goal_archive", R"({"id":"g"})"},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  const uint64_t published = host_->lock_state()->publish_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs_.fail(FsOp::Rename);
    EXPECT_EQ(error(c.name, c.args), "保存失败，未写入：替换数据文件失败：" + io);
    fs_.heal_all();
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
  EXPECT_EQ(host_->lock_state()->publish_count, published);
  // The disk works again: the reward is granted once.
  done("g", true);
  EXPECT_EQ(goal_entries(), std::vector<std::string>{"goal:g:energy"});
}

}  // namespace
}  // namespace vemora
