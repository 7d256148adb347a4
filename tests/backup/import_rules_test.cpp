// The rules of an import without the host: the preview's counts, conflicts
// and summaries, the conflict choices, and a fixture per row of the merge and
// replace tables.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/backup_file.h"
#include "backup/copy_meet.h"
#include "backup/import_merge.h"
#include "backup/import_preview.h"
#include "core/scoped_time_zone.h"
#include "store/store_data.h"

namespace vemora {
namespace import_rules_test {

// 2025-03-07 08:05 in Asia/Shanghai.
constexpr int64_t kMorning = 1'741'305'900'000;
constexpr int64_t kMinute = 60'000;

CareEvent event(std::string id, int64_t start, std::vector<CareType> types = {CareType::Water}) {
  CareEvent e;
  e.id = std::move(id);
  e.types = std::move(types);
  e.start_time = start;
  e.end_time = start;
  e.created_at = start;
  return e;
}

CareEvent with_note(CareEvent e, std::string note) {
  e.note = std::move(note);
  return e;
}

RewardEntry reward(std::string event_id, std::string type = "water", int64_t amount = 3) {
  return RewardEntry{.id = event_id + ":" + type + ":energy",
                     .kind = RewardKind::Energy,
                     .amount = amount,
                     .source_event_id = event_id + ":" + type,
                     .created_at = 1};
}

BackupPayload backup_of(BackupData data) {
  BackupPayload p;
  p.exported_at = 42;
  p.data = std::move(data);
  return p;
}

std::vector<std::string> ids_of(const std::vector<CareEvent>& events) {
  std::vector<std::string> ids;
  for (const CareEvent& e : events) ids.push_back(e.id);
  return ids;
}

std::vector<std::string> ids_of(const std::vector<RewardEntry>& ledger) {
  std::vector<std::string> ids;
  for (const RewardEntry& e : ledger) ids.push_back(e.id);
  return ids;
}

// ------------------------------------------------------------------ preview

TEST(ImportPreview, CountsAndListsConflictsByTheCommitsTest) {
  const testing::ScopedTimeZone zone("Asia/Shanghai");
  const CareEvent a = event("a", kMorning);
  const CareEvent b = event("b", kMorning + kMinute);
  // Two local events share "x"; the backup's equals the second only. Some
  // local twin differs, so the commit would ask about it: it is listed.
  const CareEvent x1 = event("x", kMorning, {CareType::Eyes});
  const CareEvent x2 = event("x", kMorning);
  const std::vector<CareEvent> local = {a, b, x1, x2};

  BackupData data;
  CareEvent b_source = b;
  b_source.source = EventSource::Import;
  data.events = {a, with_note(b, "多喝了半杯"), event("new", kMorning), b_source, x2, event("new", kMorning)};
  data.ledger = {reward("a"), reward("b")};
  data.segments.resize(3);
  data.settings.nickname = "远方的獭";

  const ImportPreview p = build_import_preview(local, backup_of(data));
  EXPECT_EQ(p.exported_at, 42);
  EXPECT_EQ(p.event_count, 6u);
  EXPECT_EQ(p.ledger_count, 2u);
  EXPECT_EQ(p.segment_count, 3u);
  EXPECT_EQ(p.duplicate_event_count, 4u);
  EXPECT_EQ(p.new_event_count, 2u);
  EXPECT_EQ(p.nickname, "远方的獭");
  ASSERT_EQ(p.conflict_event_count, 2u);
  ASSERT_EQ(p.conflicts.size(), 2u);
  // A difference only in the note may read the same; one only in the source
  // an import sets is none.
  EXPECT_EQ(p.conflicts[0], (ImportConflict{"b", "喝水 · 03-07 08:06", "喝水 · 03-07 08:06"}));
  EXPECT_EQ(p.conflicts[1], (ImportConflict{"x", "远眺 · 03-07 08:05", "喝水 · 03-07 08:05"}));

  const ConflictSet commit_sees = find_conflicting_event_ids(local, data.events);
  EXPECT_EQ(commit_sees, (ConflictSet{"b", "x"}));

  // Nothing local: everything is new.
  const ImportPreview fresh = build_import_preview({}, backup_of(data));
  EXPECT_EQ(fresh.new_event_count, 6u);
  EXPECT_EQ(fresh.duplicate_event_count, 0u);
  EXPECT_TRUE(fresh.conflicts.empty());

  // The same data exported here and previewed again.
  BackupData same;
  same.events = local;
  const ImportPreview again = build_import_preview(local, backup_of(same));
  EXPECT_EQ(again.new_event_count, 0u);
  EXPECT_EQ(again.duplicate_event_count, 4u);
  // Each "x" has a local twin that differs from it.
  EXPECT_EQ(again.conflict_event_count, 2u);
}

TEST(ImportPreview, SummarisesAnEventInOneLine) {
  const testing::ScopedTimeZone zone("Asia/Shanghai");
  CareEvent mixed = event("m", kMorning, {CareType::Movement, CareType::Water});
  mixed.amount_ml = 250;
  CareEvent zero = event("z", kMorning, {CareType::Water});
  zero.amount_ml = 0;
  CareEvent away = event("w", kMorning + 265 * kMinute, {});
  CareEvent walked = away;
  walked.activity_kind = "walk";

  EXPECT_EQ(event_summary(mixed), "活动、喝水 250ml · 03-07 08:05");
  EXPECT_EQ(event_summary(zero), "喝水 0ml · 03-07 08:05");
  EXPECT_EQ(event_summary(away), "离开·未分类 · 03-07 12:30");
  EXPECT_EQ(event_summary(walked), "离开·walk · 03-07 12:30");
}

TEST(ImportPreview, EventValueIsTheStoredForm) {
  CareEvent e = event("a", 5);
  e.revisions.push_back(Revision{.at = 6, .types = {CareType::Eyes}, .start_time = 1, .end_time = 2});
  const nlohmann::json v = care_event_to_value(e);
  EXPECT_EQ(v["id"], "a");
  EXPECT_EQ(v["source"], "user");
  EXPECT_TRUE(v["amountMl"].is_null());
  EXPECT_EQ(v["revisions"][0]["types"][0], "eyes");
  EXPECT_EQ(v.size(), 16u);
}

// ------------------------------------------------------------------ choices

TEST(ConflictChoices, AreCheckedInTheOrderTheUserMeetsThem) {
  const ConflictSet two = {"a", "b"};
  using Choices = std::vector<ConflictChoice>;
  struct Case {
    const char* name;
    ConflictSet conflicts;
    std::string mode;
    std::optional<std::string> conflict_mode;
    Choices choices;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"no conflicts, no choices", {}, "merge", std::nullopt, {}, ""},
      {"choices for others ignored, whatever their mode", {}, "merge", std::nullopt, {{"zz", "bogus"}}, ""},
      {"a conflict without a choice", two, "merge", std::nullopt, {{"a", "skip"}}, "请先逐条处理导入冲突。"},
      {"an unknown mode still needs choices first", two, "upsert", std::nullopt, {}, "请先逐条处理导入冲突。"},
      {"replace needs none", two, "replace", std::nullopt, {}, ""},
      {"one mode for all", two, "merge", "useImport", {}, ""},
      {"the list wins over the one mode", two, "merge", "useImport", {{"a", "skip"}}, "请先逐条处理导入冲突。"},
      {"a bad mode for a conflict", two, "merge", std::nullopt, {{"a", "skip"}, {"b", ""}},
       "冲突选项只能是保留本机、使用导入或跳过"},
      {"a bad mode in an earlier, overridden choice", two, "merge", std::nullopt,
       {{"a", "Skip"}, {"a", "skip"}, {"b", "skip"}}, "冲突选项只能是保留本机、使用导入或跳过"},
      {"a bad one mode", two, "merge", "all", {}, "冲突选项只能是保留本机、使用导入或跳过"},
      {"unknown mode", {}, "Merge", std::nullopt, {}, "未知的导入方式"},
  };
  for (const Case& c : cases) {
    auto map = resolve_conflict_choices(c.conflicts, c.mode, c.conflict_mode, c.choices);
    EXPECT_EQ(map ? std::string() : map.error(), c.error) << c.name;
  }

  auto later_wins = resolve_conflict_choices(two, "merge", std::nullopt,
                                             {{"a", "useImport"}, {"b", "skip"}, {"a", "keepLocal"}, {"c", "x"}});
  ASSERT_TRUE(later_wins);
  EXPECT_EQ(*later_wins, (ChoiceMap{{"a", "keepLocal"}, {"b", "skip"}}));
  auto expanded = resolve_conflict_choices(two, "merge", "useImport", {});
  ASSERT_TRUE(expanded);
  EXPECT_EQ(*expanded, (ChoiceMap{{"a", "useImport"}, {"b", "useImport"}}));
}

// -------------------------------------------------------------------- merge

struct MergeFixture : ::testing::Test {
  StoreData local = fresh_store_data(kMorning);
  BackupData backup;

  StoreData merged(const ChoiceMap& choices = {}) {
    StoreData working = local;
    merge_backup(working, backup, find_conflicting_event_ids(local.events, backup.events), choices, kMorning,
                 kMorning, "seg_continued");
    return working;
  }
};

TEST_F(MergeFixture, EventsAndRewardsFollowTheChoicePerConflict) {
  local.events = {event("same", kMorning), event("kept", kMorning + 2), event("used", kMorning + 3),
                  event("skipped", kMorning + 4)};
  local.ledger = {reward("same"), reward("kept"), reward("used"), reward("used", "eyes"), reward("skipped")};
  CareEvent sys = event("sys", kMorning + 1);
  sys.source = EventSource::SystemInferred;
  backup.events = {event("same", kMorning),
                   with_note(event("kept", kMorning + 2), "b"),
                   with_note(event("used", kMorning - 10), "b"),
                   with_note(event("skipped", kMorning + 4), "b"),
                   event("new", kMorning - 5),
                   sys,
                   with_note(event("new", kMorning + 9), "a repeat is taken once")};
  backup.ledger = {reward("same"), reward("same", "eyes"), reward("kept", "eyes"), reward("used", "water", 9),
                   reward("skipped", "eyes"), reward("new"), reward("new"), reward("unrelated")};

  const StoreData out = merged({{"kept", "keepLocal"}, {"used", "useImport"}, {"skipped", "skip"}});

  // Sorted by start time; "used" moved to the backup's time.
  EXPECT_EQ(ids_of(out.events), (std::vector<std::string>{"used", "new", "same", "sys", "kept", "skipped"}));
  EXPECT_EQ(out.events[0].note, "b");
  EXPECT_EQ(out.events[0].source, EventSource::Import);  // recorded by the user elsewhere
  EXPECT_EQ(out.events[1].source, EventSource::Import);
  EXPECT_FALSE(out.events[1].note);
  EXPECT_EQ(out.events[2].source, EventSource::User);  // the local one, untouched
  EXPECT_EQ(out.events[3].source, EventSource::SystemInferred);
  EXPECT_FALSE(out.events[4].note);
  EXPECT_FALSE(out.events[5].note);

  // "used": the local rewards go, the backup's come. Kept and skipped
  // conflicts take none of the backup's; everything else comes once.
  EXPECT_EQ(ids_of(out.ledger),
            (std::vector<std::string>{"same:water:energy", "kept:water:energy", "skipped:water:energy",
                                      "used:water:energy", "same:eyes:energy", "new:water:energy",
                                      "unrelated:water:energy"}));
  EXPECT_EQ(out.ledger[3].amount, 9);
}

TEST_F(MergeFixture, ImportingTheSameBackupTwiceAddsNoRewards) {
  local.events = {event("a", kMorning)};
  local.ledger = {reward("a")};
  backup.events = {event("a", kMorning), event("b", kMorning + 1)};
  backup.ledger = {reward("a"), reward("b"), reward("b", "eyes")};
  local = merged();
  const StoreData twice = merged();
  EXPECT_EQ(twice.ledger, local.ledger);
  EXPECT_EQ(twice.events, local.events);
  EXPECT_EQ(local.ledger.size(), 3u);
}

TEST_F(MergeFixture, ListsAreUnitedByTheirKeysAndSorted) {
  local.segments = {ActivitySegment{.id = "s1", .start = 20}, ActivitySegment{.id = "s2", .start = 40}};
  backup.segments = {ActivitySegment{.id = "s2", .start = 1}, ActivitySegment{.id = "s3", .start = 30},
                     ActivitySegment{.id = "s3", .start = 5}};
  local.goals = {Goal{.id = "g1", .text = "local", .created_at = 50}};
  backup.goals = {Goal{.id = "g1", .text = "backup", .created_at = 1}, Goal{.id = "g2", .created_at = 10}};
  local.reflections = {Reflection{.id = "r1", .date = "2025-03-07", .text = "local", .created_at = 9}};
  backup.reflections = {Reflection{.id = "r9", .date = "2025-03-07", .text = "backup", .created_at = 1},
                        Reflection{.id = "r1", .date = "2025-03-06", .created_at = 5}};
  local.journeys = {JourneyState{.id = "trip_river", .step = 3}};
  backup.journeys = {JourneyState{.id = "stage_0"}, JourneyState{.id = "trip_river", .step = 1}};
  local.discoveries = {Discovery{.id = "d2"}};
  backup.discoveries = {Discovery{.id = "d1"}, Discovery{.id = "d2", .title = "backup"}};

  const StoreData out = merged();
  ASSERT_EQ(out.segments.size(), 4u);
  EXPECT_EQ(out.segments[0].id, "s1");
  EXPECT_EQ(out.segments[1].id, "s3");
  EXPECT_EQ(out.segments[1].start, 30);  // the first of a repeated backup key
  EXPECT_EQ(out.segments[2].start, 40);
  EXPECT_EQ(out.segments[3].id, "seg_continued");  // the presence in force goes on
  ASSERT_EQ(out.goals.size(), 2u);
  EXPECT_EQ(out.goals[0].id, "g2");
  EXPECT_EQ(out.goals[1].text, "local");
  ASSERT_EQ(out.reflections.size(), 2u);  // by date, whatever the ids
  EXPECT_EQ(out.reflections[0].date, "2025-03-06");
  EXPECT_EQ(out.reflections[1].text, "local");
  ASSERT_EQ(out.journeys.size(), 2u);  // local first, then the new ones
  EXPECT_EQ(out.journeys[0].step, 3u);
  EXPECT_EQ(out.journeys[1].id, "stage_0");
  ASSERT_EQ(out.discoveries.size(), 2u);
  EXPECT_EQ(out.discoveries[0].title, "");
  EXPECT_EQ(out.discoveries[1].id, "d1");
}

TEST_F(MergeFixture, TravelIsTakenWholeOnlyWhenNothingHappenedHere) {
  backup.travel.trips.push_back(Trip{.id = "trip_b"});
  backup.travel.collectibles.push_back(Collectible{});
  backup.travel.max_stage = 3;

  const StoreData untouched = merged();
  EXPECT_EQ(untouched.travel, backup.travel);

  local.travel.home = HomeFix{.label = "家"};
  local.travel.max_stage = 1;
  const StoreData with_home = merged();
  EXPECT_EQ(with_home.travel, local.travel);
}

TEST_F(MergeFixture, AiStateFollowsItsBoundsAndLocalPreference) {
  for (int i = 0; i < 12; ++i) {
    local.ai.memories.push_back(UserMemoryItem{.id = "m" + std::to_string(i), .updated_at = 100 + i});
  }
  backup.ai.memories = {UserMemoryItem{.id = "m0", .text = "newer", .updated_at = 500},
                        UserMemoryItem{.id = "m1", .text = "older", .updated_at = 1},
                        UserMemoryItem{.id = "fresh", .updated_at = 900}};
  for (int i = 0; i < 10; ++i) local.ai.suggestions.push_back(RhythmSuggestion{.id = "l" + std::to_string(i)});
  backup.ai.suggestions = {RhythmSuggestion{.id = "l0"}, RhythmSuggestion{.id = "n1"}, RhythmSuggestion{.id = "n2"},
                           RhythmSuggestion{.id = "n3"}};
  for (int i = 0; i < 119; ++i) local.ai.prompt_outcomes.push_back(PromptOutcome{.at = 1000 + i, .action = "confirmed"});
  backup.ai.prompt_outcomes = {PromptOutcome{.at = 1000, .action = "confirmed"},  // a repeat
                               PromptOutcome{.at = 1000, .action = "snoozed"}, PromptOutcome{.at = 5, .action = "x"},
                               PromptOutcome{.at = 9999, .action = "dismissed"}};
  local.ai.travel_drafts["t1"] = TravelAiDraft{};
  local.ai.travel_drafts["t1"].lines = {"local"};
  backup.ai.travel_drafts["t1"].lines = {"backup"};
  backup.ai.travel_drafts["t2"].lines = {"only backup"};
  backup.ai.receipt_insights["k"] = {"backup"};
  backup.ai.ambient_cache = AmbientCopyCache{};
  backup.ai.last_memory_refresh_at = 70;
  local.ai.last_memory_refresh_at = 50;
  backup.ai.last_error = "backup error";

  const AiState out = merged().ai;
  ASSERT_EQ(out.memories.size(), 12u);  // full: no new card, known ones updated
  EXPECT_EQ(out.memories[0].id, "m0");
  EXPECT_EQ(out.memories[0].text, "newer");
  EXPECT_EQ(std::ranges::count_if(out.memories, [](auto& m) { return m.text == "older"; }), 0);
  EXPECT_EQ(std::ranges::count_if(out.memories, [](auto& m) { return m.id == "fresh"; }), 0);

  std::vector<std::string> suggestion_ids;
  for (const auto& s : out.suggestions) suggestion_ids.push_back(s.id);
  EXPECT_EQ(suggestion_ids, (std::vector<std::string>{"l7", "l8", "l9", "n1", "n2", "n3"}));

  ASSERT_EQ(out.prompt_outcomes.size(), 120u);  // 119 + 3 new, oldest two gone
  EXPECT_EQ(out.prompt_outcomes.front().at, 1000);
  EXPECT_EQ(out.prompt_outcomes.front().action, "snoozed");
  EXPECT_EQ(out.prompt_outcomes.back().at, 9999);

  EXPECT_EQ(out.travel_drafts.at("t1").lines, std::vector<std::string>{"local"});
  EXPECT_EQ(out.travel_drafts.at("t2").lines, std::vector<std::string>{"only backup"});
  EXPECT_EQ(out.receipt_insights.at("k"), std::vector<std::string>{"backup"});
  EXPECT_TRUE(out.ambient_cache);
  EXPECT_EQ(out.last_memory_refresh_at, 70);
  EXPECT_EQ(out.last_error, "backup error");
}

TEST_F(MergeFixture, ContextKeepsTheBusierSlotAndLearnedWeights) {
  local.context.slots = {ContextSlotAggregate{.date = "2025-03-07", .slot = "morning", .active_sec = 10},
                         ContextSlotAggregate{.date = "2025-03-07", .slot = "evening", .active_sec = 50}};
  backup.context.slots = {ContextSlotAggregate{.date = "2025-03-07", .slot = "morning", .active_sec = 20},
                          ContextSlotAggregate{.date = "2025-03-07", .slot = "evening", .active_sec = 5},
                          ContextSlotAggregate{.date = "2025-03-01", .slot = "night", .active_sec = 1}};
  backup.context.weights.samples = 4;
  backup.context.weights.on_app_switch = 0.2f;
  backup.context.policy_bias = ContextPolicyBias{.reason = "backup"};

  const ContextState out = merged().context;
  ASSERT_EQ(out.slots.size(), 3u);
  EXPECT_EQ(out.slots[0].date, "2025-03-01");
  EXPECT_EQ(out.slots[1].slot, "evening");
  EXPECT_EQ(out.slots[1].active_sec, 50u);
  EXPECT_EQ(out.slots[2].active_sec, 20u);
  EXPECT_EQ(out.weights, backup.context.weights);
  EXPECT_EQ(out.policy_bias, backup.context.policy_bias);

  local.context.weights.samples = 1;
  local.context.policy_bias = ContextPolicyBias{.reason = "local"};
  for (int i = 0; i < 80; ++i) {
    local.context.slots.push_back(ContextSlotAggregate{.date = "2025-04-" + std::to_string(10 + i), .slot = "a"});
  }
  const ContextState kept = merged().context;
  EXPECT_EQ(kept.weights, local.context.weights);
  EXPECT_EQ(kept.policy_bias->reason, "local");
  ASSERT_EQ(kept.slots.size(), 75u);
  EXPECT_EQ(kept.slots.back().date, "2025-04-89");
}

TEST_F(MergeFixture, KeepsThisComputersOwnSections) {
  local.settings.nickname = "本机";
  local.onboarding_done = true;
  local.created_at = 7;
  local.rhythm.fired = {"local"};
  local.ops = {"op"};
  local.telemetry_client_id = "mv_local";
  local.pet.line = "local";
  backup.settings.nickname = "备份";
  backup.onboarding_done = false;
  backup.created_at = 1;
  backup.rhythm.fired = {"backup"};
  backup.pet.line = "backup";
  backup.journey_identity_resolved = true;

  const StoreData out = merged();
  EXPECT_EQ(out.settings, local.settings);
  EXPECT_EQ(out.care, local.care);
  EXPECT_EQ(out.runtime, local.runtime);
  EXPECT_EQ(out.pet, local.pet);
  EXPECT_TRUE(out.onboarding_done);
  EXPECT_EQ(out.created_at, 7);
  EXPECT_EQ(out.rhythm, local.rhythm);
  EXPECT_EQ(out.ops, local.ops);
  EXPECT_EQ(out.telemetry_client_id, "mv_local");
  EXPECT_FALSE(out.journey_identity_resolved);
}

// ------------------------------------------------------------------ replace

TEST(ReplaceWithBackup, TakesTheRecordsAndKeepsTheSettings) {
  StoreData local = fresh_store_data(kMorning);
  local.settings.nickname = "本机";
  local.onboarding_done = true;
  local.created_at = 7;
  local.daily_summary_shown_on = "2025-03-06";
  local.ops = {"op"};
  local.runtime.paused = true;
  local.runtime.snooze_until = 5;
  local.guide = GuideSession{.id = "g"};
  local.away = AwaySession{.id = "a"};
  local.events = {event("local", 1)};

  BackupData backup;
  backup.settings.nickname = "备份";
  CareEvent mine = event("b2", 30);
  backup.events = {mine, event("b1", 10)};
  backup.ledger = {reward("b2"), reward("b1")};
  backup.segments = {ActivitySegment{.id = "s2", .start = 9}, ActivitySegment{.id = "s1", .start = 3}};
  backup.care.repaired_elapsed = true;
  backup.rhythm.fired = {"backup"};
  backup.display_collection_id = "d";
  backup.journey_identity_resolved = true;
  backup.travel.max_stage = 2;
  for (int i = 0; i < 14; ++i) backup.ai.memories.push_back(UserMemoryItem{.id = "m" + std::to_string(i)});
  for (int i = 0; i < 8; ++i) backup.ai.suggestions.push_back(RhythmSuggestion{.id = "s" + std::to_string(i)});
  for (int i = 0; i < 130; ++i) backup.ai.prompt_outcomes.push_back(PromptOutcome{.at = i});
  for (int i = 0; i < 80; ++i) {
    backup.context.slots.push_back(ContextSlotAggregate{.date = std::to_string(i), .slot = "a"});
  }

  StoreData out = local;
  replace_with_backup(out, backup, kMorning, kMorning);
  EXPECT_EQ(ids_of(out.events), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(out.events[1].source, EventSource::User);  // sources as they were
  EXPECT_EQ(ids_of(out.ledger), (std::vector<std::string>{"b2:water:energy", "b1:water:energy"}));
  EXPECT_EQ(out.segments[0].id, "s1");
  EXPECT_TRUE(out.care.repaired_elapsed);
  EXPECT_EQ(out.runtime, RuntimeState{});
  EXPECT_FALSE(out.guide);
  EXPECT_FALSE(out.away);
  EXPECT_EQ(out.rhythm.fired, std::vector<std::string>{"backup"});
  EXPECT_EQ(out.display_collection_id, "d");
  EXPECT_TRUE(out.journey_identity_resolved);
  EXPECT_EQ(out.travel.max_stage, 2u);
  EXPECT_NE(out.pet.life.version, 0u);  // a life computed for now
  ASSERT_EQ(out.ai.memories.size(), 12u);
  EXPECT_EQ(out.ai.memories.back().id, "m11");
  EXPECT_EQ(out.ai.suggestions.size(), 6u);
  ASSERT_EQ(out.ai.prompt_outcomes.size(), 120u);
  EXPECT_EQ(out.ai.prompt_outcomes.back().at, 119);
  ASSERT_EQ(out.context.slots.size(), 75u);
  EXPECT_EQ(out.context.slots.front().date, "5");

  EXPECT_EQ(out.settings.nickname, "本机");
  EXPECT_TRUE(out.onboarding_done);
  EXPECT_EQ(out.created_at, 7);
  EXPECT_EQ(out.daily_summary_shown_on, "2025-03-06");
  EXPECT_EQ(out.ops, local.ops);
}

// A backup taken while a prompt was up brings its types announced, and an
// announced type is never announced again by a crossing: after a replace
// every type low in the backup's care that no dismissal holds waits for the
// next prompt. That prompt still keeps its distance from this computer's
// last one, and a notice time the backup's clock stamped ahead comes in as
// now, or it would hold every notice until this clock passed it.
TEST(ReplaceWithBackup, LowTypesWaitForAPromptSpacedFromThisComputersLast) {
  const CareState fresh = fresh_store_data(kMorning).care;
  const int64_t full = int64_t{fresh.items.at(CareType::Water).interval_min} * kMinute;
  const auto item = [&](int64_t elapsed, bool announced) {
    CareItemState s = fresh.items.at(CareType::Water);
    s.elapsed_ms = elapsed;
    s.low_notified = s.due_notified = announced;
    return s;
  };
  CareItemState dismissed = item(full, true);
  dismissed.dismissed_until_elapsed_ms = 2 * full;
  CareItemState off = item(full, true);
  off.enabled = false;

  struct Case {
    const char* name;
    CareItemState water;  // eyes are due and announced, movement fresh
    std::vector<CareType> waiting;
  };
  const std::vector<Case> cases = {
      {"due and announced", item(full, true), {CareType::Water, CareType::Eyes}},
      {"low and not yet announced", item(full - full / 20, false), {CareType::Water, CareType::Eyes}},
      {"above the low mark", item(0, false), {CareType::Eyes}},
      {"held by a dismissal", dismissed, {CareType::Eyes}},
      {"switched off", off, {CareType::Eyes}},
  };

  StoreData local = fresh_store_data(kMorning);
  local.runtime.last_proactive_at = kMorning - 2 * kMinute;
  local.runtime.pending_types = {CareType::Movement};
  local.runtime.paused = true;
  local.rhythm.last_notify_at = kMorning - kMinute;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupData backup;
    backup.care = fresh;
    backup.care.items[CareType::Water] = c.water;
    backup.care.items[CareType::Eyes] = item(full, true);
    StoreData out = local;
    replace_with_backup(out, backup, kMorning, kMorning);
    EXPECT_EQ(out.runtime.pending_types, c.waiting);
    EXPECT_EQ(out.runtime.last_proactive_at, kMorning - 2 * kMinute);
    EXPECT_FALSE(out.runtime.paused) << "the quiet modes start over";
  }

  // A snooze stamps its end less the spacing, ahead of now; the snooze ends
  // with the replace, and so does that hold.
  StoreData snoozed = local;
  snoozed.runtime.snooze_until = kMorning + 60 * kMinute;
  snoozed.runtime.last_proactive_at = kMorning + 45 * kMinute;
  replace_with_backup(snoozed, BackupData{}, kMorning, kMorning);
  EXPECT_FALSE(snoozed.runtime.snooze_until);
  EXPECT_EQ(snoozed.runtime.last_proactive_at, kMorning);

  const struct {
    std::optional<int64_t> stamped;
    std::optional<int64_t> taken;
  } notices[] = {
      {kMorning + 8 * 60 * kMinute, kMorning},
      {kMorning + 1, kMorning},
      {kMorning, kMorning},
      {kMorning - kMinute, kMorning - kMinute},
      {std::nullopt, std::nullopt},
  };
  for (const auto& n : notices) {
    BackupData backup;
    backup.rhythm.last_notify_at = n.stamped;
    StoreData out = local;
    replace_with_backup(out, backup, kMorning, kMorning);
    EXPECT_EQ(out.rhythm.last_notify_at, n.taken);
  }
}

// The settings stay this computer's, and the backup's timers follow them:
// all three types were due and announced where the backup was taken, but
// here movement is off, water runs every 30 minutes and eyes as there, and
// a fourth case, eyes on here but off in the backup, starts now. Only what
// is on here waits for a prompt, each under this computer's interval.
TEST(ReplaceWithBackup, TheTimersFollowThisComputersSwitchesAndIntervals) {
  const auto due = [](bool enabled, uint32_t interval) {
    return CareItemState{.enabled = enabled,
                         .interval_min = interval,
                         .elapsed_ms = int64_t{interval} * kMinute,
                         .last_confirmed_at = kMorning - 2 * 60 * kMinute,
                         .started_at = kMorning - 3 * 60 * kMinute,
                         .low_notified = true,
                         .due_notified = true};
  };
  StoreData local = fresh_store_data(kMorning);
  local.settings.care[CareType::Water].interval_min = 30;
  local.settings.care[CareType::Eyes].interval_min = 45;
  local.settings.care[CareType::Movement].enabled = false;

  struct Case {
    const char* name;
    bool eyes_on_in_backup;
    std::vector<CareType> waiting;
  };
  const Case cases[] = {
      {"eyes on in both", true, {CareType::Water, CareType::Eyes}},
      {"eyes off in the backup", false, {CareType::Water}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupData backup;
    backup.care.items = {{CareType::Water, due(true, 60)},
                         {CareType::Eyes, due(c.eyes_on_in_backup, 45)},
                         {CareType::Movement, due(true, 60)}};
    StoreData out = local;
    replace_with_backup(out, backup, kMorning, kMorning);
    EXPECT_EQ(out.runtime.pending_types, c.waiting);

    const CareItemState& movement = out.care.items.at(CareType::Movement);
    EXPECT_FALSE(movement.enabled) << "switched off here";
    EXPECT_EQ(movement.interval_min, 60u);
    const CareItemState& water = out.care.items.at(CareType::Water);
    EXPECT_TRUE(water.enabled);
    EXPECT_EQ(water.interval_min, 30u) << "this computer's interval";
    EXPECT_EQ(water.elapsed_ms, 60 * kMinute) << "the backup's progress kept";
    EXPECT_EQ(water.last_confirmed_at, kMorning - 2 * 60 * kMinute);
    const CareItemState& eyes = out.care.items.at(CareType::Eyes);
    if (c.eyes_on_in_backup) {
      EXPECT_EQ(eyes, due(true, 45)) << "unchanged, its announcements with it";
    } else {
      EXPECT_TRUE(eyes.enabled);
      EXPECT_EQ(eyes.elapsed_ms, 0) << "switched on here: a fresh rhythm from now";
      EXPECT_EQ(eyes.started_at, kMorning);
    }
  }
}

// ----------------------------------------------------- segments left open

using SegmentEnds = std::map<std::string, std::optional<int64_t>>;

SegmentEnds ends_of(const std::vector<ActivitySegment>& segments) {
  SegmentEnds ends;
  for (const ActivitySegment& s : segments) ends[s.id] = s.end;
  return ends;
}

// The segments without their origin marks, for the rows about spans.
std::vector<ActivitySegment> unmarked(std::vector<ActivitySegment> segments) {
  for (ActivitySegment& s : segments) {
    s.maker.reset();
    s.version = 0;
  }
  return segments;
}

using SegmentHolds = std::map<std::string, std::optional<int64_t>>;

SegmentHolds holds_of(const std::vector<ActivitySegment>& segments) {
  SegmentHolds holds;
  for (const ActivitySegment& s : segments) holds[s.id] = s.held_from;
  return holds;
}

// Every backup is taken while its program runs, and this computer has its
// own running segment. This computer's ends now and its presence goes on
// from that very moment in a fresh segment, the only one open; the
// backup's ends when the backup was taken. What a backup from a clock ahead
// stamped later than now is not cut but held: it counts nothing now, nor
// once this clock reaches those stamps. This computer's own are never held.
TEST(ImportedSegments, OnlyThePresenceInForceGoesOnAndWhatLiesAheadIsHeld) {
  constexpr int64_t kHour = 60 * kMinute;
  const int64_t now = kMorning + kHour;
  StoreData local = fresh_store_data(kMorning);
  local.segments = {
      ActivitySegment{.id = "own_1", .start = now - 2 * kHour, .end = now - kHour, .state = ActivityState::Active},
      ActivitySegment{.id = "own_2", .start = now - 30 * kMinute, .state = ActivityState::Locked}};
  const ActivitySegment continued{.id = "own_3", .start = now, .end = std::nullopt, .state = ActivityState::Locked};

  struct Case {
    const char* name;
    int64_t start;  // of the backup's running segment, an idle hour before it
    int64_t exported_at;
    std::optional<int64_t> held_by_its_computer;  // the running segment's hold in the file
    SegmentEnds ends;
    SegmentHolds holds;
  };
  const std::vector<Case> cases = {
      {"taken an hour ago", now - 2 * kHour, now - kHour, std::nullopt,
       {{"b_1", now - 2 * kHour}, {"b_2", now - kHour}}, {{"b_1", std::nullopt}, {"b_2", std::nullopt}}},
      {"taken on a clock two hours ahead, begun before now", now - 10 * kMinute, now + 2 * kHour, std::nullopt,
       {{"b_1", now - 10 * kMinute}, {"b_2", now + 2 * kHour}}, {{"b_1", std::nullopt}, {"b_2", now}}},
      {"taken on a clock two hours ahead, begun after now", now + kHour, now + 2 * kHour, std::nullopt,
       {{"b_1", now + kHour}, {"b_2", now + 2 * kHour}}, {{"b_1", now}, {"b_2", now + kHour}}},
      {"stamped before it began", now - 10 * kMinute, now - 20 * kMinute, std::nullopt,
       {{"b_1", now - 10 * kMinute}, {"b_2", now - 10 * kMinute}}, {{"b_1", std::nullopt}, {"b_2", std::nullopt}}},
      // Its own program found the stamps ahead: the hold comes along, and
      // one held further back than now stays where it was.
      {"held by its own program", now - 2 * kHour, now - kHour, now - 90 * kMinute,
       {{"b_1", now - 2 * kHour}, {"b_2", now - kHour}}, {{"b_1", std::nullopt}, {"b_2", now - 90 * kMinute}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupData backup;
    backup.segments = {
        ActivitySegment{.id = "b_1", .start = c.start - kHour, .end = c.start, .state = ActivityState::Idle},
        ActivitySegment{
            .id = "b_2", .start = c.start, .state = ActivityState::Active, .held_from = c.held_by_its_computer}};

    StoreData merged = local;
    merge_backup(merged, backup, {}, {}, c.exported_at, now, "own_3");
    SegmentEnds ends = c.ends;
    ends.insert({{"own_1", now - kHour}, {"own_2", now}, {"own_3", std::nullopt}});
    SegmentHolds holds = c.holds;
    holds.insert({{"own_1", std::nullopt}, {"own_2", std::nullopt}, {"own_3", std::nullopt}});
    EXPECT_EQ(ends_of(merged.segments), ends);
    EXPECT_EQ(holds_of(merged.segments), holds);
    EXPECT_EQ(merged.segments.back(), continued) << "the last segment goes on with the presence in force";

    StoreData replaced = local;
    replace_with_backup(replaced, backup, c.exported_at, now);
    EXPECT_EQ(ends_of(replaced.segments), c.ends);
    EXPECT_EQ(holds_of(replaced.segments), c.holds);
  }

  // With nothing running here (presence unknown), nothing goes on.
  StoreData stopped = local;
  stopped.segments.edit().pop_back();
  merge_backup(stopped, BackupData{}, {}, {}, now, now, "own_3");
  EXPECT_EQ(ends_of(stopped.segments), (SegmentEnds{{"own_1", now - kHour}}));
}

// A backup taken while a segment ran holds it cut where it was taken; a
// later backup of that computer brings its true end, which the stored
// segment takes. A merge shortens no stored segment, and of the time it
// brings only what lies ahead of now (or what the backup held) is held.
TEST(ImportedSegments, ALaterBackupExtendsTheSegmentAnEarlierOneCut) {
  constexpr int64_t kHour = 60 * kMinute;
  const int64_t now = kMorning + 4 * kHour;
  const int64_t start = now - 3 * kHour;
  const int64_t cut = now - 150 * kMinute;
  const auto other = [&](std::optional<int64_t> end, ActivityState state = ActivityState::Active,
                         int64_t from = 0) {
    return ActivitySegment{.id = "b_1", .start = from == 0 ? start : from, .end = end, .state = state};
  };
  struct Case {
    const char* name;
    ActivitySegment stored;
    ActivitySegment incoming;
    ActivitySegment kept;
  };
  const auto held = [](ActivitySegment s, int64_t from) {
    s.held_from = from;
    return s;
  };
  const std::vector<Case> cases = {
      {"a later end", other(cut), other(now - kHour), other(now - kHour)},
      {"a later end left running in the file", other(cut), other(std::nullopt), other(now - 30 * kMinute)},
      {"an earlier end", other(now - kHour), other(cut), other(now - kHour)},
      {"a later end ahead of now", other(cut), other(now + kHour), held(other(now + kHour), now)},
      {"a stored end ahead of now, held", held(other(now + 10 * kMinute), now), other(now + kHour),
       held(other(now + kHour), now)},
      {"a hold the file brings, inside what it adds", other(cut), held(other(now - kHour), now - 2 * kHour),
       held(other(now - kHour), now - 2 * kHour)},
      {"a hold the file brings, inside what was stored", other(cut), held(other(now - kHour), start),
       held(other(now - kHour), cut)},
      // The earlier merge held what lay ahead of its now; this backup says
      // that time was lived, and it lies before now.
      {"a hold an earlier merge made, now behind now", held(other(cut), cut - 2 * kMinute), other(now - kHour),
       other(now - kHour)},
      {"a hold an earlier merge made, the new end ahead of now", held(other(cut), cut - 2 * kMinute),
       other(now + kHour), held(other(now + kHour), now)},
      {"another state", other(cut), other(now - kHour, ActivityState::Idle), other(cut)},
      {"another start", other(cut), other(now - kHour, ActivityState::Active, start - kMinute), other(cut)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData local = fresh_store_data(kMorning);
    local.segments = {c.stored};
    BackupData backup;
    backup.segments = {c.incoming};
    merge_backup(local, backup, {}, {}, now - 30 * kMinute, now, "own_continued");
    ASSERT_EQ(local.segments.size(), 1u);
    EXPECT_EQ(local.segments[0], c.kept);
  }
}

// Which computer made a segment decides which copy a merge keeps: the one
// whose id carries this computer's tag stays as it is; the backup's
// computer's own copy replaces the stored one, held or not, unless it is
// the same span cut sooner (an older backup); a third computer's copy only
// extends. An id of the older form names no maker: a copy an import held
// gives way, and one with another start or state is another computer's
// segment on the same id, kept beside the stored one under the backup's tag.
TEST(ImportedSegments, WhoMadeASegmentDecidesWhichCopyStays) {
  constexpr int64_t kHour = 60 * kMinute;
  const int64_t now = kMorning + 4 * kHour;
  const int64_t start = now - 3 * kHour;
  const auto span = [](std::string id, int64_t from, int64_t to, std::optional<int64_t> held_from = std::nullopt,
                       ActivityState state = ActivityState::Active) {
    return ActivitySegment{.id = std::move(id), .start = from, .end = to, .state = state, .held_from = held_from};
  };
  struct Case {
    const char* name;
    ActivitySegment stored;
    ActivitySegment incoming;
    std::vector<ActivitySegment> kept;
    std::optional<std::string> backup_tag = "laptop";
  };
  const std::vector<Case> cases = {
      {"the backup's own, corrected an hour back",
       span("seg_1_1.laptop", start + kHour, now + kHour, now), span("seg_1_1.laptop", start, now),
       {span("seg_1_1.laptop", start, now)}},
      {"the backup's own, corrected and still ahead of now",
       span("seg_1_1.laptop", start + 2 * kHour, now + 2 * kHour, now),
       span("seg_1_1.laptop", start + kHour, now + kHour), {span("seg_1_1.laptop", start + kHour, now + kHour, now)}},
      {"the backup's own, an older backup's copy", span("seg_1_1.laptop", start, now - kHour),
       span("seg_1_1.laptop", start, now - 2 * kHour), {span("seg_1_1.laptop", start, now - kHour)}},
      {"this computer's own", span("seg_1_1.desk", start, now - kHour),
       span("seg_1_1.desk", start - kHour, now - 30 * kMinute), {span("seg_1_1.desk", start, now - kHour)}},
      {"a third computer's, another start", span("seg_1_1.third", start, now - kHour),
       span("seg_1_1.third", start - kHour, now), {span("seg_1_1.third", start, now - kHour)}},
      {"a third computer's, a later end", span("seg_1_1.third", start, now - kHour),
       span("seg_1_1.third", start, now - 30 * kMinute), {span("seg_1_1.third", start, now - 30 * kMinute)}},
      {"the older form, held by an import", span("seg_1_1", start + kHour, now + kHour, now),
       span("seg_1_1", start, now), {span("seg_1_1", start, now)}},
      {"the older form, another start", span("seg_1_1", start, now - kHour),
       span("seg_1_1", start + 10 * kMinute, now - 30 * kMinute),
       {span("seg_1_1", start, now - kHour), span("seg_1_1.laptop", start + 10 * kMinute, now - 30 * kMinute)}},
      {"the older form, another state", span("seg_1_1", start, now - kHour),
       span("seg_1_1", start, now - kHour, std::nullopt, ActivityState::Locked),
       {span("seg_1_1", start, now - kHour),
        span("seg_1_1.laptop", start, now - kHour, std::nullopt, ActivityState::Locked)}},
      {"the older form, another start, a backup without a tag", span("seg_1_1", start, now - kHour),
       span("seg_1_1", start + 10 * kMinute, now - 30 * kMinute), {span("seg_1_1", start, now - kHour)},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData local = fresh_store_data(kMorning);
    local.maker_tag = "desk";
    local.segments = {c.stored};
    BackupData backup;
    backup.maker_tag = c.backup_tag;
    backup.segments = {c.incoming};
    merge_backup(local, backup, {}, {}, now - 30 * kMinute, now, "seg_continued");
    EXPECT_EQ(unmarked(local.segments.items()), c.kept);
    // The same backup merged again finds each copy where the first merge
    // put it.
    merge_backup(local, backup, {}, {}, now - 30 * kMinute, now, "seg_continued");
    EXPECT_EQ(unmarked(local.segments.items()), c.kept) << "merged twice";
  }
}

// ------------------------------------------------------------ origin marks

CareEvent marked(CareEvent e, std::optional<std::string> maker, uint64_t version,
                 EventSource source = EventSource::User) {
  e.maker = std::move(maker);
  e.version = version;
  e.source = source;
  return e;
}

// A record, its reward and a segment of the laptop's, as the laptop sends
// them before and after its time service moved them an hour back.
struct LaptopCopies {
  BackupData before;
  BackupData after;
};

LaptopCopies laptop_copies(std::string_view writer = "laptop") {
  constexpr int64_t kHour = 60 * kMinute;
  const auto copies = [&](int64_t at, uint64_t version) {
    BackupData data;
    data.maker_tag = std::string(writer);
    data.events = {marked(event("evt_1_1.laptop", at), "laptop", version),
                   marked(event("evt_2_1", at + kMinute), "laptop", version)};
    RewardEntry earned = reward("evt_1_1.laptop");
    earned.created_at = at;
    earned.maker = "laptop";
    earned.version = version;
    data.ledger = {earned};
    data.segments = {ActivitySegment{.id = "seg_1_1.laptop", .start = at, .end = at + kHour,
                                     .state = ActivityState::Active, .maker = "laptop", .version = version}};
    return data;
  };
  return {copies(kMorning + kHour, 0), copies(kMorning, 1)};
}

StoreData desk_store() {
  StoreData desk = fresh_store_data(kMorning);
  desk.maker_tag = "desk";
  return desk;
}

StoreData merged_into(StoreData data, const BackupData& backup, const ChoiceMap& choices = {}) {
  const int64_t now = kMorning + 3 * 60 * kMinute;
  const ConflictSet conflicts = find_conflicting_event_ids(
      data.events, backup.events, CopyOrigins{.own_tag = data.maker_tag, .backup_tag = backup.maker_tag});
  merge_backup(data, backup, conflicts, choices, now, now, "seg_continued.desk");
  return data;
}

std::vector<int64_t> starts_of(const StoreData& data) {
  std::vector<int64_t> starts;
  for (const CareEvent& e : data.events.items()) starts.push_back(e.start_time);
  for (const RewardEntry& r : data.ledger.items()) starts.push_back(r.created_at);
  for (const ActivitySegment& s : data.segments.items()) starts.push_back(s.start);
  return starts;
}

// The laptop's records merged here once, then moved an hour back by its
// time service and sent again, or sent again unchanged (where they read
// "import" here and "user" there): no question, and the moved copies take
// the place of the earlier ones, rewards and segments included, whether the
// laptop brings them or a third computer that merged them; the older copies
// merged after take nothing back.
TEST(ImportedCopies, TheMakersNewestCopyWinsUnaskedInAnyOrder) {
  const LaptopCopies laptop = laptop_copies();
  const LaptopCopies relayed = laptop_copies("third");
  const StoreData once = merged_into(desk_store(), laptop.before);
  ASSERT_EQ(once.events.size(), 2u);
  EXPECT_EQ(once.events[0].source, EventSource::Import);
  EXPECT_EQ(once.events[0].maker, "laptop");

  const StoreData direct = merged_into(merged_into(once, laptop.after), laptop.before);
  const StoreData older_first = merged_into(merged_into(desk_store(), laptop.before), laptop.after);
  const StoreData newer_first = merged_into(merged_into(desk_store(), laptop.after), laptop.before);
  const StoreData relay = merged_into(once, relayed.after);
  const std::vector<int64_t> moved = starts_of(merged_into(desk_store(), laptop.after));
  for (const auto& [name, data] : {std::pair{"moved copies merged, then the older ones", &direct},
                                   std::pair{"older first", &older_first}, std::pair{"newer first", &newer_first},
                                   std::pair{"moved copies relayed by a third computer", &relay}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(starts_of(*data), moved);
    EXPECT_EQ(data->events.size(), 2u);
    EXPECT_EQ(data->ledger.size(), 1u);
    EXPECT_EQ(data->segments.size(), 1u);
  }

  for (const BackupData* again : {&laptop.before, &laptop.after, &relayed.after}) {
    EXPECT_TRUE(find_conflicting_event_ids(once.events, again->events,
                                           CopyOrigins{.own_tag = "desk", .backup_tag = again->maker_tag})
                    .empty());
    const ImportPreview p = build_import_preview(once.events, backup_of(*again), std::string("desk"));
    EXPECT_EQ(p.conflict_event_count, 0u);
    EXPECT_EQ(p.duplicate_event_count, 2u);
  }
  // The laptop's own copies come back from it as "user": the same records.
  BackupData resent = laptop.before;
  for (CareEvent& e : resent.events) e.source = EventSource::User;
  EXPECT_TRUE(find_conflicting_event_ids(once.events, resent.events, CopyOrigins{"desk", "laptop"}).empty());
}

// What still asks: the same version that reads otherwise, and the maker's
// later version of a record this computer edited meanwhile. What never
// does: this computer's own record, whatever version a backup brings of it.
TEST(ImportedCopies, AnEditOnlyOneSideSawStillAsks) {
  const CareEvent stored = marked(event("evt_1_1.laptop", kMorning), "laptop", 1, EventSource::Import);
  CareEvent edited_here = stored;
  edited_here.revisions.push_back(Revision{.at = kMorning + 1, .types = {CareType::Water},
                                           .start_time = kMorning, .end_time = kMorning, .maker = "desk"});
  edited_here.note = "半杯";
  const CareEvent own = marked(event("evt_9_1.desk", kMorning), "desk", 2);
  struct Case {
    const char* name;
    CareEvent stored;
    CareEvent incoming;
    CopyMeet meet;
  };
  const std::vector<Case> cases = {
      {"the same version, another note", stored, with_note(marked(stored, "laptop", 1), "b"), CopyMeet::Differs},
      {"the maker's later version", stored, marked(event("evt_1_1.laptop", kMorning - 1), "laptop", 2),
       CopyMeet::Newer},
      {"the maker's earlier version", stored, marked(event("evt_1_1.laptop", kMorning + 1), "laptop", 0),
       CopyMeet::Older},
      {"the maker's later version of a record edited here", edited_here,
       marked(event("evt_1_1.laptop", kMorning - 1), "laptop", 2), CopyMeet::Differs},
      {"this computer's own, a later version", own, marked(event("evt_9_1.desk", kMorning - 1), "desk", 3),
       CopyMeet::Older},
      {"this computer's own, the same version read otherwise", own, with_note(own, "b"), CopyMeet::Differs},
      {"a record kept before marks, now marked by its maker", marked(stored, std::nullopt, 0, EventSource::Import),
       marked(event("evt_1_1.laptop", kMorning - 1), "laptop", 1), CopyMeet::Newer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(meet_care_event(c.stored, c.incoming, CopyOrigins{"desk", "laptop"}), c.meet);
  }
}

// This computer's segment of the older id form, marked its own when the
// tag was made, held by the start that closed it on a clock behind: a
// backup's copy of that id is another computer's and is kept beside it,
// never in its place; the copy the other computer renamed to this
// computer's tag when it kept it beside its own is the stored one.
TEST(ImportedCopies, ThisComputersOwnSegmentStaysAndOneSpanIsStoredOnce) {
  constexpr int64_t kHour = 60 * kMinute;
  const ActivitySegment own{.id = "seg_5_1", .start = kMorning + kHour, .end = kMorning + 90 * kMinute,
                            .state = ActivityState::Active, .held_from = kMorning + 3 * kHour, .maker = "desk",
                            .version = 1};
  StoreData desk = desk_store();
  desk.segments = {own};
  BackupData backup;
  backup.maker_tag = "laptop";
  backup.segments = {ActivitySegment{.id = "seg_5_1", .start = kMorning - 2 * kHour,
                                     .end = kMorning - 2 * kHour + kMinute, .state = ActivityState::Away},
                     ActivitySegment{.id = "seg_5_1.desk", .start = own.start, .end = own.end,
                                     .state = ActivityState::Active, .maker = "desk", .version = 1}};
  const StoreData out = merged_into(desk, backup);
  ASSERT_EQ(out.segments.size(), 2u);
  EXPECT_EQ(out.segments[1], own);
  EXPECT_EQ(out.segments[0].id, "seg_5_1.laptop");
  EXPECT_EQ(out.segments[0].maker, "laptop");
}

// A backup may hold segments that end before they start (written by a
// clock set back under them, or by hand): each comes in ending at its start,
// in a merge and in a replace, and counts no time.
TEST(ImportedSegments, NoneEndsBeforeItStarts) {
  constexpr int64_t kHour = 60 * kMinute;
  const int64_t now = kMorning + 3 * kHour;
  StoreData local = fresh_store_data(kMorning);
  local.segments = {
      ActivitySegment{.id = "own_1", .start = now - kHour, .end = now - 30 * kMinute, .state = ActivityState::Active}};
  BackupData backup;
  backup.segments = {
      ActivitySegment{.id = "b_1", .start = now - 2 * kHour, .end = now - 3 * kHour, .state = ActivityState::Active},
      ActivitySegment{
          .id = "b_2", .start = now - 90 * kMinute, .end = now - 80 * kMinute, .state = ActivityState::Idle},
      ActivitySegment{.id = "b_3", .start = now - 70 * kMinute, .end = now - 70 * kMinute - 1,
                      .state = ActivityState::Active}};
  const SegmentEnds backup_ends{{"b_1", now - 2 * kHour}, {"b_2", now - 80 * kMinute}, {"b_3", now - 70 * kMinute}};

  StoreData merged = local;
  merge_backup(merged, backup, {}, {}, now - kHour, now, "own_2");
  SegmentEnds merged_ends = backup_ends;
  merged_ends["own_1"] = now - 30 * kMinute;
  EXPECT_EQ(ends_of(merged.segments), merged_ends);

  StoreData replaced = local;
  replace_with_backup(replaced, backup, now - kHour, now);
  EXPECT_EQ(ends_of(replaced.segments), backup_ends);
}

// ------------------------------------------- a dismissal's mark on a timer

// The elapsed time at which a dismissed type is named again means something
// only beside the elapsed time of its own timer: it goes where the timer
// goes and is never paired with another file's.
TEST(DismissalMark, TravelsWithItsOwnTimer) {
  StoreData local = fresh_store_data(kMorning);
  local.care.items[CareType::Eyes].elapsed_ms = 10 * kMinute;
  local.care.items[CareType::Eyes].low_notified = true;
  local.care.items[CareType::Eyes].dismissed_until_elapsed_ms = 40 * kMinute;

  std::string text;
  ASSERT_TRUE(write_backup_of(local, kMorning, text));
  auto read = read_backup_text(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->data.care, local.care) << "the export keeps the mark";

  // A backup written before the mark existed reads as holding none.
  nlohmann::json older = nlohmann::json::parse(text);
  for (auto& [type, item] : older["data"]["care"]["items"].items()) item.erase("dismissedUntilElapsedMs");
  auto read_older = read_backup_text(older.dump());
  ASSERT_TRUE(read_older);
  EXPECT_FALSE(read_older->data.care.items.at(CareType::Eyes).dismissed_until_elapsed_ms);
  EXPECT_EQ(read_older->data.care.items.at(CareType::Eyes).elapsed_ms, 10 * kMinute);

  BackupData backup = read->data;
  backup.care.items[CareType::Eyes].elapsed_ms = 50 * kMinute;
  backup.care.items[CareType::Eyes].dismissed_until_elapsed_ms = 80 * kMinute;
  backup.care.items[CareType::Water].dismissed_until_elapsed_ms = 70 * kMinute;
  StoreData merged = local;
  merge_backup(merged, backup, {}, {}, kMorning, kMorning, "seg_continued");
  EXPECT_EQ(merged.care, local.care) << "a merge keeps this computer's timers, marks and all";
  StoreData replaced = local;
  replace_with_backup(replaced, backup, kMorning, kMorning);
  EXPECT_EQ(replaced.care, backup.care) << "a replace takes the backup's timers with their marks";
}

// ------------------------------------------------------------------- settle

TEST(SettleImportedData, KeepsOnlyWhatStillExists) {
  struct Case {
    const char* name;
    std::optional<std::string> journey;
    std::vector<JourneyState> journeys;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"an open trip journey", "trip_river", {JourneyState{.id = "trip_river", .started_at = 1}}, true},
      {"a growth stage", "stage_0", {JourneyState{.id = "stage_0", .started_at = 1}}, false},
      {"not in the catalogue", "nowhere", {JourneyState{.id = "nowhere", .started_at = 1}}, false},
      {"not started", "trip_river", {JourneyState{.id = "trip_river"}}, false},
      {"completed", "trip_river", {JourneyState{.id = "trip_river", .started_at = 1, .completed_at = 2}}, false},
      {"missing from the list", "trip_river", {}, false},
  };
  for (const Case& c : cases) {
    StoreData d = fresh_store_data(kMorning);
    d.active_journey_id = c.journey;
    d.journeys = c.journeys;
    settle_imported_data(d);
    EXPECT_EQ(d.active_journey_id.has_value(), c.kept) << c.name;
  }

  StoreData d = fresh_store_data(kMorning);
  d.discoveries = {Discovery{.id = "souv_1"}};
  d.display_collection_id = "souv_2";
  d.travel.max_stage = 0;
  d.ledger = {RewardEntry{.id = "x", .kind = RewardKind::Energy, .amount = 100'000, .source_event_id = "e:water"}};
  settle_imported_data(d);
  EXPECT_FALSE(d.display_collection_id);
  EXPECT_EQ(d.travel.max_stage, 4u);
  d.display_collection_id = "souv_1";
  settle_imported_data(d);
  EXPECT_EQ(d.display_collection_id, "souv_1");
}

}  // namespace
}  // namespace vemora
