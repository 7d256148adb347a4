// Care prompts end to end through the test build: the scripted clock runs
// the monitor until care falls low, and the prompt shows in the snapshot the
// page reads; a notice or a gaze left unanswered does not keep prompts away,
// and a prompt the user leaves unanswered (a locked screen, a quiet mode) or
// closes comes back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"
#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;


// The test build on the data folder of `home`, in `zone`.
ServeOptions test_build(const TempFolder& home, const std::string& zone) {
  const auto binary = vemora_test_binary();
  return ServeOptions{.binary = binary.value_or(vemora_binary()),
                      .data_home = home.path() / "data",
                      .env = {"MORA_VI_TELEMETRY=off", zone, "HOME=" + home.path().string(),
                              "XDG_CONFIG_HOME=" + (home.path() / "config").string()}};
}

bool idle_for(const ServeProcess& app, int64_t ms) {
  auto res = app.post_test("/test/probe", nlohmann::json{{"idleMs", ms}}.dump());
  return res && res->status == 200;
}

// Past onboarding, at work whatever the hour, with the care intervals given
// in minutes.
void settle_in(const ServeProcess& app, int water, int eyes, int movement) {
  ASSERT_TRUE(app.call("complete_onboarding").is_object());
  nlohmann::json settings = app.call("get_snapshot").at("settings");
  settings["work"]["mode"] = "unlimited";
  settings["care"]["water"]["intervalMin"] = water;
  settings["care"]["eyes"]["intervalMin"] = eyes;
  settings["care"]["movement"]["intervalMin"] = movement;
  const nlohmann::json saved = app.call("save_settings", nlohmann::json{{"settings", settings}}.dump());
  ASSERT_TRUE(saved.is_array() && saved.empty()) << saved.dump();
}

// Whether a snapshot shows the receipt window up (its member is null while
// the window holds nothing).
bool receipt_up(const nlohmann::json& snapshot) {
  if (!snapshot.is_object() || !snapshot.at("receipt").is_object()) return false;
  return snapshot.at("receipt").value("active", false);
}

nlohmann::json store_on_disk(const ServeProcess& app) {
  std::ifstream in(app.data_folder() / "mora-vi.json");
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

TEST(PromptE2e, WaterDueShowsAPromptInTheSnapshot) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", R"({"idleMs": 0})");
    return res && res->status == 200;
  }));

  // A user past onboarding, at work whatever the hour, caring only for water.
  ASSERT_TRUE(app.call("complete_onboarding").is_object());
  nlohmann::json settings = app.call("get_snapshot").at("settings");
  settings["work"]["mode"] = "unlimited";
  settings["care"]["eyes"]["enabled"] = false;
  settings["care"]["movement"]["enabled"] = false;
  const nlohmann::json saved = app.call("save_settings", nlohmann::json{{"settings", settings}}.dump());
  ASSERT_TRUE(saved.is_array() && saved.empty()) << saved.dump();
  EXPECT_TRUE(app.call("get_snapshot").at("prompt").is_null());

  // Ten scripted minutes at a time until the water level reaches 0.
  nlohmann::json snapshot;
  for (int step = 0; step < 12; ++step) {
    auto moved = app.post_test("/test/clock", R"({"advanceMs": 600000})");
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
    snapshot = app.call("get_snapshot");
    ASSERT_TRUE(snapshot.is_object());
    if (snapshot.at("care").at("items").at("water").at("percent").get<double>() <= 0) break;
  }
  ASSERT_LE(snapshot.at("care").at("items").at("water").at("percent").get<double>(), 0.0);

  const nlohmann::json& prompt = snapshot.at("prompt");
  ASSERT_TRUE(prompt.is_object()) << snapshot.dump().substr(0, 400);
  EXPECT_EQ(prompt.at("types"), nlohmann::json::array({"water"}));
  EXPECT_EQ(prompt.at("recommended"), "water");
  EXPECT_TRUE(prompt.at("id").get<std::string>().starts_with("prompt_"));
  // Made when water went low, with the moment's cue and rest hint.
  EXPECT_EQ(prompt.at("kinds"), nlohmann::json::array({"low"}));
  EXPECT_TRUE(prompt.at("timingCue").is_string());
  EXPECT_TRUE(prompt.at("restHint").is_string());
}

TEST(PromptE2e, ANoticeLeftInTheBubbleGivesWayToCareThatWaits) {
  ASSERT_TRUE(vemora_test_binary()) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app(test_build(home, zone_showing_now(9 * 60)));
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] { return idle_for(app, 0); }));
  // Eyes go low five minutes after the 75-minute notice; the others later.
  settle_in(app, 240, 100, 240);

  nlohmann::json notice;
  for (int minute = 0; minute < 90 && !notice.is_object(); ++minute) {
    advance(app, kMinute);
    notice = app.call("get_snapshot").at("prompt");
  }
  ASSERT_TRUE(notice.is_object()) << "seventy-five minutes at the desk bring a notice";
  ASSERT_TRUE(notice.at("types").empty()) << notice.dump();
  const int64_t shown = notice.at("at").get<int64_t>();

  // Left alone, it gives way once the spacing from it is over and the
  // moment suits, at most eight minutes later.
  nlohmann::json prompt = notice;
  for (int step = 0; step < 40 * 6 && prompt == notice; ++step) {
    advance(app, 10'000);
    prompt = app.call("get_snapshot").at("prompt");
  }
  ASSERT_TRUE(prompt.is_object());
  ASSERT_NE(prompt, notice) << "the notice was still up 40 minutes on";
  EXPECT_EQ(prompt.at("types"), nlohmann::json::array({"eyes"}));
  EXPECT_GE(prompt.at("at").get<int64_t>(), shown + 15 * kMinute);
  EXPECT_LE(prompt.at("at").get<int64_t>(), shown + 23 * kMinute + 10'000);
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "cloud"); }));

  // Nothing was learned from the notice's going.
  advance(app, 5'000);  // a save
  const nlohmann::json stored = store_on_disk(app);
  ASSERT_TRUE(stored.is_object());
  for (const nlohmann::json& outcome : stored["ai"]["promptOutcomes"]) EXPECT_NE(outcome.value("action", ""), "dismissed");
}

TEST(PromptE2e, ATrayGazeNeverConfirmedHoldsNothingOnceItTimesOut) {
  ASSERT_TRUE(vemora_test_binary()) << "the build has no vemora-test";
  TempFolder home;
  const std::string zone = zone_showing_now(23 * 60 + 50);
  {
    // A first run: water before midnight gives tomorrow's receipt of
    // yesterday something to say. The next start, past onboarding, opens no
    // main window, so the bubble is where the user is asked things.
    ServeProcess first(test_build(home, zone));
    ASSERT_TRUE(first.serving()) << "first line: " << first.line();
    ASSERT_TRUE(wait_until([&] { return idle_for(first, 0); }));
    auto water = first.invoke("confirm_care", R"({"types":["water"],"amountMl":300,"operationId":"e2e-gaze-water"})");
    ASSERT_TRUE(water);
    ASSERT_EQ(water->status, 200) << water->body;
    settle_in(first, 60, 30, 60);
    auto quit = first.invoke("quit_app");
    ASSERT_TRUE(quit && quit->status == 200);
    ASSERT_EQ(first.wait_exit(), 0);
    // On a Friday evening or a weekend the next start would bring the
    // week's receipt, which this row is not about: it came already.
    auto stored = vemora::read_store_data(read_store_file(first).dump());
    ASSERT_TRUE(stored) << stored.error();
    vemora::testing::ScopedTimeZone utc{"UTC"};
    stored->weekly_summary_shown_week =
        vemora::week_start_key(wall_in_zone(zone, real_now_ms()), stored->settings.work.day_cutoff_hour);
    write_store_file(home.path() / "data", *stored);
  }
  ServeProcess app(test_build(home, zone));
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] { return idle_for(app, 0); }));
  EXPECT_FALSE(window_visible(app, "main"));
  // Today's receipt of the day before finds nothing to say.
  advance(app, 20'000);

  ASSERT_FALSE(receipt_up(app.call("get_snapshot")));

  // A gaze from the tray, never confirmed: after its 20 seconds it waits
  // half an hour for the user's word.
  auto clicked = app.client()->Post("/shell/tray", {{"X-Tova-Token", app.token()}}, R"({"id":"gaze"})",
                                    "application/json");
  ASSERT_TRUE(clicked);
  ASSERT_EQ(clicked->status, 200) << clicked->body;
  ASSERT_TRUE(app.call("get_snapshot").at("guide").is_object());

  // Past midnight the user steps away for a quarter of an hour and comes
  // back while the gaze still waits.
  advance(app, 11 * kMinute);
  ASSERT_TRUE(idle_for(app, 400'000));
  advance(app, 15 * kMinute);
  ASSERT_TRUE(idle_for(app, 0));
  advance(app, 10'000);
  ASSERT_TRUE(app.call("get_snapshot").at("guide").is_object());

  // The gaze times out: the bubble asks about the time away.
  advance(app, 5 * kMinute);
  nlohmann::json snapshot = app.call("get_snapshot");
  ASSERT_TRUE(snapshot.at("guide").is_null());
  EXPECT_TRUE(snapshot.at("cloud").value("active", false)) << snapshot.at("cloud").dump();
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "cloud"); }));
  const nlohmann::json away = snapshot.at("away");
  ASSERT_TRUE(away.is_object() && away.at("inferredEventId").is_string()) << away.dump();
  auto answered = app.invoke("resolve_away", nlohmann::json{{"eventId", away.at("inferredEventId")},
                                                            {"confirmed", false},
                                                            {"types", nlohmann::json::array()}}
                                                 .dump());
  ASSERT_TRUE(answered);
  ASSERT_EQ(answered->status, 200) << answered->body;

  // Then yesterday's receipt, and a prompt for the eyes beside it.
  nlohmann::json with_receipt;
  for (int second = 0; second < 60 && !receipt_up(with_receipt); ++second) {
    advance(app, 1000);
    with_receipt = app.call("get_snapshot");
  }
  ASSERT_TRUE(receipt_up(with_receipt)) << "yesterday's receipt came";
  EXPECT_EQ(with_receipt.at("receipt").at("daily").at("kind"), "yesterday");
  nlohmann::json prompt;
  for (int step = 0; step < 30 * 6 && !prompt.is_object(); ++step) {
    advance(app, 10'000);
    prompt = app.call("get_snapshot").at("prompt");
  }
  ASSERT_TRUE(prompt.is_object()) << "a prompt came within half an hour";
  EXPECT_EQ(prompt.at("types"), nlohmann::json::array({"eyes"}));
}



// A user past onboarding at a desk the test build's clock and probe script.
class Desk {
 public:
  explicit Desk(const std::filesystem::path& home)
      : app_({.binary = vemora_test_binary().value_or(vemora_binary()),
              .data_home = home,
              .env = {"MORA_VI_TELEMETRY=off", zone_showing_now(9 * 60)}}) {}

  // Onboarding done, at work whatever the hour, and `edit` applied to the
  // settings. False (with the test failed) when the program is not ready.
  bool start(const std::function<void(nlohmann::json&)>& edit) {
    EXPECT_TRUE(app_.serving()) << "first line: " << app_.line();
    if (!app_.serving()) return false;
    const bool ready = wait_until([&] { return probe(R"({"idleMs": 0})"); });
    EXPECT_TRUE(ready);
    if (!ready || !app_.call("complete_onboarding").is_object()) return false;
    nlohmann::json settings = app_.call("get_snapshot").at("settings");
    settings["work"]["mode"] = "unlimited";
    edit(settings);
    const nlohmann::json saved = app_.call("save_settings", nlohmann::json{{"settings", settings}}.dump());
    EXPECT_TRUE(saved.is_array() && saved.empty()) << saved.dump();
    return saved.is_array() && saved.empty();
  }

  bool probe(const std::string& readings) const {
    auto res = app_.post_test("/test/probe", readings);
    return res && res->status == 200;
  }
  // Moves the scripted clock on, ticking the monitor every second.
  void advance(int64_t ms) const {
    auto moved = app_.post_test("/test/clock", nlohmann::json{{"advanceMs", ms}}.dump());
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  }
  nlohmann::json snapshot() const { return app_.call("get_snapshot"); }
  nlohmann::json call(std::string_view command, std::string_view args = "{}") const {
    return app_.call(command, args);
  }
  // The care types the prompt on screen names; none without a care prompt.
  std::optional<nlohmann::json> prompt_types() const {
    const nlohmann::json prompt = snapshot().at("prompt");
    if (!prompt.is_object() || prompt.at("types").empty()) return std::nullopt;
    return prompt.at("types");
  }
  // Advances `step` at a time for up to `limit` until a care prompt shows;
  // the scripted time it took, or none.
  std::optional<int64_t> until_prompt(int64_t limit, int64_t step = 15 * kSecond) const {
    for (int64_t waited = 0; waited <= limit; waited += step) {
      if (prompt_types()) return waited;
      advance(step);
      if (::testing::Test::HasFatalFailure()) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  ServeProcess app_;
};

const nlohmann::json kAllTypes = nlohmann::json::array({"water", "eyes", "movement"});

// The user is idle for a moment: the unbroken stretch at the desk starts
// again, so no long-sitting notice takes the bubble in these scripts.
void short_pause(const Desk& desk) {
  ASSERT_TRUE(desk.probe(R"({"idleMs": 200000})"));
  desk.advance(10 * kSecond);
  ASSERT_TRUE(desk.probe(R"({"idleMs": 0})"));
}

struct QuietCase {
  const char* name;
  // Starts the quiet stretch with the prompt on screen.
  std::function<void(const Desk&)> begin;
  int64_t length;
  // Ends it; the holds and the spacing it leaves before a prompt may come.
  std::function<void(const Desk&)> end;
  int64_t held_after;
};

// Named in test output by its case rather than by its bytes.
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class PromptLeftUnanswered : public ::testing::TestWithParam<QuietCase> {};

TEST_P(PromptLeftUnanswered, ComesBackAfterTheQuietStretch) {
  const QuietCase& c = GetParam();
  ASSERT_TRUE(vemora_test_binary()) << "the build has no vemora-test";
  TempFolder home;
  Desk desk(home.path());
  // All three types every half hour, so one prompt names all of them.
  ASSERT_TRUE(desk.start([](nlohmann::json& settings) {
    for (const char* type : {"water", "eyes", "movement"}) settings["care"][type]["intervalMin"] = 30;
  }));

  ASSERT_TRUE(desk.until_prompt(45 * kMinute)) << "half an hour at the desk brings a prompt";
  ASSERT_EQ(desk.prompt_types(), kAllTypes);

  c.begin(desk);
  ASSERT_FALSE(HasFatalFailure());
  desk.advance(c.length - kMinute);
  EXPECT_FALSE(desk.prompt_types()) << "the quiet stretch holds reminders back";
  desk.advance(kMinute);
  c.end(desk);
  ASSERT_FALSE(HasFatalFailure());

  // The usual holds, then at most the wait for a good moment. (A mode that
  // ends on its own ends a few seconds before it is seen here.)
  const std::optional<int64_t> waited = desk.until_prompt(c.held_after + 9 * kMinute);
  ASSERT_TRUE(waited) << "the unanswered types are asked for again";
  EXPECT_GE(*waited, c.held_after - 15 * kSecond);
  EXPECT_EQ(desk.prompt_types(), kAllTypes);
}

const QuietCase kQuietCases[] = {
    {"LunchLock",
     [](const Desk& desk) { ASSERT_TRUE(desk.probe(R"({"sessionLocked": true})")); }, 60 * kMinute,
     [](const Desk& desk) {
       // Back at the desk the bubble asks what the hour away was; the user
       // says it was just away.
       ASSERT_TRUE(desk.probe(R"({"sessionLocked": false, "idleMs": 0})"));
       desk.advance(kSecond);
       const nlohmann::json away = desk.snapshot().at("away");
       ASSERT_TRUE(away.is_object() && away.at("asked") == true) << away.dump();
       const nlohmann::json args{{"eventId", away.at("inferredEventId")}, {"confirmed", false},
                                 {"types", nlohmann::json::array()}};
       ASSERT_TRUE(desk.call("resolve_away", args.dump()).is_object());
     },
     15 * kMinute},
    {"DoNotDisturb",
     [](const Desk& desk) {
       ASSERT_TRUE(desk.call("set_meeting", R"({"meeting": true, "minutes": 60})").is_object());
       short_pause(desk);
     },
     60 * kMinute, [](const Desk&) {}, kMinute},
    {"MutedForToday",
     [](const Desk& desk) {
       ASSERT_TRUE(desk.call("mute_today").is_object());
       short_pause(desk);
     },
     60 * kMinute,
     [](const Desk& desk) { ASSERT_TRUE(desk.call("clear_quiet_modes").is_object()); }, kMinute},
    {"Paused",
     [](const Desk& desk) {
       ASSERT_TRUE(desk.call("set_paused", R"({"paused": true})").is_object());
       short_pause(desk);
     },
     45 * kMinute,
     [](const Desk& desk) { ASSERT_TRUE(desk.call("set_paused", R"({"paused": false})").is_object()); }, kMinute},
    {"DetectedMeeting",
     [](const Desk& desk) {
       ASSERT_TRUE(desk.probe(R"({"processNames": ["zoom"], "camInUse": true})"));
       short_pause(desk);
       EXPECT_EQ(desk.snapshot().at("runtime").at("autoMeeting"), true);
     },
     60 * kMinute, [](const Desk& desk) { ASSERT_TRUE(desk.probe(R"({"camInUse": false})")); }, kMinute},
};

INSTANTIATE_TEST_SUITE_P(QuietStretches, PromptLeftUnanswered, ::testing::ValuesIn(kQuietCases),
                         [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

TEST(PromptE2e, ADismissedTypeIsNamedAgainAfterHalfAnHourAtTheDesk) {
  ASSERT_TRUE(vemora_test_binary()) << "the build has no vemora-test";
  TempFolder home;
  Desk desk(home.path());
  // Eyes alone, every 30 minutes, asked for as soon as they fall low.
  ASSERT_TRUE(desk.start([](nlohmann::json& settings) {
    settings["care"]["water"]["enabled"] = false;
    settings["care"]["movement"]["enabled"] = false;
    settings["privacy"]["contextSignalsEnabled"] = false;
  }));
  ASSERT_TRUE(desk.until_prompt(35 * kMinute));
  ASSERT_EQ(desk.prompt_types(), nlohmann::json::array({"eyes"}));
  for (int step = 0; step < 20; ++step) {
    if (desk.snapshot().at("care").at("items").at("eyes").at("percent").get<double>() <= 15) break;
    desk.advance(15 * kSecond);
  }
  const double level = desk.snapshot().at("care").at("items").at("eyes").at("percent").get<double>();
  ASSERT_LE(level, 15.0);
  ASSERT_GT(level, 10.0);
  ASSERT_TRUE(desk.call("dismiss_prompt").is_object());
  EXPECT_FALSE(desk.prompt_types());

  // Twenty minutes at the desk and eight locked away: the half hour passes
  // on the wall clock, but only the desk counts.
  desk.advance(20 * kMinute);
  EXPECT_FALSE(desk.prompt_types());
  ASSERT_TRUE(desk.probe(R"({"sessionLocked": true})"));
  desk.advance(8 * kMinute);
  EXPECT_FALSE(desk.prompt_types()) << "not while the screen is locked";
  ASSERT_TRUE(desk.probe(R"({"sessionLocked": false, "idleMs": 0})"));
  desk.advance(9 * kMinute + 50 * kSecond);
  EXPECT_FALSE(desk.prompt_types()) << "not before half an hour at the desk";
  desk.advance(20 * kSecond);
  EXPECT_EQ(desk.prompt_types(), nlohmann::json::array({"eyes"}));
}

}  // namespace
}  // namespace vemora::e2e
