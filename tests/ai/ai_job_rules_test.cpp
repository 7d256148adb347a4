// The AI jobs' own rules, without a provider: what each prompt carries, how
// each reply is read and bounded, how a memory refresh is merged, the safe
// patches of suggestions and the user's card edits, the local fallbacks of
// quick capture and the worry note, and when background work falls due.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ambient_copy.h"
#include "ai/background_job.h"
#include "ai/memory_refresh.h"
#include "ai/offload_reply.h"
#include "ai/quick_capture.h"
#include "ai/receipt_insight.h"
#include "ai/suggestions.h"
#include "core/scoped_time_zone.h"
#include "store/store_data.h"

namespace vemora {
namespace ai_job_rules_test {

using Json = nlohmann::json;

// Ten past nine-forty-six in the morning of 10 March 2025 in UTC, in milliseconds. The replies are
// read with this fixed time, so ids and expiry times can be compared exactly.
constexpr int64_t kT = 1'741'600'000'000;

// The example object a prompt ends with (after the instruction's "结构：").
std::string example_of(const std::string& prompt) {
  // The search runs from the end, so the same words inside the facts placed earlier in a prompt do
  // not matter. A prompt without the mark gives an empty string, which makes the size and prefix
  // checks fail instead of throwing.
  const std::string mark = "结构：";
  const size_t at = prompt.rfind(mark);
  return at == std::string::npos ? std::string() : prompt.substr(at + mark.size());
}

// The count is of whole pieces, not bytes: repeat("字", 40) is 40 characters but 120 bytes in
// UTF-8. The length tests rely on this to tell a character limit from a byte limit.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(AiJobPrompts, ExampleObjectsAreWrittenInTheirOwnOrderAndSize) {
  const Json context = Json::object();
  // Sizes are in bytes, with three for each Chinese character. They catch text added to or dropped
  // from the example, but not two keys that change places.
  EXPECT_EQ(example_of(memory_refresh_prompt(context, Json::object())).size(), 455u);
  EXPECT_EQ(example_of(quick_capture_prompt("x", 250)).size(), 139u);
  EXPECT_EQ(example_of(offload_prompt("x", "y", context)), R"({"lines": ["回音"]})");
  // A dumped Json object sorts its keys and puts no space after a colon. This beginning therefore
  // shows that the example is literal text, with waterLines first.
  EXPECT_TRUE(example_of(ambient_user_prompt("noon", "晴", context)).starts_with(R"({"waterLines": ["三句"], )"));
}

TEST(AiJobPrompts, PromptsCarryTheirFactsVerbatim) {
  // nlohmann::json keeps object keys sorted, so the context given as b, a is expected as a, b in
  // the prompt, on one line and with Chinese characters unescaped.
  const Json context = {{"b", 1}, {"a", "水獭"}};
  const std::string ambient = ambient_user_prompt("noon", "  ", context);
  // Weather made of blanks counts as unknown and is replaced by a fixed phrase. Weather with any
  // content, as in the check below, keeps even its leading space.
  EXPECT_TRUE(ambient.starts_with("请为桌面小水獭生成当天的语境台词包，时段是「noon」，天气「未获取」。\n"));
  EXPECT_NE(ambient.find("\n脱敏背景：{\"a\":\"水獭\",\"b\":1}\n"), std::string::npos);
  EXPECT_NE(ambient_user_prompt("noon", " 晴 22°C", context).find("天气「 晴 22°C」"), std::string::npos);
  // Nine line breaks make ten lines. An indented dump of the context, or a final line break, would
  // change the count.
  EXPECT_EQ(std::count(ambient.begin(), ambient.end(), '\n'), 9);

  // The opener here is a single full-width space, which counts as blank and yields the default
  // entrance phrase. The note itself goes in untouched, leading spaces included, while a real
  // opener is trimmed.
  const std::string offload = offload_prompt("  好累", offload_opener(std::optional<std::string>("　")), context);
  EXPECT_TRUE(offload.starts_with("用户在暖屋便签上写下：「  好累」，入口是「脑子很乱」。\n"));
  EXPECT_EQ(offload_opener(std::optional<std::string>(" 事情太多 ")), "事情太多");

  EXPECT_TRUE(quick_capture_prompt(" 喝了水", 1000).starts_with("用户随手说了一句：「 喝了水」，ta 的杯子容量是 1000 ml。\n"));

  // The statistics are passed with waterMl first and must come out sorted by key, so the same
  // numbers always give the same prompt text.
  const std::string insight = receipt_insight_prompt("昨天的回顾小票", {{"waterMl", 500}, {"activeMin", 3}}, context);
  EXPECT_NE(insight.find("\n真实统计：{\"activeMin\":3,\"waterMl\":500}\n"), std::string::npos);
}

TEST(AiJobPrompts, SettingsSummaryOfDefaultsIsCompactAndSorted) {
  // This pins the default settings as well as the format: changing a default interval, hour or
  // tone changes the expected string here.
  const std::string prompt = memory_refresh_prompt(Json::object(), memory_settings_summary(default_settings()));
  EXPECT_NE(prompt.find("当前设置摘要：{\"care\":{\"eyes\":{\"enabled\":true,\"intervalMin\":30},\"movement\":{\"enabled\":"
                        "true,\"intervalMin\":60},\"water\":{\"enabled\":true,\"intervalMin\":60}},\"tone\":\"gentle\","
                        "\"work\":{\"dayCutoffHour\":0,\"eveningRemindHour\":21,\"offworkHour\":18}}\n"),
            std::string::npos);
}

// The last argument is raw JSON, not a string to be quoted, so a test can pass number spellings
// such as 5e0 that building the object through Json would lose. Five water lines are supplied on
// purpose, two more than a pack keeps.
std::string pack_reply(const std::string& rest) {
  return R"({"waterLines":["喝口水吧","再喝一口","一","二","三"],"eyesLines":["看看远处"],"movementLines":["起来走走"],)"
         R"("wish":"想晒太阳","restMicroAction":)" +
         rest + "}";
}

TEST(AmbientReply, ReadsAndBoundsThePack) {
  auto pack = read_ambient_reply(pack_reply(R"({"title":"远眺","minutes":3,"endLine":"回来啦，眼睛松了一点。",)"
                                            R"("resetTypes":["eyes","eyes","tea","water"]})"),
                                 "2025-03-10", "noon", kT);
  ASSERT_TRUE(pack) << pack.error();
  // The first three of the five lines stay, in the order of the reply.
  EXPECT_EQ(pack->water_lines, (std::vector<std::string>{"喝口水吧", "再喝一口", "一"}));
  EXPECT_EQ(pack->date, "2025-03-10");
  EXPECT_EQ(pack->generated_at, kT);
  ASSERT_TRUE(pack->rest_micro_action);
  EXPECT_EQ(pack->rest_micro_action->end_line, "回来啦，眼睛松了一点。");
  // The repeated "eyes" and the unknown "tea" are dropped without rejecting the micro-action
  // around them.
  EXPECT_EQ(pack->rest_micro_action->reset_types, (std::vector<CareType>{CareType::Eyes, CareType::Water}));

  // Two groups of lines are not enough for a pack. A missing micro-action would not cause this
  // error by itself, as the untitled case below still yields a pack.
  EXPECT_EQ(read_ambient_reply(R"({"waterLines":["a"],"eyesLines":["b"]})", "d", "s", kT).error(),
            kAmbientFormatError);
  EXPECT_EQ(read_ambient_reply("没有 JSON", "d", "s", kT).error(), kAmbientFormatError);
  // A micro-action without its title is no micro-action at all.
  auto untitled = read_ambient_reply(pack_reply(R"({"minutes":3,"why":"累了"})"), "d", "s", kT);
  ASSERT_TRUE(untitled);
  EXPECT_FALSE(untitled->rest_micro_action);
}

TEST(AmbientReply, MinutesAndClosingLines) {
  struct Case {
    std::string minutes;
    uint32_t want;
  };
  // Whole numbers are clamped to 1 to 10: 0 becomes 1, and 25 or a number beyond 32 bits becomes
  // 10. Whatever is not written as a plain non-negative integer falls back to 2: a fraction, a
  // negative, a quoted number, and 5e0, which the parser stores as floating point.
  for (const Case& c : std::vector<Case>{{"0", 1}, {"25", 10}, {"2.5", 2}, {"-1", 2}, {"\"2\"", 2}, {"5e0", 2},
                                         {"99999999999", 10}, {"7", 7}}) {
    auto pack = read_ambient_reply(pack_reply(R"({"title":"远眺","minutes":)" + c.minutes + "}"), "d", "s", kT);
    ASSERT_TRUE(pack && pack->rest_micro_action) << c.minutes;
    EXPECT_EQ(pack->rest_micro_action->minutes, c.want) << c.minutes;
  }
  struct Line {
    std::string end_line;
    std::string want;
  };
  // A closing line is kept when it says that the return has happened and ends with a closing mark,
  // for which "~" is enough; blanks around it are trimmed. The first case ends properly but speaks
  // of the moment of returning, and the second lacks the mark. A rejected line becomes empty,
  // while the micro-action itself stays.
  for (const Line& c : std::vector<Line>{{"回来时，光还在眼睛里。", ""},
                                         {"回来啦，光还在眼睛里", ""},
                                         {"好啦。", ""},
                                         {"回来啦，光还在~", "回来啦，光还在~"},
                                         {"  已经回来了，真好！ ", "已经回来了，真好！"}}) {
    // Dumping through Json quotes and escapes the line, so the pieces joined here stay valid JSON.
    auto pack = read_ambient_reply(pack_reply(R"({"title":"远眺","endLine":)" + Json(c.end_line).dump() + "}"), "d",
                                   "s", kT);
    ASSERT_TRUE(pack && pack->rest_micro_action) << c.end_line;
    EXPECT_EQ(pack->rest_micro_action->end_line, c.want) << c.end_line;
  }
}

TEST(ReceiptInsight, NeedsTwoLinesKeepsThreeAndTrimsTheOldest) {
  EXPECT_EQ(read_insight_reply(R"({"lines":["只有一句话呀"]})").error(), kInsightFormatError);
  auto four = read_insight_reply(R"({"lines":["一句","二句","三句","四句"]})");
  ASSERT_TRUE(four);
  EXPECT_EQ(four->size(), 3u);

  ReceiptInsights insights;
  // The days run from 10 to 41. Past 31 they are not real dates, but as text they still sort in
  // order, which is enough to tell older from newer.
  for (int i = 0; i < 32; ++i) insights["yesterday:2025-01-" + std::to_string(10 + i)] = {"x"};
  insights["offwork:2025-01-01"] = {"old"};  // 33: a hand-edited file may hold more
  // The 33 stored entries and the new one make 34, so two must go to get back to 32.
  put_receipt_insight(insights, "weekly:2025-02-03", {"a", "b"});
  EXPECT_EQ(insights.size(), 32u);
  // Age goes by the date after the colon, not by the whole key. In key order "weekly" comes before
  // "yesterday", so the entry just added would have been the second one dropped instead of the one
  // of 10 January.
  EXPECT_FALSE(insights.contains("offwork:2025-01-01"));
  EXPECT_FALSE(insights.contains("yesterday:2025-01-10"));
  EXPECT_TRUE(insights.contains("weekly:2025-02-03"));
}

Json card(std::string_view category, std::string_view text) { return {{"category", category}, {"text", text}}; }

TEST(MemoryRefreshReply, CardsAreCheckedDeduplicatedAndCapped) {
  // After the inserts the order is: the overlong card, one without text, one with a capitalised
  // category, card 0, its copy, then cards 1 to 7. Three of these are discarded, and the six
  // places go to the long card and cards 0 to 4.
  Json cards = Json::array();
  for (int i = 0; i < 8; ++i) cards.push_back(card("care", "第" + std::to_string(i) + "张卡"));
  // The copy sits directly behind card 0, so it would take a place if duplicates were counted
  // before being removed.
  cards.insert(cards.begin() + 1, card("care", "第0张卡"));
  cards.insert(cards.begin(), card("Care", "大小写不对"));
  cards.insert(cards.begin(), Json{{"category", "rhythm"}});
  cards.insert(cards.begin(), card("rhythm", repeat("长", 40)));
  auto result = read_memory_refresh_reply(Json{{"memories", cards}}.dump(), kT);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->memories.size(), 6u);
  // A card from the model holds at most 32 characters, the ellipsis included: 40 are cut to 31
  // plus the mark. Counting bytes would cut far earlier.
  EXPECT_EQ(result->memories[0].text, repeat("长", 31) + "…");
  EXPECT_EQ(result->memories[0].id, "mem_ai_" + std::to_string(kT) + "_0");
  EXPECT_EQ(result->memories[1].text, "第0张卡");
  EXPECT_EQ(result->memories[5].text, "第4张卡");
  EXPECT_EQ(result->memories[5].source, "ai");

  // The two errors are distinct: a reply without readable JSON has the wrong format, while a
  // well-formed reply with nothing in it has nothing usable.
  EXPECT_EQ(read_memory_refresh_reply("nothing", kT).error(), kMemoryFormatError);
  EXPECT_EQ(read_memory_refresh_reply(R"({"memories":[]})", kT).error(), kMemoryNothingUsable);
}

TEST(MemoryRefreshReply, SuggestionsKeepOnlyTheSafePatch) {
  // Six suggestions go in and two come out. The first loses its unknown field, and its unknown
  // care kind becomes water; 47 is no accepted interval; "Rest" fails on its capital letter; the
  // fourth is dropped for its title, since the same kind and patch are otherwise valid; the
  // offwork one is kept; the last comes after two are already held.
  const Json reply = {{"suggestions",
                       {{{"title", "多看远处"}, {"actionKind", "interval"}, {"patch", {{"care", "tea"}, {"intervalMin", 45}, {"x", 1}}}},
                        {{"title", "不合适"}, {"actionKind", "interval"}, {"patch", {{"intervalMin", 47}}}},
                        {{"title", "未知"}, {"actionKind", "Rest"}, {"patch", Json::object()}},
                        {{"title", "加油"}, {"actionKind", "rest"}, {"patch", Json::object()}},
                        {{"title", "晚点收工"}, {"actionKind", "offwork"}, {"patch", {{"offworkHour", 20}}}},
                        {{"title", "第三条"}, {"actionKind", "rest"}, {"patch", Json::object()}}}}};
  auto result = read_memory_refresh_reply(reply.dump(), kT);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->suggestions.size(), 2u);
  EXPECT_EQ(result->suggestions[0].patch.dump(), R"({"care":"water","intervalMin":45})");
  EXPECT_EQ(result->suggestions[0].reason, "");
  EXPECT_EQ(result->suggestions[1].title, "晚点收工");
  // The number in the id counts the kept suggestions: this one was fifth in the reply but gets 1.
  EXPECT_EQ(result->suggestions[1].id, "sug_" + std::to_string(kT) + "_1");
}

TEST(MemoryRefreshReply, PolicyBiasIsClampedAndNeedsSubstance) {
  auto clamped = read_memory_refresh_reply(R"({"policyBias":{"visualBias":0.4,"opennessShift":-0.3}})", kT);
  ASSERT_TRUE(clamped && clamped->policy_bias);
  const ContextPolicyBias& bias = *clamped->policy_bias;
  // The visual bias stops at 0.25 and the openness shift at 0.20 in either direction. Fields the
  // reply leaves out stay at zero, false or empty.
  EXPECT_FLOAT_EQ(bias.visual_bias, 0.25f);
  EXPECT_FLOAT_EQ(bias.openness_shift, -0.20f);
  EXPECT_EQ(bias.cognitive_bias, 0.0f);
  EXPECT_FALSE(bias.prefer_gentle_rest);
  EXPECT_EQ(bias.reason, "");
  // Without an expiry in the reply the bias lasts 48 hours, which is 172,800,000 ms.
  EXPECT_EQ(bias.expires_at, kT + 172'800'000);

  // Values this close to zero count as no bias at all, so the reply holds nothing usable. The
  // gentle rest flag alone is substance enough to keep it.
  const std::string faint = R"("visualBias":0.004,"cognitiveBias":0.004,"bodyBias":-0.004,"opennessShift":0.004)";
  EXPECT_EQ(read_memory_refresh_reply("{\"policyBias\":{" + faint + "}}", kT).error(), kMemoryNothingUsable);
  auto gentle = read_memory_refresh_reply("{\"policyBias\":{" + faint + ",\"preferGentleRest\":true}}", kT);
  ASSERT_TRUE(gentle && gentle->policy_bias);

  // An expiry ten days ahead is cut to 72 hours. One already past is not kept as expired but
  // replaced by the usual 48 hours.
  ContextPolicyBias far;
  far.expires_at = kT + 10 * 86'400'000LL;
  EXPECT_EQ(clamp_policy_bias(far, kT).expires_at, kT + 259'200'000);
  far.expires_at = kT - 1;
  EXPECT_EQ(clamp_policy_bias(far, kT).expires_at, kT + 172'800'000);
}

UserMemoryItem stored_card(std::string id, std::string source, int64_t at, std::string text = "") {
  // The text defaults to the id so that cards built without one never look like duplicates of each
  // other. The id is copied, not moved, because the third field may read it again.
  return UserMemoryItem{id, "care", text.empty() ? id : text, std::move(source), at, at};
}

TEST(MergeMemoryRefresh, UserCardsStayAndTheListIsCapped) {
  StoreData data = fresh_store_data(0);
  // Eleven user cards and one AI card fill the list of 12. Later numbers are newer, so u0 is the
  // oldest and must end up last.
  for (int i = 0; i < 11; ++i) data.ai.memories.push_back(stored_card("u" + std::to_string(i), "user", 100 + i));
  data.ai.memories.push_back(stored_card("old_ai", "ai", 500));
  data.ai.last_error = "旧的错误";
  // The first new card repeats the text of user card u3 under another id: duplicates are found by
  // text, not by id.
  std::vector<UserMemoryItem> fresh = {stored_card("n0", "ai", kT, "u3"), stored_card("n1", "ai", kT),
                                       stored_card("n2", "ai", kT), stored_card("n3", "ai", kT)};
  // The old AI card is removed first, leaving 11 user cards and one free place. Being a copy, n0
  // does not use it up, so n1 gets it and n2 and n3 find the list full.
  merge_memory_refresh(data, fresh, {}, kT);
  ASSERT_EQ(data.ai.memories.size(), 12u);
  EXPECT_EQ(data.ai.memories.front().id, "n1");  // the copy of a user card is skipped, one more fits
  EXPECT_EQ(data.ai.memories.back().id, "u0");
  EXPECT_EQ(data.ai.last_memory_refresh_at, kT);
  // A successful merge also clears the error left by an earlier failure.
  EXPECT_FALSE(data.ai.last_error);

  // Eleven user cards, two more here and u13 below make 14, after the AI card of the first merge
  // is erased. That is two above the cap before the second merge starts.
  for (int i = 11; i < 13; ++i) data.ai.memories.push_back(stored_card("u" + std::to_string(i), "user", 100 + i));
  std::erase_if(data.ai.memories, [](const UserMemoryItem& m) { return m.source == "ai"; });
  data.ai.memories.push_back(stored_card("u13", "user", 1));
  ASSERT_EQ(data.ai.memories.size(), 14u);
  merge_memory_refresh(data, {stored_card("n9", "ai", kT)}, {}, kT);
  EXPECT_EQ(data.ai.memories.size(), 14u);  // the user's own may exceed the cap; no AI card joins them
}

TEST(MergeMemoryRefresh, HandledSuggestionsStayBeforeNewOnesUpToSix) {
  StoreData data = fresh_store_data(0);
  for (int i = 0; i < 5; ++i) {
    RhythmSuggestion s;
    s.id = "h" + std::to_string(i);
    // Even numbers are applied and odd ones dismissed, so both ways of handling a suggestion are
    // covered.
    s.applied = i % 2 == 0;
    s.dismissed = i % 2 == 1;
    data.ai.suggestions.push_back(s);
  }
  RhythmSuggestion pending;
  pending.id = "pending";
  // The pending one stands between handled ones, so its removal cannot be mistaken for trimming at
  // either end.
  data.ai.suggestions.insert(data.ai.suggestions.begin() + 2, pending);
  RhythmSuggestion a, b;
  a.id = "new_a";
  b.id = "new_b";
  merge_memory_refresh(data, {}, {a, b}, kT);
  std::vector<std::string> ids;
  for (const RhythmSuggestion& s : data.ai.suggestions) ids.push_back(s.id);
  // The unanswered suggestion gives way to the new ones. Five handled and two new make seven, one
  // too many, so the oldest handled one, h0, is dropped.
  EXPECT_EQ(ids, (std::vector<std::string>{"h1", "h2", "h3", "h4", "new_a", "new_b"}));
}

TEST(SuggestionPatch, SafeRanges) {
  struct Case {
    std::string kind;
    std::string patch;
    std::string want;  // "" for none
  };
  // Intervals must be integers within a range and on the five-minute grid: 10 and 125 are on the
  // grid but out of range, 47 is in range but off the grid, and 45.0 is not an integer to the
  // parser. Hours have their own limits for each kind, and 0 is a valid cutoff. The result carries
  // just the field belonging to the kind, so a rest patch comes out empty, though it still has to
  // be an object.
  for (const Case& c : std::vector<Case>{
           {"interval", R"({"intervalMin":45})", R"({"care":"water","intervalMin":45})"},
           {"interval", R"({"intervalMin":45,"care":"eyes"})", R"({"care":"eyes","intervalMin":45})"},
           {"interval", R"({"intervalMin":10})", ""},
           {"interval", R"({"intervalMin":125})", ""},
           {"interval", R"({"intervalMin":47})", ""},
           {"interval", R"({"intervalMin":45.0})", ""},
           {"Rest", R"({})", ""},
           {"rest", R"({"anything":1})", "{}"},
           {"rest", R"([])", ""},
           {"cutoff", R"({"dayCutoffHour":7})", ""},
           {"cutoff", R"({"dayCutoffHour":-1})", ""},
           {"cutoff", R"({"dayCutoffHour":0})", R"({"dayCutoffHour":0})"},
           {"offwork", R"({"offworkHour":24})", ""},
           {"evening", R"({"eveningRemindHour":19,"offworkHour":1})", R"({"eveningRemindHour":19})"},
           {"", R"({})", ""},
       }) {
    // A refused patch is compared as an empty string, which keeps it apart from "{}", the accepted
    // patch of a rest suggestion.
    auto got = validate_suggestion_patch(c.kind, Json::parse(c.patch));
    EXPECT_EQ(got ? got->dump() : std::string(), c.want) << c.kind << " " << c.patch;
  }
}

TEST(MemoryCards, UpsertCleansBoundsAndOrders) {
  StoreData data = fresh_store_data(0);
  // Category and text are both wrong here, and the category is reported: it is checked first.
  EXPECT_EQ(upsert_memory(data, std::nullopt, "Care", "", kT).error(), "记忆分类只能是节奏、偏好、近况或关怀");
  // Two full-width spaces count as blank, just like ordinary ones.
  EXPECT_EQ(upsert_memory(data, std::nullopt, "care", "\u3000\u3000", kT).error(), "写一句话再保存吧");
  ASSERT_TRUE(upsert_memory(data, std::nullopt, "care", "  喜欢   温水 ", kT));
  EXPECT_EQ(data.ai.memories[0].text, "喜欢 温水");
  // The id joins the time with the number of cards once this one is in, here 1. At the end of the
  // test the twelfth card gets 12.
  EXPECT_EQ(data.ai.memories[0].id, "mem_" + std::to_string(kT) + "_1");
  // The user's own cards may have 40 characters, against 32 for those of the model. A text of
  // exactly 40 is left alone; 41 become 39 and an ellipsis.
  EXPECT_EQ(clean_memory_text(repeat("字", 41)), repeat("字", 39) + "…");
  EXPECT_EQ(clean_memory_text(repeat("字", 40)), repeat("字", 40));

  // Eleven more cards bring the list to its cap of 12, so the next addition is refused instead of
  // pushing out an old card.
  for (int i = 1; i < 12; ++i) ASSERT_TRUE(upsert_memory(data, std::nullopt, "rhythm", "卡" + std::to_string(i), kT + i));
  EXPECT_EQ(upsert_memory(data, std::nullopt, "care", "第十三张", kT + 20).error(), "记忆卡最多 12 张，先删掉一张再加");
  // New cards go to the front, so the last one is the first that was saved, at kT.
  const std::string first = data.ai.memories.back().id;
  // Marked as an AI card to show that an edit makes it the user's own. A memory refresh then keeps
  // it, whereas AI cards are replaced.
  data.ai.memories.back().source = "ai";
  // Editing works with a full list because no card is added. The card moves to the front but keeps
  // its id and creation time.
  ASSERT_TRUE(upsert_memory(data, first, "context", "改过了", kT + 30));
  EXPECT_EQ(data.ai.memories.front().id, first);
  EXPECT_EQ(data.ai.memories.front().source, "user");
  EXPECT_EQ(data.ai.memories.front().created_at, kT);
  EXPECT_EQ(upsert_memory(data, std::string("nope"), "care", "x", kT).error(), "找不到这张记忆卡");

  ASSERT_TRUE(delete_memory(data, first));
  EXPECT_EQ(delete_memory(data, first).error(), "找不到这张记忆卡");
  ASSERT_TRUE(upsert_memory(data, std::nullopt, "care", "又一张", kT + 40));
  EXPECT_EQ(data.ai.memories.front().id, "mem_" + std::to_string(kT + 40) + "_12");
}

// The patch is stored unchecked, which lets a test plant an hour of 24 that the reply reader would
// have dropped.
RhythmSuggestion suggestion(std::string id, std::string kind, Json patch) {
  RhythmSuggestion s;
  s.id = std::move(id);
  s.action_kind = std::move(kind);
  s.patch = std::move(patch);
  return s;
}

TEST(Suggestions, ApplyAndDismissFollowTheirStates) {
  StoreData data = fresh_store_data(0);
  data.care.items[CareType::Eyes].elapsed_ms = 40 * 60'000;
  // The values are unsigned because that is how nlohmann::json stores non-negative integers it
  // parses, and suggestions normally come from parsed text.
  data.ai.suggestions = {suggestion("eyes", "interval", {{"care", "eyes"}, {"intervalMin", 45u}}),
                         suggestion("late", "offwork", {{"offworkHour", 24u}}),
                         suggestion("rest", "rest", Json::object())};
  const CareState before = data.care;
  ASSERT_TRUE(apply_suggestion(data, "eyes", kT));
  // The interval is held in two places, the settings and the running care item, and applying must
  // change both for the timer to follow the setting.
  EXPECT_EQ(data.settings.care[CareType::Eyes].interval_min, 45u);
  EXPECT_EQ(data.care.items[CareType::Eyes].interval_min, 45u);
  EXPECT_TRUE(data.ai.suggestions[0].applied);
  // An applied suggestion is closed in both directions: it cannot be applied again, and dismissing
  // it is refused with a message of its own.
  EXPECT_EQ(apply_suggestion(data, "eyes", kT).error(), "这条建议已经处理过了");
  EXPECT_EQ(dismiss_suggestion(data, "eyes").error(), "这条建议已经采纳过了");

  // Taken after the first suggestion was applied, so the later comparisons cover just the refused
  // one and the rest suggestion.
  const Settings settings_before = data.settings;
  // The patch is checked again when applied. Hour 24 is refused before anything is written, and
  // the suggestion stays open, so it can still be dismissed below.
  EXPECT_EQ(apply_suggestion(data, "late", kT).error(), "这份建议不在安全范围内，未作修改");
  EXPECT_EQ(data.settings, settings_before);
  EXPECT_FALSE(data.ai.suggestions[1].applied);

  ASSERT_TRUE(dismiss_suggestion(data, "late"));
  // Dismissing twice is no error, unlike applying twice.
  ASSERT_TRUE(dismiss_suggestion(data, "late"));
  EXPECT_EQ(apply_suggestion(data, "late", kT).error(), "这条建议已经处理过了");
  // A rest suggestion has an empty patch: it succeeds without touching the settings.
  ASSERT_TRUE(apply_suggestion(data, "rest", kT));
  EXPECT_EQ(data.settings, settings_before);
  EXPECT_EQ(apply_suggestion(data, "gone", kT).error(), "找不到这条建议");
  (void)before;
}

TEST(QuickCapture, LocalKeywords) {
  struct Case {
    std::string note;
    uint32_t cup;
    std::string want;  // the proposal as JSON
  };
  // A cup in the note means the user's cup size, held to 100 to 800 ml, so 50 becomes 100 and 1000
  // becomes 800; water without a cup has no amount. A note that matches no care is kept, trimmed,
  // as a reflection, and there tiredness suggests two minutes of rest without overriding the good
  // mood. The two short expectations stop after the amount, as the check compares beginnings.
  for (const Case& c : std::vector<Case>{
           {"喝了一杯，眼睛有点酸", 250,
            R"({"careTypes":["water","eyes"],"waterMl":250,"reflectionText":null,"mood":null,"goals":[],)"
            R"("suggestRestMin":null,"otterReply":"收到，先想一想再记录。"})"},
           {"喝水了", 250,
            R"({"careTypes":["water"],"waterMl":null,"reflectionText":null,"mood":null,"goals":[],)"
            R"("suggestRestMin":null,"otterReply":"收到，先想一想再记录。"})"},
           {"一杯", 50, R"({"careTypes":["water"],"waterMl":100,)"},
           {"一杯", 1000, R"({"careTypes":["water"],"waterMl":800,)"},
           {"今天不错就是累", 250,
            R"({"careTypes":[],"waterMl":null,"reflectionText":"今天不错就是累","mood":"good","goals":[],)"
            R"("suggestRestMin":2,"otterReply":"先记在这里，慢慢来。"})"},
           {" 难过 ", 250,
            R"({"careTypes":[],"waterMl":null,"reflectionText":"难过","mood":"low","goals":[],)"
            R"("suggestRestMin":null,"otterReply":"先记在这里，慢慢来。"})"},
       }) {
    const std::string got = json::to_compact(local_quick_capture(c.note, c.cup));
    EXPECT_TRUE(got.starts_with(c.want)) << c.note << "\n" << got;
  }
  // A long note is cut to 60 characters with no ellipsis, unlike a memory card.
  EXPECT_EQ(*local_quick_capture(repeat("字", 70), 250).reflection_text, repeat("字", 60));
  // With no water entry in the settings the cup size falls back to 250 ml.
  Settings no_water = default_settings();
  no_water.care.erase(CareType::Water);
  EXPECT_EQ(quick_capture_cup_ml(no_water), 250u);
}

TEST(QuickCapture, AiRepliesAreBoundedOrSetAside) {
  // The word "local" stands for a reply that was set aside; the local fallback itself is not run
  // here.
  auto read = [](const std::string& reply) {
    auto got = read_quick_capture_reply(reply);
    return got ? json::to_compact(*got) : std::string("local");
  };
  // Care types lose the duplicate and the unknown kind. An amount from the model is raised to at
  // least 50 ml, a lower floor than the 100 of the local reading, and two goals at most remain.
  EXPECT_EQ(read(R"({"careTypes":["eyes","eyes","tea","water"],"waterMl":30,"goals":["加油","看一页书","散步","三"],)"
                 R"("suggestRestMin":10,"otterReply":"好"})"),
            R"({"careTypes":["eyes","water"],"waterMl":50,"reflectionText":null,"mood":null,)"
            R"("goals":["看一页书","散步"],"suggestRestMin":10,"otterReply":"好"})");
  // Forty bytes reach just past the amount, where 900 has been lowered to 800.
  EXPECT_EQ(read(R"({"careTypes":["water"],"waterMl":900,"suggestRestMin":1})").substr(0, 40),
            R"({"careTypes":["water"],"waterMl":800,"re)");
  // A fractional amount is dropped, not rounded, and so is a whole one without water among the
  // care types.
  EXPECT_NE(read(R"({"careTypes":["water"],"waterMl":250.5})").find(R"("waterMl":null)"), std::string::npos);
  EXPECT_NE(read(R"({"careTypes":["eyes"],"waterMl":300,"suggestRestMin":11})").find(R"("waterMl":null)"),
            std::string::npos);
  // Rest minutes beyond the limit are dropped instead of clamped: 10 was kept above, 11 becomes
  // null.
  EXPECT_NE(read(R"({"careTypes":["eyes"],"suggestRestMin":11})").find(R"("suggestRestMin":null)"), std::string::npos);
  // A mood and a friendly answer alone are not enough, and the amount does not count without
  // water, so the reply is set aside. So is JSON that is not an object.
  EXPECT_EQ(read(R"({"mood":"good","otterReply":"收到","waterMl":300})"), "local");
  EXPECT_EQ(read(R"(["water"])"), "local");
}

TEST(OffloadReply, JsonLinesThenSentencesThenLocal) {
  // Two lines at most are kept. A line that tells the user what they must do is left out, and the
  // remaining one is enough.
  EXPECT_EQ(read_offload_reply(R"({"lines":["第一句","第二句","第三句"]})"),
            (std::vector<std::string>{"第一句", "第二句"}));
  EXPECT_EQ(read_offload_reply(R"({"lines":["一定要休息","陪你坐会儿"]})"), (std::vector<std::string>{"陪你坐会儿"}));
  // Plain text is split at sentence marks, which are removed. The third sentence is beyond the
  // limit, and a repeated sentence counts once.
  EXPECT_EQ(read_offload_reply("有点乱。先坐一下！不急？"), (std::vector<std::string>{"有点乱", "先坐一下"}));
  EXPECT_EQ(read_offload_reply("陪着你。陪着你。"), (std::vector<std::string>{"陪着你"}));
  // Without "lines" the raw text is split, braces and all.
  EXPECT_EQ(read_offload_reply(R"({"text":"嗯"})"), (std::vector<std::string>{R"({"text":"嗯"})"}));
  // Blanks and bare punctuation leave no sentence, so the result is empty.
  EXPECT_TRUE(read_offload_reply("  \n 。").empty());

  // Two feelings in one note give a line for each. A note without a known feeling, even an empty
  // one, still gets one line.
  EXPECT_EQ(local_offload_lines("今天好焦虑，但也挺开心").size(), 2u);
  EXPECT_EQ(local_offload_lines("晴天"), (std::vector<std::string>{"先在这里坐一会儿，什么都不用马上想明白。"}));
  EXPECT_EQ(local_offload_lines("").size(), 1u);
}

TEST(BackgroundAiJob, AmbientPackFirstThenMemoryRefresh) {
  // Date and time of day come from the local clock, so the zone is fixed to make nine o'clock here
  // nine o'clock for the job.
  testing::ScopedTimeZone utc("UTC");
  const int64_t nine = testing::utc_ms(2025, 3, 10, 9);
  StoreData data = fresh_store_data(0);
  data.settings.ai.enabled = true;
  data.ai.ambient_cache = AmbientCopyCache{.date = "2025-03-10", .slot = "morning", .generated_at = nine};

  auto kind = [&](int64_t now) -> std::string {
    auto job = due_background_ai_job(data, now, std::nullopt);
    if (!job) return "none";
    return std::holds_alternative<AmbientJob>(job->work) ? "ambient" : "memory";
  };
  // Two and a half hours after nine is 11:30, still in the morning slot of the cached pack. Three
  // hours after is noon, where a new slot begins.
  const int64_t half_past_eleven = nine + 9'000'000;
  EXPECT_EQ(kind(half_past_eleven), "none");
  EXPECT_EQ(kind(nine + 10'800'000), "ambient");
  // By the next day the cached pack is out of date through its date.
  EXPECT_EQ(kind(testing::utc_ms(2025, 3, 11, 8)), "ambient");
  auto job = due_background_ai_job(data, nine + 10'800'000, std::nullopt);
  EXPECT_EQ(std::get<AmbientJob>(job->work).slot, "noon");
  EXPECT_EQ(std::get<AmbientJob>(job->work).date, "2025-03-10");

  // The ambient job is switched off so that it cannot come first and hide whether a memory refresh
  // is due.
  data.settings.ai.features.ambient_copy = false;
  ContextSlotAggregate row;
  row.date = "2025-03-10";
  // One second short of the 20 minutes of activity that a refresh needs; 1200 is just enough.
  row.active_sec = 1199;
  data.context.slots.push_back(row);
  EXPECT_EQ(kind(half_past_eleven), "none");
  data.context.slots.back().active_sec = 1200;
  EXPECT_EQ(kind(half_past_eleven), "memory");
  // Twelve hours must pass between refreshes, which is 43,200,000 ms. One millisecond less is too
  // early, and exactly twelve hours is due.
  data.ai.last_memory_refresh_at = half_past_eleven - 43'199'999;
  EXPECT_EQ(kind(half_past_eleven), "none");
  data.ai.last_memory_refresh_at = half_past_eleven - 43'200'000;
  // A policy bias still in force holds the refresh back. One that expires at this very moment
  // already counts as expired.
  data.context.policy_bias = ContextPolicyBias{.expires_at = half_past_eleven + 1};
  EXPECT_EQ(kind(half_past_eleven), "none");
  data.context.policy_bias->expires_at = half_past_eleven;
  EXPECT_EQ(kind(half_past_eleven), "memory");
  data.settings.ai.features.memory_profile = false;
  EXPECT_EQ(kind(half_past_eleven), "none");
}

}  // namespace
}  // namespace vemora
