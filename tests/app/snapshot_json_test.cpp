/*
 * Pins the exact JSON text written for a snapshot and its sections, then holds the cached list
 * texts to that same text while the lists change. The writer tests fill a view, serialize it in
 * compact style and compare bytes, so key order, nulls and number format count as well as values.
 * The cache tests keep one cache alive while a list is edited step by step; the text must equal
 * one serialized afresh, and the splice from the previous text must rebuild the new one. Reuse is
 * checked through shared pointers, since equal bytes alone would not show that work was saved.
 * Many steps build on the list the step before left, so their order matters.
 */
#include "host/snapshot.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/snapshot_text_cache.h"

namespace vemora {
namespace {

// JSON has no form for a number that is not finite. The care map and the AI load vector feed these
// two in to show that null is written in their place.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();

// Gives the text json::to_compact makes of a value. Expected texts use it for embedded records
// too, and there a test pins where the record sits, not what the record itself holds.
template <class T>
std::string compact(const T& v) {
  return json::to_compact(v);
}

// The keys of the top-level object, in the order the web interface reads them.
const std::vector<std::string> kSnapshotKeys{
    "version",     "settings",        "care",          "water",          "activity",
    "runtime",     "events",          "segments",      "totals",         "pet",
    "guide",       "away",            "capabilities",  "trayHost",       "charge",         "celebration",
    "prompt",      "cloud",           "undo",          "onboardingDone", "appVersion",
    "now",         "goals",           "goalNudges",    "reflections",    "growth",
    "rhythm",      "backup",          "schema",        "displayCollectionId", "activeJourneyId",
    "journeyIdentityResolved", "travel", "receipt",   "ai"};

// An empty snapshot: every key written, absent values null, lists [], and
// the stored records embedded whole in their store form.
TEST(SnapshotJson, EmptySnapshotWritesEveryKeyWithNullsAndEmptyLists) {
  // Only the schema and the time are set. Whatever else the expected text shows comes from the
  // defaults, so a changed default breaks this test as well as a changed writer.
  Snapshot s;
  s.schema = 3;
  s.now = 1700000000000;
  const std::string text = snapshot_to_json(s);

  // The compiler joins neighbouring raw literals before + is applied, so a stretch of text can be
  // split over lines freely, but each + needs a std::string on one side. Settings, care, runtime,
  // pet and the behavior profile go in through compact; the rest is spelled out by hand.
  const std::string want =
      R"({"version":0,"settings":)" + compact(s.settings) + R"(,"care":)" + compact(s.care) +
      R"(,"water":{"todayMl":0,"goalMl":0},"activity":"unknown","runtime":)" + compact(s.runtime) +
      R"(,"events":[],"segments":[],"totals":{"energy":0,"xp":0,"bond":0,"stage":0,"stageName":"",)"
      R"("nextStageXp":null,"todayVitality":0,"nextStageVitality":null},"pet":)" +
      compact(s.pet) +
      R"(,"guide":null,"away":null,)"
      R"("capabilities":{"notifications":"granted","detection":"available","autostart":false,"tray":true,)"
      R"("imageClipboard":false},"trayHost":"undecided",)"
      R"("charge":null,"celebration":null,"prompt":null,)"
      R"("cloud":{"active":false,"position":"bottomRight","preview":null},"undo":null,)"
      R"("onboardingDone":false,"appVersion":"1.0.1","now":1700000000000,"goals":[],"goalNudges":[],)"
      R"("reflections":[],"growth":{"stageExperiences":[],"journeys":[],"collection":[],"nextPreview":""},)"
      R"("rhythm":{"days":[],"weekActiveMs":0,"currentStreakMs":0,"level":0,"eveningHint":null,"threeDayHigh":false},)"
      R"("backup":{"writable":false,"schema":3,"lastBackupAt":null},"schema":3,)"
      R"("displayCollectionId":null,"activeJourneyId":null,"journeyIdentityResolved":false,)"
      R"("travel":{"enabled":false,"desktopReceipt":false,"introSeen":false,"home":null,"todayVitality":0,)"
      R"("cumulativeVitality":0,"stage":0,"stageName":"","nextStageVitality":null,"maxDistanceM":0,"scope":"",)"
      R"("candidates":[],"active":null,"receipts":[],"collectibles":[]},)"
      R"("receipt":{"active":false,"queued":false,"receipt":null,"daily":null,"weekly":null,"offworkPrintedToday":false},)"
      R"("ai":{"ready":false,"provider":"disabled","behaviorProfile":)" +
      compact(s.ai.behavior_profile) +
      R"(,"memories":[],"suggestions":[],"ambientCache":null,"lastMemoryRefreshAt":null,"lastError":null,)"
      R"("contextView":null}})";
  EXPECT_EQ(text, want);

  // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
  // and the order could not be compared.
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, kSnapshotKeys);
}

// Present values sit under their keys, stored records whole in their store
// form, and the history arrays as the text they were given.
TEST(SnapshotJson, PresentValuesSitUnderTheirKeys) {
  Snapshot s;
  s.version = 41;
  s.activity = ActivityState::Locked;
  // The sample agrees with itself: a start at 1 and a duration of 20 give the end at 21.
  s.guide = GuideSession{.id = "guide_1", .type = CareType::Eyes, .step = GuideStep::Awaiting,
                         .started_at = 1, .ends_at = 21, .duration_ms = 20};
  // The optional must hold a session before its id can be set through the arrow.
  s.away = AwaySession{};
  s.away->id = "away_1";
  // The list is handed over as ready text, not as elements: ArrayText::of serializes the one
  // segment and snapshot_to_json puts that text under its key. The open end comes out as null, and
  // so does heldFrom, which is not set here.
  s.segments = ArrayText<ActivitySegment>::of({ActivitySegment{.id = "seg_1", .start = 3, .end = std::nullopt,
                                                               .state = ActivityState::Active}});
  s.onboarding_done = true;
  s.display_collection_id = "col_1";
  s.journey_identity_resolved = true;

  const auto parsed = nlohmann::ordered_json::parse(snapshot_to_json(s));
  EXPECT_EQ(parsed["version"], 41);
  EXPECT_EQ(parsed["activity"], "locked");
  // dump() without an indent writes no spaces, so the parsed record can be compared with the
  // compact text directly, key order included.
  EXPECT_EQ(parsed["guide"].dump(), compact(*s.guide));
  EXPECT_EQ(parsed["away"].dump(), compact(*s.away));
  EXPECT_EQ(parsed["segments"].dump(), R"([{"id":"seg_1","start":3,"end":null,"state":"active","heldFrom":null}])");
  EXPECT_EQ(parsed["onboardingDone"], true);
  EXPECT_EQ(parsed["displayCollectionId"], "col_1");
  EXPECT_EQ(parsed["journeyIdentityResolved"], true);
}

// One row of the table: a section that is built and written on demand, and the exact text it must
// give. Since the function returns a string, rows for quite different view types fit in one
// vector.
struct SectionCase {
  const char* name;
  std::function<std::string()> written;
  std::string want;
};

// Designated initializers must follow the order of declaration in the struct, while the expected
// text follows the writer. Where the two differ, as in the charge row, the row shows that the key
// order does not come from the struct layout.
std::vector<SectionCase> care_side_cases() {
  return {
      {"care map holds only the types present, in care type order; a non-finite level is null",
       [] {
         CareView v;
         // Movement goes in before water, yet the expected text has water first, so the order must
         // come from the care type and not from insertion.
         v.items[CareType::Movement] = CareItemView{.enabled = false,
                                                    .percent = 50,
                                                    .interval_min = 60,
                                                    .last_confirmed_at = 1700000000000,
                                                    .elapsed_ms = 1800000,
                                                    .recorded = true};
         // The fields left out show their defaults in the text: no last confirmation gives null,
         // elapsedMs is 0 and recorded is false.
         v.items[CareType::Water] = CareItemView{.enabled = true, .percent = kNan, .interval_min = 45};
         // aggregate is a floating value and keeps its fraction, while displayPercent is written
         // as the whole number 49. A whole floating value keeps its decimal too: the percent of 50
         // above reads 50.0.
         v.aggregate = 49.5;
         v.display_percent = 49;
         v.enabled_count = 1;
         v.counting = true;
         v.mode_label = "全部关闭";
         v.mode = CareMode::AllOff;
         v.due_types = {CareType::Water};
         v.last_counted_at = 5;
         return compact(v);
       },
       R"({"items":{"water":{"enabled":true,"percent":null,"intervalMin":45,"lastConfirmedAt":null,)"
       R"("elapsedMs":0,"recorded":false},"movement":{"enabled":false,"percent":50.0,"intervalMin":60,)"
       R"("lastConfirmedAt":1700000000000,"elapsedMs":1800000,"recorded":true}},"aggregate":49.5,)"
       R"("displayPercent":49,"enabledCount":1,"counting":true,"modeLabel":"全部关闭","mode":"allOff",)"
       R"("recommendation":null,"dueTypes":["water"],"firstRecord":false,"isFull":false,"lastCountedAt":5})"},
      {"care recommendation and the last care mode word",
       [] {
         // The map stays empty and is still written, as {}, and the empty list of due types as [].
         CareView v;
         v.mode = CareMode::Guide;
         v.recommendation = CareType::Eyes;
         v.first_record = true;
         v.is_full = true;
         return compact(v);
       },
       R"({"items":{},"aggregate":0.0,"displayPercent":0,"enabledCount":0,"counting":false,"modeLabel":"",)"
       R"("mode":"guide","recommendation":"eyes","dueTypes":[],"firstRecord":true,"isFull":true,)"
       R"("lastCountedAt":null})"},
      {"water", [] { return compact(WaterView{.today_ml = 250, .goal_ml = 1700}); },
       R"({"todayMl":250,"goalMl":1700})"},
      {"totals before the last stage",
       [] {
         // Both next-stage figures are present here, where the empty snapshot has them as null.
         // The negative bond must keep its sign.
         return compact(TotalsView{.energy = 300,
                                   .xp = 120,
                                   .bond = -4,
                                   .stage = 1,
                                   .stage_name = "成长期",
                                   .next_stage_xp = 360,
                                   .today_vitality = 18,
                                   .next_stage_vitality = 720});
       },
       R"({"energy":300,"xp":120,"bond":-4,"stage":1,"stageName":"成长期","nextStageXp":360,)"
       R"("todayVitality":18,"nextStageVitality":720})"},
      {"capabilities without detection",
       [] { return compact(CapabilitiesView{.detection = "unsupported", .autostart = true, .image_clipboard = true}); },
       R"({"notifications":"granted","detection":"unsupported","autostart":true,"tray":true,"imageClipboard":true})"},
      {"a charge that went down keeps its sign",
       [] {
         // The delta is 60 - 80 = -20 and is given as a field of its own. The struct has types and
         // at ahead of from, but the text puts from, to and delta right after eventId.
         return compact(ChargeView{.event_id = "evt_1",
                                   .types = {CareType::Water, CareType::Movement},
                                   .at = 1000,
                                   .rewards = {.energy = 5, .xp = 0, .bond = 2},
                                   .from = 80,
                                   .to = 60,
                                   .delta = -20,
                                   .granted = true});
       },
       R"({"eventId":"evt_1","from":80,"to":60,"delta":-20,"at":1000,"types":["water","movement"],)"
       R"("granted":true,"rewards":{"energy":5,"xp":0,"bond":2}})"},
      {"celebration", [] { return compact(CelebrationView{.event_id = "evt_1", .at = 1000}); },
       R"({"eventId":"evt_1","at":1000})"},
      {"prompt: time and recommendation before the optional texts",
       [] {
         // The message and the rest hint are not set and come out as null in their places, so a
         // reader finds the same keys whether or not there is a text.
         return compact(PromptView{.id = "prompt_5",
                                   .kinds = {"low", "due"},
                                   .types = {CareType::Eyes},
                                   .timing_cue = "steady",
                                   .at = 5,
                                   .recommended = CareType::Eyes});
       },
       R"({"id":"prompt_5","kinds":["low","due"],"types":["eyes"],"recommended":"eyes","at":5,)"
       R"("message":null,"timingCue":"steady","restHint":null})"},
      {"cloud with a preview",
       [] {
         // The corner of the preview differs from that of the cloud, so a writer that mixed up the
         // two positions would fail here.
         return compact(CloudView{
             .active = true,
             .position = CloudPosition::TopLeft,
             .preview = CloudPreview{.id = "preview_9", .action = PreviewAction::Gaze,
                                     .position = CloudPosition::BottomLeft}});
       },
       R"({"active":true,"position":"topLeft","preview":{"id":"preview_9","action":"gaze","position":"bottomLeft"}})"},
      {"undo shows only what sits beside the button",
       [] {
         // prior_event is filled in but must not reach the text. If the writer let the whole entry
         // through, evt_old would show up and the comparison would fail.
         UndoEntry u;
         u.prior_event = CareEvent{.id = "evt_old"};
         u.event_id = "evt_2";
         u.types = {CareType::Water};
         u.label = "已记录喝水";
         u.at = 7;
         u.from = 10;
         u.to = 100;
         return compact(u);
       },
       R"({"eventId":"evt_2","at":7,"types":["water"],"from":10,"to":100,"label":"已记录喝水"})"},
      {"goal nudge",
       [] {
         return compact(GoalNudge{
             .goal_id = "g1", .text = "读书", .scope = "day", .due_date = "2024-03-01", .days_past = 2});
       },
       R"({"goalId":"g1","text":"读书","scope":"day","dueDate":"2024-03-01","daysPast":2})"},
      {"growth with one experience and one collection item",
       [] {
         // The key souvenir carries two kinds of value: the experience writes null when there is
         // none, the collection item writes true or false. The journeys are left empty and must
         // still appear as [].
         GrowthView g;
         g.stage_experiences.push_back(ExperienceView{.id = "stage_1",
                                                      .kind = "stage",
                                                      .title = "t",
                                                      .place = "p",
                                                      .summary = "s",
                                                      .entry_hint = "e",
                                                      .unlocked = true,
                                                      .available = true,
                                                      .completed = false,
                                                      .step = 1,
                                                      .step_count = 3,
                                                      .prompt = "q",
                                                      .choices = {"a", "b"},
                                                      .next_preview = "n",
                                                      .started = true,
                                                      .started_at = 9,
                                                      .trail = {"a"}});
         g.collection.push_back(CollectionItem{
             .id = "d1", .kind = "discovery", .title = "x", .text = "y", .at = 3, .souvenir = true});
         g.next_preview = "下一阶段";
         return compact(g);
       },
       R"({"stageExperiences":[{"id":"stage_1","kind":"stage","title":"t","place":"p","summary":"s",)"
       R"("entryHint":"e","unlocked":true,"available":true,"completed":false,"step":1,"stepCount":3,)"
       R"("prompt":"q","choices":["a","b"],"result":null,"souvenir":null,"nextPreview":"n","started":true,)"
       R"("startedAt":9,"trail":["a"]}],"journeys":[],"collection":[{"id":"d1","kind":"discovery",)"
       R"("title":"x","text":"y","at":3,"sourceId":null,"souvenir":true}],"nextPreview":"下一阶段"})"},
      {"rhythm with one day",
       [] {
         // The zero unknown time and the false missing flag must be written out, not dropped for
         // being empty.
         RhythmView r;
         r.days.push_back(RhythmDay{.date = "2024-03-01",
                                    .active_ms = 3600000,
                                    .away_ms = 60000,
                                    .unknown_ms = 0,
                                    .longest_active_ms = 1800000,
                                    .rest_count = 2,
                                    .rest_ms = 600000,
                                    .high_usage = true,
                                    .missing = false});
         r.week_active_ms = 3600000;
         r.current_streak_ms = 1800000;
         r.level = 1;
         r.evening_hint = "已经很晚了";
         r.three_day_high = true;
         return compact(r);
       },
       R"({"days":[{"date":"2024-03-01","activeMs":3600000,"awayMs":60000,"unknownMs":0,)"
       R"("longestActiveMs":1800000,"restCount":2,"restMs":600000,"highUsage":true,"missing":false}],)"
       R"("weekActiveMs":3600000,"currentStreakMs":1800000,"level":1,"eveningHint":"已经很晚了","threeDayHigh":true})"},
      {"backup: writable first, whatever the host keeps",
       [] { return compact(BackupView{.last_backup_at = 42, .schema = 3, .writable = true}); },
       R"({"writable":true,"schema":3,"lastBackupAt":42})"},
  };
}

TEST(SnapshotJson, CareSideSectionsHaveTheirKeysInOrder) {
  // EXPECT lets the loop go on after a failure, so one run reports every row that differs, each
  // with its name.
  for (const SectionCase& c : care_side_cases()) {
    EXPECT_EQ(c.written(), c.want) << c.name;
  }
}

// The coordinates 30.25 and 120.125 are exact in binary, so their decimal text is short and leaves
// no room for rounding. The travel and receipt tests both build on this place.
PlaceSnapshot sample_place() {
  return PlaceSnapshot{.provider = "osm",
                       .provider_id = "n1",
                       .name = "西湖",
                       .category = "park",
                       .lat = 30.25,
                       .lon = 120.125,
                       .admin = "浙江",
                       .country = std::nullopt};
}

// Text of sample_place, to be kept in step with it field by field; the missing country stands as
// null.
constexpr const char* kPlaceText =
    R"({"provider":"osm","providerId":"n1","name":"西湖","category":"park","lat":30.25,"lon":120.125,)"
    R"("admin":"浙江","country":null})";

// The place id is the provider and the provider id of sample_place joined by a colon: osm and n1
// give osm:n1.
CollectibleView sample_collectible_view() {
  return CollectibleView{.id = "col_1",
                         .place_id = "osm:n1",
                         .place_name = "西湖",
                         .name = "荷叶",
                         .family = "leaf",
                         .text = "一片荷叶",
                         .first_at = 100,
                         .visit_count = 2};
}

// Text of sample_collectible_view. It turns up in the trip, in the receipt and in the collectibles
// list, so a slip here shows in several places of the travel text at once.
constexpr const char* kCollectibleText =
    R"({"id":"col_1","placeId":"osm:n1","placeName":"西湖","name":"荷叶","family":"leaf",)"
    R"("text":"一片荷叶","firstAt":100,"visitCount":2})";

// A receipt with a nested place and collectible, shared by the travel and receipt tests. Its times
// agree: from 100 to 150 is the duration of 50. torn_at and weather stay empty so that the text
// has nulls on this level.
TripReceiptView sample_receipt_view() {
  return TripReceiptView{.no = 7,
                         .trip_id = "trip_1",
                         .printed_at = 200,
                         .torn_at = std::nullopt,
                         .lines = {"第一行"},
                         .place = sample_place(),
                         .distance_m = 12000,
                         .bearing_deg = 270,
                         .cost = 20,
                         .today_left = 10,
                         .growth = 300,
                         .started_at = 100,
                         .ends_at = 150,
                         .origin_label = "家",
                         .origin_source = "manual",
                         .experience = {"看到了荷花"},
                         .collectible = sample_collectible_view(),
                         .visit_no = 2,
                         .band = 3,
                         .duration_ms = 50,
                         .weather = std::nullopt};
}

// Text of sample_receipt_view, put together from the place and collectible texts so that a nested
// object is spelled out once. It must follow any change to the samples.
std::string receipt_view_text() {
  // The first literal has to become a std::string: adding the pointer kPlaceText to a bare literal
  // would add two pointers, which does not compile.
  return std::string(R"({"no":7,"tripId":"trip_1","printedAt":200,"tornAt":null,"lines":["第一行"],"place":)") +
         kPlaceText +
         R"(,"distanceM":12000,"bearingDeg":270,"cost":20,"todayLeft":10,"growth":300,"startedAt":100,)"
         R"("endsAt":150,"originLabel":"家","originSource":"manual","experience":["看到了荷花"],"collectible":)" +
         kCollectibleText + R"(,"visitNo":2,"band":3,"durationMs":50,"weather":null})";
}

TEST(SnapshotJson, TravelSectionHasItsKeysInOrder) {
  TravelView t;
  t.enabled = true;
  t.desktop_receipt = false;
  t.intro_seen = true;
  // The longitude must be written as 120.0 and not as 120, and the absent region stays in the text
  // as a null key.
  t.home = HomeView{.label = "家", .city = "杭州", .region = std::nullopt, .country = "中国",
                    .lat = 30.5, .lon = 120.0, .source = "manual"};
  t.today_vitality = 18;
  t.cumulative_vitality = 250;
  t.stage = 3;
  t.stage_name = "青年期";
  t.next_stage_vitality = 720;
  t.max_distance_m = 20000000;
  t.scope = "nation";
  // A candidate carries the fields of the place on its own level, followed by distance, cost and
  // the rest, whereas the trip below nests them under "place".
  t.candidates.push_back(CandidatePlace{.provider = "osm",
                                        .provider_id = "n2",
                                        .name = "灵隐寺",
                                        .category = "temple",
                                        .lat = 30.0,
                                        .lon = 120.0,
                                        .admin = std::nullopt,
                                        .country = "中国",
                                        .distance_m = 30000,
                                        .bearing_deg = 90,
                                        .band = 3,
                                        .cost = 20,
                                        .duration_ms = 2700000,
                                        .unlocked = false});
  // The trip holds whole copies of the place, the collectible and the receipt, so the sample texts
  // appear at several depths. A missed comma or an object left open at one depth breaks the
  // comparison.
  TripView trip;
  trip.id = "trip_2";
  trip.place = sample_place();
  trip.band = 3;
  trip.distance_m = 12000;
  trip.bearing_deg = 270;
  trip.cost = 20;
  trip.started_at = 100;
  trip.ends_at = 150;
  trip.duration_ms = 50;
  trip.status = "due";
  // The inputs are plain text to the writer. Here they line up with the trip around them: category
  // park, band 3, distance 12000 and visit 2.
  trip.experience = Experience{.lines = {"一"}, .template_version = "travel_v1", .inputs = "park|3|12000|2"};
  trip.collectible = sample_collectible_view();
  trip.receipt = sample_receipt_view();
  trip.visit_no = 2;
  // A missing figure is written as null, while the origin label set to an empty string below stays
  // "". The text must keep the two apart.
  trip.today_left_at_return = std::nullopt;
  trip.growth_at_return = 300;
  trip.origin_label = "";
  // The route has a distance of its own, 13000 against 12000 for the trip, so mixing up the two
  // would show. The empty landmarks give [].
  trip.route = RouteInfo{.provider = "osrm",
                         .distance_m = 13000,
                         .duration_s = 600,
                         .points = {RoutePoint{.lat = 1.5, .lon = 2.5}},
                         .landmarks = {}};
  t.active = trip;
  // The receipts arrive as ready text and the collectibles as elements; in the output both must
  // read as ordinary arrays.
  t.receipts = ArrayText<TripReceiptView>::of({sample_receipt_view()});
  t.collectibles = {sample_collectible_view()};

  std::string out;
  // The writer appends to out, which is compared while the writer still exists. So the text must
  // be complete as soon as write_travel_view returns, with no flush or closing step.
  json::Writer w(out, json::Style::Compact);
  write_travel_view(w, t);

  const std::string want =
      std::string(R"({"enabled":true,"desktopReceipt":false,"introSeen":true,)") +
      R"("home":{"label":"家","city":"杭州","region":null,"country":"中国","lat":30.5,"lon":120.0,"source":"manual"},)"
      R"("todayVitality":18,"cumulativeVitality":250,"stage":3,"stageName":"青年期","nextStageVitality":720,)"
      R"("maxDistanceM":20000000,"scope":"nation",)"
      R"("candidates":[{"provider":"osm","providerId":"n2","name":"灵隐寺","category":"temple","lat":30.0,)"
      R"("lon":120.0,"admin":null,"country":"中国","distanceM":30000,"bearingDeg":90,"band":3,"cost":20,)"
      R"("durationMs":2700000,"unlocked":false}],)"
      R"("active":{"id":"trip_2","place":)" +
      kPlaceText +
      R"(,"band":3,"distanceM":12000,"bearingDeg":270,"cost":20,"startedAt":100,"endsAt":150,)"
      R"("durationMs":50,"status":"due",)"
      R"("experience":{"lines":["一"],"templateVersion":"travel_v1","inputs":"park|3|12000|2"},)"
      R"("collectible":)" +
      kCollectibleText + R"(,"receipt":)" + receipt_view_text() +
      R"(,"visitNo":2,"todayLeftAtReturn":null,"growthAtReturn":300,"originLabel":"",)"
      R"("route":{"provider":"osrm","distanceM":13000,"durationS":600,"points":[{"lat":1.5,"lon":2.5}],)"
      R"("landmarks":[]}},"receipts":[)" +
      receipt_view_text() + R"(],"collectibles":[)" + kCollectibleText + "]}";
  EXPECT_EQ(out, want);

  // The place search answers with the same element form.
  std::string candidates;
  // Given the whole vector, write_candidate_place writes an array with its brackets. The expected
  // part is cut from the full text by parsing it and dumping one key; ordered_json keeps the key
  // order and writes 30.0 back as 30.0, so the bytes can be compared.
  json::Writer cw(candidates, json::Style::Compact);
  write_candidate_place(cw, t.candidates);
  EXPECT_EQ(candidates, nlohmann::ordered_json::parse(want)["candidates"].dump());
}

TEST(SnapshotJson, ReceiptSectionHasItsKeysInOrder) {
  ReceiptView r;
  r.active = true;
  r.queued = true;
  r.receipt = sample_receipt_view();
  // The counts add up: 2 for water, 1 for eyes and 1 for movement make 4. The nudge inside has the
  // same form as in the goal nudge row above.
  r.daily = DailyReceipt{.date = "2024-03-01",
                         .generated_at = 1,
                         .care_count = 4,
                         .water_count = 2,
                         .water_ml = 500,
                         .eyes_count = 1,
                         .movement_count = 1,
                         .active_ms = 3600000,
                         .longest_active_ms = 1800000,
                         .rest_count = 1,
                         .rest_ms = 300000,
                         .vitality_earned = 40,
                         .kind = "offwork",
                         .goal_nudges = {GoalNudge{.goal_id = "g1",
                                                   .text = "读书",
                                                   .scope = "week",
                                                   .due_date = "2024-03-03",
                                                   .days_past = 0}},
                         .lines = {"今天辛苦了"}};
  // The week is the seven days from Monday to Sunday, and 10 + 5 + 5 gives the 20 care events. The
  // empty lines must still be written as [].
  r.weekly = WeeklyReceipt{.week_start = "2024-02-26",
                           .week_end = "2024-03-03",
                           .generated_at = 2,
                           .care_count = 20,
                           .water_count = 10,
                           .water_ml = 2500,
                           .water_goal_days = 1,
                           .eyes_count = 5,
                           .movement_count = 5,
                           .active_ms = 7200000,
                           .longest_active_ms = 3600000,
                           .rest_count = 3,
                           .vitality_earned = 200,
                           .trips_places = {"西湖"},
                           .lines = {}};
  r.offwork_printed_today = true;

  // All three receipts are present at once here, where the empty snapshot has null for each of
  // them.
  EXPECT_EQ(compact(r),
            R"({"active":true,"queued":true,"receipt":)" + receipt_view_text() +
                R"(,"daily":{"date":"2024-03-01","generatedAt":1,"careCount":4,"waterCount":2,"waterMl":500,)"
                R"("eyesCount":1,"movementCount":1,"activeMs":3600000,"longestActiveMs":1800000,"restCount":1,)"
                R"("restMs":300000,"vitalityEarned":40,"kind":"offwork","goalNudges":[{"goalId":"g1","text":"读书",)"
                R"("scope":"week","dueDate":"2024-03-03","daysPast":0}],"lines":["今天辛苦了"]},)"
                R"("weekly":{"weekStart":"2024-02-26","weekEnd":"2024-03-03","generatedAt":2,"careCount":20,)"
                R"("waterCount":10,"waterMl":2500,"waterGoalDays":1,"eyesCount":5,"movementCount":5,)"
                R"("activeMs":7200000,"longestActiveMs":3600000,"restCount":3,"vitalityEarned":200,)"
                R"("tripsPlaces":["西湖"],"lines":[]},"offworkPrintedToday":true})");
}

TEST(SnapshotJson, AiSectionHasItsKeysInOrderAndNullsNonFiniteFloats) {
  AiView ai;
  ai.ready = true;
  ai.provider = AiProvider::OpenaiCompatible;
  // A rate of 0 and an unknown rate are different things: the one for movement is written as 0,
  // the one for eyes as null.
  ai.behavior_profile = BehaviorProfile{.sample_days = 5,
                                        .avg_active_min = 300,
                                        .avg_offwork_hour = std::nullopt,
                                        .water_confirm_rate = 80,
                                        .eyes_confirm_rate = std::nullopt,
                                        .movement_confirm_rate = 0,
                                        .snooze_peak_hours = {14, 15},
                                        .strongest_care = CareType::Water,
                                        .weakest_care = std::nullopt,
                                        .recent_mood_summary = std::nullopt};
  ai.memories.push_back(UserMemoryItem{
      .id = "mem_1", .category = "care", .text = "喜欢茶", .source = "user", .created_at = 1, .updated_at = 2});
  // The patch is a plain nlohmann::json value, and its objects sort their keys. Water goes in
  // before eyes and comes out after it, and b and a inside trade places too. Nested pairs that
  // each begin with a string are read as an object, not as an array.
  ai.suggestions.push_back(RhythmSuggestion{.id = "sug_1",
                                            .title = "t",
                                            .reason = "r",
                                            .action_kind = "interval",
                                            .patch = nlohmann::json{{"water", 50}, {"eyes", {{"b", 1}, {"a", 2.5}}}},
                                            .created_at = 3});
  ai.last_memory_refresh_at = 4;
  ai.last_error = "超时";
  ContextView cv;
  cv.enabled = true;
  // 0.3f must read 0.3. Widened to double first it would read 0.30000001192092896, so the writer
  // has to choose the shortest text for a float. Whole values keep their decimal, as 1.0 and 0.0.
  cv.vector = LoadVector{.visual_load = 0.3f, .cognitive_load = kNanF, .body_load = 1.0f,
                         .window_openness = 0.0f, .rhythm_drift = 0.25f};
  // Infinity becomes null just as NaN does. The two figures not set here show in the text with
  // their defaults, 6.0 and 60.0.
  cv.baseline = ContextBaseline{.sample_days = 2,
                                .typical_offwork_hour = 18,
                                .median_unbroken_min = std::numeric_limits<float>::infinity()};
  cv.timing_cue = "steady";
  cv.rest_hint = "stretch";
  cv.mobile_mode = false;
  cv.after_sunset = true;
  cv.policy_reason = std::nullopt;
  cv.feedback_samples = 12;
  ai.context_view = cv;

  EXPECT_EQ(compact(ai),
            R"({"ready":true,"provider":"openaiCompatible","behaviorProfile":{"sampleDays":5,"avgActiveMin":300,)"
            R"("avgOffworkHour":null,"waterConfirmRate":80,"eyesConfirmRate":null,"movementConfirmRate":0,)"
            R"("snoozePeakHours":[14,15],"strongestCare":"water","weakestCare":null,"recentMoodSummary":null},)"
            R"("memories":[{"id":"mem_1","category":"care","text":"喜欢茶","source":"user","createdAt":1,"updatedAt":2}],)"
            R"("suggestions":[{"id":"sug_1","title":"t","reason":"r","actionKind":"interval",)"
            R"("patch":{"eyes":{"a":2.5,"b":1},"water":50},"createdAt":3,"dismissed":false,"applied":false}],)"
            R"("ambientCache":null,"lastMemoryRefreshAt":4,"lastError":"超时",)"
            R"("contextView":{"enabled":true,"vector":{"visualLoad":0.3,"cognitiveLoad":null,"bodyLoad":1.0,)"
            R"("windowOpenness":0.0,"rhythmDrift":0.25},"baseline":{"sampleDays":2,"typicalOffworkHour":18,)"
            R"("medianUnbrokenMin":null,"normalSwitchPer10m":6.0,"avgSlotActiveMin":60.0},"timingCue":"steady",)"
            R"("restHint":"stretch","mobileMode":false,"afterSunset":true,"policyReason":null,"feedbackSamples":12}})");

  std::string provider;
  json::Writer pw(provider, json::Style::Compact);
  pw.begin_object();
  // Writes a key with its value and no object around it, so the caller has to open the object
  // before the call and close it after.
  write_ai_provider(pw, AiProvider::LocalAgent);
  pw.end_object();
  EXPECT_EQ(provider, R"({"provider":"localAgent"})");
}

// Texts are written as they are apart from the JSON escapes: Chinese and
// emoji stay raw bytes, never \u escapes.
TEST(SnapshotJson, TextsEscapeOnlyWhatJsonRequires) {
  Snapshot s;
  // The C++ literal holds a quote, a backslash and a real line break. In the JSON text each takes
  // two characters, a backslash followed by a quote, a backslash or an n, which the raw literal
  // below shows as they are written.
  s.display_collection_id = "a\"b\\c\nd";
  s.active_journey_id = "云朵🌧";
  const std::string text = snapshot_to_json(s);
  EXPECT_NE(text.find(R"("displayCollectionId":"a\"b\\c\nd")"), std::string::npos);
  EXPECT_NE(text.find(R"("activeJourneyId":"云朵🌧")"), std::string::npos);
  // The pattern is the two characters backslash and u. Not finding them in the whole text also
  // rules out the long form of the line break, which must be the short \n.
  EXPECT_EQ(text.find("\\u"), std::string::npos);
}

// The list writers shared with the weekly review write the key they are given
// and the snapshot's element form.
TEST(SnapshotJson, SharedListWritersUseTheGivenKey) {
  const std::vector<CareEvent> events{CareEvent{.id = "evt_1", .types = {CareType::Eyes}, .start_time = 5}};
  const std::vector<Goal> goals{Goal{.id = "g1", .text = "读书", .scope = "day"}};
  // A reflection with nothing set is enough, as its text is compared with compact of the same
  // list.
  const std::vector<Reflection> reflections{Reflection{}};

  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  // The keys passed here differ from events and goals, the snapshot's own, so a writer with its
  // key built in would fail. write_reflections takes no key and writes "reflections".
  write_care_events(w, "careEvents", events);
  write_goals(w, "goalsOpen", goals);
  write_reflections(w, reflections);
  w.end_object();
  EXPECT_EQ(out, R"({"careEvents":)" + compact(events) + R"(,"goalsOpen":)" + compact(goals) +
                     R"(,"reflections":)" + compact(reflections) + "}");

  // The same lists inside a snapshot must give the same element text, although they travel there
  // as ready text and not through these writers directly.
  Snapshot s;
  s.events = ArrayText<CareEvent>::of(events);
  s.goals = ArrayText<Goal>::of(goals);
  s.reflections = ArrayText<Reflection>::of(reflections);
  const auto parsed = nlohmann::ordered_json::parse(snapshot_to_json(s));
  EXPECT_EQ(parsed["events"].dump(), compact(events));
  EXPECT_EQ(parsed["goals"].dump(), compact(goals));
}

// ---------------------------------------------------------------------------
// The text cache.

CareEvent event_at(int i) {
  // As an example, event_at(3) has the id evt_1700000000003_3, type value 0, the start
  // 1700000180000 and an amount of 250. The same number gives an equal event each time, which
  // comparisons of lists built twice rely on.
  CareEvent e;
  e.id = "evt_" + std::to_string(1700000000000 + i) + "_" + std::to_string(i);
  // The remainder keeps the cast within the values 0 to 2, which take turns along the list. Events
  // with value 0 get an amount further down, so neighbouring records are not alike.
  e.types = {static_cast<CareType>(i % 3)};
  e.source = EventSource::User;
  e.confirmed_by_user = true;
  e.confirmation = "manual";
  // The index is widened before it is multiplied; as an int the product would overflow from i =
  // 35792 on.
  e.start_time = 1700000000000 + int64_t{i} * 60000;
  e.end_time = e.start_time;
  if (i % 3 == 0) e.amount_ml = 250;
  e.reward_granted = true;
  e.created_at = e.start_time;
  return e;
}

// Events 0 to n - 1, a minute apart; an n of 0 gives an empty list.
std::vector<CareEvent> events_upto(int n) {
  std::vector<CareEvent> out;
  for (int i = 0; i < n; ++i) out.push_back(event_at(i));
  return out;
}

// Where the cache's text says its elements end is where they end, and the
// splice from the text before leads to the text after.
template <class T>
void expect_splice_leads_to(const ArrayText<T>& before, const ArrayText<T>& after, const std::string& label) {
  // For element i, ends() holds the offset just past it, where the comma or the closing bracket
  // stands. The table must be there for an empty list too. ASSERT leaves only this helper, so the
  // calling test goes on after a failure here.
  ASSERT_NE(after.ends(), nullptr) << label;
  // Held once: a long text is decompressed for each reading.
  const ArrayJson text = after.json();
  const nlohmann::json now = nlohmann::json::parse(text);
  ASSERT_EQ(after.ends()->size(), now.size()) << label;
  // Offset 0 is the opening bracket. In [{},{}] the ends are 3 and 6: the first element is the
  // text from 1 to 3, the next start is 3 + 1 = 4, past the comma, and the second element runs
  // from 4 to 6.
  size_t start = 1;
  for (size_t i = 0; i < now.size(); ++i) {
    const uint32_t end = (*after.ends())[i];
    EXPECT_EQ(nlohmann::json::parse(text.substr(start, end - start)), now[i]) << label << " element " << i;
    start = end + 1;
  }
  // A splice keeps head elements from the front of the old list and tail elements from its end,
  // and puts items between them as comma-separated text without brackets. From [A,B,C] to [A,X,C]
  // that can be head 1, items X and tail 1.
  const std::optional<ListSplice> splice = list_splice(before, after);
  ASSERT_TRUE(splice.has_value()) << label;
  const nlohmann::json was = nlohmann::json::parse(before.json());
  // Head and tail may meet but must not overlap: an element would then be taken twice, and a tail
  // larger than the list would wrap the unsigned subtraction below.
  ASSERT_LE(splice->head + splice->tail, was.size()) << label;
  nlohmann::json rebuilt = nlohmann::json::array();
  for (size_t i = 0; i < splice->head; ++i) rebuilt.push_back(was[i]);
  // The added brackets make the bare items parse. With no items the text is [] and the loop adds
  // nothing.
  for (const auto& item : nlohmann::json::parse("[" + std::string(splice->items) + "]")) rebuilt.push_back(item);
  for (size_t i = was.size() - splice->tail; i < was.size(); ++i) rebuilt.push_back(was[i]);
  // This compares parsed values, where key order does not count; the callers compare the exact
  // bytes of the new text.
  EXPECT_EQ(rebuilt, now) << label;
}

// Each step changes the list the way the program does (append, edit, undo,
// trim, import, delete all) and the cached text must equal a fresh one.
TEST(SnapshotTextCache, MatchesFreshTextThroughEveryKindOfChange) {
  // Two full chunks and 5 events in a third, so the steps reach full chunks, a partly filled last
  // one and the borders between them.
  constexpr int kN = static_cast<int>(ListTextCache<CareEvent>::kChunk) * 2 + 5;
  // A change works on the list in place, and the steps run in order on one list. The undo step,
  // for example, removes the very event that the append step added.
  struct Step {
    const char* name;
    std::function<void(std::vector<CareEvent>&)> change;
  };
  // Removing from the front moves each remaining event to a new position, so what the chunks hold
  // shifts everywhere at once. The import swaps in a list of kN / 2 events, and the last step
  // begins again from an empty list.
  const std::vector<Step> steps{
      {"first build", [](auto&) {}},
      {"append one", [](auto& v) { v.push_back(event_at(1000)); }},
      {"edit the last", [](auto& v) { v.back().note = "补记"; }},
      {"edit one in the first chunk", [](auto& v) { v[3].revisions.push_back(Revision{.at = 1}); }},
      {"remove the last (undo)", [](auto& v) { v.pop_back(); }},
      {"remove from the front", [](auto& v) { v.erase(v.begin()); }},
      {"shrink onto a chunk boundary",
       [](auto& v) { v.resize(ListTextCache<CareEvent>::kChunk); }},
      {"grow past the boundary again", [](auto& v) { v.push_back(event_at(2000)); }},
      {"insert in the middle",
       [](auto& v) { v.insert(v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), event_at(3000)); }},
      {"replace everything (import)", [](auto& v) { v = events_upto(kN / 2); }},
      {"delete all data", [](auto& v) { v.clear(); }},
      {"start again", [](auto& v) { v.push_back(event_at(1)); }},
  };

  std::vector<CareEvent> events = events_upto(kN);
  // One cache serves all the steps, since text left over from an earlier step is what could go
  // wrong. The previous text begins as an empty list, so the first splice has to carry the whole
  // list in its items.
  ListTextCache<CareEvent> cache;
  ArrayText<CareEvent> previous = ArrayText<CareEvent>::of({});
  for (const Step& step : steps) {
    step.change(events);
    const ArrayText<CareEvent> cached = cache.text_of(events);
    // compact serializes the list without the cache and so serves as the reference.
    EXPECT_EQ(cached.json(), compact(events)) << step.name;
    expect_splice_leads_to(previous, cached, step.name);
    // The text on the left is made outside the cache, so the splice has to find by content that
    // nothing differs. The check after it wants no items at all, which means that head and tail
    // together cover the list.
    expect_splice_leads_to(ArrayText<CareEvent>::of(events), cached, std::string(step.name) + ", from itself");
    EXPECT_TRUE(list_splice(ArrayText<CareEvent>::of(events), cached)->items.empty()) << step.name;
    previous = cached;
    // Asked again with nothing changed: the very same text, not a copy.
    EXPECT_EQ(cache.text_of(events).shared(), cached.shared()) << step.name;
  }
}

// A tracked list keeps no copy of its elements in the cache; its text must
// still follow every change, whether the list comes tracked or, in between,
// as a plain vector, and a write that changed nothing hands out the same
// shared text. The same with a list long enough that its text is kept
// compressed in several pieces.
TEST(SnapshotTextCache, TrackedListsMatchFreshTextWithoutAKeptCopy) {
  for (const int kN : {static_cast<int>(ListTextCache<CareEvent>::kChunk) * 3 + 7, 3000}) {
    SCOPED_TRACE(kN);
    struct Step {
      const char* name;
      std::function<void(std::vector<CareEvent>&)> change;
      // Chooses the overload that is called: the plain vector, which has no stamp to go by, or the
      // tracked list.
      bool as_vector;
    };
    // The refill step captures kN by reference, so the table is made inside the loop, where kN is
    // still alive.
    const std::vector<Step> steps{
        {"first build", [](auto&) {}, false},
        {"append one", [](auto& v) { v.push_back(event_at(1000)); }, false},
        {"edit one in the first chunk", [](auto& v) { v[3].note = "补记"; }, false},
        {"the same list as a vector", [](auto&) {}, true},
        {"edit the last as a vector", [](auto& v) { v.back().amount_ml = 400; }, true},
        {"tracked again, one removed", [](auto& v) { v.erase(v.begin() + 5); }, false},
        {"emptied as a vector", [](auto& v) { v.clear(); }, true},
        {"tracked again, refilled", [&](auto& v) { v = events_upto(kN); }, false},
        {"emptied, tracked", [](auto& v) { v.clear(); }, false},
        {"empty as a vector", [](auto&) {}, true},
    };
    // edit() hands out the list for writing and moves the stamp on; items() gives the same list
    // for reading.
    TrackedList<CareEvent> events(events_upto(kN));
    ListTextCache<CareEvent> cache;
    ArrayText<CareEvent> previous = ArrayText<CareEvent>::of({});
    for (const Step& step : steps) {
      // Every step goes through edit(), even one that changes nothing or is then read as a vector.
      // So the stamp can move on while the cache is being asked through the other form.
      step.change(events.edit());
      // Both forms go to the same cache. What it remembers from a plain vector must not be taken
      // for the state of the tracked list, nor the other way round, even when the elements in
      // between were edited or all removed.
      const ArrayText<CareEvent> text = step.as_vector ? cache.text_of(events.items()) : cache.text_of(events);
      EXPECT_EQ(text.json(), compact(events.items())) << step.name;
      expect_splice_leads_to(previous, text, step.name);
      previous = text;
      // Only the steps read as tracked are asked again, since the repeat is about a stamp that
      // moved without a change.
      if (!step.as_vector) {
        // Written through without a change: a new stamp, the same text.
        (void)events.edit();
        EXPECT_EQ(cache.text_of(events).shared(), text.shared()) << step.name;
      }
    }
  }
}

// A long list's text is kept compressed and reads back byte for byte; a text
// made again from the same elements is the kept one itself, and a changed
// one takes over the kept pieces that still match and splices from it like
// a plain text. Readers at the same time share one decompression.
TEST(ArrayText, ALongTextIsKeptCompressedAndReadsAsItWasWritten) {
  std::vector<CareEvent> events = events_upto(4000);
  const std::string plain = compact(events);
  // The checks need more text than two pieces can hold. With less they could pass without several
  // pieces ever being involved, so the test stops here.
  ASSERT_GT(plain.size(), 2 * ArrayBody::kPiece);

  const ArrayText<CareEvent> kept = ArrayText<CareEvent>::of(events);
  EXPECT_EQ(kept.size(), plain.size());
  // size() is the length as read, kept_bytes() what is held in memory. The records repeat the same
  // keys over and over, so less than a quarter is well within reach of a compressor.
  EXPECT_LT(kept.shared()->kept_bytes(), plain.size() / 4);
  EXPECT_EQ(kept.json(), plain);
  {
    // Both readings have to be alive at once, as the sharing is between readers that overlap.
    // Equal data pointers show that there is one unpacked buffer behind them.
    const ArrayJson first = kept.json();
    const ArrayJson second = kept.json();
    EXPECT_EQ(first.data(), second.data());
  }
  // The second argument is the earlier text to compare with. When the elements are unchanged, that
  // very body must come back and not an equal one.
  EXPECT_EQ(ArrayText<CareEvent>::of(events, kept).shared(), kept.shared());

  struct Step {
    const char* name;
    std::function<void(std::vector<CareEvent>&)> change;
  };
  // The edit of the same length turns the first digit of the id into an x. The total length and
  // the end of every element stay as they were, so only the bytes themselves can tell that the
  // text changed.
  const Step steps[] = {
      {"appended", [](auto& v) { v.push_back(event_at(9000)); }},
      {"edited in the first piece", [](auto& v) { v[2].note = "补记"; }},
      {"edited in the middle, same length", [](auto& v) { v[2000].id[4] = 'x'; }},
      {"one removed from the front", [](auto& v) { v.erase(v.begin()); }},
      {"shortened below the packing size", [](auto& v) { v.resize(3); }},
  };
  // Each step starts from the text of the step before, so pieces can be handed down over several
  // changes.
  ArrayText<CareEvent> before = kept;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(events);
    const ArrayText<CareEvent> after = ArrayText<CareEvent>::of(events, before);
    // A changed list needs a body of its own, because the earlier text must go on reading as it
    // did: the splice check below still reads it.
    EXPECT_NE(after.shared(), before.shared());
    EXPECT_EQ(after.json(), compact(events));
    EXPECT_FALSE(after == before);
    expect_splice_leads_to(before, after, step.name);
    before = after;
  }
}

// Where each compressed piece of a long text starts, and how many of the
// pieces of `after` are the very objects `before` held.
std::vector<size_t> piece_starts(const ArrayText<CareEvent>& text) {
  std::vector<size_t> starts;
  // The size of a piece is its length before compression, so the running sum gives offsets into
  // the plain text. Sizes of 100, 80 and 90 give the starts 0, 100 and 180.
  size_t at = 0;
  for (const auto& piece : text.shared()->pieces()) {
    starts.push_back(at);
    at += piece->packed.size;
  }
  return starts;
}

// Compares the pointers and not the bytes, so a piece packed again with equal content does not
// count. Every new piece is held against all the old ones, because pieces change their index when
// one is split or removed.
size_t pieces_taken_over(const ArrayText<CareEvent>& before, const ArrayText<CareEvent>& after) {
  size_t same = 0;
  for (const auto& piece : after.shared()->pieces()) {
    for (const auto& kept : before.shared()->pieces()) same += piece == kept ? 1 : 0;
  }
  return same;
}

// A change to a long list packs again only the pieces it falls in: every
// other piece of the new text is the kept piece object itself, pieces are
// cut where elements start and stay within kPiece, and the text reads back
// byte for byte across the piece boundaries. The splice from the text
// before names just the changed elements.
TEST(ArrayText, AChangePacksAgainOnlyThePiecesItFallsIn) {
  std::vector<CareEvent> events = events_upto(4200);
  ArrayText<CareEvent> before = ArrayText<CareEvent>::of(events);
  // The steps below edit and remove pieces in the middle and look at their neighbours, which takes
  // at least four pieces to begin with.
  ASSERT_GE(before.shared()->pieces().size(), 4u);

  // `new_pieces` < 0: one, or two when the list's last piece was split.
  auto check = [&](const char* name, int new_pieces, size_t items) {
    // Makes the text of the list as it now stands, starting from the kept one. new_pieces is how
    // many pieces must be new objects, and items how many elements the splice must carry. At the
    // end the kept text moves on, so the result of one call is the starting point of the next.
    SCOPED_TRACE(name);
    const ArrayText<CareEvent> after = ArrayText<CareEvent>::of(events, before);
    const std::string plain = compact(events);
    EXPECT_EQ(after.json(), plain);
    const auto& pieces = after.shared()->pieces();
    const size_t fresh = new_pieces >= 0 ? static_cast<size_t>(new_pieces)
                                         : (pieces.size() > before.shared()->pieces().size() ? 2 : 1);
    // With 6 pieces of which 2 are new, exactly 4 must be the old objects. Fewer would mean that
    // unchanged elements were packed again.
    EXPECT_EQ(pieces_taken_over(before, after), pieces.size() - fresh);
    const std::vector<size_t> starts = piece_starts(after);
    for (size_t k = 0; k < pieces.size(); ++k) {
      EXPECT_LE(pieces[k]->packed.size, ArrayBody::kPiece) << "piece " << k;
      // Each piece after the first starts an element, just past a comma.
      if (k > 0) {
        // The comma belongs to the end of the piece before. Since cuts fall between elements, an
        // edit inside one element stays within one piece.
        EXPECT_EQ(plain[starts[k] - 1], ',') << "piece " << k;
      }
    }
    EXPECT_FALSE(after == before);
    // The text on the right is made without an earlier one to take pieces from, so equality cannot
    // rest on shared pieces.
    EXPECT_TRUE(after == ArrayText<CareEvent>::of(events));
    expect_splice_leads_to(before, after, name);
    const std::optional<ListSplice> splice = list_splice(before, after);
    ASSERT_TRUE(splice.has_value());
    // The brackets make the items parse as a list so that they can be counted; a pure removal
    // gives none.
    EXPECT_EQ(nlohmann::json::parse("[" + splice->items + "]").size(), items);
    before = after;
  };

  // Appends: only the last piece, which holds the closing bracket, is packed
  // again, until it outgrows kPiece and a new piece starts at an element.
  const size_t pieces_at_start = before.shared()->pieces().size();
  int appended = 0;
  while (before.shared()->pieces().size() == pieces_at_start) {
    // Long notes fill the last piece in a few steps.
    events.push_back(event_at(10000 + appended++));
    // Five such notes alone come to about kPiece, and the records around them add more, so the
    // fifth append at the latest has to start a new piece. The limit of 8 below ends the loop if
    // that never happens.
    events.back().note = std::string(ArrayBody::kPiece / 5, 'a');
    check("appended", -1, 1);
    ASSERT_LT(appended, 8);
  }
  // The overflow adds one piece and must not cut the others anew.
  EXPECT_EQ(before.shared()->pieces().size(), pieces_at_start + 1);
  events.push_back(event_at(20000));
  // The last piece was just started and still has room, so it alone is packed again.
  check("appended after a new piece started", 1, 1);

  // An edit in the second piece that grows it past kPiece: it becomes two.
  const std::vector<size_t> starts = piece_starts(before);
  // This refers into the text that is kept at the moment. The next call of check replaces that
  // text, so the index of the element is worked out first, and the block further down reads starts
  // and ends again.
  const ElementEnds& ends = *before.ends();
  // Walks the elements until one starts at or past the piece. Pieces begin where elements begin,
  // so this is the first element of piece k.
  auto first_in_piece = [&](size_t k) {
    size_t i = 0;
    while (array_text_detail::element_start(ends, i) < starts[k]) ++i;
    return i;
  };
  // Three elements into the second piece, so the edit stays clear of the cut and the first piece
  // is not involved.
  const size_t in_second = first_in_piece(1) + 3;
  // Half a piece of text is added to a piece that has to be more than half full for this to pass
  // kPiece. Both parts of the split are then new, while the splice carries just the one edited
  // event.
  events[in_second].note = std::string(ArrayBody::kPiece / 2, 'n');
  check("edited past the piece size", 2, 1);

  // Removing every element of the third piece: that piece is gone, the one
  // before and after it are the kept ones.
  {
    // The split above moved the later pieces up by one, so the former third piece now has index 3.
    // Its elements are those that start at now[3] or later but before now[4].
    const std::vector<size_t> now = piece_starts(before);
    const ElementEnds& e = *before.ends();
    size_t first = 0;
    while (array_text_detail::element_start(e, first) < now[3]) ++first;
    // Becomes the index one past the last element to remove, which is what erase wants. The size
    // is tested first so that element_start is not asked past the end.
    size_t last = first;
    while (last < e.size() && array_text_detail::element_start(e, last) < now[4]) ++last;
    // Taken before check runs, because check replaces the text that is counted.
    const size_t pieces_before = before.shared()->pieces().size();
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(first), events.begin() + static_cast<std::ptrdiff_t>(last));
    // No piece is new and the splice has no items. The removed piece held whole elements along
    // with their commas, so the pieces on both sides fit together as they are.
    check("a piece emptied", 0, 0);
    EXPECT_EQ(before.shared()->pieces().size(), pieces_before - 1);
  }

  // One removed from the front: the first piece only.
  events.erase(events.begin());
  // The first piece holds the opening bracket and the removed event, so it is packed again. All
  // later elements move to lower offsets, but their pieces hold the same bytes and are taken over.
  check("one removed from the front", 1, 0);

  // Nothing changed: the kept text itself.
  EXPECT_EQ(ArrayText<CareEvent>::of(events, before).shared(), before.shared());
}

TEST(SnapshotTextCache, ChangedEventShowsInTheNextSnapshotAndEarlierTextStays) {
  std::vector<CareEvent> events = events_upto(300);
  SnapshotTextCache cache;

  Snapshot with_cache;
  with_cache.events = cache.events.text_of(events);
  Snapshot without_cache;
  without_cache.events = ArrayText<CareEvent>::of(events);
  // Whether a list came through the cache must not show in the snapshot's JSON.
  EXPECT_EQ(snapshot_to_json(with_cache), snapshot_to_json(without_cache));

  const std::string before = snapshot_to_json(with_cache);
  // Event 150 already has an amount of 250, since 150 % 3 is 0, and no event has 500 before this.
  // So finding that figure below shows that the edit came through.
  events[150].amount_ml = 500;
  Snapshot next;
  next.events = cache.events.text_of(events);
  // The cache has to make a new body and leave the old one alone, because with_cache still refers
  // to it.
  EXPECT_NE(next.events.shared(), with_cache.events.shared());
  EXPECT_NE(next.events.json().find(R"("amountMl":500)"), std::string_view::npos);
  EXPECT_EQ(next.events.json(), compact(events));
  // A snapshot already handed out keeps the text it was built with.
  EXPECT_EQ(snapshot_to_json(with_cache), before);
}

TEST(SnapshotTextCache, RandomEditsKeepTheCachedTextExact) {
  // The fixed seed gives the same edits in each run, so a failing round can be repeated.
  std::mt19937_64 rng(7);
  std::vector<ActivitySegment> segments;
  ListTextCache<ActivitySegment> cache;
  // A text that was never set has to act as an empty list, since the first round splices from it.
  ArrayText<ActivitySegment> previous;
  for (int round = 0; round < 400; ++round) {
    // A 0 starts a segment and a 1 gives an existing one a state, which may be the state it had.
    // With 3 and 4 the list stays as it is and the cache is asked for it again. The first round
    // adds a segment whatever the pick, as the list is empty.
    const uint64_t pick = rng() % 5;
    const int64_t t = static_cast<int64_t>(round) * 1000;
    if (pick == 0 || segments.empty()) {
      // Closes the last segment at the moment the new one starts, so an addition to a list that is
      // not empty also edits the element before it: two changes for the cache to notice in one
      // round.
      if (!segments.empty()) segments.back().end = t;
      segments.push_back(ActivitySegment{.id = "seg_" + std::to_string(round), .start = t,
                                         .state = static_cast<ActivityState>(rng() % 6)});
    } else if (pick == 1) {
      segments[rng() % segments.size()].state = static_cast<ActivityState>(rng() % 6);
    } else if (pick == 2 && segments.size() > 150) {
      // The program keeps a bounded history: the oldest go first.
      segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(rng() % 3 + 1));
    }
    const ArrayText<ActivitySegment> text = cache.text_of(segments);
    // Stops at the first round that differs, as later rounds splice from this text and would only
    // repeat the failure.
    ASSERT_EQ(text.json(), compact(segments)) << "round " << round;
    expect_splice_leads_to(previous, text, "round " + std::to_string(round));
    previous = text;
  }
}

TEST(SnapshotTextCache, ReceiptsAreRebuiltOnlyWhenTheTripsChange) {
  std::vector<Trip> trips(2);
  trips[0].id = "trip_1";
  trips[0].receipt = Receipt{.no = 1};
  trips[1].id = "trip_2";
  int builds = 0;
  // Builds the views and counts its calls, so the test can tell a rebuild from a reuse. Trips
  // without a receipt give no view, so trip_2 does not appear until it gets one.
  auto build = [&](const std::vector<Trip>& ts) {
    ++builds;
    std::vector<TripReceiptView> views;
    for (const Trip& t : ts) {
      if (t.receipt) views.push_back(TripReceiptView{.no = t.receipt->no, .trip_id = t.id});
    }
    return views;
  };

  ReceiptTextCache cache;
  const ArrayText<TripReceiptView> first = cache.text_of(trips, build);
  EXPECT_EQ(builds, 1);
  // The comparison calls build itself and raises the count to 2, hence the reset that follows.
  EXPECT_EQ(first.json(), compact(build(trips)));
  builds = 0;

  // A plain vector carries no stamp, so the cache has to see from the trips themselves that
  // nothing changed, without calling build.
  EXPECT_EQ(cache.text_of(trips, build).shared(), first.shared());
  EXPECT_EQ(builds, 0);

  // The vector is edited in place, so a cache that went by its address would miss this change.
  trips[1].receipt = Receipt{.no = 2};
  const ArrayText<TripReceiptView> second = cache.text_of(trips, build);
  EXPECT_EQ(builds, 1);
  EXPECT_NE(second.json().find(R"("tripId":"trip_2")"), std::string_view::npos);
}

// Tracked trips are not copied: a new stamp builds the views again, and the
// text kept is handed out again when it reads the same. A plain list met
// after them is never taken for the trips last seen.
TEST(SnapshotTextCache, ReceiptsOfTrackedTripsAreComparedByTheirText) {
  TrackedList<Trip> trips(std::vector<Trip>(2));
  // Each edit() moves the stamp on. These calls come before the cache has seen the list, so
  // together they cost one build.
  trips.edit()[0].id = "trip_1";
  trips.edit()[0].receipt = Receipt{.no = 1};
  trips.edit()[1].id = "trip_2";
  int builds = 0;
  auto build = [&](const std::vector<Trip>& ts) {
    ++builds;
    std::vector<TripReceiptView> views;
    for (const Trip& t : ts) {
      if (t.receipt) views.push_back(TripReceiptView{.no = t.receipt->no, .trip_id = t.id});
    }
    return views;
  };

  ReceiptTextCache cache;
  const ArrayText<TripReceiptView> first = cache.text_of(trips, build);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(cache.text_of(trips, build).shared(), first.shared());
  EXPECT_EQ(builds, 1) << "the same stamp builds nothing";

  trips.edit()[1].status = "returned";  // not on a receipt
  // The moved stamp makes the cache build the views again, which brings the count to 2. The text
  // reads the same, so the kept body must come back, and a caller comparing pointers sees no
  // change.
  EXPECT_EQ(cache.text_of(trips, build).shared(), first.shared());
  EXPECT_EQ(builds, 2);

  // This time the change does reach a receipt, so the text itself has to differ.
  trips.edit()[1].receipt = Receipt{.no = 2};
  const ArrayText<TripReceiptView> second = cache.text_of(trips, build);
  // build also runs here outside the cache; the count is not read again after this point.
  EXPECT_EQ(second.json(), compact(build(trips.items())));

  // An empty plain list given to the same cache must read [] and not as the tracked trips. Asking
  // for those again must give their text, even though another list came in between and their stamp
  // has not moved.
  const std::vector<Trip> none;
  EXPECT_EQ(cache.text_of(none, build).json(), "[]");
  EXPECT_EQ(cache.text_of(trips, build).json(), second.json());
}

}  // namespace
}  // namespace vemora
