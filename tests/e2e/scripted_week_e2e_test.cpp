// A week of a steady user played on the test build, with the disturbances a
// real week brings: lunch locks, nights suspended, a start with the clock 8 h
// ahead that the time service steps back, receipts left up or torn off,
// notices left in the bubble, a gaze from the tray never confirmed, quiet
// modes and a detected meeting started while a prompt shows, and prompts
// answered, snoozed, dismissed and ignored.
//
// The script looks at the snapshot once a scripted minute and keeps its own
// books: for every care type that is low and waiting, the minutes it waited
// at the desk with no quiet mode, no away question and no hold in force. A
// type must be named by a prompt within the spacing (15 min) and the scored
// wait (8 min, 4 when due) of such minutes, plus the minute the script looks
// by; the holds (start 3 min, a receipt 5, an away 10, a quiet mode's end 1,
// a sleep 2) do not count. Each day's figures must match what the user
// confirmed that day, no activity segment may end before it starts, and each
// day's receipt comes once. Nights are jumped with no tick, as a suspend
// does. Every failure names the scripted day and time and the rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr int64_t kDay = 24 * kHour;

// The user lives at UTC+8, where a second system on the machine keeping the
// hardware clock in local time starts Linux 8 hours ahead.
constexpr const char* kZone = "TZ=VTZ-08:00";
constexpr int64_t kZoneOffset = 8 * kHour;
// Monday 2026-03-02 00:00 in that zone.
constexpr int64_t kFirstMonday = 1'772'380'800'000;

// How long a waiting type may wait at the desk for its prompt.
constexpr int64_t kSpacing = 15 * kMinute;
constexpr int64_t kScoredWait = 8 * kMinute;
constexpr int64_t kScoredWaitDue = 4 * kMinute;
// The script sees a crossing or a prompt only at the end of the minute it
// happened in.
constexpr int64_t kLookEvery = kMinute;
// Holds during which a waiting type's minutes do not count.
constexpr int64_t kStartHold = 3 * kMinute;
constexpr int64_t kReceiptHold = 5 * kMinute;
constexpr int64_t kAwayHold = 10 * kMinute;
constexpr int64_t kQuietEndHold = 1 * kMinute;
constexpr int64_t kSleepHold = 2 * kMinute;
// An away this long within a day asks the user where they were.
constexpr int64_t kAskedAway = 10 * kMinute;

// A day's active time may fall short of the scripted desk time by the
// presence's settling and the minutes lost to a clock set back, never by an
// hour.
constexpr int64_t kActiveShortBy = 10 * kMinute;
constexpr int64_t kActiveOverBy = 2 * kMinute;

constexpr double kLowMark = 20.0;
constexpr std::array<const char*, 3> kTypes = {"water", "eyes", "movement"};
constexpr uint32_t kCupMl = 250;
constexpr uint32_t kAwayWaterMl = 200;

int64_t at(int day, int hour, int minute) { return kFirstMonday + day * kDay + hour * kHour + minute * kMinute; }

std::tm local_tm(int64_t t) {
  const std::time_t seconds = static_cast<std::time_t>((t + kZoneOffset) / kSecond);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return tm;
}

std::string day_key(int64_t t) {
  const std::tm tm = local_tm(t);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return text;
}

// "Tue 03-03 10:42:00", the scripted local time a failure names.
std::string when(int64_t t) {
  static constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::tm tm = local_tm(t);
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d-%02d %02d:%02d:%02d", kWeekdays[static_cast<size_t>(tm.tm_wday)],
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string minutes(int64_t ms) { return std::to_string(ms / kMinute) + " min"; }

// What the user does with a care prompt, a minute after it shows.
enum class Reply { Confirm, Snooze, Dismiss, Ignore };
// With a notice in the bubble.
enum class NoticeReply { Close, Leave };
// With the morning receipt: torn off at once, or left alone until the script
// puts it away.
enum class ReceiptReply { Tear, Leave };
// With the question where they were after an away.
enum class AwayReply { AnswerWater, Dismiss };

struct Confirmed {
  uint32_t water_ml = 0;
  uint32_t water = 0;
  uint32_t eyes = 0;
  uint32_t movement = 0;
};

// A care type waiting for a prompt to name it.
struct Owed {
  bool open = false;
  int64_t since = 0;
  int64_t counted = 0;  // minutes at the desk with no hold, in ms
  int64_t allowed = 0;
  std::string cause;
};

bool is_care_prompt(const json& prompt) { return prompt.is_object() && !prompt.at("types").empty(); }

bool names(const json& prompt, const std::string& type) {
  if (!prompt.is_object()) return false;
  for (const json& t : prompt.at("types")) {
    if (t == type) return true;
  }
  return false;
}

class Week {
 public:
  Week() = default;
  Week(const Week&) = delete;
  Week& operator=(const Week&) = delete;

  // The program starts with its clock at `clock` on the week's data folder,
  // the user at the desk.
  void start(int64_t clock) {
    const auto binary = vemora_test_binary();
    ASSERT_TRUE(binary) << "the build has no vemora-test";
    app_ = std::make_unique<ServeProcess>(
        ServeOptions{.binary = *binary,
                     .data_home = home_.path() / "data",
                     .env = {"MORA_VI_TELEMETRY=off", kZone, "HOME=" + home_.path().string(),
                             "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
                             "VEMORA_TEST_START_MS=" + std::to_string(clock)}});
    ASSERT_TRUE(app_->serving()) << when(clock) << ": the program did not start: " << app_->line();
    ASSERT_TRUE(wait_until([&] {
      auto res = app_->post_test("/test/probe", R"({"idleMs": 0, "sessionLocked": false})");
      return res && res->status == 200;
    }));
    at_desk_ = true;
    now_ = clock;
    hold(now_ + kStartHold);
    prev_ = app_->call("get_snapshot");
    ASSERT_TRUE(prev_.is_object());
    if (!prev_.at("onboardingDone").get<bool>()) ASSERT_TRUE(app_->call("complete_onboarding").is_object());
  }

  // The user quits the program from its menu.
  void quit() {
    auto res = app_->invoke("quit_app");
    ASSERT_TRUE(res && res->status == 200) << when(now_) << ": quit_app was refused";
    ASSERT_EQ(app_->wait_exit(), 0) << when(now_) << ": the program did not end after quit_app";
    app_.reset();
  }

  // At the desk, typing, until `until`.
  void work_until(int64_t until) {
    set_desk(true);
    while (now_ < until && !::testing::Test::HasFatalFailure()) {
      advance(std::min(kLookEvery, until - now_));
      react();
    }
  }

  // At the desk until a care prompt shows (true) or `limit` passes (false);
  // the prompt is left for the caller to act on. With `every_type` the user
  // snoozes prompts until one names every care type, so that nothing but
  // that prompt keeps them waiting.
  bool work_until_prompt(int64_t limit, bool every_type) {
    set_desk(true);
    const Reply usual = reply;
    const std::deque<Reply> planned = replies;
    if (every_type) {
      replies.clear();
      reply = Reply::Snooze;
    }
    bool shown = false;
    while (!shown && now_ < limit && !::testing::Test::HasFatalFailure()) {
      advance(kLookEvery);
      const json& prompt = prev_.at("prompt");
      shown = is_care_prompt(prompt) && (!every_type || prompt.at("types").size() == kTypes.size());
      if (!shown) react();
    }
    reply = usual;
    replies = planned;
    if (shown) {
      trace("the script acts on the prompt " + prev_.at("prompt").at("id").get<std::string>());
      return true;
    }
    ADD_FAILURE() << when(now_) << ": no care prompt" << (every_type ? " naming every type" : "") << " showed by "
                  << when(limit) << ", so the quiet mode the script starts now does not meet one" << recent();
    return false;
  }

  // The screen locked, the program ticking, until `until`.
  void lock_until(int64_t until) {
    set_desk(false);
    const int64_t from = now_;
    while (now_ < until && !::testing::Test::HasFatalFailure()) advance(std::min(kLookEvery, until - now_));
    set_desk(true);
    advance(kLookEvery);
    if (now_ - from >= kAskedAway) hold(now_ + kAwayHold);
    react();
  }

  // The screen locked for five minutes, then the computer suspended until
  // `wake`, when the user is back at the desk.
  void sleep_until(int64_t wake) {
    lock_until_asleep(now_ + 5 * kMinute);
    auto jumped = app_->post_test("/test/clock", json{{"jumpMs", wake - now_}}.dump());
    ASSERT_TRUE(jumped && jumped->status == 200) << when(now_) << ": the clock would not jump to " << when(wake);
    now_ = wake;
    set_desk(true);
    advance(kLookEvery);
    hold(now_ + kSleepHold);
    react();
  }

  // The time service sets the clock back to `to`.
  void step_clock_back(int64_t to) {
    const int64_t step = now_ - to;
    auto moved = app_->post_test("/test/clock", json{{"setMs", to}}.dump());
    ASSERT_TRUE(moved && moved->status == 200) << when(now_) << ": the clock would not go back to " << when(to);
    // The script's own marks keep their distance from the present.
    now_ = to;
    hold_until_ -= step;
    reply_at_ -= step;
    away_reply_at_ -= step;
    for (auto& [type, owed] : owed_) owed.since -= step;
  }

  // A command of the page; its state, or a failure naming the time.
  json command(std::string_view name, const json& args = json::object()) {
    trace(std::string(name) + " " + args.dump());
    auto res = app_->invoke(name, args.dump());
    EXPECT_TRUE(res && res->status == 200) << when(now_) << ": " << name << " " << args.dump() << " failed: "
                                           << (res ? res->body : "no answer");
    return app_->reply_state(res);
  }

  void tray(const std::string& id) {
    trace("tray " + id);
    auto res = app_->client()->Post("/shell/tray", {{"X-Tova-Token", app_->token()}}, json{{"id", id}}.dump(),
                                    "application/json");
    EXPECT_TRUE(res && res->status == 200) << when(now_) << ": the tray item " << id << " failed";
  }

  void probe(const json& readings) {
    trace("probe " + readings.dump());
    auto res = app_->post_test("/test/probe", readings.dump());
    ASSERT_TRUE(res && res->status == 200) << when(now_) << ": probe " << readings.dump();
  }

  // The receipt on show is put away: 收好 (torn false) or torn off.
  void put_receipt_away(bool torn) {
    if (!prev_.at("receipt").at("active").get<bool>()) {
      ADD_FAILURE() << when(now_) << ": the script meant to put a receipt away, but none is up";
      return;
    }
    command("receipt_dismiss", json{{"torn", torn}});
  }

  // The day's figures against what the user confirmed today and the time
  // they spent at the desk.
  void end_of_day() {
    const json snapshot = app_->call("get_snapshot");
    ASSERT_TRUE(snapshot.is_object());
    const std::string today = day_key(now_);
    EXPECT_EQ(snapshot.at("water").at("todayMl"), confirmed_[today].water_ml)
        << when(now_) << ": today's water is not the water confirmed today";
    bool found = false;
    for (const json& day : snapshot.at("rhythm").at("days")) {
      if (day.at("date") != today) continue;
      found = true;
      check_active_time(day.at("activeMs").get<int64_t>(), today, "today's active time");
    }
    EXPECT_TRUE(found) << when(now_) << ": the rhythm has no row for today";
  }

  // Checks at the end of the week: every work day's receipt came exactly
  // once, and the weekly one once.
  void end_of_week(const std::vector<std::string>& daily_dates, const std::string& week) {
    for (const std::string& date : daily_dates) {
      EXPECT_EQ(shown_["yesterday " + date].size(), 1u) << "the receipt of " << date << " came "
                                                        << shown_["yesterday " + date].size() << " times";
    }
    EXPECT_EQ(shown_["week " + week].size(), 1u) << "the weekly receipt of the week of " << week << " came "
                                                 << shown_["week " + week].size() << " times";
    for (const auto& [key, generated] : shown_) {
      EXPECT_LE(generated.size(), 1u) << "the receipt " << key << " came " << generated.size() << " times";
    }
  }

  int64_t now() const { return now_; }
  const json& last() const { return prev_; }

  // The user's ways this stretch.
  std::deque<Reply> replies;  // for the next prompts, in order
  Reply reply = Reply::Confirm;  // then for every prompt
  NoticeReply notices = NoticeReply::Close;
  ReceiptReply receipts = ReceiptReply::Leave;
  AwayReply away = AwayReply::AnswerWater;

 private:
  void hold(int64_t until) { hold_until_ = std::max(hold_until_, until); }

  // The last things that happened, for a failure's message.
  void trace(const std::string& what) {
    trace_.push_back(when(now_) + "  " + what);
    if (trace_.size() > 16) trace_.pop_front();
  }
  std::string recent() const {
    std::string text = "\n  what happened last:";
    for (const std::string& line : trace_) text += "\n    " + line;
    return text;
  }

  void set_desk(bool at_desk) {
    if (at_desk == at_desk_) return;
    at_desk_ = at_desk;
    probe(at_desk ? json{{"idleMs", 0}, {"sessionLocked", false}} : json{{"idleMs", 600000}, {"sessionLocked", true}});
  }

  void lock_until_asleep(int64_t until) {
    set_desk(false);
    while (now_ < until && !::testing::Test::HasFatalFailure()) advance(std::min(kLookEvery, until - now_));
  }

  void advance(int64_t ms) {
    auto moved = app_->post_test("/test/clock", json{{"advanceMs", ms}}.dump());
    ASSERT_TRUE(moved && moved->status == 200) << when(now_) << ": the clock would not move";
    const int64_t from = now_;
    now_ = parse_json(moved->body).at("nowMs").get<int64_t>();
    if (at_desk_) desk_ms_[day_key(from)] += now_ - from;
    look(from);
  }

  // What the snapshot says after a scripted minute, against the books.
  void look(int64_t from) {
    const json s = app_->call("get_snapshot");
    ASSERT_TRUE(s.is_object()) << when(now_) << ": no snapshot";
    ASSERT_EQ(s.at("now").get<int64_t>(), now_);

    check_segments(s);
    note_receipts(s);

    // The away question and the modes, at both ends of the minute.
    const bool asked = away_question(s);
    const std::string mode = s.at("care").at("mode");
    const std::string prev_mode = prev_.at("care").at("mode");
    if (prev_mode != "normal" && mode == "normal") hold(now_ + kQuietEndHold);
    if (away_question(prev_) && !asked) hold(now_ + kAwayHold);
    const bool eligible = at_desk_ && mode == "normal" && prev_mode == "normal" && !asked && !away_question(prev_) &&
                          s.at("activity") == "active" && s.at("onboardingDone").get<bool>();

    const json& prompt = s.at("prompt");
    const json& before = prev_.at("prompt");
    const bool new_prompt = prompt.is_object() && (!before.is_object() || before.at("id") != prompt.at("id"));
    const bool prompt_gone = before.is_object() && (!prompt.is_object() || before.at("id") != prompt.at("id"));
    if (prompt_gone) trace("gone: prompt " + before.at("id").get<std::string>());
    if (new_prompt) {
      trace("shown: prompt " + prompt.at("id").get<std::string>() + " " + prompt.at("types").dump() + " " +
            prompt.at("kinds").dump());
    }
    if (mode != prev_mode) trace("care mode " + mode);
    if (s.at("activity") != prev_.at("activity")) trace("presence " + s.at("activity").get<std::string>());
    if (asked != away_question(prev_)) trace(asked ? "the away question waits" : "the away question is answered");

    // A care prompt that went without the user's answer leaves its types
    // waiting again.
    if (prompt_gone && is_care_prompt(before) && answered_ != before.at("id").get<std::string>()) {
      for (const json& t : before.at("types")) owe(t.get<std::string>(), s, from, "was on a prompt that went unanswered");
    }

    for (const char* type : kTypes) {
      const json& item = s.at("care").at("items").at(type);
      const double level = item.at("percent").get<double>();
      const double level_before = prev_.at("care").at("items").at(type).at("percent").get<double>();
      Owed& owed = owed_[type];
      if (level > kLowMark) {
        owed.open = false;
        dismissed_at_.erase(type);
        continue;
      }
      if (level_before > kLowMark && !names(prompt, type)) {
        owe(type, s, from, "crossed its low mark");
      }
      // A dismissed type is announced again once its counted care time has
      // grown by its interval.
      auto dismissed = dismissed_at_.find(type);
      if (dismissed != dismissed_at_.end() &&
          item.at("elapsedMs").get<int64_t>() >= dismissed->second + item.at("intervalMin").get<int64_t>() * kMinute) {
        dismissed_at_.erase(dismissed);
        owe(type, s, from, "was dismissed one interval of counted care time ago");
      }
    }

    if (new_prompt && is_care_prompt(prompt)) {
      for (const json& t : prompt.at("types")) {
        owed_[t.get<std::string>()].open = false;
        dismissed_at_.erase(t.get<std::string>());
      }
    } else if (new_prompt) {
      // The spacing counts from a notice as from a prompt.
      for (auto& [type, owed] : owed_) owed.counted = 0;
    }

    // The minute counts against every waiting type unless a prompt the user
    // has not answered is up (it names them once it goes) or a hold is in
    // force.
    // A hold found in this minute is taken to have held all of it.
    const int64_t counted_from = std::max(from, hold_until_);
    const int64_t minute = eligible && !is_care_prompt(prompt) ? std::max<int64_t>(0, now_ - counted_from) : 0;
    for (auto& [type, owed] : owed_) {
      if (!owed.open) continue;
      owed.counted += minute;
      if (owed.counted > owed.allowed) {
        ADD_FAILURE() << when(now_) << ": " << type << " " << owed.cause << " at " << when(owed.since)
                      << " and no prompt named it in " << minutes(owed.counted)
                      << " at the desk with no quiet mode, away question or hold (allowed: "
                      << minutes(owed.allowed) << " = 15 spacing + " << minutes(owed.allowed - kSpacing - kLookEvery)
                      << " scored wait + 1 to look)" << recent();
        owed.open = false;
      }
    }

    if (new_prompt) {
      reply_at_ = now_ + kMinute;
      answered_.clear();
    }
    if (asked && !away_question(prev_)) away_reply_at_ = now_ + kMinute;
    prev_ = s;
  }

  bool away_question(const json& s) const {
    const json& away = s.at("away");
    return away.is_object() && away.at("asked").get<bool>() && !away.at("inferredEventId").is_null();
  }

  void owe(const std::string& type, const json& s, int64_t since, const std::string& cause) {
    const json& item = s.at("care").at("items").at(type);
    if (!item.at("enabled").get<bool>() || item.at("percent").get<double>() > kLowMark) return;
    Owed& owed = owed_[type];
    if (owed.open) return;
    const bool due = item.at("percent").get<double>() <= 0;
    owed = Owed{.open = true,
                .since = since,
                .counted = 0,
                .allowed = kSpacing + (due ? kScoredWaitDue : kScoredWait) + kLookEvery,
                .cause = cause};
  }

  void check_segments(const json& s) {
    for (const json& segment : s.at("segments")) {
      if (segment.at("end").is_null()) continue;
      const std::string id = segment.at("id");
      if (segment.at("end").get<int64_t>() < segment.at("start").get<int64_t>() && reported_segments_.insert(id).second) {
        ADD_FAILURE() << when(now_) << ": the activity segment " << id << " ends at "
                      << when(segment.at("end").get<int64_t>()) << ", before it starts at "
                      << when(segment.at("start").get<int64_t>());
      }
    }
  }

  void note_receipts(const json& s) {
    const json& receipt = s.at("receipt");
    if (!receipt.at("active").get<bool>()) return;
    if (receipt.at("daily").is_object()) {
      const json& daily = receipt.at("daily");
      const std::string date = daily.at("date");
      const std::string key = daily.at("kind").get<std::string>() + " " + date;
      if (!shown_[key].insert(daily.at("generatedAt").get<int64_t>()).second) return;
      trace("shown: receipt " + key);
      hold(now_ + kReceiptHold);
      const Confirmed& c = confirmed_[date];
      EXPECT_EQ(daily.at("waterMl"), c.water_ml) << when(now_) << ": the receipt of " << date << ": water";
      EXPECT_EQ(daily.at("waterCount"), c.water) << when(now_) << ": the receipt of " << date << ": water count";
      EXPECT_EQ(daily.at("eyesCount"), c.eyes) << when(now_) << ": the receipt of " << date << ": eyes count";
      EXPECT_EQ(daily.at("movementCount"), c.movement) << when(now_) << ": the receipt of " << date
                                                       << ": movement count";
      check_active_time(daily.at("activeMs").get<int64_t>(), date, "the receipt's active time");
      if (receipts == ReceiptReply::Tear) command("receipt_dismiss", json{{"torn", true}});
    } else if (receipt.at("weekly").is_object()) {
      const json& weekly = receipt.at("weekly");
      const std::string week = weekly.at("weekStart");
      if (!shown_["week " + week].insert(weekly.at("generatedAt").get<int64_t>()).second) return;
      trace("shown: weekly receipt " + week);
      hold(now_ + kReceiptHold);
      Confirmed sum;
      for (const auto& [date, c] : confirmed_) {
        if (date < week || date > weekly.at("weekEnd").get<std::string>()) continue;
        sum.water_ml += c.water_ml;
        sum.water += c.water;
        sum.eyes += c.eyes;
        sum.movement += c.movement;
      }
      EXPECT_EQ(weekly.at("waterMl"), sum.water_ml) << when(now_) << ": the weekly receipt: water";
      EXPECT_EQ(weekly.at("waterCount"), sum.water) << when(now_) << ": the weekly receipt: water count";
      EXPECT_EQ(weekly.at("eyesCount"), sum.eyes) << when(now_) << ": the weekly receipt: eyes count";
      EXPECT_EQ(weekly.at("movementCount"), sum.movement) << when(now_) << ": the weekly receipt: movement count";
    }
  }

  void check_active_time(int64_t active_ms, const std::string& date, const char* what) {
    const int64_t desk = desk_ms_[date];
    EXPECT_GE(active_ms, desk - kActiveShortBy)
        << when(now_) << ": " << what << " of " << date << " is " << minutes(active_ms) << ", the user was at the desk "
        << minutes(desk);
    EXPECT_LE(active_ms, desk + kActiveOverBy)
        << when(now_) << ": " << what << " of " << date << " is " << minutes(active_ms) << ", the user was at the desk "
        << minutes(desk);
  }

  void record(const json& types, uint32_t water_ml) {
    Confirmed& c = confirmed_[day_key(now_)];
    for (const json& t : types) {
      if (t == "water") {
        ++c.water;
        c.water_ml += water_ml;
      } else if (t == "eyes") {
        ++c.eyes;
      } else if (t == "movement") {
        ++c.movement;
      }
    }
  }

  // The user's answer to what is up, a minute after it showed.
  void react() {
    if (!at_desk_ || ::testing::Test::HasFatalFailure()) return;
    const json prompt = prev_.at("prompt");
    if (prompt.is_object() && now_ >= reply_at_ && answered_ != prompt.at("id").get<std::string>()) {
      if (!is_care_prompt(prompt)) {
        if (notices == NoticeReply::Close) {
          answered_ = prompt.at("id");
          command("dismiss_prompt");
          // The spacing counts from the dismissal.
          for (auto& [type, owed] : owed_) owed.counted = 0;
        }
      } else {
        Reply r = reply;
        if (!replies.empty()) {
          r = replies.front();
          replies.pop_front();
        }
        answered_ = prompt.at("id");
        if (r == Reply::Confirm) {
          const bool water = names(prompt, "water");
          json args{{"types", prompt.at("types")}, {"operationId", "week-" + std::to_string(now_)}};
          if (water) args["amountMl"] = kCupMl;
          if (command("confirm_care", args).is_object()) record(prompt.at("types"), water ? kCupMl : 0);
        } else if (r == Reply::Snooze) {
          answered_.clear();  // a snooze answers nothing: its types come back
          command("snooze", json{{"minutes", 10}});
        } else if (r == Reply::Dismiss) {
          const json state = command("dismiss_prompt");
          if (state.is_object()) {
            for (const json& t : prompt.at("types")) {
              dismissed_at_[t.get<std::string>()] = state.at("care").at("items").at(t.get<std::string>()).at("elapsedMs").get<int64_t>();
            }
            // The spacing counts from the dismissal.
            for (auto& [type, owed] : owed_) owed.counted = 0;
          }
        } else {
          answered_.clear();
          reply_at_ = INT64_MAX;  // left up
        }
      }
    }
    if (away_question(prev_) && now_ >= away_reply_at_) {
      const std::string event_id = prev_.at("away").at("inferredEventId");
      if (away == AwayReply::AnswerWater) {
        const json args{{"eventId", event_id}, {"confirmed", true}, {"types", json::array({"water"})}, {"amountMl", kAwayWaterMl}};
        if (command("resolve_away", args).is_object()) record(json::array({"water"}), kAwayWaterMl);
      } else {
        command("dismiss_away");
      }
      hold(now_ + kAwayHold);
      away_reply_at_ = INT64_MAX;
    }
  }

  TempFolder home_;
  std::unique_ptr<ServeProcess> app_;
  int64_t now_ = 0;
  bool at_desk_ = false;
  json prev_;

  int64_t hold_until_ = 0;
  int64_t reply_at_ = 0;
  int64_t away_reply_at_ = 0;
  std::string answered_;  // the prompt the user answered, or left up
  std::map<std::string, Owed> owed_;
  std::map<std::string, int64_t> dismissed_at_;  // elapsedMs at the dismissal
  std::set<std::string> reported_segments_;
  std::deque<std::string> trace_;

  std::map<std::string, Confirmed> confirmed_;
  std::map<std::string, int64_t> desk_ms_;
  std::map<std::string, std::set<int64_t>> shown_;  // receipt -> generatedAt values seen
};

TEST(ScriptedWeekE2e, ASteadyUsersWeekKeepsEveryReminderAndEveryFigure) {
  Week week;

  // Monday: a first start at the desk. Prompts answered, snoozed, answered,
  // dismissed; before lunch one is ignored and the lock takes it away; after
  // lunch notices are left in the bubble. The computer sleeps at night.
  week.start(at(0, 8, 55));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  week.replies = {Reply::Confirm, Reply::Snooze, Reply::Confirm, Reply::Dismiss};
  week.work_until(at(0, 11, 30));
  week.replies.clear();
  week.reply = Reply::Ignore;
  week.work_until(at(0, 12, 0));
  week.lock_until(at(0, 13, 0));
  week.reply = Reply::Confirm;
  week.notices = NoticeReply::Leave;
  week.work_until(at(0, 18, 5));
  week.end_of_day();
  week.notices = NoticeReply::Close;
  week.away = AwayReply::Dismiss;
  week.sleep_until(at(1, 8, 55));

  // Tuesday: Monday's receipt left up until after lunch; do-not-disturb for
  // an hour over a prompt naming every type; a gaze from the tray never
  // confirmed; the program is quit at the end of the working day.
  week.work_until(at(1, 10, 0));
  if (week.work_until_prompt(at(1, 11, 30), true)) week.command("set_meeting", {{"meeting", true}, {"minutes", 60}});
  week.work_until(at(1, 12, 0));
  week.lock_until(at(1, 13, 0));
  week.work_until(at(1, 13, 5));
  week.put_receipt_away(false);
  week.work_until(at(1, 15, 0));
  week.tray("gaze");
  week.work_until(at(1, 18, 0));
  week.end_of_day();
  week.quit();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  // Wednesday: the machine starts 8 hours ahead and the time service steps
  // it back five minutes later; the receipt is torn off on sight; a pause of
  // 45 minutes over a prompt naming every type.
  week.receipts = ReceiptReply::Tear;
  week.start(at(2, 8, 55) + 8 * kHour);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  week.work_until(at(2, 9, 0) + 8 * kHour);
  week.step_clock_back(at(2, 9, 0));
  week.work_until(at(2, 10, 0));
  if (week.work_until_prompt(at(2, 11, 30), true)) {
    week.command("set_paused", {{"paused", true}});
    week.work_until(week.now() + 45 * kMinute);
    week.command("set_paused", {{"paused", false}});
  }
  week.work_until(at(2, 12, 0));
  week.lock_until(at(2, 13, 0));
  week.work_until(at(2, 18, 5));
  week.end_of_day();
  week.receipts = ReceiptReply::Leave;
  week.away = AwayReply::AnswerWater;
  week.sleep_until(at(3, 8, 55));

  // Thursday: the receipt left up all day; a meeting program takes the
  // microphone for an hour over a prompt naming every type; 今日静音 over a
  // prompt.
  week.work_until(at(3, 10, 0));
  if (week.work_until_prompt(at(3, 11, 30), true)) {
    week.probe({{"micInUse", true}, {"processNames", json::array({"zoom"})}});
    week.work_until(week.now() + kHour);
    week.probe({{"micInUse", false}, {"processNames", json::array()}});
  }
  week.work_until(at(3, 12, 0));
  week.lock_until(at(3, 13, 0));
  week.work_until(at(3, 16, 0));
  if (week.work_until_prompt(at(3, 17, 0), false)) week.command("mute_today");
  week.work_until(at(3, 17, 50));
  week.put_receipt_away(false);
  week.work_until(at(3, 18, 5));
  week.end_of_day();
  week.receipts = ReceiptReply::Tear;
  week.sleep_until(at(4, 8, 55));

  // Friday: the receipt torn off, a prompt dismissed, the weekly receipt
  // from the evening on, left up over the weekend.
  week.replies = {Reply::Confirm, Reply::Dismiss};
  week.work_until(at(4, 12, 0));
  week.lock_until(at(4, 13, 0));
  week.work_until(at(4, 18, 15));
  week.end_of_day();
  EXPECT_TRUE(week.last().at("receipt").at("weekly").is_object())
      << when(week.now()) << ": no weekly receipt by Friday 18:15: " << week.last().at("receipt").dump();
  week.sleep_until(at(7, 8, 55));

  // Monday again, with the weekly receipt still up until 11:03.
  week.work_until(at(7, 11, 3));
  week.put_receipt_away(false);
  week.work_until(at(7, 12, 0));
  week.lock_until(at(7, 13, 0));
  week.work_until(at(7, 14, 0));
  week.end_of_day();

  week.end_of_week({"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05"}, "2026-03-02");
}

}  // namespace
}  // namespace vemora::e2e
