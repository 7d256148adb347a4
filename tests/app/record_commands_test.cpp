// Back-fill, revision, undo and deletion of care records through the
// dispatcher, reading the store file after each.

#include "care/record_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "care_history_fixture.h"

namespace vemora {
namespace {

using Json = nlohmann::json;
using testing::FsOp;

// Back-fills and revisions go through two builders for their argument JSON; the other commands are
// sent as plain strings. snapshot() runs a command expected to succeed and gives the answered
// state, while refusals go through error(), which gives the text. After either, a test compares
// on_disk(), data() or care() to see what was saved and which marks remain.
class RecordCommandsTest : public testing::CareHistoryTest {
 protected:
  // Optional fields such as amountMl, note, operationId, eventId and timeFromClock come in through
  // extra, so a call names just what it tests. The default has to be an empty object, because
  // update() throws on a JSON null.
  Json backfill(std::vector<std::string> types, int64_t start, int64_t end, Json extra = Json::object()) {
    Json args = {{"types", types}, {"startTime", start}, {"endTime", end}};
    args.update(extra);
    return snapshot("create_backfill", args.dump());
  }
  // A revision replaces the record's fields, so whatever extra leaves out is sent as missing:
  // calling this without a note clears a stored one.
  Json revise(const std::string& id, std::vector<std::string> types, int64_t start, int64_t end,
              Json extra = Json::object()) {
    Json args = {{"id", id}, {"types", types}, {"startTime", start}, {"endTime", end}};
    args.update(extra);
    return snapshot("revise_event", args.dump());
  }
  // A rewarded water record of 250 ml, confirmed `ago` ms before now.
  void stored_water(const std::string& id, int64_t ago) {
    // Written straight into the store, past the commands, so no undo mark, charge or publish comes
    // from it. Event, ledger rows and diary line have to agree as a command would leave them. The
    // timer in care.items is not touched here; a test that needs a certain timer state sets it
    // itself.
    change_store([&](StoreData& d) {
      CareEvent e = care_event(id, {CareType::Water}, clock_.now_ms() - ago);
      e.amount_ml = 250;
      e.reward_granted = true;
      d.events.push_back(e);
      // Two rows per record, energy and bond, stamped with the record's own time. Later commands
      // measure the reward spacing from that stamp, so `ago` also decides whether water can earn
      // again.
      for (RewardEntry& r : entries(id, CareType::Water, e.created_at)) d.ledger.push_back(r);
      // The diary line is tied to its record only by the id "care_" plus the event id. Revision
      // and deletion find it that way, so another prefix here would leave the line behind.
      d.pet.daily.push_back(DailyEvent{.id = "care_" + id, .at = e.start_time, .text = "x", .kind = "care"});
    });
  }
};

// The store is filled and photographed once, before the loop, and each refusal is compared with
// that same picture. A case that changed something would therefore also fail the cases after it.
TEST_F(RecordCommandsTest, RefusalsKeepTheirTextsAndChangeNothing) {
  stored_water("evt_w", 20 * kMin);
  const std::string t = std::to_string(kNow);
  // One millisecond before the start is the smallest span that runs backwards.
  const std::string before = std::to_string(kNow - 1);
  struct Case {
    std::string name;
    std::string args;
    std::string expected;  // the whole text, or its start when it ends in ": "
  };
  // Limits are tried one step outside: 2001 characters of note, 201 of operation id, 0 and 2001
  // ml, and a start one millisecond past the minute allowed ahead. undo_last is refused because
  // nothing has been confirmed through a command yet, so there is no mark to take back.
  const Case cases[] = {
      {"create_backfill", R"({"types":[],"startTime":)" + t + R"(,"endTime":)" + t + "}", "至少选择一项要补记的内容"},
      {"create_backfill", R"({"types":["water"],"startTime":)" + t + R"(,"endTime":)" + before + "}",
       "结束时间不能早于发生时间"},
      {"create_backfill", R"({"types":["water"],"endTime":)" + t + "}",
       "invalid args `startTime` for command `create_backfill`: "},
      {"create_backfill",
       Json{{"types", {"water"}}, {"startTime", kNow}, {"endTime", kNow}, {"note", std::string(2001, 'n')}}.dump(),
       "备注最多 2000 个字符，当前 2001 个"},
      {"create_backfill",
       Json{{"types", {"water"}}, {"startTime", kNow}, {"endTime", kNow}, {"operationId", std::string(201, 'o')}}
           .dump(),
       "操作编号最多 200 个字符，当前 201 个"},
      {"revise_event", R"({"id":"evt_w","types":["water"],"startTime":)" + t + R"(,"endTime":)" + before + "}",
       "结束时间不能早于发生时间"},
      {"revise_event", R"({"id":"evt_w","types":["water"],"amountMl":0,"startTime":)" + t + R"(,"endTime":)" + t + "}",
       "单次水量需在 1—2000 毫升之间"},
      {"revise_event",
       R"({"id":"evt_w","types":["water"],"amountMl":2001,"startTime":)" + t + R"(,"endTime":)" + t + "}",
       "单次水量需在 1—2000 毫升之间"},
      {"revise_event", R"({"id":"evt_none","types":["water"],"startTime":)" + t + R"(,"endTime":)" + t + "}",
       "找不到这条记录"},
      {"create_backfill",
       Json{{"types", {"water"}}, {"startTime", kNow + kMin + 1}, {"endTime", kNow + kMin + 1}}.dump(),
       "补记时间请选在现在之前"},
      {"create_backfill", Json{{"types", {"water"}}, {"startTime", kNow + 2 * kMin}, {"endTime", kNow + 2 * kMin},
                               {"operationId", "op-ahead"}}
                              .dump(),
       "补记时间请选在现在之前"},
      {"revise_event", Json{{"id", "evt_w"}, {"types", {"water"}}, {"startTime", kNow + 2 * kMin},
                            {"endTime", kNow + 22 * kMin}}
                           .dump(),
       "补记时间请选在现在之前"},
      {"create_backfill", Json{{"types", {"water"}}, {"startTime", kNow}, {"endTime", kNow}, {"timeFromClock", "yes"}}.dump(),
       "invalid args `timeFromClock` for command `create_backfill`: "},
      {"create_backfill", Json{{"types", {"eyes"}}, {"startTime", kNow}, {"endTime", kNow}, {"eventId", "evt_w"}}.dump(),
       "这条记录编号已存在，未重复记录"},
      {"undo_last", "{}", "没有可撤销的记录"},
      {"delete_event", R"({"id":"evt_none"})", "找不到这条记录"},
      {"delete_event", "{}", "invalid args `id` for command `delete_event`: "},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    const std::string text = error(c.name, c.args);
    // For malformed arguments only the part up to the colon is fixed, naming the field and the
    // command; the detail after it is left open.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
  // Refusals must not publish either, or the windows would be told of a change that never
  // happened. The count covers the whole loop.
  EXPECT_EQ(host_->lock_state()->publish_count, 0u);
}

TEST_F(RecordCommandsTest, AFailedSaveLeavesMemoryDiskAndMarksAsBefore) {
  // The system's wording for an I/O error differs between standard libraries, so the expected text
  // is built from the same source instead of being written out.
  const std::string io = std::make_error_code(std::errc::io_error).message();
  stored_water("evt_w", 20 * kMin);
  snapshot("confirm_care", R"({"types":["eyes"]})");  // leaves charge and undo marks
  const std::string t = std::to_string(kNow - 5 * kMin);
  struct Case {
    std::string name;
    std::string args;
  };
  const Case cases[] = {
      {"create_backfill", R"({"types":["movement"],"operationId":"op-b","startTime":)" + t + R"(,"endTime":)" + t + "}"},
      {"revise_event", R"({"id":"evt_w","types":["movement"],"startTime":)" + t + R"(,"endTime":)" + t + "}"},
      {"undo_last", "{}"},
      {"delete_event", R"({"id":"evt_w"})"},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  const CareRuntime marks = care();
  // Without this check the comparisons below could pass on empty marks, as two empty optionals are
  // equal.
  ASSERT_TRUE(marks.undo && marks.charge);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rename is the last step of a save, where the new file takes the place of the old, so a
    // failure here must leave the old file whole. heal_all() lifts the failure after the command,
    // which is why it is set again for each case.
    fs_.fail(FsOp::Rename);
    EXPECT_EQ(error(c.name, c.args), "保存失败，未写入：替换数据文件失败：" + io);
    fs_.heal_all();
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
    const CareRuntime now = care();
    EXPECT_EQ(now.undo, marks.undo) << "the user may take it back once the disk works again";
    EXPECT_EQ(now.charge, marks.charge);
    EXPECT_EQ(now.celebration, marks.celebration);
    EXPECT_EQ(now.prompt, marks.prompt);
  }
  // The retry of the back-fill is recorded: its id was not kept.
  backfill({"movement"}, kNow - 5 * kMin, kNow - 5 * kMin, {{"operationId", "op-b"}});
  // Had the failed attempt left op-b in memory, this retry would count as a repeat and be answered
  // without recording anything.
  EXPECT_EQ(on_disk().ops.back(), "op-b");
}

TEST_F(RecordCommandsTest, BackfillRecordsTheMomentAndClearsTheMarks) {
  snapshot("confirm_care", R"({"types":["eyes"]})");
  const int64_t at = kNow - 90 * kMin;
  // Moving the clock on by thirty seconds keeps three times apart: the confirmation at kNow, the
  // entry at now and the back-filled moment at kNow minus 90 minutes. The checks below can then
  // tell which one each field took.
  const int64_t now = clock_.advance_ms(30'000);
  const Json snap = backfill({"water", "movement"}, at, at, {{"amountMl", 5000}, {"note", "茶"}});
  EXPECT_TRUE(snap["charge"].is_null());
  EXPECT_TRUE(snap["undo"].is_null());
  EXPECT_TRUE(snap["celebration"].is_null());

  const StoreData d = on_disk();
  const std::string id = "evt_back_" + std::to_string(now) + "_1";
  const CareEvent* e = event_of(d, id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->types, (std::vector<CareType>{CareType::Water, CareType::Movement}));
  EXPECT_EQ(e->confirmation, "backfill");
  EXPECT_TRUE(e->confirmed_by_user && e->backfill && e->reward_granted);
  EXPECT_EQ(e->duration_ms, std::nullopt) << "equal times have no duration";
  EXPECT_EQ(e->amount_ml, 5000u) << "a back-fill's amount is stored as sent";
  EXPECT_EQ(e->note, "茶");
  EXPECT_EQ(e->created_at, now);
  EXPECT_EQ(e->session_id, std::nullopt);
  // Rows are appended type by type in the order sent, energy before bond. The eyes confirmation
  // holds 0 and 1, water 2 and 3, movement 4 and 5, so ledger[4] below is movement's energy.
  EXPECT_EQ(ledger_ids(d), (std::vector<std::string>{"evt_" + std::to_string(kNow) + "_1:eyes:energy",
                                                     "evt_" + std::to_string(kNow) + "_1:eyes:bond",
                                                     id + ":water:energy", id + ":water:bond", id + ":movement:energy",
                                                     id + ":movement:bond"}));
  EXPECT_EQ(d.ledger[4].amount, 6);
  EXPECT_EQ(d.ledger[4].created_at, now) << "earned when entered";
  EXPECT_EQ(d.pet.daily.back().id, "care_" + id);
  // The diary places the line at the moment it happened, unlike the ledger row, which carries the
  // time of entry.
  EXPECT_EQ(d.pet.daily.back().at, at);
  // The back-fill dropped the mark of the eyes confirmation before it and set none of its own, so
  // neither record can be undone now.
  EXPECT_EQ(error("undo_last"), "没有可撤销的记录");

  // A span has its duration.
  backfill({"eyes"}, at, at + 5 * kMin);
  EXPECT_EQ(on_disk().events.back().duration_ms, 5 * kMin);
}

// A start a little ahead of now (the page's clock, a minute picked by hand)
// is recorded at now, the record keeping its length, so it answers the
// timer at once; an end ahead is kept. Further ahead is refused above.
TEST_F(RecordCommandsTest, AStartWithinAMinuteAheadIsRecordedAtNow) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t end;
    int64_t want_start;
    int64_t want_end;
  };
  // The third case starts 30 seconds ahead and ends 5 minutes ahead. Both ends move back by 30
  // seconds, giving kNow to kNow plus 4.5 minutes, and the length stays 270,000 ms. Moving the
  // start alone would have stretched it to 5 minutes.
  const Case cases[] = {
      {"a moment thirty seconds ahead", kNow + 30'000, kNow + 30'000, kNow, kNow},
      {"a moment a whole minute ahead", kNow + kMin, kNow + kMin, kNow, kNow},
      {"a span starting thirty seconds ahead keeps its length", kNow + 30'000, kNow + 5 * kMin, kNow,
       kNow + 5 * kMin - 30'000},
      {"a span from the past into the future is kept", kNow - 10 * kMin, kNow + 20 * kMin, kNow - 10 * kMin,
       kNow + 20 * kMin},
      {"a moment now", kNow, kNow, kNow, kNow},
  };
  for (const std::string command : {"create_backfill", "revise_event"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command + ": " + c.name);
      stored_water("evt_w", 20 * kMin);
      if (command == "create_backfill") {
        backfill({"water"}, c.start, c.end);
      } else {
        revise("evt_w", {"water"}, c.start, c.end);
      }
      const StoreData d = on_disk();
      const CareEvent& e = command == "create_backfill" ? d.events.back() : *event_of(d, "evt_w");
      EXPECT_EQ(e.start_time, c.want_start);
      EXPECT_EQ(e.end_time, c.want_end);
      EXPECT_EQ(e.duration_ms, c.want_end > c.want_start ? std::optional<int64_t>(c.want_end - c.want_start)
                                                          : std::nullopt);
      const CareItemState& water = d.care.items.at(CareType::Water);
      // A confirmation cannot lie after now, so an end ahead counts as now for the timer while the
      // record keeps its own end. With the span ending 20 minutes ahead, last_confirmed_at is kNow
      // and the elapsed time 0, not minus 20 minutes.
      EXPECT_EQ(water.last_confirmed_at, std::min(c.want_end, kNow)) << "the timer answered now";
      EXPECT_EQ(water.elapsed_ms, kNow - std::min(c.want_end, kNow));
      // Each round stores evt_w again, so the old one has to go first or the lookup could find the
      // wrong record. Ledger rows and the last confirmation are dropped too, so that no round
      // starts from the result of the one before.
      change_store([](StoreData& s) {
        s.events.clear();
        s.ledger.clear();
        s.care.items.at(CareType::Water).last_confirmed_at.reset();
      });
    }
  }
}

// After a clock correction a record the clock ahead stamped lies ahead. A
// revision that leaves its start where it is (the amount or the note put
// right) keeps it there, ahead or not; one that moves it is judged as
// above, whatever the record held before.
TEST_F(RecordCommandsTest, ARevisionLeavingItsStartKeepsItAndOneMovingItIsJudged) {
  const int64_t ahead = kNow + 2 * 60 * kMin;
  struct Case {
    const char* name;
    int64_t start;
    int64_t end;
    bool refused;
    int64_t want_start;
    int64_t want_end;
  };
  // The start is compared exactly with the stored one: a single millisecond of change is enough to
  // have it judged against now. The end may move freely while the start stays. Refused cases
  // expect the stored times, ahead and ahead plus 5 minutes.
  const Case cases[] = {
      {"start and end left ahead", ahead, ahead + 5 * kMin, false, ahead, ahead + 5 * kMin},
      {"start left ahead, end moved", ahead, ahead + 9 * kMin, false, ahead, ahead + 9 * kMin},
      {"start moved a minute on, still ahead", ahead + kMin, ahead + 6 * kMin, true, ahead, ahead + 5 * kMin},
      {"start moved a millisecond back, still ahead", ahead - 1, ahead + 5 * kMin, true, ahead, ahead + 5 * kMin},
      {"start moved within the minute's lead", kNow + 30'000, kNow + 30'000, false, kNow, kNow},
      {"start moved before now", kNow - 10 * kMin, kNow - 5 * kMin, false, kNow - 10 * kMin, kNow - 5 * kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    change_store([&](StoreData& d) {
      d.events.clear();
      CareEvent e = care_event("evt_ahead", {CareType::Water}, ahead);
      e.end_time = ahead + 5 * kMin;
      e.amount_ml = 250;
      d.events.push_back(e);
    });
    const Json args = {{"id", "evt_ahead"}, {"types", {"water"}}, {"startTime", c.start},
                       {"endTime", c.end},  {"amountMl", 300},    {"note", "是大杯"}};
    if (c.refused) {
      EXPECT_EQ(error("revise_event", args.dump()), "补记时间请选在现在之前");
    } else {
      snapshot("revise_event", args.dump());
    }
    const StoreData d = on_disk();
    const CareEvent* e = event_of(d, "evt_ahead");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start_time, c.want_start);
    EXPECT_EQ(e->end_time, c.want_end);
    // The request also carries 300 ml and a note. A refusal over the time must not let those
    // through by themselves, so the amount stays at 250 and no old version is filed.
    EXPECT_EQ(e->amount_ml, c.refused ? 250u : 300u);
    EXPECT_EQ(e->revisions.size(), c.refused ? 0u : 1u);
  }
}

// The back-fill says whether its time was read off the clock (a quick choice
// or the form's default) or typed; the record keeps it, and the file names it
// only where it is so. A revision that moves the time makes it typed.
TEST_F(RecordCommandsTest, ABackfillKeepsWhetherItsTimeCameFromTheClockUntilARevisionMovesIt) {
  const int64_t at = kNow - 30 * kMin;
  struct Case {
    const char* name;
    Json extra;
    bool from_clock;
  };
  const Case cases[] = {
      {"a quick choice", {{"timeFromClock", true}}, true},
      {"a typed time", {{"timeFromClock", false}}, false},
      {"a request that does not say", Json::object(), false},
      {"null", {{"timeFromClock", nullptr}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backfill({"water"}, at, at, c.extra);
    EXPECT_EQ(on_disk().events.back().time_from_clock, c.from_clock);
    // The key is searched for in the whole file, which works only while the record just added is
    // the one event in it.
    EXPECT_EQ(testing::slurp(path()).find("timeFromClock") != std::string::npos, c.from_clock);
    // The first case writes the flag. Left in the store, its record would keep the key in the file
    // and fail the later cases that expect it to be absent.
    change_store([](StoreData& d) { d.events.clear(); });
  }

  struct Revised {
    const char* name;
    int64_t start;
    bool from_clock;
  };
  for (const Revised& r : {Revised{"the time left as it was", at, true}, Revised{"the time moved", at - kMin, false}}) {
    SCOPED_TRACE(r.name);
    change_store([](StoreData& d) { d.events.clear(); });
    // Giving the event id lets the revision address the record without working out a generated
    // one. It is used in both rounds, so the events are cleared first; otherwise the second
    // back-fill would be refused as a duplicate.
    backfill({"water"}, at, at, {{"timeFromClock", true}, {"eventId", "evt_quick"}, {"amountMl", 250}});
    revise("evt_quick", {"water"}, r.start, r.start, {{"amountMl", 300}});
    const StoreData d = on_disk();
    ASSERT_NE(event_of(d, "evt_quick"), nullptr);
    EXPECT_EQ(event_of(d, "evt_quick")->time_from_clock, r.from_clock);
    EXPECT_EQ(event_of(d, "evt_quick")->amount_ml, 300u);
  }
}

// Spacing is measured from when a reward is earned, not from the moment back-filled. Water was
// earned 9 minutes ago, so it earns nothing now, although the back-filled moment lies 51 minutes
// before that record. Eyes has no earlier reward and adds two rows to the stored two, making 4.
// One earning type is enough to set reward_granted.
TEST_F(RecordCommandsTest, BackfillEarnsOnlyTypesPastTheirSpacing) {
  stored_water("evt_w", 9 * kMin);
  backfill({"water", "eyes"}, kNow - 60 * kMin, kNow - 60 * kMin);
  const StoreData d = on_disk();
  ASSERT_EQ(d.ledger.size(), 4u);
  EXPECT_EQ(d.ledger[2].source_event_id, d.events.back().id + ":eyes");
  EXPECT_TRUE(d.events.back().reward_granted);

  backfill({"water"}, kNow - 50 * kMin, kNow - 50 * kMin);
  EXPECT_EQ(on_disk().ledger.size(), 4u);
  EXPECT_FALSE(on_disk().events.back().reward_granted) << "nothing earned";
}

TEST_F(RecordCommandsTest, RepeatedBackfillsAddNothing) {
  backfill({"water"}, kNow - kMin, kNow - kMin, {{"operationId", "op-1"}});
  const std::string file = testing::slurp(path());
  const Json again = backfill({"water"}, kNow - kMin, kNow - kMin, {{"operationId", "op-1"}});
  EXPECT_EQ(testing::slurp(path()), file) << "a repeated operation is not even saved";
  EXPECT_EQ(again["events"].size(), 1u);

  // Another record's id: refused, nothing added, the marks it would have
  // cleared left as they were.
  snapshot("confirm_care", R"({"types":["eyes"],"eventId":"evt_e"})");
  ASSERT_TRUE(care().undo);
  EXPECT_EQ(error("create_backfill", Json{{"types", {"movement"}}, {"startTime", kNow}, {"endTime", kNow},
                                          {"eventId", "evt_e"}, {"operationId", "op-2"}}
                                         .dump()),
            "这条记录编号已存在，未重复记录");
  const StoreData d = on_disk();
  // The two events are the water of op-1 and the confirmed evt_e; neither the repeat nor the
  // refused attempt added one.
  EXPECT_EQ(d.events.size(), 2u);
  EXPECT_EQ(event_of(d, "evt_e")->types, std::vector<CareType>{CareType::Eyes});
  EXPECT_EQ(d.ops, std::vector<std::string>{"op-1"}) << "the id of an attempt that added nothing is not kept";
  EXPECT_TRUE(care().undo);
}

TEST_F(RecordCommandsTest, ParallelBackfillsOfOneOperationRecordOneEvent) {
  constexpr int kDeliveries = 6;
  // The slots exist before the threads start and each thread writes just its own, so no lock is
  // needed. They are read after all threads have joined.
  std::vector<std::shared_ptr<RecordedReply>> replies(kDeliveries);
  std::vector<std::thread> threads;
  const std::string args = Json{{"types", {"water"}}, {"startTime", kNow - kMin}, {"endTime", kNow - kMin},
                                {"operationId", "op-race"}}
                               .dump();
  for (int i = 0; i < kDeliveries; ++i) {
    threads.emplace_back([&, i] { replies[i] = shell_.invoke("create_backfill", args); });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->wait(std::chrono::seconds(10)));
    // Deliveries that lose the race must resolve like the winner, not be refused, since to the
    // sender the operation did succeed. The two ledger rows checked below are the energy and bond
    // of a single water record.
    EXPECT_EQ(reply->state(), ReplyState::Resolved) << reply->text();
  }
  EXPECT_EQ(data().events.size(), 1u);
  EXPECT_EQ(on_disk().events.size(), 1u);
  EXPECT_EQ(on_disk().ledger.size(), 2u);
}

TEST_F(RecordCommandsTest, BackfillTimersFollowTheNewestConfirmedRecord) {
  stored_water("evt_w", 20 * kMin);
  change_store([](StoreData& d) {
    // The elapsed time of 3 minutes disagrees with a confirmation 20 minutes ago, so it shows
    // whether the back-fill recalculates it. The first one ends 30 minutes ago and loses to the
    // stored record: elapsed becomes 20 minutes, and both notice flags fall so that the reminders
    // can come again.
    CareItemState& water = d.care.items.at(CareType::Water);
    water.last_confirmed_at = kNow - 20 * kMin;
    water.elapsed_ms = 3 * kMin;  // counted only while at the desk
    water.low_notified = water.due_notified = true;
  });
  // Older than the stored record: the last confirmation stays, the elapsed
  // time is taken from it.
  backfill({"water"}, kNow - 40 * kMin, kNow - 30 * kMin);
  CareItemState water = on_disk().care.items.at(CareType::Water);
  EXPECT_EQ(water.last_confirmed_at, kNow - 20 * kMin);
  EXPECT_EQ(water.elapsed_ms, 20 * kMin);
  EXPECT_FALSE(water.low_notified || water.due_notified);

  // Newer: the timer runs from the back-filled moment's end, not from zero.
  backfill({"water"}, kNow - 8 * kMin, kNow - 5 * kMin);
  water = on_disk().care.items.at(CareType::Water);
  EXPECT_EQ(water.last_confirmed_at, kNow - 5 * kMin);
  EXPECT_EQ(water.elapsed_ms, 5 * kMin);
}

TEST_F(RecordCommandsTest, RevisionRebuildsTheRecordsRewards) {
  stored_water("evt_w", 20 * kMin);
  stored_water("evt_other", 30 * kMin);
  const int64_t at = kNow - 20 * kMin;

  // Same types: the entries stay, moved after the other records' ones.
  revise("evt_w", {"water"}, at, at, {{"amountMl", 300}});
  StoreData d = on_disk();
  // evt_w was stored first, so its rows stood in front. The revision takes them out and appends
  // them again, which changes their order but not their stamps or amounts.
  EXPECT_EQ(ledger_ids(d), (std::vector<std::string>{"evt_other:water:energy", "evt_other:water:bond",
                                                     "evt_w:water:energy", "evt_w:water:bond"}));
  EXPECT_EQ(d.ledger[2].created_at, at) << "kept as earned";
  EXPECT_EQ(event_of(d, "evt_w")->amount_ml, 300u);

  // Movement joins and earns; leaving again takes its entries.
  const int64_t now = clock_.advance_ms(kMin);
  revise("evt_w", {"water", "movement"}, at, at);
  d = on_disk();
  ASSERT_EQ(d.ledger.size(), 6u);
  EXPECT_EQ(d.ledger[4].id, "evt_w:movement:energy");
  EXPECT_EQ(d.ledger[4].amount, 6);
  EXPECT_EQ(d.ledger[5].amount, 2);
  // A type that joins by revision earns at the time of the revision, while the water rows keep the
  // time they were earned.
  EXPECT_EQ(d.ledger[5].created_at, now);
  revise("evt_w", {"water"}, at, at);
  EXPECT_EQ(on_disk().ledger.size(), 4u);

  // Movement earned elsewhere less than ten minutes ago: nothing for it.
  change_store([&](StoreData& s) {
    // Set 9 minutes back, just inside the ten-minute spacing. The revision below therefore gives
    // movement nothing, and naming it twice makes no difference: the four rows there were plus
    // these two make 6.
    for (RewardEntry& r : entries("evt_m", CareType::Movement, now - 9 * kMin)) s.ledger.push_back(r);
  });
  revise("evt_w", {"movement", "water", "movement"}, at, at);
  d = on_disk();
  EXPECT_EQ(ledger_ids(d).back(), "evt_w:water:bond");
  EXPECT_EQ(d.ledger.size(), 6u);

  // No types: every entry of the record goes, and its diary line.
  revise("evt_w", {}, at, at);
  d = on_disk();
  EXPECT_EQ(ledger_ids(d), (std::vector<std::string>{"evt_other:water:energy", "evt_other:water:bond",
                                                     "evt_m:movement:energy", "evt_m:movement:bond"}));
  for (const DailyEvent& line : d.pet.daily) EXPECT_NE(line.id, "care_evt_w");
  EXPECT_TRUE(event_of(d, "evt_w")->reward_granted) << "the flag tells what the record once earned";
}

TEST_F(RecordCommandsTest, AnUnrewardedRecordsRevisionLeavesTheLedger) {
  change_store([](StoreData& d) { d.events.push_back(care_event("evt_u", {CareType::Eyes}, kNow - 20 * kMin)); });
  revise("evt_u", {"eyes", "movement", "water"}, kNow - 20 * kMin, kNow - 20 * kMin);
  const StoreData d = on_disk();
  // Both added types are free of any spacing here, so an empty ledger shows that a record which
  // never earned does not begin to by being revised. Its diary line is still written, naming the
  // types in the order sent.
  EXPECT_TRUE(d.ledger.empty());
  EXPECT_FALSE(event_of(d, "evt_u")->reward_granted);
  EXPECT_EQ(d.pet.daily.back().id, "care_evt_u");
  EXPECT_EQ(d.pet.daily.back().text, care_daily_line({CareType::Eyes, CareType::Movement, CareType::Water}));
}

TEST_F(RecordCommandsTest, RevisionReplacesTheFieldsAndKeepsTheOldVersion) {
  stored_water("evt_w", 2 * kMin);
  change_store([](StoreData& d) { d.events.back().note = "温水"; });
  const int64_t at = kNow - 2 * kMin;
  // The record now runs from three minutes ago to one minute ago, hence the duration of 2 minutes.
  // 1 ml here and 2000 ml further down are the smallest and largest amounts accepted.
  revise("evt_w", {"water"}, at - kMin, at + kMin, {{"amountMl", 1}});
  StoreData d = on_disk();
  const CareEvent* e = event_of(d, "evt_w");
  EXPECT_EQ(e->amount_ml, 1u);
  EXPECT_EQ(e->note, std::nullopt) << "a revision without a note clears it";
  EXPECT_EQ(e->duration_ms, 2 * kMin);
  EXPECT_FALSE(e->backfill) << "three minutes back is still recent";
  EXPECT_EQ(e->confirmation, "manual");
  EXPECT_EQ(e->created_at, at);
  ASSERT_EQ(e->revisions.size(), 1u);
  EXPECT_EQ(e->revisions[0], (Revision{.at = kNow, .types = {CareType::Water}, .start_time = at, .end_time = at}));

  // One millisecond beyond five minutes, the point past which a revised start marks the record as
  // a back-fill.
  const int64_t long_ago = kNow - 5 * kMin - 1;
  revise("evt_w", {"eyes"}, long_ago, long_ago, {{"amountMl", 2000}, {"note", "x"}});
  revise("evt_w", {"eyes"}, kNow, kNow);
  d = on_disk();
  e = event_of(d, "evt_w");
  EXPECT_TRUE(e->backfill) << "set when moved back, never cleared";
  EXPECT_EQ(e->amount_ml, std::nullopt);
  EXPECT_EQ(e->duration_ms, std::nullopt);
  // Each revision files the version it replaces, so the last entry holds the eyes record as it
  // stood at long_ago, not the one now at kNow.
  ASSERT_EQ(e->revisions.size(), 3u);
  EXPECT_EQ(e->revisions[2].types, std::vector<CareType>{CareType::Eyes});
  EXPECT_EQ(e->revisions[2].start_time, long_ago);
  // Water left the record: its timer falls back to no confirmation at all.
  EXPECT_EQ(d.care.items.at(CareType::Water).last_confirmed_at, std::nullopt);
  EXPECT_EQ(d.care.items.at(CareType::Eyes).last_confirmed_at, kNow);
}

TEST_F(RecordCommandsTest, RevisionAndDeletionClearOnlyTheMarksOfTheirRecord) {
  for (const std::string name : {"revise_event", "delete_event"}) {
    SCOPED_TRACE(name);
    const Json first = snapshot("confirm_care", R"({"types":["water"]})");
    const std::string id = first["undo"]["eventId"];
    const std::string args = name == "revise_event"
                                 ? Json{{"id", id}, {"types", {"eyes"}}, {"startTime", kNow}, {"endTime", kNow}}.dump()
                                 : Json{{"id", id}}.dump();
    stored_water("evt_unrelated", 30 * kMin);
    const std::string other = name == "revise_event" ? R"({"id":"evt_unrelated","types":["water"],"startTime":0,"endTime":0})"
                                                     : R"({"id":"evt_unrelated"})";
    snapshot(name, other);
    EXPECT_TRUE(care().undo && care().charge) << "another record's change leaves them";
    const Json snap = snapshot(name, args);
    EXPECT_TRUE(snap["undo"].is_null());
    EXPECT_TRUE(snap["charge"].is_null());
    EXPECT_FALSE(care().undo || care().charge);
    // The next round confirms water again; twenty minutes puts it well past the ten-minute reward
    // spacing.
    clock_.advance_ms(20 * kMin);
  }
}

TEST_F(RecordCommandsTest, UndoWindowAndIdentity) {
  struct Case {
    int64_t after;
    std::optional<std::string> event_id;  // "*" for the mark's own id
    std::optional<std::string> expected;  // none: taken back
  };
  // The window of two minutes includes its last millisecond: 120,000 ms is still taken back,
  // 120,001 is not. Leaving out the id means whichever record was last, while a wrong id within
  // the window is refused.
  const Case cases[] = {
      {120'000, "*", std::nullopt},
      {120'000, std::nullopt, std::nullopt},
      {120'001, "*", "撤销已过期，请在记录详情中更正"},
      {120'001, "evt_other", "撤销已过期，请在记录详情中更正"},  // the window is judged first
      {0, "evt_other", "这条记录已不是最近一次记录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    const Json first = snapshot("confirm_care", R"({"types":["water"]})");
    const std::string id = first["undo"]["eventId"];
    clock_.advance_ms(c.after);
    Json args = Json::object();
    if (c.event_id) args["eventId"] = *c.event_id == "*" ? id : *c.event_id;
    if (c.expected) {
      EXPECT_EQ(error("undo_last", args.dump()), *c.expected);
      // A refused undo leaves its mark, even an expired one. The confirmation of the next round
      // replaces it, so the cases do not disturb each other.
      EXPECT_TRUE(care().undo) << "the mark stays";
      EXPECT_NE(event_of(data(), id), nullptr);
    } else {
      snapshot("undo_last", args.dump());
      EXPECT_EQ(error("undo_last", args.dump()), "没有可撤销的记录") << "taken once";
    }
    clock_.advance_ms(20 * kMin);
  }
}

TEST_F(RecordCommandsTest, UndoOfACreatedRecordTakesEverythingOfIt) {
  stored_water("evt_w", 30 * kMin);
  change_store([](StoreData& d) { d.care.items.at(CareType::Water).last_confirmed_at = kNow - 30 * kMin; });
  const CarePrompt prompt{.id = "prompt_1", .kinds = {"low"}, .types = {CareType::Water}, .timing_cue = "steady",
                          .at = kNow - kMin, .recommended = CareType::Water};
  // The lock is a temporary and is released at the end of this statement, before the command below
  // has to take it.
  host_->lock_state()->care.prompt = prompt;
  const Json first = snapshot("confirm_care", R"({"types":["water"]})");
  ASSERT_TRUE(first["prompt"].is_null());
  const std::string id = first["undo"]["eventId"];
  const int64_t now = clock_.advance_ms(kMin);

  const Json snap = snapshot("undo_last", Json{{"eventId", id}}.dump());
  EXPECT_TRUE(snap["undo"].is_null());
  EXPECT_TRUE(snap["charge"].is_null());
  EXPECT_EQ(snap["prompt"]["id"], "prompt_1") << "the prompt it answered is back";
  const StoreData d = on_disk();
  EXPECT_EQ(event_of(d, id), nullptr);
  EXPECT_EQ(ledger_ids(d), (std::vector<std::string>{"evt_w:water:energy", "evt_w:water:bond"}));
  EXPECT_EQ(d.pet.daily.back().id, "care_evt_w");
  EXPECT_EQ(d.care.items.at(CareType::Water).last_confirmed_at, kNow - 30 * kMin);
  // The timer falls back to evt_w and runs on from there: confirmed 30 minutes before kNow, with
  // the clock a minute further, it stands at 31 minutes and not at zero.
  EXPECT_EQ(d.care.items.at(CareType::Water).elapsed_ms, now - (kNow - 30 * kMin));
}

TEST_F(RecordCommandsTest, UndoOfAConfirmationOfARewardedRecordKeepsItsEarlierEntries) {
  stored_water("evt_w", 30 * kMin);
  const StoreData before = data();
  snapshot("confirm_care", R"({"types":["water","movement"],"existingEventId":"evt_w"})");
  // The confirmation has to have earned something on top of the two stored rows, or the undo below
  // would have nothing to remove and prove nothing.
  ASSERT_GT(data().ledger.size(), 2u);
  clock_.advance_ms(kMin);
  snapshot("undo_last", R"({"eventId":"evt_w"})");
  const StoreData d = on_disk();
  EXPECT_EQ(d.ledger, before.ledger) << "what the record earned before stays";
  // Comparing whole events shows that the record is put back as it was, with water alone and its
  // old fields, instead of being removed as an undone new record is.
  EXPECT_EQ(d.events, before.events);
}

TEST_F(RecordCommandsTest, UndoBringsBackTheGuideItEnded) {
  const GuideSession guide{.id = "guide_1", .type = CareType::Eyes, .started_at = kNow - kMin, .ends_at = kNow + kMin,
                           .duration_ms = 2 * kMin};
  change_store([&](StoreData& d) { d.guide = guide; });
  snapshot("confirm_care", R"({"types":["eyes"]})");
  ASSERT_FALSE(data().guide);
  snapshot("undo_last");
  EXPECT_EQ(on_disk().guide, guide);

  // Without a guide before the confirmation the present one is left alone.
  change_store([](StoreData& d) { d.guide.reset(); });
  snapshot("confirm_care", R"({"types":["water"]})");
  // This guide begins after the confirmation. Undo must not take "no guide before" as a state to
  // restore, or it would end a guide the user has just started.
  change_store([&](StoreData& d) { d.guide = guide; });
  snapshot("undo_last");
  EXPECT_EQ(on_disk().guide, guide);
}

TEST_F(RecordCommandsTest, DeletionTakesTheRecordWithEverythingDerived) {
  stored_water("evt_old", 40 * kMin);
  stored_water("evt_new", 20 * kMin);
  change_store([](StoreData& d) {
    d.events.push_back(care_event("evt_away", {}, kNow - 15 * kMin, false));
    d.away = AwaySession{.id = "away_1", .start = kNow - 15 * kMin, .end = kNow - 5 * kMin,
                         .inferred_event_id = "evt_away", .asked = true};
  });
  snapshot("delete_event", R"({"id":"evt_old"})");
  StoreData d = on_disk();
  EXPECT_TRUE(d.away) << "an unrelated record leaves the away question";
  // stored_water sets no timer, so this value comes from the deletion itself, which looks for the
  // newest confirmed record still there: evt_new, 20 minutes back.
  EXPECT_EQ(d.care.items.at(CareType::Water).last_confirmed_at, kNow - 20 * kMin);
  EXPECT_EQ(d.care.items.at(CareType::Water).elapsed_ms, 20 * kMin);

  snapshot("delete_event", R"({"id":"evt_away"})");
  d = on_disk();
  // The away session points at its event through inferred_event_id. Left behind, it would go on
  // asking about a record that no longer exists.
  EXPECT_FALSE(d.away) << "its question goes with the away event";
  snapshot("delete_event", R"({"id":"evt_new"})");
  d = on_disk();
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(d.ledger.empty());
  for (const DailyEvent& line : d.pet.daily) EXPECT_NE(line.kind, "care") << line.id;
  EXPECT_EQ(d.care.items.at(CareType::Water).last_confirmed_at, std::nullopt);
  // With no confirmed water left there is nothing to count from, so the timer returns to zero
  // instead of keeping the 20 minutes it had.
  EXPECT_EQ(d.care.items.at(CareType::Water).elapsed_ms, 0);
}

}  // namespace
}  // namespace vemora
