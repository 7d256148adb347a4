/*
 * Builds snapshots of the host from hand-made host states and store documents, and compares the
 * views that come out with expected values. Most cases go through TestHost::compose, which hands
 * the case's own state and document to compose_snapshot together with a chosen moment. The build
 * may also write into that document, so several cases look at the document again afterwards. Times
 * are offsets from one local midnight, and the cases that depend on local days set the time zone
 * before anything else. A few cases call helpers such as trip_view or today_vitality directly, and
 * others use build_snapshot, which reads the host's own state, store, clock and shell.
 */
#include "host/snapshot_assembly.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai/behavior_profile.h"
#include "base/calendar/logical_day.h"
#include "travel/travel_section.h"
#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"
#include "base/clock.h"
#include "platform/file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "store/store_file.h"

namespace vemora {
namespace snapshot_assembly_test {

using testing::ScopedTimeZone;
using testing::TempFolder;

// Every case runs in Asia/Shanghai (UTC+8, no daylight saving time).
constexpr int64_t kMidnight = 1'741'708'800'000;  // 2025-03-12 00:00 local, a Wednesday
constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kDayMs = 86'400'000;
// Hours may be negative or go past 24: at(-1) is 23:00 on the 11th and at(25) is 01:00 on the
// 13th. This plain arithmetic matches the wall clock only in a zone without clock changes, so the
// Berlin case takes its moments from local_ms_at instead.
constexpr int64_t at(int64_t hour, int64_t minute = 0) { return kMidnight + hour * kHourMs + minute * kMinuteMs; }
// The default moment of compose and the start of the fake clock. Many expected values are written
// relative to it, for instance 20 minutes of use since 15:10, so moving it changes results
// throughout the tables.
constexpr int64_t kNow = at(15, 30);

// The path keeps its ".." unresolved and the file system follows it on opening.
// VEMORA_TEST_DATA_DIR has to come from the build as a string.
const std::filesystem::path kFixtures = std::filesystem::path(VEMORA_TEST_DATA_DIR) / ".." / "fixtures";

// Reads the bytes untranslated, so a comparison with generated text also covers line ends. A file
// that cannot be opened records a failure and yields an empty string, and the caller carries on;
// an ASSERT is not possible here because the function returns a value.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A host with a recording shell. Only the shell (launch at login, the main
// window) and the clock are read by the build; the state and the document
// each test passes in.
class TestHost {
 public:
  // The store gets a document in memory and a path that does not exist, so a case starts from an
  // empty StoreData and not from anything on disk. Cases using compose don't see this document at
  // all; build_snapshot does.
  TestHost()
      : store_(std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"), StoreData{}, fs_)),
        host_(&shell_, store_, nullptr, make_host_state(kNow), clock_) {}

  Host& host() { return host_; }
  RecordingShell& shell() { return shell_; }
  FakeClock& clock() { return clock_; }

  // The document is taken by mutable reference because the build settles fields in it, and callers
  // check those afterwards. Visibility of the main window is passed in here rather than asked of
  // the shell. The moment given as now is separate from clock_, which stays at kNow unless a case
  // moves it.
  Snapshot compose(const HostState& state, StoreData& data, bool main_visible = false, int64_t now = kNow) {
    return compose_snapshot(host_, state, data, texts_, main_visible, now);
  }

 private:
  // Members are initialised in the order they are declared. store_ is given fs_, and host_ is
  // given shell_, store_ and clock_, so those have to stand above it.
  RealFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::shared_ptr<Store> store_;
  Host host_;
  // Lives as long as the TestHost, so consecutive compose calls share it. The case about reused
  // history text depends on that; a cache made anew in each call would have nothing to reuse.
  SnapshotTextCache texts_;
};

// Marks the journey identity as resolved, so that a build has nothing to settle there and a case
// sees only its own changes. The cases about settling set the flag back to false themselves.
StoreData base_store() {
  StoreData data = fresh_store_data(at(8));
  data.journey_identity_resolved = true;
  return data;
}

// Makes an event of no length, with start, end and creation all at the same moment, so a case
// places it in a day with one number. Leaving out the amount is different from passing 0, and the
// water cases try both.
CareEvent care_event(std::string id, std::vector<CareType> types, bool confirmed, int64_t start,
                     std::optional<uint32_t> amount_ml = std::nullopt) {
  CareEvent event;
  event.id = std::move(id);
  event.types = std::move(types);
  event.confirmed_by_user = confirmed;
  event.start_time = start;
  event.end_time = start;
  event.amount_ml = amount_ml;
  event.created_at = start;
  return event;
}

RewardEntry reward(std::string id, RewardKind kind, int64_t amount, int64_t created_at) {
  return RewardEntry{.id = std::move(id), .kind = kind, .amount = amount, .created_at = created_at};
}

// An empty end means the segment is still open, and the rhythm cases expect such a segment to
// count up to now.
ActivitySegment segment(std::string id, int64_t start, std::optional<int64_t> end, ActivityState state) {
  return ActivitySegment{.id = std::move(id), .start = start, .end = end, .state = state};
}

// Stamped ten minutes before kNow. The cloud cases only need some prompt to be present, so the
// fields left out keep their defaults.
CarePrompt a_prompt() {
  return CarePrompt{.id = "prompt_1", .kinds = {"due"}, .types = {CareType::Water}, .at = at(15, 20)};
}

// --------------------------------------------------------------------------
// The golden snapshot: a small store with something in every section, the
// run-time marks of a confirmation a moment ago and a trip receipt on show.

HostState golden_host_state() {
  // Everything here is a fixed value or an offset from kNow, since the golden comparison is on the
  // exact text and a value from the real clock would change it on each run.
  HostState state = make_host_state(at(9));
  state.publish_count = 7;
  state.presence.detection_available = true;
  state.backup.view = BackupView{.last_backup_at = at(-24 * 2), .schema = 3, .writable = true};
  // Four of these loads are exact binary fractions, while 0.1f is not, so the golden text also
  // pins how a float that cannot be stored exactly is written out.
  state.presence.context_signals.vector = LoadVector{.visual_load = 0.25f,
                                            .cognitive_load = 0.5f,
                                            .body_load = 0.125f,
                                            .window_openness = 0.75f,
                                            .rhythm_drift = 0.1f};
  state.presence.context_signals.timing_cue = "micro_pause";
  state.presence.context_signals.rest_hint = "eyes_dim";
  // Stamped 400 ms before now, inside the one-second window in which a quiet pet answers a
  // confirmation. The figures agree with one another, 60 plus 20 giving 80, and the undo entry
  // below names the same event and the same range.
  state.care.charge = ChargeRecord{.event_id = "evt_f",
                              .types = {CareType::Movement},
                              .at = kNow - 400,
                              .rewards = {.energy = 10, .bond = 0},
                              .from = 60,
                              .to = 80,
                              .delta = 20,
                              .granted = true};
  // The number in the id is at(15, 20) in milliseconds, the same moment as the at field:
  // 55,200,000 ms after kMidnight. Change both together if the prompt is moved.
  state.care.prompt = CarePrompt{.id = "prompt_1741764000000",
                            .kinds = {"due"},
                            .types = {CareType::Movement},
                            .timing_cue = "steady",
                            .rest_hint = "stretch",
                            .at = at(15, 20),
                            .recommended = CareType::Movement};
  // The preview sits in another corner than the bubble itself, which is TopRight, so mixing up the
  // two positions would show in the text.
  state.desktop.preview =
      CloudPreview{.id = "preview_1741764500000", .action = PreviewAction::Gaze, .position = CloudPosition::TopLeft};
  state.desktop.cloud_corner = CloudPosition::TopRight;
  state.care.undo = UndoEntry{.event_id = "evt_f",
                         .types = {CareType::Movement},
                         .label = "已记录活动",
                         .at = at(14, 30),
                         .from = 60,
                         .to = 80};
  // A trip receipt and a daily receipt are held at once, so both parts of the receipt view appear
  // in the golden text. The id has to match a trip in the fixture store for the trip's receipt to
  // be found.
  state.receipts.receipt_trip_id = "trip_2";
  state.receipts.receipt_active = true;
  state.receipts.receipt_daily = DailyReceipt{.date = "2025-03-11",
                                     .generated_at = at(10),
                                     .care_count = 2,
                                     .water_count = 2,
                                     .water_ml = 500,
                                     .active_ms = 3 * kHourMs,
                                     .kind = "yesterday",
                                     .lines = {"昨天喝了两次水。"}};
  return state;
}

// A fixture that cannot be read records a failure and gives an empty document, so callers go on
// and fail on their own checks instead of reading through an empty result. The error text is only
// evaluated when the expectation fails, since a successful read has no error to ask for.
StoreData golden_store() {
  auto read = read_store_data(slurp(kFixtures / "snapshot_small_store.json"));
  EXPECT_TRUE(read) << read.error();
  return read ? std::move(*read) : StoreData{};
}

TEST(SnapshotGolden, SmallStoreMatchesTheCheckedInText) {
  // Held in a local for the whole case, and set before anything is built, because the snapshot
  // splits time into local days. In another zone the same millisecond values could fall on other
  // dates.
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  // Set on the shell and not in the document, as the snapshot asks the shell whether launch at
  // login is on.
  ASSERT_TRUE(host.shell().set_launch_at_login(true));
  StoreData data = golden_store();
  const HostState state = golden_host_state();

  // The added newline makes the checked-in file end in a line break, so an editor that insists on
  // one does not break the comparison.
  const std::string text = snapshot_to_json(host.compose(state, data)) + "\n";
  const std::filesystem::path golden = kFixtures / "snapshot_small.json";
  // Writing comes before reading, so a run with the variable set compares the new file with the
  // text it was just written from. The stream is a temporary that closes at the end of the
  // statement, which puts the whole text on disk before slurp opens it.
  if (std::getenv("VEMORA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << text;
  }
  EXPECT_EQ(text, slurp(golden)) << "set VEMORA_UPDATE_GOLDEN=1 to rewrite it after checking the change";

  // The build settled the document too, not only the view.
  EXPECT_FALSE(data.active_journey_id);
  // Looked up in the document passed to compose, which is changed in place; the same facts in the
  // view alone would not reach a later save.
  EXPECT_TRUE(data.journey_identity_resolved);
  EXPECT_EQ(data.travel.max_stage, 1u);
}

// --------------------------------------------------------------------------
// The pet.

TEST(SnapshotPet, PoseAndLine) {
  // An empty expression becomes the pose "calm", and other words are passed through as they are,
  // even unknown ones. The line needs an exact match: "Water" with a capital keeps its pose but
  // gets the default greeting, while "water" gets the line about drinking.
  ScopedTimeZone zone("Asia/Shanghai");
  // The fields are filled by position in the table below, so their order matters. No charge_ago
  // means no charge at all, and charge_has_types set to false leaves the charge's type list empty.
  struct Case {
    std::string expression;
    std::optional<int64_t> charge_ago;  // ms before now
    bool charge_has_types = true;
    std::optional<std::string> celebration_id;
    std::string pose;
    std::string line;
  };
  // A charge is answered from 0 to 1000 ms of age, both ends included: 1000 gives the answer, 1001
  // and -1 give the usual quiet line. The answer is the one for a completed round only when the
  // celebration carries the charge's own event id, "evt_1"; with "evt_other" it is the plain one.
  // The last row shows that a calm pet keeps its greeting in spite of a fresh charge.
  const std::vector<Case> cases{
      {"", std::nullopt, true, std::nullopt, "calm", "今天也一起慢慢来。"},
      {"dancing", std::nullopt, true, std::nullopt, "dancing", "今天也一起慢慢来。"},
      {"Water", std::nullopt, true, std::nullopt, "Water", "今天也一起慢慢来。"},
      {"water", std::nullopt, true, std::nullopt, "water", "要不要陪我喝口水？"},
      {"eyes", std::nullopt, true, std::nullopt, "eyes", "陪我看看远处，好吗？"},
      {"movement", std::nullopt, true, std::nullopt, "movement", "一起伸个懒腰吧。"},
      {"need", std::nullopt, true, std::nullopt, "need", "等你一起休息一下。"},
      {"rest", std::nullopt, true, std::nullopt, "rest", "慢慢来，不用盯着屏幕。"},
      {"quiet", std::nullopt, true, std::nullopt, "quiet", "安静陪着你。"},
      // Right after a confirmation the quiet pet answers it.
      {"quiet", 500, true, "evt_1", "quiet", "本轮关怀已补齐。"},
      {"quiet", 500, true, "evt_other", "quiet", "已记录，舒服地伸展一下。"},
      {"quiet", 0, true, std::nullopt, "quiet", "已记录，舒服地伸展一下。"},
      {"quiet", 1000, true, std::nullopt, "quiet", "已记录，舒服地伸展一下。"},
      {"quiet", 1001, true, "evt_1", "quiet", "安静陪着你。"},
      {"quiet", 1500, true, "evt_1", "quiet", "安静陪着你。"},
      {"quiet", -1, true, "evt_1", "quiet", "安静陪着你。"},    // a charge stamped ahead of the clock
      {"quiet", 500, false, "evt_1", "quiet", "安静陪着你。"},  // an away record changes no care
      {"calm", 500, true, "evt_1", "calm", "今天也一起慢慢来。"},
  };
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE("expression \"" + c.expression + "\" charge " +
                 (c.charge_ago ? std::to_string(*c.charge_ago) : std::string("none")));
    StoreData data = base_store();
    data.runtime.expression = c.expression;
    HostState state = make_host_state(kNow);
    if (c.charge_ago) {
      // The id is fixed, so a case chooses between a matching and a foreign celebration through
      // celebration_id alone.
      state.care.charge = ChargeRecord{.event_id = "evt_1", .at = kNow - *c.charge_ago};
      if (c.charge_has_types) state.care.charge->types = {CareType::Water};
    }
    // Stamped at now in each case that has one, so the age of the charge is what the boundary rows
    // vary, not the age of the celebration.
    if (c.celebration_id) state.care.celebration = CelebrationRecord{.event_id = *c.celebration_id, .at = kNow};
    const Snapshot s = host.compose(state, data);
    EXPECT_EQ(s.pet.pose, c.pose);
    EXPECT_EQ(s.pet.line, c.line);
  }
}

// Version 0 marks a life that was not computed yet. The view gets a filled one at version 1 that
// keeps the last returned trip, while the document stays at version 0, unlike the journey and
// stage fields, which the build does write back.
TEST(SnapshotPet, LifeNeverComputedIsFilledInTheViewOnly) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  // Naming only the trip id leaves version at its default, which the last check of this case
  // expects to be 0.
  data.pet.life = PetLife{.last_returned_trip_id = "trip_9"};
  const Snapshot s = host.compose(make_host_state(kNow), data);
  EXPECT_EQ(s.pet.life.version, 1u);
  EXPECT_EQ(s.pet.life.last_returned_trip_id, "trip_9");
  EXPECT_EQ(data.pet.life.version, 0u) << "the stored pet is not touched";
}

// --------------------------------------------------------------------------
// Water.

TEST(SnapshotWater, CountsConfirmedWaterOfTheLogicalDay) {
  ScopedTimeZone zone("Asia/Shanghai");
  // cutoff is the hour at which a logical day begins, and now is given per case because the
  // rollover rows need a moment early in the day.
  struct Case {
    std::string name;
    uint8_t cutoff;
    int64_t now;
    std::vector<CareEvent> events;
    uint32_t today_ml;
  };
  // An event counts when it is confirmed, includes water, has an amount and starts in the logical
  // day of now. Mixed types do not split the amount: 250 plus 300 from the event with eyes and
  // water gives 550. The start of the day is included, so with a rollover at 4 the drink at 04:00
  // counts and the one at 02:30 does not, leaving 200. at(24) is the first moment of tomorrow and
  // is already out.
  const std::vector<Case> cases{
      {"none", 0, kNow, {}, 0},
      {"confirmed water today",
       0,
       kNow,
       {care_event("a", {CareType::Water}, true, at(9), 250),
        care_event("b", {CareType::Eyes, CareType::Water}, true, at(10), 300)},
       550},
      {"not confirmed, zero, eyes only and yesterday add nothing",
       0,
       kNow,
       {care_event("a", {CareType::Water}, false, at(9), 250), care_event("b", {CareType::Water}, true, at(10), 0),
        care_event("c", {CareType::Eyes}, true, at(11), 300), care_event("d", {CareType::Water}, true, at(-1), 400),
        care_event("e", {CareType::Water}, true, at(12), std::nullopt),
        care_event("f", {CareType::Water}, true, at(13), 100)},
       100},
      {"a rollover at 4 gives 02:30 to yesterday",
       4,
       kNow,
       {care_event("a", {CareType::Water}, true, at(2, 30), 250), care_event("b", {CareType::Water}, true, at(4), 200)},
       200},
      // A rollover of 9 is taken as 6: at 07:00 today has begun, and 05:30
      // still belongs to yesterday.
      {"a rollover past 6 turns the day at 06:00",
       9,
       at(7),
       {care_event("a", {CareType::Water}, true, at(5, 30), 250),
        care_event("b", {CareType::Water}, true, at(6, 10), 200)},
       200},
      {"tomorrow does not count", 0, kNow, {care_event("a", {CareType::Water}, true, at(24), 250)}, 0},
  };
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = base_store();
    data.settings.work.day_cutoff_hour = c.cutoff;
    data.events = c.events;
    // The case's moment has to be the last argument too; without it compose would fall back to
    // kNow and the row at 07:00 would be judged at 15:30.
    EXPECT_EQ(host.compose(make_host_state(c.now), data, false, c.now).water.today_ml, c.today_ml);
  }
}

// The goal is read from the document at each build, so a change shows in the next snapshot. With
// the water entry removed from the settings the view falls back to 1700.
TEST(SnapshotWater, GoalComesFromTheWaterSetting) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.settings.care[CareType::Water].daily_ml = 2100;
  EXPECT_EQ(host.compose(make_host_state(kNow), data).water.goal_ml, 2100u);
  data.settings.care.erase(CareType::Water);
  EXPECT_EQ(host.compose(make_host_state(kNow), data).water.goal_ml, 1700u);
}

// --------------------------------------------------------------------------
// The cloud bubble.

struct CloudCase {
  // Rows fill this by position. main_visible has a default, yet it must still be written out in
  // each row because active comes after it.
  std::string name;
  // Changes a fresh state and document just before the build, so a row lists only what differs
  // from an empty desktop.
  std::function<void(HostState&, StoreData&)> setup;
  bool main_visible = false;
  bool active;
};

// Runs from 15:25 to 15:35, so kNow lies in the middle. The rows then differ in the guide's step
// and not in whether its time is over.
GuideSession guide(std::string id, GuideStep step) {
  return GuideSession{.id = std::move(id), .step = step, .started_at = at(15, 25), .ends_at = at(15, 35)};
}

// Ended ten minutes before kNow: the question still waits.
AwaySession asked_away(std::optional<std::string> inferred = "evt_away") {
  // asked and an inferred event are both needed before the user is greeted back. The key of the
  // greeting is made from the inferred event, "away_evt_away", and not from the session's own id
  // "away_1".
  return AwaySession{
      .id = "away_1", .start = at(14), .end = at(15, 20), .inferred_event_id = std::move(inferred), .asked = true};
}

// The rows fix which rule wins. A bubble already shown and still held stays up even during rest or
// with in-app bubbles off. Without a hold, rest hides both prompts and guides. A running or
// awaiting guide then shows in spite of the pause, while a prompt gives way to each quiet mode
// tried here. The welcome back is the weakest: a main window in view or a receipt that has just
// come up is enough to drop it.
TEST(SnapshotCloud, ActiveFollowsTheRulesInOrder) {
  ScopedTimeZone zone("Asia/Shanghai");
  const auto prompt = [](HostState& s, StoreData&) { s.care.prompt = a_prompt(); };
  // A hold needs both fields, as the row with only cloud_hide_not_before shows. The limit itself
  // is no longer held: until kNow the bubble may go, until kNow + 1 it stays.
  const auto shown_until = [](int64_t until) {
    return [until](HostState& s, StoreData&) {
      s.desktop.cloud_shown = true;
      s.desktop.cloud_hide_not_before = until;
    };
  };
  // Copies both steps into the returned function, because the ones passed in are often temporaries
  // that are gone when the row runs. The first step runs first, so the second may override it, and
  // calls can be nested to join three steps.
  const auto both = [](auto a, auto b) {
    return [a, b](HostState& s, StoreData& d) {
      a(s, d);
      b(s, d);
    };
  };
  // Rows that leave a setting alone lean on the defaults of fresh_store_data: the plain prompt
  // needs in-app bubbles on, and the full-screen row named "hiding off" needs hide_on_fullscreen
  // to be off. A change of those defaults shows up here first.
  const std::vector<CloudCase> cases{
      {"nothing to show", [](HostState&, StoreData&) {}, false, false},
      {"a prompt", prompt, false, true},
      {"a prompt during rest", both(prompt, [](HostState& s, StoreData&) { s.care.rest_active = true; }), false, false},
      {"a prompt during rest with the bubble held up",
       both(both(prompt, [](HostState& s, StoreData&) { s.care.rest_active = true; }), shown_until(kNow + 1)), false, true},
      {"a bubble whose hold ends now", shown_until(kNow), false, false},
      {"a bubble held but not shown", [](HostState& s, StoreData&) { s.desktop.cloud_hide_not_before = kNow + 5000; }, false,
       false},
      {"a prompt with in-app bubbles off",
       both(prompt, [](HostState&, StoreData& d) { d.settings.notify.in_app = false; }), false, false},
      {"a prompt with in-app bubbles off, bubble held",
       both(both(prompt, [](HostState&, StoreData& d) { d.settings.notify.in_app = false; }), shown_until(kNow + 1)),
       false, true},
      {"a prompt while a receipt is left up", both(prompt, [](HostState& s, StoreData&) { s.receipts.receipt_active = true; }),
       false, true},
      {"a prompt as a receipt comes up",
       both(prompt, [](HostState& s, StoreData&) { show_receipt(s.receipts, kNow); }), false, true},
      {"a prompt over a full-screen window, hiding on",
       both(prompt,
            [](HostState& s, StoreData& d) {
              // Being over a full-screen window hides nothing by itself; the next row has the same
              // window without the setting and expects the bubble.
              s.presence.fullscreen_active = true;
              d.settings.desktop.hide_on_fullscreen = true;
            }),
       false, false},
      {"a prompt over a full-screen window, hiding off",
       both(prompt, [](HostState& s, StoreData&) { s.presence.fullscreen_active = true; }), false, true},
      {"a prompt while paused", both(prompt, [](HostState&, StoreData& d) { d.runtime.paused = true; }), false, false},
      {"a prompt in a meeting", both(prompt, [](HostState&, StoreData& d) { d.runtime.meeting = true; }), false, false},
      {"a prompt in a detected meeting", both(prompt, [](HostState&, StoreData& d) { d.runtime.auto_meeting = true; }),
       false, false},
      {"a prompt while muted", both(prompt, [](HostState&, StoreData& d) { d.runtime.mute_until = kNow + 1; }), false,
       false},
      {"a prompt as the mute ends", both(prompt, [](HostState&, StoreData& d) { d.runtime.mute_until = kNow; }), false,
       true},
      {"a prompt while snoozed", both(prompt, [](HostState&, StoreData& d) { d.runtime.snooze_until = kNow + 1; }),
       false, false},
      {"a prompt after the snooze", both(prompt, [](HostState&, StoreData& d) { d.runtime.snooze_until = kNow - 1; }),
       false, true},
      // A running guide shows whatever the quiet modes say.
      {"a running guide",
       [](HostState& s, StoreData& d) {
         // A guide shows only if the key held in the state equals the id of the guide in the
         // document and the guide is not cancelled. The rows below break one of these conditions
         // at a time.
         s.care.guide_key = "guide_1";
         d.guide = guide("guide_1", GuideStep::Running);
         d.settings.notify.in_app = false;
         d.runtime.paused = true;
       },
       false, true},
      {"an awaiting guide while a receipt shows",
       [](HostState& s, StoreData& d) {
         // The receipt is left up without having just come up, and it does not stop a guide that
         // waits for its answer.
         s.care.guide_key = "guide_1";
         s.receipts.receipt_active = true;
         d.guide = guide("guide_1", GuideStep::Awaiting);
       },
       false, true},
      {"a guide during rest",
       [](HostState& s, StoreData& d) {
         // Rest is checked ahead of the guide, so even a running one stays hidden when no hold
         // keeps the bubble up.
         s.care.guide_key = "guide_1";
         s.care.rest_active = true;
         d.guide = guide("guide_1", GuideStep::Running);
       },
       false, false},
      {"a cancelled guide",
       [](HostState& s, StoreData& d) {
         s.care.guide_key = "guide_1";
         d.guide = guide("guide_1", GuideStep::Cancelled);
       },
       false, false},
      {"the key of another guide",
       [](HostState& s, StoreData& d) {
         // The document holds guide_1, so a key left over from guide_0 must not bring up the
         // bubble.
         s.care.guide_key = "guide_0";
         d.guide = guide("guide_1", GuideStep::Running);
       },
       false, false},
      {"a welcome back", [](HostState&, StoreData& d) { d.away = asked_away(); }, false, true},
      {"a welcome back with the main window in view", [](HostState&, StoreData& d) { d.away = asked_away(); }, true,
       false},
      {"a welcome back as a receipt comes up",
       [](HostState& s, StoreData& d) {
         // A receipt that comes up at this very moment hides the greeting, though a prompt in the
         // same situation is shown. The next row moves the receipt back by 300,000 ms, five
         // minutes, and the greeting returns.
         d.away = asked_away();
         show_receipt(s.receipts, kNow);
       },
       false, false},
      {"a welcome back beside a receipt up five minutes",
       [](HostState& s, StoreData& d) {
         d.away = asked_away();
         show_receipt(s.receipts, kNow - 300'000);
       },
       false, true},
      {"a welcome back gone stale",
       [](HostState&, StoreData& d) {
         d.away = asked_away();
         // One millisecond beyond half an hour since the user came back. CloudPromptKey has the
         // row for exactly half an hour, which still greets.
         d.away->end = kNow - 1'800'001;
       },
       false, false},
      {"a welcome back while muted",
       [](HostState&, StoreData& d) {
         d.away = asked_away();
         d.runtime.mute_until = kNow + 60'000;
       },
       false, false},
  };
  TestHost host;
  for (const CloudCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made at 09:00, six and a half hours before the moment of the build, so whatever the state
    // counts from its own start lies well behind. The BuildSnapshot case starts its state at kNow
    // and has to clear prompt_quiet_until by hand.
    HostState state = make_host_state(at(9));
    StoreData data = base_store();
    c.setup(state, data);
    EXPECT_EQ(host.compose(state, data, c.main_visible).cloud.active, c.active);
  }
}

// Setting, shown bubble and preview each use a different corner, so a view that took the wrong one
// could not pass by chance.
TEST(SnapshotCloud, ShowsTheLatchedCornerAndThePreview) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.settings.notify.cloud_position = CloudPosition::BottomLeft;
  HostState state = make_host_state(at(9));
  state.desktop.cloud_corner = CloudPosition::TopLeft;
  state.desktop.preview =
      CloudPreview{.id = "preview_1", .action = PreviewAction::Movement, .position = CloudPosition::TopRight};
  const CloudView cloud = host.compose(state, data).cloud;
  EXPECT_EQ(cloud.position, CloudPosition::TopLeft) << "the corner of the bubble up, not the setting";
  EXPECT_EQ(cloud.preview, state.desktop.preview);
}

// Calls cloud_prompt_key without a host. The key is the bubble's identity for a greeting and is
// empty when there is none, so these rows explain the welcome rows of the table above: rest, a
// prompt, a guide key, a fresh receipt, a hold or an earlier closing each take the greeting away.
TEST(CloudPromptKey, GreetsBackOnlyWhenNothingElseHoldsTheBubble) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::string name;
    std::function<void(HostState&, StoreData&)> setup;
    bool main_visible = false;
    std::optional<std::string> key;
  };
  // The limits are tried on both sides. A receipt blocks at an age of 299,999 ms and no longer at
  // 300,000. The question is still open 1,800,000 ms after the away stretch and gone one
  // millisecond later. A hold blocks until kNow + 1 but not until kNow.
  const std::vector<Case> cases{
      {"an asked away period", [](HostState&, StoreData&) {}, false, "away_evt_away"},
      {"main window in view", [](HostState&, StoreData&) {}, true, std::nullopt},
      {"rest", [](HostState& s, StoreData&) { s.care.rest_active = true; }, false, std::nullopt},
      {"a receipt just up", [](HostState& s, StoreData&) { show_receipt(s.receipts, kNow - 299'999); }, false,
       std::nullopt},
      {"a receipt up five minutes", [](HostState& s, StoreData&) { show_receipt(s.receipts, kNow - 300'000); }, false,
       "away_evt_away"},
      {"a receipt closed as it came", [](HostState& s, StoreData&) {
         // The receipt came up a millisecond ago, which would block the greeting, but a closed
         // receipt does not count however recent it is.
         show_receipt(s.receipts, kNow - 1);
         s.receipts.receipt_active = false;
       }, false, "away_evt_away"},
      {"a prompt", [](HostState& s, StoreData&) { s.care.prompt = a_prompt(); }, false, std::nullopt},
      {"a guide key", [](HostState& s, StoreData&) { s.care.guide_key = "guide_1"; }, false, std::nullopt},
      {"held back", [](HostState& s, StoreData&) { s.desktop.cloud_hide_not_before = kNow + 1; }, false, std::nullopt},
      {"held back until now", [](HostState& s, StoreData&) { s.desktop.cloud_hide_not_before = kNow; }, false, "away_evt_away"},
      {"no away period", [](HostState&, StoreData& d) { d.away.reset(); }, false, std::nullopt},
      {"not asked", [](HostState&, StoreData& d) { d.away->asked = false; }, false, std::nullopt},
      {"no inferred event", [](HostState&, StoreData& d) { d.away->inferred_event_id.reset(); }, false, std::nullopt},
      {"closed already", [](HostState& s, StoreData&) { s.desktop.closed_away_id = "evt_away"; }, false, std::nullopt},
      {"another one closed", [](HostState& s, StoreData&) { s.desktop.closed_away_id = "evt_older"; }, false, "away_evt_away"},
      // Left unanswered, the question waits half an hour after the away
      // stretch, then the bubble lets it go.
      {"ended half an hour ago", [](HostState&, StoreData& d) { d.away->end = kNow - 1'800'000; }, false,
       "away_evt_away"},
      {"ended longer ago", [](HostState&, StoreData& d) { d.away->end = kNow - 1'800'001; }, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostState state = make_host_state(at(9));
    StoreData data = base_store();
    // Has to come before the setup, since some rows change fields through d.away and would
    // otherwise reach into an empty optional. Rows with an empty setup keep this period as it is.
    data.away = asked_away();
    c.setup(state, data);
    EXPECT_EQ(cloud_prompt_key(state, data, kNow, c.main_visible, FakeClock(kNow)), c.key);
  }
}

// --------------------------------------------------------------------------
// Rhythm.

// The streak is the current stretch of use: the union's last stretch, when
// it reaches now.
TEST(SnapshotRhythm, StreakIsTheCurrentStretchOfUse) {
  ScopedTimeZone zone("Asia/Shanghai");
  using S = ActivityState;
  // streak_ms is checked to the millisecond, and level is the coarse grade derived from it.
  struct Case {
    std::string name;
    std::vector<ActivitySegment> segments;
    int64_t streak_ms;
    uint32_t level;
  };
  // In the second row the one-minute gap at 14:00 is bridged, so the stretch runs from 12:00 to
  // 15:30, which is 210 minutes and level 4. A gap of ten minutes starts a new stretch: 14:10 to
  // 15:30 is 80 minutes, level 3. A stretch that closed a minute ago still counts but ends where
  // it closed, giving 89 minutes rather than 90. One that runs past now is cut at now, and one
  // that starts after now gives 0. The grade leaves 0 at half an hour: 1,799,999 ms is still level
  // 0.
  const std::vector<Case> cases{
      {"no segments", {}, 0, 0},
      {"active, active, idle, active, active (open) a minute after",
       {segment("1", at(9), at(10), S::Active), segment("2", at(10), at(11), S::Active),
        segment("3", at(11), at(12), S::Idle), segment("4", at(12), at(14), S::Active),
        segment("5", at(14, 1), std::nullopt, S::Active)},
       kNow - at(12),
       4},
      // Ten unrecorded minutes: the computer slept, the stretch starts again.
      {"active, then active (open) ten minutes after",
       {segment("4", at(12), at(14), S::Active), segment("5", at(14, 10), std::nullopt, S::Active)},
       kNow - at(14, 10),
       3},
      {"yesterday's hour merged before twenty minutes today",
       {segment("y", at(-24 + 17), at(-24 + 18), S::Active), segment("t", at(15, 10), std::nullopt, S::Active)},
       20 * kMinuteMs,
       0},
      {"last one idle", {segment("1", at(9), at(15), S::Active), segment("2", at(15), std::nullopt, S::Idle)}, 0, 0},
      // Forty unrecorded minutes since: the stretch ended.
      {"last one closed forty minutes before now", {segment("1", at(14), at(14, 50), S::Active)}, 0, 0},
      {"last one closed a minute before now", {segment("1", at(14), at(15, 29), S::Active)}, 89 * kMinuteMs, 3},
      // Another computer's lock, merged, under this one's use breaks
      // nothing: the union gives those moments to use.
      {"another computer's lock under this one's use",
       {segment("1", at(14), at(14, 30), S::Active), segment("2", at(14, 20), at(14, 40), S::Locked),
        segment("3", at(14, 30), std::nullopt, S::Active)},
       kNow - at(14),
       3},
      {"last one closed after now", {segment("1", at(15), at(16), S::Active)}, 30 * kMinuteMs, 1},
      {"started after now", {segment("1", at(16), std::nullopt, S::Active)}, 0, 0},
      {"just under half an hour", {segment("1", kNow - 1'799'999, std::nullopt, S::Active)}, 1'799'999, 0},
      {"75 minutes", {segment("1", kNow - 4'500'000, std::nullopt, S::Active)}, 4'500'000, 3},
      {"100 minutes", {segment("1", kNow - 6'000'000, std::nullopt, S::Active)}, 6'000'000, 4},
  };
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = base_store();
    data.segments = c.segments;
    const RhythmView rhythm = host.compose(make_host_state(at(9)), data).rhythm;
    EXPECT_EQ(rhythm.current_streak_ms, c.streak_ms);
    EXPECT_EQ(rhythm.level, c.level);
  }
}

// Yesterday's two hours and today's open segment, counted from 09:00 to 15:30, add up to eight and
// a half hours. All seven days are listed, also the five without any use.
TEST(SnapshotRhythm, WeekSumsTheSevenDays) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.segments = {segment("1", at(-24 + 9), at(-24 + 11), ActivityState::Active),
                   segment("2", at(9), std::nullopt, ActivityState::Active)};
  const RhythmView rhythm = host.compose(make_host_state(at(9)), data).rhythm;
  ASSERT_EQ(rhythm.days.size(), 7u);
  EXPECT_EQ(rhythm.days.back().date, "2025-03-12") << "oldest first, today last";
  EXPECT_EQ(rhythm.week_active_ms, 2 * kHourMs + (kNow - at(9)));
}

// The defaults of Case describe an evening on which the hint is due, and a row changes only what
// it is about. An empty hint means that none is expected.
TEST(SnapshotRhythm, EveningHint) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::string name;
    ProfilePreset profile = ProfilePreset::Office;
    int64_t now = at(21, 30);
    bool enabled = true;
    uint8_t hour = 21;
    int64_t active_today_ms = 2 * kHourMs;
    // Marks of hints already shown, written as "evening_" and the logical date. Only the mark of
    // the current logical day silences the hint; yesterday's has no effect.
    std::vector<std::string> fired;
    uint8_t cutoff = 0;
    std::optional<std::string> hint;
  };
  const std::string office = "已经很晚了，今天就到这里吧。把屏幕调暗，留给明天。";
  // The text depends on the profile, and the remaining rows keep Office. An hour above 23 is taken
  // as 23, so with 30 the hint comes at 23:30 and not at 22:30. at(25) with a rollover at 4 is
  // still the evening of the 12th, which is why the hint is due at 01:00 and why the mark of the
  // 12th silences it. The named fields must follow the order of their declaration.
  const std::vector<Case> cases{
      {.name = "office", .hint = office},
      {.name = "student",
       .profile = ProfilePreset::Student,
       .hint = "已经不早啦，今晚学习就到这里吧。给大脑留点消化时间，明天继续。"},
      {.name = "night owl",
       .profile = ProfilePreset::NightOwl,
       .hint = "夜深了，今天就先画个句号吧。合上屏幕歇一会儿，剩下的留给明天。"},
      {.name = "minimal",
       .profile = ProfilePreset::Minimal,
       .hint = "已到晚间提醒时间，今天用机辛苦了，记得适时休息。"},
      {.name = "switched off", .enabled = false},
      {.name = "before the hour", .now = at(20, 59)},
      {.name = "less than an hour of use", .active_today_ms = kHourMs - 1},
      {.name = "an hour of use", .active_today_ms = kHourMs, .hint = office},
      {.name = "already shown today", .fired = {"evening_2025-03-12"}},
      {.name = "shown yesterday", .fired = {"evening_2025-03-11"}, .hint = office},
      {.name = "hour 30 is taken as 23", .now = at(23, 30), .hour = 30, .hint = office},
      {.name = "hour 30 at 22:30", .now = at(22, 30), .hour = 30},
      // With a rollover at 4, 01:00 is still the evening of the 12th.
      {.name = "after midnight", .now = at(25), .cutoff = 4, .hint = office},
      {.name = "after midnight, shown that evening", .now = at(25), .fired = {"evening_2025-03-12"}, .cutoff = 4},
  };
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = base_store();
    data.settings.profile = c.profile;
    data.settings.work.evening_remind_enabled = c.enabled;
    data.settings.work.evening_remind_hour = c.hour;
    data.settings.work.day_cutoff_hour = c.cutoff;
    data.rhythm.fired = c.fired;
    // One closed stretch of exactly the wanted length ends at now, and the open segment after it
    // is idle, so no further use is added. This makes the limit exact: 3,599,999 ms of use gives
    // no hint and 3,600,000 ms does.
    data.segments = {segment("1", c.now - c.active_today_ms, c.now, ActivityState::Active),
                     segment("2", c.now, std::nullopt, ActivityState::Idle)};
    EXPECT_EQ(host.compose(make_host_state(at(9)), data, false, c.now).rhythm.evening_hint, c.hint);
  }
}

// The last three entries must be the day before yesterday, yesterday and today, in that order.
// Older entries in front do no harm, but a swapped order, a missing day or today written twice
// gives false.
TEST(SnapshotRhythm, ThreeDayHighNeedsTodayAndTheTwoDaysBefore) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::vector<std::string> high_days;
    int64_t now = kNow;
    uint8_t cutoff = 0;
    bool high;
  };
  // The two rows at 02:00 show that today means the logical day. With a rollover at 4 it is still
  // the 11th, so the list ending on the 11th is high and the one ending on the 12th is not.
  const std::vector<Case> cases{
      {.high_days = {"2025-03-10", "2025-03-11", "2025-03-12"}, .high = true},
      {.high_days = {"2025-03-01", "2025-03-10", "2025-03-11", "2025-03-12"}, .high = true},
      {.high_days = {"2025-03-09", "2025-03-10", "2025-03-11"}, .high = false},
      {.high_days = {"2025-03-11", "2025-03-10", "2025-03-12"}, .high = false},
      {.high_days = {"2025-03-11", "2025-03-12"}, .high = false},
      {.high_days = {"2025-03-10", "2025-03-12", "2025-03-12"}, .high = false},
      // At 02:00 with a rollover at 4 today is still the 11th.
      {.high_days = {"2025-03-09", "2025-03-10", "2025-03-11"}, .now = at(2), .cutoff = 4, .high = true},
      {.high_days = {"2025-03-10", "2025-03-11", "2025-03-12"}, .now = at(2), .cutoff = 4, .high = false},
  };
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.high_days) + " at " + std::to_string(c.now));
    StoreData data = base_store();
    data.settings.work.day_cutoff_hour = c.cutoff;
    data.rhythm.high_days = c.high_days;
    EXPECT_EQ(host.compose(make_host_state(at(0)), data, false, c.now).rhythm.three_day_high, c.high);
  }
}

// Stepping back by 24-hour blocks would go wrong here. From 00:30 on the 31st, 48 hours back is
// 23:30 on the 28th, because the 30th has only 23 hours, and the 29th would be missed. From 23:30
// the same step lands on the 29th, so only the early moment would reveal the mistake.
TEST(SnapshotRhythm, ThreeDayHighCountsCalendarDaysAfterAShortDay) {
  ScopedTimeZone zone("Europe/Berlin");
  TestHost host;
  StoreData data = base_store();
  data.settings.work.day_cutoff_hour = 0;
  data.rhythm.high_days = {"2025-03-29", "2025-03-30", "2025-03-31"};
  // 30 March 2025 has 23 hours; early and late on the 31st read alike.
  for (const int64_t now : {local_ms_at({2025, 3, 31}, 0, 30), local_ms_at({2025, 3, 31}, 23, 30)}) {
    EXPECT_TRUE(host.compose(make_host_state(now), data, false, now).rhythm.three_day_high) << now;
  }
}

// --------------------------------------------------------------------------
// Store updates.

TEST(SnapshotStoreUpdates, SettleJourneyIdentityAndRaiseTheStage) {
  // An unresolved document that names a stage as its active journey has that name cleared and is
  // marked resolved. The view and the document are both checked, as the settled values must be in
  // the snapshot returned by the same build and not only in the next one.
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.active_journey_id = "stage_0";
  data.journey_identity_resolved = false;
  // The second stage begins at 240 energy, so 300 raises the recorded stage from 0 to 1.
  data.ledger = {reward("a", RewardKind::Energy, 300, at(9))};
  data.events = {care_event("e1", {CareType::Water}, true, at(9), 250)};

  const Snapshot s = host.compose(make_host_state(at(9)), data);
  EXPECT_FALSE(s.active_journey_id);
  EXPECT_TRUE(s.journey_identity_resolved);
  EXPECT_FALSE(data.active_journey_id);
  EXPECT_TRUE(data.journey_identity_resolved);
  EXPECT_EQ(data.travel.max_stage, 1u) << "300 energy reaches the second stage";
  EXPECT_EQ(s.totals.stage, 1u);
  EXPECT_EQ(s.travel.stage, 1u);
  // Experiences whose rule now holds carry the moment of this build.
  const JourneyState* first = find_journey(data.journeys, "stage_0");
  // Stops the case here if the journey is missing, as the next line reads through the pointer.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->unlocked_at, kNow);

  // The stage never falls: energy spent or taken back leaves it.
  data.ledger.clear();
  // The ledger is empty now and the clock a second further, so both the stage and the unlock mark
  // could change if the build worked them out afresh. The journey is looked up again afterwards,
  // since the earlier pointer leads into a container the build may have altered.
  const Snapshot later = host.compose(make_host_state(at(9)), data, false, kNow + 1000);
  EXPECT_EQ(data.travel.max_stage, 1u);
  EXPECT_EQ(later.totals.stage, 1u);
  EXPECT_EQ(find_journey(data.journeys, "stage_0")->unlocked_at, kNow) << "an unlock mark stays";
}

// The raise follows the growth stage however it was reached, and never lowers
// what travel recorded.
TEST(SnapshotStoreUpdates, MaxStageBecomesTheGrowthStage) {
  // The recorded stage becomes the larger of the stored value and what the ledger supports. 239
  // energy leaves 0 and 240 gives 1; 360 xp without any energy gives 2, so either kind can raise
  // it. With 3000 energy a stored 2 becomes 4, whereas a stored 3 with an empty balance stays 3.
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    int64_t energy;
    int64_t xp;
    uint64_t stored;
    uint64_t raised;
  };
  const std::vector<Case> cases{
      {0, 0, 0, 0},    {239, 0, 0, 0}, {240, 0, 0, 1},     {0, 360, 0, 2}, {720, 800, 1, 3},
      {3000, 0, 2, 4}, {0, 0, 3, 3},   {5000, 5000, 4, 4}, {0, 0, 7, 7},
  };
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE("energy " + std::to_string(c.energy) + " xp " + std::to_string(c.xp) + " stored " +
                 std::to_string(c.stored));
    StoreData data = base_store();
    // Dated two days back, which shows that the growth stage rests on the whole ledger and not on
    // what was earned today.
    data.ledger = {reward("e", RewardKind::Energy, c.energy, at(-48)), reward("x", RewardKind::Xp, c.xp, at(-48))};
    data.travel.max_stage = c.stored;
    const Snapshot s = host.compose(make_host_state(at(9)), data);
    EXPECT_EQ(data.travel.max_stage, c.raised);
    // Compared with current_stage on the document after the build, so the totals, the travel view
    // and other readers of the document agree on one stage.
    EXPECT_EQ(s.totals.stage, current_stage(data));
    EXPECT_EQ(s.travel.stage, current_stage(data));
  }
}

// Goes through a store on disk to show that what the build settles is written out by the next
// save, although the build itself does not ask for one.
TEST(SnapshotStoreUpdates, ReachTheNextSavedFile) {
  ScopedTimeZone zone("Asia/Shanghai");
  // The folder is declared before the store and the host, so it is destroyed after them and the
  // store's path stays valid for as long as they live.
  TempFolder folder;
  RealFileSystem fs;
  FakeClock clock(kNow);
  RecordingShell shell;
  StoreData data = base_store();
  data.active_journey_id = "stage_0";
  data.journey_identity_resolved = false;
  data.ledger = {reward("a", RewardKind::Energy, 300, at(9))};
  auto store = std::make_shared<Store>(folder / "mora-vi.json", std::move(data), fs);
  Host host(&shell, store, nullptr, make_host_state(kNow), clock);

  // The returned snapshot is not needed; this call matters for what it does to the store's
  // document.
  build_snapshot(host);
  {
    // One lock covers the look at the dirty mark and the save, and the inner scope releases it
    // before the file is read back.
    StoreLock locked = store->lock();
    EXPECT_FALSE(is_store_dirty(*store)) << "the build marks nothing dirty";
    ASSERT_TRUE(save_store(*store, *locked));
  }
  // Read from disk again and not from memory, because the document in memory would look settled
  // even if the save had left something out.
  auto saved = read_store_data(slurp(folder / "mora-vi.json"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(saved->active_journey_id);
  EXPECT_TRUE(saved->journey_identity_resolved);
  EXPECT_EQ(saved->travel.max_stage, 1u);
}

// --------------------------------------------------------------------------
// build_snapshot: locks, the main window and the version.

TEST(BuildSnapshot, AsksTheMainWindowAndKeepsTheVersion) {
  // Unlike compose, build_snapshot takes the moment from the host's clock and asks the shell about
  // the main window, so this case steers those two and changes the host's own state under its
  // locks.
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  {
    // The scope gives the locks back before the first build. At the end of the case the same locks
    // are taken once more, which would not succeed if a build had kept them.
    HostLocks locks = host.host().lock_state_and_store();
    locks.state().publish_count = 41;
    // The host's state was made at kNow, the same moment as the build, so the quiet time for
    // prompts is cleared by hand to let the greeting through.
    locks.state().care.prompt_quiet_until = 0;
    locks.data() = base_store();
    // Must follow the line above it, which replaces the whole document and would drop the away
    // period.
    locks.data().away = asked_away();
  }
  host.clock().set_ms(kNow);
  Snapshot first = build_snapshot(host.host());
  // The version is the publish count as it stands. Building again must leave it at 41, or two
  // snapshots of one publication would carry different versions.
  EXPECT_EQ(first.version, 41u);
  EXPECT_EQ(first.now, kNow);
  EXPECT_TRUE(first.cloud.active) << "no main window: the bubble greets the user back";

  // The label "main" is how the window is recognised. Once it exists and is in view, the greeting
  // in the bubble goes away.
  ASSERT_TRUE(host.shell().create_window(WindowOptions{.label = "main", .fragment = "main"}));
  host.clock().advance_ms(1000);
  Snapshot second = build_snapshot(host.host());
  EXPECT_EQ(second.version, 41u) << "building is not publishing";
  EXPECT_EQ(second.now, kNow + 1000);
  EXPECT_FALSE(second.cloud.active) << "the main window shows the user's return itself";

  // An existing window is not enough: minimized, it counts as out of view and the bubble greets
  // again.
  ASSERT_TRUE(host.shell().desktop().set_window_minimized("main", true));
  EXPECT_TRUE(build_snapshot(host.host()).cloud.active) << "a minimized window is not in view";

  // The locks are free again.
  HostLocks again = host.host().lock_state_and_store();
}

// Detection comes from the presence state, while launch at login is asked of the shell at each
// build and is therefore changed through the shell here.
TEST(SnapshotCapabilities, DetectionAndLaunchAtLogin) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  HostState state = make_host_state(at(9));

  CapabilitiesView caps = host.compose(state, data).capabilities;
  EXPECT_EQ(caps,
            (CapabilitiesView{.notifications = "granted", .detection = "available", .autostart = false, .tray = true}));

  state.presence.detection_available = false;
  ASSERT_TRUE(host.shell().set_launch_at_login(true));
  caps = host.compose(state, data).capabilities;
  EXPECT_EQ(caps.detection, "unsupported");
  EXPECT_TRUE(caps.autostart);

  // Makes a single query fail. The order of the next two lines matters: the first build uses up
  // the failure and shows false, and the second gets the true answer, so a failed result was not
  // kept.
  host.shell().desktop().fail(ShellCall::LaunchAtLogin, "no autostart folder");
  EXPECT_FALSE(host.compose(state, data).capabilities.autostart) << "a failed query shows false";
  EXPECT_TRUE(host.compose(state, data).capabilities.autostart) << "and is asked again next time";

  // Switched off in the desktop's own start-up settings: the settings show it
  // off too, while the store keeps what the program set.
  data.settings.desktop.launch_at_login = true;
  // With the desktop in agreement the stored wish is shown as it is. This is the starting point
  // for the switch-off below, after which the view follows the desktop and the document keeps
  // true.
  EXPECT_TRUE(host.compose(state, data).settings.desktop.launch_at_login);
  host.shell().desktop().switch_off_launch_at_login_in_desktop();
  const Snapshot off = host.compose(state, data);
  EXPECT_FALSE(off.capabilities.autostart);
  EXPECT_FALSE(off.settings.desktop.launch_at_login);
  EXPECT_TRUE(data.settings.desktop.launch_at_login);
}

// --------------------------------------------------------------------------
// Travel.

HomeFix shanghai_home() {
  return HomeFix{
      .label = "家", .city = "上海市", .lat = 31.2304, .lon = 121.4737, .source = "manual", .updated_at = at(8)};
}

// A place due north of home, `km` away.
PlaceSnapshot place_north(std::string id, double km) {
  // Dividing by the length in kilometres of one degree of latitude turns the distance into a
  // change of latitude; 5 km is about 0.045 degrees. The longitude equals that of shanghai_home,
  // which makes the direction due north and the distance the number passed in.
  return PlaceSnapshot{.provider = "osm",
                       .provider_id = std::move(id),
                       .name = "地点",
                       .category = "park",
                       .lat = 31.2304 + km / 111.19492664455873,
                       .lon = 121.4737};
}

// Lasts half an hour and leads 5 km north of home. Leaving out the receipt gives a settled trip
// that has none, which several tables below need as a counterexample.
Trip settled_trip(std::string id, int64_t ends_at, std::optional<Receipt> receipt = std::nullopt) {
  Trip trip{.id = std::move(id),
            .place = place_north("p", 5),
            .started_at = ends_at - 1'800'000,
            .ends_at = ends_at,
            .status = "settled",
            .receipt = std::move(receipt)};
  return trip;
}

// Sets the end inside the printed snapshot, which is separate from the trip's own ends_at. Callers
// pass the same moment for both to keep them in step.
Receipt receipt_ending(uint32_t no, int64_t ends_at) {
  Receipt receipt{.no = no};
  receipt.snapshot.ends_at = ends_at;
  return receipt;
}

// Energy earned in the logical day, less the spends of that day that were not refunded, and not
// below 0. Earning 30 and spending 12 leaves 18; with the refund it is 30 again; earning 10 and
// spending 16 gives 0 and not -6.
TEST(TodayVitality, EarnedTodayLessStandingSpendsOfToday) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::string name;
    std::vector<RewardEntry> ledger;
    std::vector<VitalitySpend> spends;
    uint8_t cutoff = 0;
    int64_t vitality;
  };
  // Midnight belongs to the new day, so the 5 earned at at(0) counts while the 30 earned at 22:00
  // the evening before does not. A spend of yesterday leaves today alone. With a rollover at 4 the
  // energy of 02:00 is yesterday's and only the 7 earned at 04:00 remains.
  const std::vector<Case> cases{
      {"30 earned, 12 spent",
       {reward("a", RewardKind::Energy, 30, at(9))},
       {{.id = "s", .amount = 12, .at = at(10)}},
       0,
       18},
      {"the spend refunded",
       {reward("a", RewardKind::Energy, 30, at(9))},
       {{.id = "s", .amount = 12, .at = at(10), .refunded_at = at(10, 5)}},
       0,
       30},
      {"more spent than earned",
       {reward("a", RewardKind::Energy, 10, at(9))},
       {{.id = "s", .amount = 16, .at = at(10)}},
       0,
       0},
      {"other kinds and other days do not count",
       {reward("a", RewardKind::Xp, 30, at(9)), reward("b", RewardKind::Bond, 30, at(9)),
        reward("c", RewardKind::Energy, 30, at(-2)), reward("d", RewardKind::Energy, 5, at(0))},
       {{.id = "s", .amount = 16, .at = at(-1)}},
       0,
       5},
      {"02:00 belongs to yesterday with a rollover at 4",
       {reward("a", RewardKind::Energy, 30, at(2)), reward("b", RewardKind::Energy, 7, at(4))},
       {},
       4,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = base_store();
    data.ledger = c.ledger;
    data.travel.spends = c.spends;
    data.settings.work.day_cutoff_hour = c.cutoff;
    EXPECT_EQ(today_vitality(data, kNow), c.vitality);
  }
}

// The stage shown and the next threshold come from different sources. The stored stage 3 decides
// the name, the reach and the scope, while 250 energy alone decides that 720 is the next goal, and
// 100 xp that 120 is.
TEST(SnapshotTravel, StageRangeAndTotalsAgree) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.ledger = {reward("a", RewardKind::Energy, 250, at(-48)), reward("b", RewardKind::Xp, 100, at(-48))};
  data.travel.max_stage = 3;
  const Snapshot s = host.compose(make_host_state(at(9)), data);
  EXPECT_EQ(s.travel.stage, 3u);
  EXPECT_EQ(s.travel.stage_name, "青年期");
  EXPECT_EQ(s.travel.max_distance_m, 20'000'000u);
  EXPECT_EQ(s.travel.scope, "nation");
  EXPECT_EQ(s.travel.next_stage_vitality, 720) << "the energy stage alone decides the next threshold";
  EXPECT_EQ(s.travel.cumulative_vitality, 250);
  EXPECT_EQ(s.totals, (TotalsView{.energy = 250,
                                  .xp = 100,
                                  .bond = 0,
                                  .stage = 3,
                                  .stage_name = "青年期",
                                  .next_stage_xp = 120,
                                  .today_vitality = 0,
                                  .next_stage_vitality = 720}));

  // More than the last threshold of both kinds: the recorded stage goes from 3 to 4, and the next
  // thresholds are empty instead of holding some large number.
  data.ledger = {reward("a", RewardKind::Energy, 3000, at(-48)), reward("b", RewardKind::Xp, 1500, at(-48))};
  const Snapshot top = host.compose(make_host_state(at(9)), data);
  EXPECT_EQ(top.travel.stage, 4u);
  EXPECT_EQ(top.travel.scope, "global");
  EXPECT_FALSE(top.travel.next_stage_vitality);
  EXPECT_FALSE(top.totals.next_stage_xp);
}

// Distances are measured from home, so without one the list is empty. At stage 0 the place 30 km
// away is beyond reach and comes first as locked; those within reach follow from near to far, and
// the one 50 m away is left out.
TEST(SnapshotTravel, CandidatesNeedAHomeAndListLockedOnesFirst) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.travel.candidates = {place_north("near", 0.05), place_north("b_5km", 5), place_north("c_30km", 30),
                            place_north("d_2km", 2), place_north("e_20km", 20)};
  EXPECT_TRUE(host.compose(make_host_state(at(9)), data).travel.candidates.empty()) << "no home";

  data.travel.home = shanghai_home();
  std::vector<std::string> order;
  // Loops over a member of a temporary Snapshot. Binding directly to a member keeps the whole
  // temporary alive for the loop; a function call in between, such as a getter returning a
  // reference, would not do so before C++23.
  for (const CandidatePlace& c : host.compose(make_host_state(at(9)), data).travel.candidates) {
    // The suffix puts the lock state into the same string as the id, so one comparison covers both
    // order and reach.
    order.push_back(c.provider_id + (c.unlocked ? "+" : "-"));
  }
  // Stage 0 reaches 25 km; 50 m is no trip at all.
  EXPECT_EQ(order, (std::vector<std::string>{"c_30km-", "d_2km+", "b_5km+", "e_20km+"}));
}

// A canceled trip does not use up the first-trip price. Only the status changes between the two
// builds, so the step from FIRST_TRIP_COST to 16 for the same 5 km comes from the trip being
// settled.
TEST(SnapshotTravel, FirstTripPriceUntilATripIsSettled) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.travel.home = shanghai_home();
  data.travel.candidates = {place_north("b_5km", 5)};
  data.travel.trips = {settled_trip("t", at(-20))};
  data.travel.trips[0].status = "canceled";
  const int64_t first = host.compose(make_host_state(at(9)), data).travel.candidates.at(0).cost;
  data.travel.trips[0].status = "settled";
  const int64_t later = host.compose(make_host_state(at(9)), data).travel.candidates.at(0).cost;
  EXPECT_EQ(first, FIRST_TRIP_COST);
  EXPECT_EQ(later, 16);
}

// The stored status is not changed when a trip's time is up; trip_view shows "due" in place of
// "away" from the end moment on. At 14:59 it is still "away", at 15:00 exactly it is "due".
// Settled and canceled trips are shown as stored, whatever the time.
TEST(SnapshotTravel, TripUnderWay) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::string stored;
    int64_t now;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"away", at(14, 59), "away"}, {"away", at(15), "due"},        {"away", kNow, "due"},
      {"settled", kNow, "settled"}, {"canceled", kNow, "canceled"},
  };
  // Origin, souvenir and receipt are left out at first, to show that the view then has an empty
  // label and empty optionals. They are added after the loop.
  Trip trip{.id = "trip_3",
            .place = place_north("p", 30),
            .started_at = at(14),
            .ends_at = at(15),
            .cost = 24,
            .visit_no = 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " at " + std::to_string(c.now));
    trip.status = c.stored;
    const TripView view = trip_view(trip, c.now);
    EXPECT_EQ(view.status, c.shown);
    EXPECT_EQ(view.duration_ms, kHourMs);
    EXPECT_EQ(view.origin_label, "") << "no origin";
    EXPECT_FALSE(view.collectible || view.receipt || view.experience || view.route);
  }
  // The same trip, now complete. The view takes the souvenir's place name from the trip's place
  // and the receipt's trip id from the trip, as neither the Collectible nor the Receipt made here
  // carries them.
  trip.origin = shanghai_home();
  trip.collectible = Collectible{.id = "souv_1", .name = "书签"};
  trip.receipt = receipt_ending(4, at(15));
  const TripView full = trip_view(trip, kNow);
  EXPECT_EQ(full.origin_label, "家");
  ASSERT_TRUE(full.collectible);
  EXPECT_EQ(full.collectible->place_name, "地点");
  ASSERT_TRUE(full.receipt);
  EXPECT_EQ(full.receipt->trip_id, "trip_3");
  EXPECT_EQ(full.receipt->no, 4u);
}

// Sorted by end with the latest first, and equal ends keep their stored order: t2 and t4, both
// ended at at(-10), come before t1 and t3. The trip without a receipt ended last but is left out
// altogether. Only differences between times matter, so no zone is set.
TEST(SnapshotTravel, ReceiptsLatestFirstKeepingStoredOrderOnTies) {
  std::vector<Trip> trips{
      settled_trip("t1", at(-30), receipt_ending(1, at(-30))),
      settled_trip("t2", at(-10), receipt_ending(2, at(-10))),
      settled_trip("no_receipt", at(-5)),
      settled_trip("t3", at(-30), receipt_ending(3, at(-30))),
      settled_trip("t4", at(-10), receipt_ending(4, at(-10))),
  };
  std::vector<std::string> order;
  for (const TripReceiptView& view : trip_receipt_views(trips)) order.push_back(view.trip_id);
  EXPECT_EQ(order, (std::vector<std::string>{"t2", "t4", "t1", "t3"}));
}

TEST(SnapshotTravel, ReceiptViewFlattensThePrintedFigures) {
  Receipt receipt{.no = 7, .printed_at = at(11), .torn_at = std::nullopt};
  // A reference into the receipt, so the lines below fill the snapshot that is passed to
  // trip_receipt_view.
  ReceiptSnapshot& printed = receipt.snapshot;
  printed.lines = {"一行"};
  printed.place = place_north("p", 5);
  printed.place.name = "中山公园";
  printed.distance_m = 5000;
  printed.bearing_deg = 12;
  printed.cost = 16;
  printed.today_left = 4;
  printed.growth = 280;
  printed.started_at = at(10);
  printed.ends_at = at(10, 35);
  printed.origin_label = "家";
  printed.origin_source = "manual";
  printed.experience = {"风很轻。"};
  // Carries no place name. The view is expected to add "中山公园" from the printed place.
  printed.collectible =
      Collectible{.id = "souv_1", .place_id = "osm:p", .name = "书签", .first_at = at(10, 35), .visit_count = 2};
  printed.visit_no = 2;
  printed.band = 2;
  printed.duration_ms = 2'100'000;
  printed.weather = "晴";
  const TripReceiptView view = trip_receipt_view(receipt, "trip_1");
  // The whole struct is compared, so a field added to the view with a value other than its default
  // has to be listed here too. The duration of 2,100,000 ms matches the 35 minutes from 10:00 to
  // 10:35.
  EXPECT_EQ(view, (TripReceiptView{.no = 7,
                                   .trip_id = "trip_1",
                                   .printed_at = at(11),
                                   .lines = {"一行"},
                                   .place = printed.place,
                                   .distance_m = 5000,
                                   .bearing_deg = 12,
                                   .cost = 16,
                                   .today_left = 4,
                                   .growth = 280,
                                   .started_at = at(10),
                                   .ends_at = at(10, 35),
                                   .origin_label = "家",
                                   .origin_source = "manual",
                                   .experience = {"风很轻。"},
                                   .collectible = CollectibleView{.id = "souv_1",
                                                                  .place_id = "osm:p",
                                                                  .place_name = "中山公园",
                                                                  .name = "书签",
                                                                  .first_at = at(10, 35),
                                                                  .visit_count = 2},
                                   .visit_no = 2,
                                   .band = 2,
                                   .duration_ms = 2'100'000,
                                   .weather = "晴"}));
}

// Two trips brought souv_1 under slightly different place names, and the first trip in the list
// gives the name. souv_lost and souv_tie belong to no trip and get an empty name without being
// dropped. souv_1 and souv_tie share a first date and keep their stored order behind the newer
// souv_lost.
TEST(SnapshotTravel, SouvenirsLatestFirstNamedByTheFirstTripThatBroughtThem) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  Trip first = settled_trip("t1", at(-30));
  first.place.name = "中山公园";
  first.collectible = Collectible{.id = "souv_1"};
  Trip again = settled_trip("t2", at(-10));
  again.place.name = "中山公园（东门）";
  again.collectible = Collectible{.id = "souv_1"};
  data.travel.trips = {first, again};
  data.travel.collectibles = {Collectible{.id = "souv_1", .first_at = at(-30)},
                              Collectible{.id = "souv_lost", .first_at = at(-5)},
                              Collectible{.id = "souv_tie", .first_at = at(-30)}};
  std::vector<std::pair<std::string, std::string>> shown;
  for (const CollectibleView& v : host.compose(make_host_state(at(9)), data).travel.collectibles) {
    shown.emplace_back(v.id, v.place_name);
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"souv_lost", ""}, {"souv_1", "中山公园"}, {"souv_tie", ""}}));
}

// --------------------------------------------------------------------------
// The receipt window.

TEST(SnapshotReceipt, ShowsWhatTheWindowHolds) {
  ScopedTimeZone zone("Asia/Shanghai");
  // has_receipt tells whether the view carries a trip's receipt, active whether the window is
  // shown. They are separate because a daily or weekly receipt makes the window active without any
  // trip.
  struct Case {
    std::string name;
    std::function<void(HostState&)> setup;
    bool has_receipt;
    bool active;
  };
  // Each row starts from an active window. A trip id that leads to no receipt turns the view
  // inactive unless a daily or weekly receipt is held as well. The last row is the reverse: the
  // receipt is carried along although the window is not active.
  const std::vector<Case> cases{
      {"a settled trip's receipt", [](HostState& s) { s.receipts.receipt_trip_id = "with"; }, true, true},
      {"a trip without receipt", [](HostState& s) { s.receipts.receipt_trip_id = "without"; }, false, false},
      {"an unknown trip", [](HostState& s) { s.receipts.receipt_trip_id = "gone"; }, false, false},
      {"a trip without receipt beside a daily receipt",
       [](HostState& s) {
         s.receipts.receipt_trip_id = "without";
         s.receipts.receipt_daily = DailyReceipt{.date = "2025-03-11", .kind = "yesterday"};
       },
       false, true},
      {"a weekly receipt", [](HostState& s) { s.receipts.receipt_weekly = WeeklyReceipt{.week_start = "2025-03-03"}; }, false,
       true},
      {"a receipt held while the window is not active",
       [](HostState& s) {
         s.receipts.receipt_trip_id = "with";
         s.receipts.receipt_active = false;
       },
       true, false},
  };
  TestHost host;
  StoreData data = base_store();
  data.travel.trips = {settled_trip("without", at(-20)), settled_trip("with", at(-10), receipt_ending(5, at(-10)))};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostState state = make_host_state(at(9));
    // Set before the setup runs, so that a row can switch it off again.
    state.receipts.receipt_active = true;
    state.receipts.receipt_queued = true;
    c.setup(state);
    const ReceiptView view = host.compose(state, data).receipt;
    EXPECT_EQ(view.receipt.has_value(), c.has_receipt);
    // Rows without a receipt have nothing to look into, so the id is only compared when the
    // optional holds a value.
    if (view.receipt) {
      EXPECT_EQ(view.receipt->trip_id, "with");
    }
    EXPECT_EQ(view.active, c.active);
    EXPECT_TRUE(view.queued);
  }
}

// The stored date is compared with the logical day. With a rollover at 4 it is still the 11th at
// 02:00, which matches, while at 05:00 the 12th has begun and the mark is out of date. Without a
// mark the answer is false.
TEST(SnapshotReceipt, OffworkPrintedTodayUsesTheLogicalDay) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.settings.work.day_cutoff_hour = 4;
  data.offwork_printed_on = "2025-03-11";
  EXPECT_TRUE(host.compose(make_host_state(at(0)), data, false, at(2)).receipt.offwork_printed_today);
  EXPECT_FALSE(host.compose(make_host_state(at(0)), data, false, at(5)).receipt.offwork_printed_today);
  data.offwork_printed_on.reset();
  EXPECT_FALSE(host.compose(make_host_state(at(0)), data, false, at(2)).receipt.offwork_printed_today);
}

// --------------------------------------------------------------------------
// AI.

TEST(SnapshotAi, ReadinessAndWhatIsListed) {
  // AI counts as ready only when it is switched on and the key is not blank after trimming. The
  // provider and the lists are shown even while it is not ready.
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.settings.ai.provider = AiProvider::OpenaiCompatible;
  data.settings.ai.api_key = "sk-1";
  // Applied and dismissed suggestions are held back from the view. Two open ones stand around
  // them, so the check also shows that the stored order is kept.
  data.ai.suggestions = {RhythmSuggestion{.id = "open"}, RhythmSuggestion{.id = "applied", .applied = true},
                         RhythmSuggestion{.id = "dismissed", .dismissed = true}, RhythmSuggestion{.id = "open_2"}};
  data.ai.memories = {UserMemoryItem{.id = "mem_1", .text = "喜欢温水"}};
  data.ai.last_error = "超时";

  AiView ai = host.compose(make_host_state(at(9)), data).ai;
  EXPECT_FALSE(ai.ready) << "AI is switched off";
  EXPECT_EQ(ai.provider, AiProvider::OpenaiCompatible);
  std::vector<std::string> ids;
  for (const RhythmSuggestion& s : ai.suggestions) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"open", "open_2"}));
  EXPECT_EQ(ai.memories, data.ai.memories);
  EXPECT_EQ(ai.last_error, "超时");
  // Computed by the same function for the same moment, so this pins that the view uses the
  // document and now, and not the details of the profile.
  EXPECT_EQ(ai.behavior_profile, build_behavior_profile(data, kNow));

  data.settings.ai.enabled = true;
  EXPECT_TRUE(host.compose(make_host_state(at(9)), data).ai.ready);
  data.settings.ai.api_key = " ";
  EXPECT_FALSE(host.compose(make_host_state(at(9)), data).ai.ready) << "an empty key after trimming";
}

// The cached copy is shown on its own calendar date only. At 02:00 with a rollover at 4 the
// logical day is still the 11th, yet the copy of the 12th is shown and that of the 11th is not,
// the opposite of the off-work mark.
TEST(SnapshotAi, AmbientCacheFollowsTheCalendarDate) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::string date;
    int64_t now;
    bool shown;
  };
  // The rollover hour does not apply: at 02:00 the calendar already says the
  // 12th.
  const std::vector<Case> cases{
      {"2025-03-12", kNow, true},
      {"2025-03-11", kNow, false},
      {"2025-03-12", at(2), true},
      {"2025-03-11", at(2), false},
  };
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date + " at " + std::to_string(c.now));
    StoreData data = base_store();
    data.settings.work.day_cutoff_hour = 4;
    data.ai.ambient_cache = AmbientCopyCache{.date = c.date, .slot = "afternoon"};
    EXPECT_EQ(host.compose(make_host_state(at(0)), data, false, c.now).ai.ambient_cache.has_value(), c.shown);
  }
}

// The reason of a policy bias is shown while the bias is in force, which ends at expires_at
// itself: kNow + 1 still shows it, kNow does not. An empty reason comes out as no reason instead
// of an empty string.
TEST(SnapshotAi, ContextView) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::string name;
    std::optional<ContextPolicyBias> bias;
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases{
      {"no bias", std::nullopt, std::nullopt},
      {"in force", ContextPolicyBias{.reason = "会议多", .expires_at = kNow + 1}, "会议多"},
      {"expiring now", ContextPolicyBias{.reason = "会议多", .expires_at = kNow}, std::nullopt},
      {"without reason", ContextPolicyBias{.reason = "", .expires_at = kNow + 1}, std::nullopt},
  };
  TestHost host;
  HostState state = make_host_state(at(9));
  // Exact binary fractions; the loads left out keep their defaults and are compared as well, since
  // the check is on the whole vector.
  state.presence.context_signals.vector = LoadVector{.visual_load = 0.5f, .rhythm_drift = 0.25f};
  state.presence.context_signals.timing_cue = "post_meeting";
  state.presence.context_signals.rest_hint = "breathe";
  state.presence.context_signals.mobile_mode = true;
  state.presence.context_signals.after_sunset = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = base_store();
    data.context.policy_bias = c.bias;
    data.context.weights.samples = 9;
    data.context.slots = {ContextSlotAggregate{.date = "2025-03-11", .slot = "noon", .active_sec = 3600}};
    const AiView ai = host.compose(state, data).ai;
    // The lines after this read through the optional, so the case has to stop if it is empty.
    ASSERT_TRUE(ai.context_view);
    const ContextView& view = *ai.context_view;
    EXPECT_EQ(view.policy_reason, c.reason);
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(view.vector, state.presence.context_signals.vector);
    // Recomputed from the same slots and from the off-work hour of the profile in this same
    // snapshot, so the two parts of the view have to fit together.
    EXPECT_EQ(view.baseline, context_baseline(data.context.slots, ai.behavior_profile.avg_offwork_hour));
    EXPECT_EQ(view.timing_cue, "post_meeting");
    EXPECT_EQ(view.rest_hint, "breathe");
    EXPECT_TRUE(view.mobile_mode);
    EXPECT_TRUE(view.after_sunset);
    EXPECT_EQ(view.feedback_samples, 9u);
  }
  StoreData data = base_store();
  // Switching off either setting is enough to disable the context view. The view is still present
  // then and only reports that it is not enabled, so its optional can be read directly.
  data.settings.privacy.context_signals_enabled = false;
  EXPECT_FALSE(host.compose(state, data).ai.context_view->enabled);
  data.settings.privacy.context_signals_enabled = true;
  data.settings.privacy.detection_enabled = false;
  EXPECT_FALSE(host.compose(state, data).ai.context_view->enabled);
}

// --------------------------------------------------------------------------
// Care and the copies.

TEST(SnapshotCare, RecordedTypesFirstRecordAndGuide) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = base_store();
  data.runtime.activity = ActivityState::Active;
  // Neither event may count as care: the first is confirmed but has no types, the second has a
  // type but is not confirmed. The first record therefore still lies ahead, and eyes are not
  // marked as recorded.
  data.events = {care_event("away_only", {}, true, at(9)), care_event("inferred", {CareType::Eyes}, false, at(10))};
  data.guide = guide("guide_1", GuideStep::Cancelled);
  CareView care = host.compose(make_host_state(at(9)), data).care;
  EXPECT_TRUE(care.first_record) << "an away record and an unconfirmed one are no first care";
  EXPECT_FALSE(care.items.at(CareType::Eyes).recorded);
  EXPECT_EQ(care.mode, CareMode::Normal) << "a cancelled guide is over";

  // A single confirmed event with two types marks both of them and ends the first-record state;
  // eyes stay unmarked.
  data.events.push_back(care_event("m", {CareType::Movement, CareType::Water}, true, at(11)));
  // A guide waiting for its answer still counts as under way. The mode follows the guide in the
  // document alone: no guide key is set in the state, which the cloud bubble would need.
  data.guide = guide("guide_1", GuideStep::Awaiting);
  care = host.compose(make_host_state(at(9)), data).care;
  EXPECT_FALSE(care.first_record);
  EXPECT_TRUE(care.items.at(CareType::Movement).recorded);
  EXPECT_TRUE(care.items.at(CareType::Water).recorded);
  EXPECT_FALSE(care.items.at(CareType::Eyes).recorded);
  EXPECT_EQ(care.mode, CareMode::Guide);
}

// Needs the shared text cache of one TestHost across its three builds. The second build changes
// nothing but the moment, and its histories must point to the very same text objects, not just to
// equal ones.
TEST(SnapshotCopies, HistoryTextIsReusedUntilTheHistoryChanges) {
  ScopedTimeZone zone("Asia/Shanghai");
  TestHost host;
  StoreData data = golden_store();
  const HostState state = golden_host_state();
  const Snapshot first = host.compose(state, data);
  const Snapshot second = host.compose(state, data, false, kNow + 1000);
  EXPECT_EQ(first.events.shared(), second.events.shared());
  EXPECT_EQ(first.segments.shared(), second.segments.shared());
  EXPECT_EQ(first.travel.receipts.shared(), second.travel.receipts.shared());
  EXPECT_EQ(first.events.json(), json::to_compact(data.events));

  // Edits an entry in place, so the number of events stays the same; a cache that looked only at
  // the count would miss the change.
  data.events.back().note = "改过的备注";
  // Relies on the fixture store having at least one trip and on its last trip carrying a receipt.
  data.travel.trips.back().receipt->torn_at = kNow;
  const Snapshot third = host.compose(state, data, false, kNow + 2000);
  EXPECT_EQ(third.events.json(), json::to_compact(data.events));
  // Histories are judged one by one: the segments were not touched and still share the text of the
  // first build, although events and receipts were written anew.
  EXPECT_EQ(third.segments.shared(), first.segments.shared());
  EXPECT_EQ(third.travel.receipts.json(), json::to_compact(trip_receipt_views(data.travel.trips)));
  // The first snapshot keeps its own text after the later build, so one already handed out does
  // not change under its holder.
  EXPECT_NE(third.travel.receipts.json(), first.travel.receipts.json());
}

// --------------------------------------------------------------------------
// Today's logical day.

// The cheap test of today's key must agree with the calendar everywhere,
// also across daylight saving changes at midnight and a skipped date.
TEST(LogicalDayTest, AgreesWithTheCalendarAroundToday) {
  struct Zone {
    std::string name;
    int64_t around;  // a moment near a clock change of the zone
  };
  // Each moment lies near a jump of the local clock or calendar, where days are longer or shorter
  // than 24 hours or a date is missing. Shanghai stands for the ordinary case.
  const std::vector<Zone> zones{
      {"Asia/Shanghai", kNow},
      {"America/Asuncion", 1'742'691'600'000},     // 2025-03-23, clocks back at midnight
      {"Europe/Berlin", 1'743'296'400'000},        // 2025-03-30
      {"Australia/Lord_Howe", 1'743'865'200'000},  // 2025-04-06, half an hour back
      {"Pacific/Apia", 1'325'239'200'000},         // 2011-12-30 never happened there
  };
  SystemClock clock;
  for (const Zone& zone : zones) {
    ScopedTimeZone tz(zone.name);
    // 9 is above the largest rollover hour in use and is treated as 6, so both functions have to
    // limit it in the same way.
    for (uint8_t cutoff : {0, 4, 6, 9}) {
      // Steps of 5 hours 17 minutes do not divide a day evenly, so the ten values of now fall on
      // different times of day, on both sides of the rollover hours.
      for (int64_t now = zone.around - kDayMs; now <= zone.around + kDayMs; now += 5 * kHourMs + 17 * kMinuteMs) {
        const LogicalDay today(now, cutoff, clock);
        // Four days each way in quarter hours makes 769 moments for one value of now, enough to
        // cross both ends of the day and the clock change beside it.
        for (int64_t t = now - 4 * kDayMs; t <= now + 4 * kDayMs; t += 15 * kMinuteMs) {
          // The expected answer takes the longer way: it works out the day key of t from the
          // calendar and compares it with today's key, which contains must agree with for the same
          // moment.
          const bool expected = day_key_with_cutoff(t, cutoff, clock) == today.key();
          if (today.contains(t) != expected) {
            // Reports the first disagreement and stops, since one wrong limit would otherwise fail
            // for many moments in a row. The cutoff is turned into an int because a uint8_t would
            // be printed as a character.
            ADD_FAILURE() << zone.name << " cutoff " << int{cutoff} << " now " << now << " t " << t;
            return;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vemora
