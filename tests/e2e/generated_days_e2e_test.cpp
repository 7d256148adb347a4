// Days generated from seeds, each run twice on the test build side by side:
// with the wall clock wrong for a while (two minutes to fourteen hours, at
// the start or set wrong while running) and set right by a time service's
// step, a hand-set, a start in the same boot or after a reboot, with or
// without a suspend in the same gap and a kill before the next save; and on
// the right clock. The scripted user works, locks the screen, walks away,
// pauses, meets, sends the pet out, records and corrects water and answers
// the prompts each run shows it. The pair must agree outside the minutes the
// script says no rule can place (generated_day.h), and each run must keep
// the rules that hold whatever the clock did.
//
// A fixed set of seeds runs in the suite. VEMORA_GENERATED_SEEDS runs others:
// "5000" (seeds 1 to 5000) or "200-400"; VEMORA_GENERATED_DAY replays one
// printed day; VEMORA_GENERATED_JOBS runs that many pairs at once;
// VEMORA_GENERATED_TRACE=1 prints every move of both runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/generated_day.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "presence/clock_step_tick.h"
#include "realistic_history.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace generated_days_e2e_test {

using generated::Act;
using generated::Answer;
using generated::Block;
using generated::Day;
using generated::Fix;
using generated::Span;
using nlohmann::json;
using vemora::testing::TempFolder;

constexpr int64_t kDayMs = 24 * kHour;

// Two care prompts keep this far apart; a prompt seen a minute late reads
// the spacing a minute short.
constexpr int64_t kPromptSpacing = 15 * kMinute;
// A stretch of use ends at a break this long.
constexpr int64_t kBreakMs = 5 * kMinute;

// ---------------------------------------------------------------------------
// The stores the days start on: one per history size, written once and
// copied into each run's data folder.

StoreData store_for(const Day& day) {
  const int64_t today = day.start_ms - day.start_ms % kDayMs;
  StoreData data = day.history_days == 0
                       ? fresh_store_data(today - kDayMs)
                       : bench_history::history(day.history_days, today - int64_t{day.history_days} * kDayMs);
  data.onboarding_done = true;
  data.settings.work.mode = WorkMode::Unlimited;
  // Care falls due within the first hour, so each day has prompts to answer.
  for (auto& [type, item] : data.care.items) item.elapsed_ms = int64_t{item.interval_min} * kMinute / 2;
  data.travel.home = HomeFix{.label = "家", .city = "杭州", .lat = 30.0, .lon = 120.0, .source = "manual",
                             .updated_at = today - kDayMs};
  data.travel.candidates = {PlaceSnapshot{.provider = "osm", .provider_id = "node/7", .name = "河边",
                                          .category = "water", .lat = 30.018, .lon = 120.0}};
  return data;
}

// The store a day starts on, written once per (size, day of start) and kept
// for the process's life: its file, and its segments oldest first (the
// history's, which a run that writes more segments keeps less of).
struct StartStore {
  std::filesystem::path file;
  std::vector<Span> segments;
  std::vector<bool> segment_is_break;
};

const StartStore& start_store_for(const Day& day) {
  static std::mutex mutex;
  static TempFolder folder;
  static std::map<std::pair<int, int64_t>, StartStore> written;
  const int64_t today = day.start_ms - day.start_ms % kDayMs;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(day.history_days, today);
  if (auto it = written.find(key); it != written.end()) return it->second;
  const std::filesystem::path home = folder.path() / (std::to_string(day.history_days) + "_" + std::to_string(today));
  const StoreData data = store_for(day);
  write_store_file(home, data);
  StartStore made{.file = home / "com.moravi.desktop" / "mora-vi.json"};
  for (const ActivitySegment& segment : std::as_const(data.segments)) {
    made.segments.push_back({segment.start, segment.end.value_or(today)});
    made.segment_is_break.push_back(segment.state != ActivityState::Active);
  }
  return written.emplace(key, std::move(made)).first->second;
}

// ---------------------------------------------------------------------------
// One run of a day.

enum class Clocked { Right, Disturbed };

// A text member of `value`; empty where it is missing or not a text.
std::string text_of(const json& value, const char* name) {
  return value.is_object() && value.contains(name) && value.at(name).is_string() ? value.at(name).get<std::string>()
                                                                                 : std::string();
}

// A whole-number member of `value`; 0 where it is missing or not a number.
int64_t figure(const json& day, const char* name) {
  return day.contains(name) && day.at(name).is_number() ? day.at(name).get<int64_t>() : 0;
}


// What a run showed and kept, in the right clock's time.
struct Seen {
  struct Prompt {
    int64_t at = 0;
    std::string id;
    bool care = false;
    std::string message;
    int run = 0;
    int64_t snoozed = 0;  // the snooze it was answered with
  };
  std::vector<Prompt> prompts;
  std::vector<std::string> receipts;  // "<kind>:<date>" of each receipt shown
  struct Shown {
    int64_t at = 0;    // the right clock
    int64_t wall = 0;  // the run's clock
  };
  std::vector<Shown> receipts_at;  // when each of `receipts` came
  // The minutes the run's clock read right and nothing held a summary
  // receipt back: the user at the desk, no quiet mode, nothing in the
  // bubble, no receipt of any kind for half an hour.
  std::vector<int64_t> free_at;
  std::vector<std::string> problems;  // rules the run broke on its own
  json days;                          // the rhythm's days at the end
  std::vector<std::string> own_records;
  std::map<std::string, int64_t> revised;  // record -> the amount it was corrected to
  std::set<std::string> kept_records;
  std::map<std::string, int64_t> kept_amounts;
};

// A quiet time the user asked for, to be lived at its real length.
struct Quiet {
  const char* what;
  int64_t from = 0;
  int64_t to = 0;
  int run = 0;
  std::string field;  // the snapshot's stamp of its end
  std::string trip_id;
};

class DayRun {
 public:
  // The days run one after another on one data folder, each in a boot of
  // its own: a generated day is a week of one.
  DayRun(const std::vector<Day>& days, Clocked clocked) : days_(days), day_(&days.front()), clocked_(clocked) {}

  // The run, and any fault of the test's own reading as a problem of it.
  Seen run() {
    try {
      return run_day();
    } catch (const std::exception& e) {
      problem(std::string("the run stopped: ") + e.what());
      if (app_) app_->kill();
      return std::move(seen_);
    }
  }

 private:
  Seen run_day() {
    const std::filesystem::path folder = home_.path() / "com.moravi.desktop";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(start_store_for(*day_).file, folder / "mora-vi.json");
    for (size_t d = 0; d < days_.size(); ++d) {
      day_ = &days_[d];
      answered_ = 0;
      act_ = Act::Desk;
      set_right_while_off_ = step_waits_ = synchronised_late_ = false;
      report_at_.reset();
      right_ = day_->start_ms;
      boot_name_ = name_boot();
      boot_zero_ = right_ - 40 * kMinute;  // booted a while before the day
      error_ = disturbed() && day_->wrong_at == 0 ? day_->error_ms : 0;
      synced_ = disturbed() ? day_->wrong_at > 0 && day_->synced_before : true;
      if (!start()) return std::move(seen_);

      int minute = 0;
      for (const Block& block : day_->blocks) {
        begin(block);
        for (int i = 0; i < block.minutes && app_; ++i, ++minute) {
          at_minute(minute);
          if (!app_) break;
          pass_minute();
        }
        end(block);
        if (!app_) break;
      }
      if (!app_) break;
      if (d + 1 == days_.size()) {
        finish();
      } else {
        end_day();
      }
    }
    return std::move(seen_);
  }

  // A week's day ends with the program quit or killed, and the computer
  // shut down until the next.
  void end_day() {
    if (day_->ends_in_kill) {
      app_->kill();
    } else {
      auto quit = app_->invoke("quit_app");
      if (!quit || quit->status != 200 || app_->wait_exit() != 0) problem("the quit at the day's end failed");
    }
    app_.reset();
  }

  bool disturbed() const { return clocked_ == Clocked::Disturbed; }
  bool synced_at_start() const { return day_->restart && day_->restart->same_boot && day_->restart->synced_at_start; }

  // VEMORA_GENERATED_TRACE=1 prints each move and command of a run.
  void trace(const std::string& what) const {
    static const bool on = std::getenv("VEMORA_GENERATED_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "[%s %lld] %s\n", disturbed() ? "wrong" : "right",
                         static_cast<long long>((right_ - day_->start_ms) / kSecond), what.c_str());
  }

  std::string name_boot() { return "gen" + std::to_string(day_->seed) + "-" + std::to_string(++boots_); }

  void problem(std::string text) {
    std::ostringstream out;
    if (days_.size() > 1) out << "day " << (day_ - days_.data()) << ", ";
    out << "at " << (right_ - day_->start_ms) / kMinute << " min of the day: " << text;
    seen_.problems.push_back(out.str());
  }

  bool start() {
    const auto binary = vemora_test_binary();
    if (!binary) {
      problem("the build has no vemora-test");
      return false;
    }
    app_ = std::make_unique<ServeProcess>(ServeOptions{
        .binary = *binary,
        .data_home = home_.path(),
        .args = {"--serve"},
        .env = {"MORA_VI_TELEMETRY=off", "TZ=UTC", "VEMORA_TEST_START_MS=" + std::to_string(right_ + error_),
                "VEMORA_TEST_BOOT=" + boot_name_, "VEMORA_TEST_BOOT_MS=" + std::to_string(right_ - boot_zero_),
                // A clock that read synchronised before a kill or a quit
                // still does when the program starts again; one set right
                // while the program was off reads so at the start where the
                // time service set it in the same boot, else only after it.
                std::string("VEMORA_TEST_SYNCHRONISED=") +
                    (synced_ && (!set_right_while_off_ || synced_at_start()) ? "1" : "0")}});
    if (!app_->serving()) {
      problem("did not start: " + app_->line());
      app_.reset();
      return false;
    }
    ++run_;
    const bool probed = wait_until([&] {
      auto res = app_->post_test("/test/probe", R"({"idleMs": 0, "sessionLocked": false})");
      return res && res->status == 200;
    });
    if (!probed) {
      problem("the probe's readings were not taken");
      app_.reset();
      return false;
    }
    // Started again inside a lock or an idle spell, the probe reads what
    // the user is still doing.
    if (act_ == Act::Locked) probe(R"({"sessionLocked": true})");
    if (act_ == Act::Idle) probe(R"({"sessionLocked": false, "idleMs": 400000})");
    if (synced_) clock(json{{"synchronised", true}});
    return true;
  }

  void clock(const json& body) {
    trace("clock " + body.dump());
    auto res = app_->post_test("/test/clock", body.dump());
    if (!res || res->status != 200) problem("the clock did not move: " + body.dump());
  }

  void probe(const char* body) {
    auto res = app_->post_test("/test/probe", body);
    if (!res || res->status != 200) problem(std::string("the probe took no ") + body);
  }

  // A command's answer, read by the program's own parser: the harness reads
  // the whole state every minute of both runs, and the test's own parser,
  // built for debugging, would take most of the day's time.
  json answer(std::string_view command, std::string_view args = "{}") const {
    return large_reply_state(*app_, app_->invoke(command, args));
  }

  json call(std::string_view command, const json& args, bool must = true) {
    trace(std::string(command) + " " + args.dump());
    auto res = app_->invoke(command, args.dump());
    json state = large_reply_state(*app_, res);
    if (must && state.is_null()) {
      problem(std::string(command) + " " + args.dump() + " failed: " +
              (res ? std::to_string(res->status) + " " + res->body.substr(0, 200) : std::string("no answer")));
    }
    return state;
  }

  // The wall clock set to the right time plus `error`, as a step (the boot
  // clock stays).
  void set_wall(int64_t error, bool synchronised) {
    const int64_t from = right_ + error_;
    const int64_t to = right_ + error;
    json body = to < from ? json{{"setMs", to}} : json{{"stepMs", to - from}};
    body["synchronised"] = synchronised;
    clock(body);
    error_ = error;
    step_waits_ = !synchronised && !synced_;
    synced_ = synchronised;
  }

  void at_minute(int minute) {
    if (day_->merge_at && *day_->merge_at == minute) merge();
    if (disturbed() && minute == day_->wrong_at && minute > 0) set_wall(day_->error_ms, false);
    const bool running_fix = day_->fix == Fix::SyncedStep || day_->fix == Fix::HandStep;
    bool killed_at_step = false;
    const bool nudged_here = day_->nudge && generated::nudge_minute(*day_) == minute;
    if (minute == day_->fix_at && running_fix) {
      if (day_->suspend > 0) {
        clock(json{{"jumpMs", int64_t{day_->suspend} * kMinute}});
        right_ += int64_t{day_->suspend} * kMinute;
      }
      if (disturbed()) {
        const bool reported_later = day_->fix == Fix::SyncedStep && day_->synced_after > 0;
        set_wall(day_->fix_to_ms, day_->fix == Fix::SyncedStep && !day_->synced_late && !reported_later);
        synchronised_late_ = day_->synced_late;
        if (reported_later) {
          // Counted from the tick that sees the step: the first of the
          // nudge's seconds, else the first of the minute's waiting ticks.
          const int64_t seen = nudged_here && day_->nudge->second > 0 ? kSecond
                               : step_waits_                          ? kMinute - kStepKindWaitMs
                                                                      : kMinute;
          report_at_ = right_ + seen + int64_t{day_->synced_after} * kSecond;
        }
      }
      if (day_->restart && day_->restart->at == minute && day_->restart->kill) {
        // Killed on the first tick after the step, before a save.
        clock(json{{"advanceMs", kSecond}});
        right_ += kSecond;
        killed_at_step = true;
        const json shown = answer("get_snapshot_frame");
        if (shown.is_object()) receipt(shown.at("receipt"), false);
      }
    }
    if (disturbed() && day_->then && day_->then->at == minute) set_wall(day_->then->error_ms, day_->then->synced);
    if (nudged_here) nudge();
    if (day_->restart && day_->restart->at == minute && app_) restart(killed_at_step);
  }

  // The time service's late report, sent before the tick at `tick` where
  // it is due by then.
  void report_if_due(int64_t tick) {
    if (!report_at_ || *report_at_ > tick || !app_) return;
    clock(json{{"synchronised", true}});
    synced_ = true;
    report_at_.reset();
  }

  // One second of ticking inside a minute.
  void tick_second() {
    report_if_due(right_ + kSecond);
    clock(json{{"advanceMs", kSecond}});
    right_ += kSecond;
    into_minute_ += kSecond;
  }

  // What the day's nudge does, between the step and the tick that sees it
  // or in the seconds after that tick.
  void nudge() {
    const generated::Nudged& n = *day_->nudge;
    for (int i = 0; i < n.second; ++i) tick_second();
    if (!app_) return;
    trace(std::string("nudge ") + generated::name_of(n.what));
    const int64_t away = int64_t{n.minutes} * kMinute;
    switch (n.what) {
      case generated::Nudge::Confirm: command(Act::Water); break;
      case generated::Nudge::Backfill: command(Act::Backfill); break;
      case generated::Nudge::Revise: command(Act::Revise); break;
      case generated::Nudge::Meeting: begin_meeting(n.minutes); break;
      case generated::Nudge::Snooze:
        if (!call("snooze", json{{"minutes", n.minutes}}, false).is_null()) {
          quiets_.push_back({"snooze", right_, right_ + away, run_, "snoozeUntil", ""});
        }
        break;
      case generated::Nudge::Dismiss: call("dismiss_prompt", json::object(), false); break;
      case generated::Nudge::AwayAnswer: {
        const json shown = answer("get_snapshot_frame");
        const json& asked = shown.is_object() ? shown.at("away") : json();
        if (asked.is_object() && asked.contains("inferredEventId") && asked.at("inferredEventId").is_string()) {
          call("resolve_away", json{{"eventId", asked.at("inferredEventId")}, {"confirmed", true},
                                    {"types", {"water"}}, {"amountMl", 200}});
        }
        break;
      }
      case generated::Nudge::Rest: call("rest_complete_real", json{{"types", {"movement", "eyes"}}}); break;
      case generated::Nudge::Quit:
      case generated::Nudge::Kill:
        stop(n.what == generated::Nudge::Kill);
        right_ += away;
        start();
        break;
      case generated::Nudge::Suspend:
        clock(json{{"jumpMs", away}});
        right_ += away;
        break;
    }
  }

  // The program ended, by a quit from the menu or a kill.
  void stop(bool kill) {
    step_waits_ = false;
    synchronised_late_ = false;
    if (kill) {
      app_->kill();
    } else {
      auto quit = app_->invoke("quit_app");
      if (!quit || quit->status != 200 || app_->wait_exit() != 0) problem("the quit failed");
    }
    app_.reset();
  }

  // Another computer's backup, its use in the lock just ended, merged.
  void merge() {
    const std::optional<generated::Laptop> laptop = generated::laptop_of(*day_);
    if (!laptop || !app_) return;
    StoreData other = fresh_store_data(laptop->from - kDayMs);
    other.onboarding_done = true;
    other.maker_tag = "laptop" + std::to_string(merges_ % 10);
    other.segments.push_back(ActivitySegment{.id = "seg_laptop_" + std::to_string(laptop->from),
                                             .start = laptop->from, .end = laptop->to,
                                             .state = ActivityState::Active});
    CareEvent glass;
    glass.id = "evt_laptop_" + std::to_string(laptop->glass_at);
    glass.types = {CareType::Water};
    glass.source = EventSource::User;
    glass.confirmed_by_user = true;
    glass.confirmation = "manual";
    glass.start_time = glass.end_time = glass.created_at = laptop->glass_at;
    glass.amount_ml = 250;
    other.events.push_back(glass);
    const std::filesystem::path file = home_.path() / ("laptop" + std::to_string(++merges_) + ".json");
    write_backup_file(file, other, laptop->exported_at);
    trace("merge " + file.filename().string());
    auto chosen = app_->post_test("/shell/dialog", json{{"path", file.string()}}.dump());
    if (!chosen || chosen->status != 200) {
      problem("the dialog took no answer");
      return;
    }
    if (answer("import_preview").is_null()) problem("the backup's preview failed");
    if (answer("import_commit", json{{"mode", "merge"}}.dump()).is_null()) problem("the merge failed");
  }

  void restart(bool killed_at_step) {
    const generated::Restart& r = *day_->restart;
    stop(r.kill || killed_at_step);
    right_ += int64_t{r.off} * kMinute;
    const bool fixes = day_->fix == Fix::SameBoot || day_->fix == Fix::Reboot;
    if (disturbed() && fixes) {
      error_ = 0;
      synced_ = true;
      set_right_while_off_ = true;
    }
    if (!r.same_boot) {
      report_at_.reset();  // the time service's report never came in that boot
      boot_name_ = name_boot();
      boot_zero_ = right_ - 30 * kSecond;
      // A new boot starts unsynchronised; the time service reports the
      // clock synchronised soon after where it reads right.
      synced_ = !disturbed() || error_ == 0;
    }
    start();
  }

  void begin(const Block& block) {
    act_ = block.act;
    if (!app_) return;
    switch (block.act) {
      case Act::Locked: probe(R"({"sessionLocked": true})"); return;
      case Act::Idle: probe(R"({"sessionLocked": false, "idleMs": 400000})"); return;
      default: probe(R"({"sessionLocked": false, "idleMs": 0})"); break;
    }
    switch (block.act) {
      case Act::Paused: call("set_paused", json{{"paused", true}}); break;
      case Act::Meeting: begin_meeting(block.length); break;
      default: command(block.act); break;
    }
  }

  void begin_meeting(int length) {
    if (!call("set_meeting", json{{"meeting", true}, {"minutes", length}}).is_null()) {
      // A meeting begun in one under way replaces it.
      for (Quiet& q : quiets_) {
        if (q.run == run_ && q.field == "meetingUntil") q.to = std::min(q.to, right_);
      }
      quiets_.push_back({"meeting", right_, right_ + length * kMinute, run_, "meetingUntil", ""});
    }
  }

  // What a block of `act` does at its start, at the desk.
  void command(Act act) {
    const int64_t now = wall();
    switch (act) {
      case Act::Trip: {
        const json state = call("travel_start", json{{"placeId", "node/7"}}, false);
        if (state.is_object() && state.at("travel").at("active").is_object()) {
          const json& trip = state.at("travel").at("active");
          const int64_t length = trip.at("endsAt").get<int64_t>() - trip.at("startedAt").get<int64_t>();
          quiets_.push_back({"trip", right_, right_ + length, run_, "", trip.at("id").get<std::string>()});
        }
        break;
      }
      case Act::Water: {
        const std::string id = "gen_water_" + std::to_string(++records_);
        if (!call("confirm_care", json{{"types", {"water"}}, {"amountMl", 250}, {"eventId", id},
                                       {"operationId", "op-" + id}}).is_null()) {
          seen_.own_records.push_back(id);
        }
        break;
      }
      case Act::Backfill: {
        // The quick choice "half an hour ago": the page reads it off the
        // clock it shows.
        const std::string id = "gen_fill_" + std::to_string(++records_);
        const int64_t at = now - 30 * kMinute;
        if (!call("create_backfill", json{{"types", {"water"}}, {"startTime", at}, {"endTime", at},
                                          {"amountMl", 200}, {"eventId", id}, {"timeFromClock", true},
                                          {"operationId", "op-" + id}})
                 .is_null()) {
          seen_.own_records.push_back(id);
        }
        break;
      }
      case Act::Revise: {
        if (seen_.own_records.empty()) break;
        const std::string id = seen_.own_records.back();
        const json read = call("read_record", json{{"eventId", id}});
        if (!read.is_object() || !read.at("event").is_object()) {
          problem("the record " + id + " could not be read to correct it");
          break;
        }
        const json& event = read.at("event");
        const int64_t amount = figure(event, "amountMl") + 50;
        const json args = {{"id", id},
                           {"types", event.at("types")},
                           {"startTime", event.at("startTime")},
                           {"endTime", event.at("endTime").is_null() ? event.at("startTime") : event.at("endTime")},
                           {"amountMl", amount}};
        // A record a hand-set left ahead of now takes a correction of its
        // amount alone too: the revision leaves its time where it is.
        if (!call("revise_event", args).is_null()) seen_.revised[id] = amount;
        break;
      }
      default: break;
    }
  }

  void end(const Block& block) {
    if (app_ && block.act == Act::Paused) call("set_paused", json{{"paused", false}});
  }

  int64_t wall() const { return right_ + error_; }

  void pass_minute() {
    if (into_minute_ > 0) {
      pass_rest_of_minute();
      return;
    }
    // A step the program waits ten seconds for the kind of is decided
    // within the minute it came in, as under the monitor's ticks a second
    // apart, on the minute's last tick: the waiting ticks look at nothing,
    // so the minute reads as the others do.
    const int64_t waited = step_waits_ ? kStepKindWaitMs : 0;
    clock(json{{"jumpMs", kMinute - waited - kSecond}});
    if (step_waits_) {
      // A report due in the wait comes between its ticks.
      const int64_t first = right_ + kMinute - waited;
      if (report_at_ && *report_at_ < first + waited - kSecond) {
        for (int64_t t = first; t < first + waited; t += kSecond) {
          report_if_due(t);
          clock(json{{"advanceMs", kSecond}});
        }
      } else {
        clock(json{{"advanceMs", waited}});
      }
    }
    if (synchronised_late_) {
      clock(json{{"synchronised", true}});
      synced_ = true;
    }
    report_if_due(right_ + kMinute);
    clock(json{{"advanceMs", kSecond}});
    step_waits_ = synchronised_late_ = false;
    right_ += kMinute;
    observe();
  }

  // The minute's rest after ticks in its first seconds: the rest of the
  // wait for the step's kind a tick a second, then the minute's last tick.
  void pass_rest_of_minute() {
    const int64_t end = right_ - into_minute_ + kMinute;
    if (step_waits_) {
      while (into_minute_ <= kStepKindWaitMs && right_ + kSecond < end) tick_second();
    }
    clock(json{{"jumpMs", end - kSecond - right_}});
    report_if_due(end);
    clock(json{{"advanceMs", kSecond}});
    step_waits_ = synchronised_late_ = false;
    right_ = end;
    into_minute_ = 0;
    observe();
  }

  void observe() {
    const json shown = answer("get_snapshot_frame");
    if (!shown.is_object()) {
      problem("no snapshot");
      return;
    }
    if (shown.at("now").get<int64_t>() != wall()) {
      problem("the program's now is " + std::to_string(shown.at("now").get<int64_t>() - wall()) +
              " ms from the scripted wall clock");
    }
    check_quiet(shown);
    if (free_for_receipt(shown)) seen_.free_at.push_back(right_);
    receipt(shown.at("receipt"));
    prompt(shown.at("prompt"));
  }

  // A snooze, meeting or trip under way in this run ends when its real
  // length says: its stamp's distance from now is the real time left.
  void check_quiet(const json& shown) {
    const int64_t now = shown.at("now").get<int64_t>();
    for (const Quiet& q : quiets_) {
      if (q.run != run_ || right_ < q.from) continue;
      const int64_t left = q.to - right_;
      if (q.trip_id.empty()) {
        if (left <= kMinute) continue;
        const json& end = shown.at("runtime").at(q.field);
        if (!end.is_number()) {
          problem(std::string(q.what) + " of " + std::to_string((q.to - q.from) / kMinute) + " min ended " +
                  std::to_string(left / kMinute) + " min early");
          continue;
        }
        const int64_t shown_left = end.get<int64_t>() - now;
        if (std::llabs(shown_left - left) > 90 * kSecond) {
          problem(std::string(q.what) + " of " + std::to_string((q.to - q.from) / kMinute) + " min has " +
                  std::to_string(shown_left / kMinute) + " min left, really " + std::to_string(left / kMinute));
        }
        continue;
      }
      const json& active = shown.at("travel").at("active");
      const bool out = active.is_object() && active.at("id") == q.trip_id;
      if (left > kMinute && !out) {
        problem("the trip of " + std::to_string((q.to - q.from) / kMinute) + " min came back " +
                std::to_string(left / kMinute) + " min early");
      } else if (left < -2 * kMinute && out) {
        problem("the trip of " + std::to_string((q.to - q.from) / kMinute) + " min is still out " +
                std::to_string(-left / kMinute) + " min after its end");
      } else if (out && left > kMinute) {
        const int64_t shown_left = active.at("endsAt").get<int64_t>() - now;
        if (std::llabs(shown_left - left) > 90 * kSecond) {
          problem("the trip has " + std::to_string(shown_left / kMinute) + " min left, really " +
                  std::to_string(left / kMinute));
        }
      }
    }
  }

  bool free_for_receipt(const json& shown) const {
    if (error_ != 0 || right_ < summary_hold_until_) return false;
    const int64_t now = shown.at("now").get<int64_t>();
    const json& runtime = shown.at("runtime");
    const auto ahead = [&](const char* field) { return runtime.at(field).is_number() && runtime.at(field).get<int64_t>() > now; };
    const auto up = [](const json& part) { return part.is_object() && part.contains("active") && part.at("active") == true; };
    // The question after an absence waits in the bubble until answered.
    const json& away = shown.at("away");
    const bool asking = away.is_object() && away.value("asked", false) && away.at("inferredEventId").is_string();
    return text_of(runtime, "activity") == "active" && runtime.at("paused") != true && runtime.at("meeting") != true &&
           !ahead("snoozeUntil") && !ahead("muteUntil") && !shown.at("prompt").is_object() && !asking &&
           !up(shown.at("cloud")) && !up(shown.at("receipt"));
  }

  // Dismissed unless the run is about to be killed: what came up on its
  // last tick was on screen, and the kill is the only answer it gets.
  void receipt(const json& slot, bool dismiss = true) {
    if (!slot.is_object() || !(slot.contains("active") && slot.at("active") == true)) return;
    std::string key;
    if (slot.contains("daily") && slot.at("daily").is_object()) {
      key = "daily:" + text_of(slot.at("daily"), "kind") + ":" + text_of(slot.at("daily"), "date");
    } else if (slot.contains("weekly") && slot.at("weekly").is_object()) {
      key = "weekly:" + text_of(slot.at("weekly"), "weekStart");
    } else {
      key = "other:" + shown_receipt_key(slot);
    }
    seen_.receipts.push_back(key);
    seen_.receipts_at.push_back({right_, right_ + error_});
    if (!dismiss) return;
    call("receipt_dismiss", json{{"torn", false}});
    // Dismissed, any receipt, a trip's too, holds the next summary for half
    // an hour.
    summary_hold_until_ = right_ + 30 * kMinute;
  }

  void prompt(const json& up) {
    if (!up.is_object()) return;
    const std::string id = text_of(up, "id");
    if (id == last_prompt_) return;
    last_prompt_ = id;
    const bool care = up.contains("types") && up.at("types").is_array() && !up.at("types").empty();
    seen_.prompts.push_back({right_, id, care, text_of(up, "message"), run_});
    if (!care) {
      call("dismiss_prompt", json::object());
      return;
    }
    const Answer answer = day_->answers.empty() ? Answer::Ignore : day_->answers[answered_++ % day_->answers.size()];
    switch (answer) {
      case Answer::Confirm: {
        const std::string record = "gen_prompt_" + std::to_string(++records_);
        if (!call("confirm_care", json{{"types", up.at("types")}, {"eventId", record}, {"operationId", "op-" + record}})
                 .is_null()) {
          seen_.own_records.push_back(record);
        }
        break;
      }
      case Answer::Snooze10:
      case Answer::Snooze30:
      case Answer::Snooze60: {
        const int minutes = answer == Answer::Snooze10 ? 10 : answer == Answer::Snooze30 ? 30 : 60;
        if (!call("snooze", json{{"minutes", minutes}}).is_null()) {
          quiets_.push_back({"snooze", right_, right_ + minutes * kMinute, run_, "snoozeUntil", ""});
          seen_.prompts.back().snoozed = minutes * kMinute;
        }
        break;
      }
      case Answer::Dismiss: call("dismiss_prompt", json::object()); break;
      case Answer::Ignore: break;
    }
  }

  void finish() {
    const json shown = answer("get_snapshot_frame");
    if (shown.is_object()) seen_.days = shown.at("rhythm").at("days");
    for (const std::string& id : seen_.own_records) {
      const json read = answer("read_record", json{{"eventId", id}}.dump());
      if (read.is_object() && read.at("event").is_object()) {
        seen_.kept_records.insert(id);
        seen_.kept_amounts[id] = figure(read.at("event"), "amountMl");
      }
    }
    auto quit = app_->invoke("quit_app");
    if (quit && quit->status == 200) app_->wait_exit();
    app_.reset();
    trace_segments_kept();
  }

  // The store's segments at the end: how many, and where the oldest begins
  // (the store keeps a fixed number, so a run that wrote more kept less of
  // the history).
  void trace_segments_kept() const {
    if (std::getenv("VEMORA_GENERATED_TRACE") == nullptr) return;
    std::ifstream in(home_.path() / "com.moravi.desktop" / "mora-vi.json");
    const json stored = json::parse(in, nullptr, false);
    if (!stored.is_object() || !stored.contains("segments") || !stored.at("segments").is_array()) return;
    const json& segments = stored.at("segments");
    trace("the store keeps " + std::to_string(segments.size()) + " segments" +
          (segments.empty() ? std::string() : ", the oldest from " + segments.front().at("start").dump()));
    // The day's own, in minutes of the day on the right clock.
    for (const json& segment : segments) {
      const auto at = [&](const char* name) {
        const json& t = segment.at(name);
        return t.is_number() ? std::to_string((t.get<int64_t>() - day_->start_ms) / kMinute) : std::string("open");
      };
      if (segment.at("start").get<int64_t>() + kDayMs < day_->start_ms) continue;
      const bool held = segment.contains("heldFrom") && segment.at("heldFrom").is_number();
      trace("  " + text_of(segment, "state") + " " + at("start") + " .. " + at("end") +
            (held ? ", held from " + at("heldFrom") : std::string()));
    }
  }

  const std::vector<Day>& days_;
  const Day* day_;  // the one running
  Clocked clocked_;
  TempFolder home_;
  std::unique_ptr<ServeProcess> app_;
  Seen seen_;
  std::vector<Quiet> quiets_;
  int64_t right_ = 0;
  int64_t error_ = 0;
  int64_t summary_hold_until_ = 0;  // a receipt holds the next summary for half an hour
  bool synced_ = false;
  // The clock was just set under the running program, by a step the
  // program waits for the kind of.
  bool step_waits_ = false;
  // The time service reports that step synchronised on the last tick the
  // program waits.
  bool synchronised_late_ = false;
  std::string boot_name_;
  int64_t boot_zero_ = 0;
  int boots_ = 0;
  int run_ = 0;
  int records_ = 0;
  size_t answered_ = 0;
  std::string last_prompt_;
  Act act_ = Act::Desk;  // the block under way
  bool set_right_while_off_ = false;
  // When the time service reports a step of the day synchronised, where
  // it reports later than the step.
  std::optional<int64_t> report_at_;
  int64_t into_minute_ = 0;  // ms of the minute under way ticked already
  int merges_ = 0;
};

// ---------------------------------------------------------------------------
// What the script alone says of a day.

int64_t day_start_of(const std::string& date) {
  // "YYYY-MM-DD" in UTC, the zone of every run.
  const int y = std::stoi(date.substr(0, 4));
  const int m = std::stoi(date.substr(5, 2));
  const int d = std::stoi(date.substr(8, 2));
  // Days from 1970-01-01 (the civil calendar's usual count).
  const int yy = y - (m <= 2);
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (int64_t{era} * 146097 + doe - 719468) * kDayMs;
}

// The right clock's spans of the day's use (at the desk, paused or in a
// meeting) and of its breaks (locked, idle, off, asleep).
struct Lived {
  std::vector<Span> use;
  std::vector<Span> breaks;
  std::vector<int64_t> idle_from;  // where each idle spell began
};

Lived lived(const Day& day) {
  const generated::Timeline line = generated::timeline_of(day);
  Lived out;
  int minute = 0;
  Act before = Act::Desk;
  for (const Block& block : day.blocks) {
    if (block.act == Act::Idle && before != Act::Idle && block.minutes > 0) {
      out.idle_from.push_back(line.right_at[static_cast<size_t>(minute)]);
    }
    before = block.act;
    for (int i = 0; i < block.minutes; ++i, ++minute) {
      const int64_t at = line.right_at[static_cast<size_t>(minute)];
      const bool away = block.act == Act::Locked || block.act == Act::Idle;
      (away ? out.breaks : out.use).push_back({at, at + kMinute});
    }
  }
  for (int m = 1; m < static_cast<int>(line.right_at.size()); ++m) {
    const int64_t gap = line.right_at[static_cast<size_t>(m)] - line.right_at[static_cast<size_t>(m - 1)];
    if (gap > kMinute) out.breaks.push_back({line.right_at[static_cast<size_t>(m)] - gap + kMinute,
                                             line.right_at[static_cast<size_t>(m)]});
  }
  return out;
}

// The same for days in a row: the nights between them are breaks, and a
// merged backup's use is use.
Lived lived(const std::vector<Day>& days) {
  Lived out;
  for (size_t d = 0; d < days.size(); ++d) {
    const Lived one = lived(days[d]);
    out.use.insert(out.use.end(), one.use.begin(), one.use.end());
    out.breaks.insert(out.breaks.end(), one.breaks.begin(), one.breaks.end());
    out.idle_from.insert(out.idle_from.end(), one.idle_from.begin(), one.idle_from.end());
    if (d + 1 < days.size()) out.breaks.push_back({generated::timeline_of(days[d]).end_ms, days[d + 1].start_ms});
    if (const std::optional<generated::Laptop> laptop = generated::laptop_of(days[d])) {
      for (int64_t at = laptop->from; at < laptop->to; at += kMinute) out.use.push_back({at, at + kMinute});
    }
  }
  return out;
}

// Whether a break of at least kBreakMs lies between `from` and `to`.
bool break_between(const Lived& life, int64_t from, int64_t to) {
  std::vector<Span> breaks = life.breaks;
  std::sort(breaks.begin(), breaks.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  int64_t run_from = -1, run_to = -1;
  for (const Span& b : breaks) {
    if (b.from > run_to) {
      run_from = b.from;
    }
    run_to = std::max(run_to, b.to);
    const int64_t lo = std::max(run_from, from), hi = std::min(run_to, to);
    if (hi - lo >= kBreakMs - kMinute) return true;
  }
  return false;
}


// Whether a receipt that came at `first` may come once more: a step back
// on a clock that had not read synchronised puts back a mark written ahead
// of the new now (the receipt may have come early on a clock ahead) where
// the real yesterday it leaves unshown has something to say, and the day
// it names then comes again whole. Such a step is the clock going wrong by
// a hand-set back, or set right from ahead, by hand or by the time service.
bool mark_put_back(const Day& day, const Seen::Shown& first) {
  const generated::Timeline timeline = generated::timeline_of(day);
  const auto put_back = [&](int minute, int64_t error_after) {
    const int64_t at = timeline.right_at[static_cast<size_t>(minute)];
    return first.at <= at && first.wall > at + error_after;
  };
  if (day.wrong_at > 0 && day.error_ms < 0 && !day.synced_before && put_back(day.wrong_at, day.error_ms)) return true;
  const bool stepped = day.fix == generated::Fix::HandStep || day.fix == generated::Fix::SyncedStep;
  return stepped && day.error_ms > 0 && put_back(day.fix_at, 0);
}

// The rules each run keeps on its own, whatever its clock did.
void check_run(const std::vector<Day>& days, const Seen& seen, bool disturbed, std::vector<std::string>& out) {
  const Day& day = days.front();
  const char* which = disturbed ? "wrong clock" : "right clock";
  for (const std::string& p : seen.problems) out.push_back(std::string(which) + ": " + p);
  const Lived life = lived(days);
  const Seen::Prompt* last = nullptr;
  std::map<std::string, const Seen::Prompt*> notices;
  for (const Seen::Prompt& p : seen.prompts) {
    // A snooze the user chose is the spacing after the prompt it answered:
    // ten minutes may bring the next at its end.
    const int64_t spacing = last != nullptr && last->snoozed > 0 ? std::min(kPromptSpacing, last->snoozed) : kPromptSpacing;
    if (p.care && last != nullptr && p.at - last->at < spacing - kMinute) {
      out.push_back(std::string(which) + ": a care prompt " + minutes(p.at - last->at) + " after the last, at " +
                    minutes(p.at - day.start_ms) + " of the day");
    }
    if (!p.care) {
      auto it = notices.find(p.message);
      if (it != notices.end() && !break_between(life, it->second->at, p.at)) {
        out.push_back(std::string(which) + ": \"" + p.message + "\" twice in one stretch, at " +
                      minutes(it->second->at - day.start_ms) + " and " + minutes(p.at - day.start_ms) + " of the day");
      }
      notices[p.message] = &p;
    }
    last = &p;
  }
  std::map<std::string, size_t> first_of;
  std::map<std::string, int> receipts;
  for (size_t i = 0; i < seen.receipts.size(); ++i) {
    const std::string& key = seen.receipts[i];
    first_of.try_emplace(key, i);
    const int times = ++receipts[key];
    const bool put_back = std::ranges::any_of(days, [&](const Day& d) { return mark_put_back(d, seen.receipts_at[first_of[key]]); });
    const int may = disturbed && key.starts_with("daily:") && put_back ? 2 : 1;
    if (times == may + 1) {
      out.push_back(std::string(which) + ": the receipt " + key + " came " + std::to_string(times) + " times");
    }
  }
  for (const std::string& id : seen.own_records) {
    if (!seen.kept_records.contains(id)) out.push_back(std::string(which) + ": the record " + id + " was lost");
  }
  for (const auto& [id, amount] : seen.revised) {
    auto kept = seen.kept_amounts.find(id);
    if (kept != seen.kept_amounts.end() && kept->second != amount) {
      out.push_back(std::string(which) + ": the correction of " + id + " to " + std::to_string(amount) +
                    " ml reads " + std::to_string(kept->second));
    }
  }
  for (const json& d : seen.days) {
    const int64_t active = figure(d, "activeMs"), away = figure(d, "awayMs"), unknown = figure(d, "unknownMs");
    if (active < 0 || away < 0 || unknown < 0 || figure(d, "restMs") < 0) {
      out.push_back(std::string(which) + ": a negative figure on " + text_of(d, "date") + ": " + d.dump());
    }
    if (active + away + unknown > kDayMs + kMinute) {
      out.push_back(std::string(which) + ": " + text_of(d, "date") + " holds " +
                    minutes(active + away + unknown));
    }
  }
}

// The pair: the disturbed day against the same day on the right clock.
std::vector<std::string> compare(const std::vector<Day>& days, const Seen& right, const Seen& wrong) {
  const Day& day = days.front();
  std::vector<std::string> out;
  check_run(days, right, false, out);
  check_run(days, wrong, true, out);
  std::vector<Span> loose;
  for (const Day& d : days) {
    const std::vector<Span> of_day = generated::unplaceable(d);
    loose.insert(loose.end(), of_day.begin(), of_day.end());
  }
  const Lived life = lived(days);
  // The ticks a step, a start or a kill may cost each, and the breaks one
  // may cut or add.
  int moves = 0, restarts = 0, segments = 0;
  for (const Day& d : days) {
    moves += 3 + (d.restart ? 2 : 0) + (d.suspend > 0 ? 1 : 0) + (d.wrong_at > 0 ? 1 : 0) + (d.then ? 1 : 0) +
             (d.nudge ? 2 : 0) + (d.merge_at ? 1 : 0);
    restarts += (d.restart ? 1 : 0) + (d.suspend > 0 ? 1 : 0) + (d.nudge ? 1 : 0) + (d.merge_at ? 1 : 0);
    segments += generated::segments_at_most(d);
  }
  const int64_t slack = moves * kMinute;

  // The history's oldest segments, as many as a run may write: the store
  // keeps a fixed number, so the two runs may keep different ends of them.
  const StartStore& store = start_store_for(day);
  const size_t dropped = std::min(store.segments.size(), static_cast<size_t>(segments));
  std::vector<Span> history_loose;
  int history_loose_breaks = 0;
  for (size_t i = 0; i < dropped; ++i) {
    history_loose.push_back(store.segments[i]);
    history_loose_breaks += store.segment_is_break[i] ? 1 : 0;
  }

  std::map<std::string, json> by_date;
  for (const json& d : right.days) by_date[d.at("date").get<std::string>()] = d;
  for (const json& d : wrong.days) {
    const std::string date = d.at("date").get<std::string>();
    auto it = by_date.find(date);
    if (it == by_date.end()) continue;
    const json& r = it->second;
    const int64_t from = day_start_of(date), to = from + kDayMs;
    int64_t first_day = std::min(day.start_ms, day.start_ms + day.error_ms) / kDayMs * kDayMs;
    for (const Day& d : days) first_day = std::min(first_day, (d.start_ms + std::min<int64_t>(d.error_ms, 0)) / kDayMs * kDayMs);
    const bool cut = generated::overlap_ms(history_loose, from, to) > 0;
    const int64_t bound =
        generated::overlap_ms(loose, from, to) + generated::overlap_ms(history_loose, from, to) + slack;
    // Rest counts only after use earlier in the day: a break that only
    // loose use comes before that day may count on one clock and not on
    // the other, whole.
    int64_t rest_unsure = 0;
    for (const Span& b : life.breaks) {
      const int64_t in_day = generated::overlap_ms({b}, from, to);
      if (in_day == 0) continue;
      bool placed = false, unplaced = false;
      for (const Span& use : life.use) {
        if (use.from < from || use.to > b.from) continue;
        (generated::overlap_ms(loose, use.from, use.to) > 0 ? unplaced : placed) = true;
      }
      if (unplaced && !placed) rest_unsure += in_day;
    }
    for (const char* name : {"activeMs", "awayMs", "restMs"}) {
      const int64_t a = figure(d, name), b = figure(r, name);
      const int64_t may = bound + (std::string_view(name) == "restMs" ? rest_unsure : 0);
      if (std::llabs(a - b) > may) {
        out.push_back(date + " " + name + ": " + minutes(a) + " against " + minutes(b) + " on the right clock (" +
                      minutes(may) + " may differ)");
      }
    }
    // The history's days before the script's first are the store's own; a
    // clock behind may stamp onto the last of them, beside what the
    // history holds there.
    const int64_t history_use = from < day.start_ms / kDayMs * kDayMs ? figure(r, "activeMs") : 0;
    const int64_t used = generated::overlap_ms(life.use, from, to) + history_use;
    // An idle spell counts once it has stood a moment, a tick after the
    // one that saw it begin, and the return from it counts at once: each
    // spell that day adds a minute of use.
    const int64_t idle_spells = std::ranges::count_if(life.idle_from, [&](int64_t at) { return at >= from && at < to; });
    if (from >= first_day && figure(d, "activeMs") > used + bound + idle_spells * kMinute) {
      out.push_back(date + ": " + minutes(figure(d, "activeMs")) + " of use, the user was at the desk " +
                    minutes(used));
    }
    // Every break of the right clock's day that lies clear of the loose
    // minutes is a break of the disturbed day too.
    int64_t loose_breaks = 0;
    for (const Span& b : life.breaks) loose_breaks += generated::overlap_ms(loose, b.from - kBreakMs, b.to + kBreakMs) > 0;
    // So is a break of the history's under the loose minutes: a clock
    // behind runs on over the stored evening it lands in, and a hand-set
    // back moves what lies ahead of its new now, the history's too.
    for (size_t i = 0; i < store.segments.size(); ++i) {
      const Span& b = store.segments[i];
      if (!store.segment_is_break[i] || b.to <= from || b.from >= to) continue;
      loose_breaks += generated::overlap_ms(loose, b.from - kBreakMs, b.to + kBreakMs) > 0;
    }
    const int64_t fewer = figure(r, "restCount") - figure(d, "restCount");
    if (std::llabs(fewer) >
        loose_breaks + (cut ? history_loose_breaks + 1 : 0) + restarts) {
      out.push_back(date + ": " + std::to_string(figure(d, "restCount")) + " breaks against " +
                    std::to_string(figure(r, "restCount")) + " on the right clock");
    }
  }
  // The yesterday receipts the right clock showed come on the wrong one too,
  // where the wrong run could know them and show them: its clock read right
  // and nothing held a summary receipt back for some minutes together while
  // that day was yesterday (a quiet spell the rules leave loose, a snooze
  // kept from a boot whose clock was wrong, may push it to where the day's
  // prompts and meetings keep it waiting), and the day holds what the user
  // did outside the loose minutes (or is the history's own). The minutes
  // count from the one the right clock showed it in: a day's end alone
  // brings no receipt, the user's coming back after it (a start, a break)
  // does, and before the right clock's showing the wrong run may not have
  // come back yet either.
  const int64_t first_day = day.start_ms / kDayMs * kDayMs;
  const std::string prefix = "daily:yesterday:";
  for (size_t k = 0; k < right.receipts.size(); ++k) {
    const std::string& key = right.receipts[k];
    if (key.rfind(prefix, 0) != 0 ||
        std::find(wrong.receipts.begin(), wrong.receipts.end(), key) != wrong.receipts.end()) {
      continue;
    }
    const int64_t from = day_start_of(key.substr(prefix.size())), to = from + kDayMs;
    const int64_t due = std::max(to, right.receipts_at[k].at);
    // Six free minutes together: the start's and an absence's short holds
    // have passed.
    int together = 0;
    bool free = false;
    for (size_t i = 0; i < wrong.free_at.size() && !free; ++i) {
      const int64_t at = wrong.free_at[i];
      const bool follows = i > 0 && at - wrong.free_at[i - 1] == kMinute;
      together = at >= due && at < to + kDayMs ? (follows ? together + 1 : 1) : 0;
      free = together >= 6;
    }
    int64_t placed = 0;
    for (const Span& use : life.use) {
      if (use.from >= from && use.from < to && generated::overlap_ms(loose, use.from, use.to) == 0) placed += kMinute;
    }
    if (free && (from < first_day || placed > 0)) {
      out.push_back("the receipt " + key + " never came on the wrong clock");
    }
  }
  return out;
}

// Runs the days and their right-clock twin side by side; what the pair
// broke.
std::vector<std::string> run_pair(const std::vector<Day>& days) {
  Seen right, wrong;
  std::thread twin([&] { right = DayRun(days, Clocked::Right).run(); });
  wrong = DayRun(days, Clocked::Disturbed).run();
  twin.join();
  return compare(days, right, wrong);
}

// ---------------------------------------------------------------------------

// The seeds the suite runs, or those the variable names.
std::vector<uint64_t> seeds(const char* variable = "VEMORA_GENERATED_SEEDS",
                            const std::vector<uint64_t>& suite = {1, 2, 3, 4, 5, 6}) {
  const char* named = std::getenv(variable);
  std::vector<uint64_t> out;
  if (named == nullptr || *named == '\0') return suite;
  const std::string text = named;
  const size_t dash = text.find('-');
  const uint64_t from = dash == std::string::npos ? 1 : std::stoull(text.substr(0, dash));
  const uint64_t to = std::stoull(dash == std::string::npos ? text : text.substr(dash + 1));
  for (uint64_t seed = from; seed <= to; ++seed) out.push_back(seed);
  return out;
}

// One generated run: a day, or a week of days, and the line that replays it.
struct Generated {
  uint64_t seed = 0;
  std::vector<Day> days;
  std::string replay;
};

Generated of_day(const Day& day) {
  return {day.seed, {day}, "VEMORA_GENERATED_DAY='" + generated::to_json(day).dump() + "'"};
}

Generated of_week(const generated::Week& week) {
  return {week.seed, week.days, "VEMORA_GENERATED_WEEK='" + generated::to_json(week).dump() + "'"};
}

void run_all(const std::vector<Generated>& runs) {
  const char* jobs_named = std::getenv("VEMORA_GENERATED_JOBS");
  const size_t jobs = std::max<size_t>(1, jobs_named ? std::strtoul(jobs_named, nullptr, 10) : 1);
  std::atomic<size_t> next{0};
  std::mutex mutex;
  size_t failed = 0;
  auto worker = [&] {
    for (size_t i = next++; i < runs.size(); i = next++) {
      const std::vector<std::string> broke = run_pair(runs[i].days);
      if (broke.empty()) continue;
      std::ostringstream text;
      text << "seed " << runs[i].seed << ":\n";
      for (const std::string& b : broke) text << "  " << b << "\n";
      text << "  replay: " << runs[i].replay;
      std::lock_guard lock(mutex);
      ++failed;
      ADD_FAILURE() << text.str();
    }
  };
  std::vector<std::thread> threads;
  for (size_t j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  if (failed > 0) std::printf("%zu of %zu runs failed\n", failed, runs.size());
}

void run_days(const std::vector<Day>& days) {
  std::vector<Generated> runs;
  for (const Day& day : days) runs.push_back(of_day(day));
  run_all(runs);
}

TEST(GeneratedDaysE2e, EachDisturbedDayMatchesItsDayOnTheRightClock) {
  if (const char* replay = std::getenv("VEMORA_GENERATED_DAY"); replay != nullptr && *replay != '\0') {
    const std::optional<Day> day = generated::from_json(parse_json(replay));
    ASSERT_TRUE(day) << "VEMORA_GENERATED_DAY is not a printed day";
    run_days({*day});
    return;
  }
  std::vector<Day> days;
  for (const uint64_t seed : seeds()) days.push_back(generated::generate(seed));
  run_days(days);
}

// Days the generator found broken, kept as printed once mended: a lock a
// hand-set forward moved on, then the time service's step back, with a
// suspend in the same gap (seed 17) or without (seed 45); a right clock set
// back by hand and forward again 8 minutes later, which cut the spacing
// between two prompts to 9 minutes (seed 38); a clock 27 minutes ahead set
// back by hand in the gap of a 166-minute suspend, which filed the sleep
// from inside the last segment, so the day lost it as a break (seed 96); a
// right clock set back 4 h 35 min by hand, quit, and the time service's
// step while off, read at the start in the same boot, which moved the
// hour the right clock had stamped forward with the span and held the
// start's receipts back by the step (seed 14); a right clock set back by
// hand, then a suspend that carried it past the stamps it had gone back
// over, which the time service's step on waking moved too (seed 836); a
// start on a clock 12 h behind that held the stored evening and was killed
// before it saw the step, so that evening stayed held after the next start
// found the step (seed 662); a clock 2 h 15 min behind set right by hand
// in the gap of a 155-minute suspend across midnight, which filed the sleep
// from where the wrong clock left off, the day before (seed 868); the same
// hand-set after midnight, the day's use before the sleep all on the wrong
// clock, so the sleep was no rest of that day (seed 1166); a meeting
// stamped on a clock ahead that outlived a reboot onto the right one and
// held yesterday's receipt (seed 1034); a hold from the very moment of a
// forward step, which stayed held (seed 1105); idle spells that each read a
// minute more use (seed 1537); a hand-set back during a lock (seed 1632); a
// kill just after a hand-set and a wake in one gap (seed 1688); an owed day
// with nothing to say that took today's receipt mark back (seed 1862); a
// start on a clock 9 h 17 min behind that held the stored evening and was
// killed, whose evening beyond where it left off stayed held after the
// reboot (seed 2285); a right clock set back 12 h 24 min by hand into the
// stored evening, whose breaks the model did not count among the minutes
// the hand-set jumps back over (seed 2992); a kill a minute after the user
// came back from a lock, before the lock's end was saved, which lost the
// whole break (seed 4576).
TEST(GeneratedDaysE2e, TheDaysItFoundBrokenStayMended) {
  const char* found[] = {
      R"({"answers":["confirm","snooze10","confirm","confirm","confirm"],"blocks":[["desk",6],["water",5],["backfill",7],["water",9],["locked",21],["water",6],["desk",32]],"errorMs":20880000,"fix":"syncedStep","fixAt":48,"historyDays":0,"restart":null,"seed":17,"startMs":1772520720000,"suspend":175,"syncedBefore":true,"wrongAt":29})",
      R"({"answers":["confirm","confirm","snooze10"],"blocks":[["desk",13],["water",6],["meeting",24,15],["backfill",6],["locked",5],["water",3],["desk",40],["desk",37]],"errorMs":840000,"fix":"syncedStep","fixAt":93,"historyDays":0,"restart":null,"seed":45,"startMs":1772550540000,"suspend":0,"syncedBefore":true,"wrongAt":54})",
      R"({"answers":["dismiss","ignore","dismiss","snooze60"],"blocks":[["desk",13],["water",4],["desk",37],["meeting",10,30],["idle",18],["water",9]],"errorMs":-600000,"fix":"handStep","fixAt":18,"historyDays":0,"restart":null,"seed":38,"startMs":1772531520000,"suspend":0,"syncedBefore":true,"wrongAt":10})",
      R"({"answers":["confirm","confirm","snooze60","ignore"],"blocks":[["desk",6],["water",5],["water",7],["water",2],["backfill",3],["idle",16],["idle",15],["meeting",11,15]],"errorMs":1620000,"fix":"handStep","fixAt":3,"historyDays":365,"restart":null,"seed":96,"startMs":1772557860000,"suspend":166,"syncedBefore":false,"wrongAt":0})",
      R"({"answers":["snooze60","dismiss","snooze30"],"blocks":[["desk",8],["water",9],["backfill",8],["paused",10],["desk",8],["locked",9],["desk",19],["desk",28],["desk",17]],"errorMs":-16500000,"fix":"sameBoot","fixAt":74,"historyDays":365,"restart":{"at":74,"kill":false,"off":469,"sameBoot":true,"syncedAtStart":true},"seed":14,"startMs":1772573340000,"suspend":0,"syncedBefore":true,"wrongAt":58})",
      R"({"answers":["confirm","dismiss","confirm","ignore","snooze30"],"blocks":[["desk",7],["water",10],["paused",22],["desk",50]],"errorMs":-5040000,"fix":"syncedStep","fixAt":37,"historyDays":0,"restart":null,"seed":836,"startMs":1772576520000,"suspend":87,"syncedBefore":true,"wrongAt":20})",
      R"({"answers":["confirm","snooze30","dismiss","dismiss","dismiss","confirm"],"blocks":[["desk",20],["water",6],["desk",6],["desk",23],["desk",34],["backfill",3],["desk",13]],"errorMs":-45780000,"fix":"syncedStep","fixAt":16,"historyDays":1825,"restart":{"at":16,"kill":true,"off":43,"sameBoot":true},"seed":662,"startMs":1772524140000,"suspend":93,"syncedBefore":false,"wrongAt":0})",
      R"({"answers":["confirm","snooze30","confirm","snooze10","snooze10"],"blocks":[["desk",12],["water",9],["backfill",9],["trip",11],["water",9],["idle",17],["desk",15],["water",4],["paused",10],["meeting",32,15]],"errorMs":-8100000,"fix":"handStep","fixAt":85,"historyDays":0,"restart":{"at":91,"kill":false,"off":63,"sameBoot":false},"seed":868,"startMs":1772571840000,"suspend":155,"syncedBefore":false,"wrongAt":0})",
      R"({"answers":["snooze30","confirm","ignore","confirm"],"blocks":[["desk",18],["water",3],["desk",47],["desk",19]],"errorMs":-30900000,"fix":"handStep","fixAt":41,"historyDays":0,"restart":{"at":44,"kill":false,"off":168,"sameBoot":false},"seed":1166,"startMs":1772580780000,"suspend":40,"syncedBefore":false,"wrongAt":0})",
      R"({"answers":["confirm","snooze30","snooze60"],"blocks":[["desk",15],["water",2],["desk",41],["water",6],["desk",13],["trip",8],["backfill",3],["meeting",11,60],["water",5],["desk",25],["trip",5],["locked",6],["desk",30],["paused",11]],"errorMs":10680000,"fix":"handStep","fixAt":90,"historyDays":365,"restart":{"at":90,"kill":true,"off":14,"sameBoot":false},"seed":1034,"startMs":1772581380000,"suspend":0,"syncedBefore":true,"wrongAt":73})",
      R"({"answers":["ignore","confirm","snooze10"],"blocks":[["desk",14],["water",10],["backfill",2],["desk",47]],"errorMs":-35940000,"fix":"handStep","fixAt":20,"historyDays":1825,"restart":null,"seed":1105,"startMs":1772521080000,"suspend":0,"syncedBefore":false,"wrongAt":0})",
      R"({"answers":["snooze60","ignore","confirm","snooze30","confirm","snooze60"],"blocks":[["desk",4],["water",3],["desk",10],["paused",21],["desk",21],["idle",19],["idle",10],["water",8],["desk",6],["paused",5],["water",7],["water",9],["idle",7],["desk",36],["water",2],["idle",18]],"errorMs":13980000,"fix":"handStep","fixAt":103,"historyDays":0,"restart":null,"seed":1537,"startMs":1772581200000,"suspend":0,"syncedBefore":false,"wrongAt":0})",
      R"({"answers":["confirm","confirm","snooze30","confirm"],"blocks":[["desk",11],["water",9],["locked",21],["locked",2],["locked",12],["desk",17]],"errorMs":-360000,"fix":"syncedStep","fixAt":54,"historyDays":0,"restart":{"at":14,"kill":false,"off":144,"sameBoot":true},"seed":1632,"startMs":1772573160000,"suspend":120,"syncedBefore":false,"wrongAt":36})",
      R"({"answers":["snooze30","snooze10","confirm","snooze30","ignore","confirm"],"blocks":[["desk",14],["water",6],["water",9],["idle",7],["meeting",19,30],["desk",21],["desk",15],["revise",2],["desk",28],["desk",37],["desk",15],["revise",4],["paused",17]],"errorMs":41040000,"fix":"handStep","fixAt":130,"historyDays":0,"restart":{"at":131,"kill":true,"off":136,"sameBoot":true},"seed":1688,"startMs":1772555100000,"suspend":180,"syncedBefore":false,"wrongAt":0})",
      R"({"answers":["confirm","snooze10","ignore","snooze60","dismiss"],"blocks":[["desk",3],["water",5],["idle",14],["desk",12],["backfill",7],["locked",8],["idle",11],["revise",4],["meeting",8,15],["meeting",40,60]],"errorMs":6480000,"fix":"syncedStep","fixAt":93,"historyDays":0,"restart":{"at":95,"kill":false,"off":494,"sameBoot":false},"seed":1862,"startMs":1772576580000,"suspend":0,"syncedBefore":false,"wrongAt":56})",
      R"({"answers":["snooze30","dismiss","confirm"],"blocks":[["desk",8],["water",5],["water",7],["water",2],["desk",22],["desk",36],["desk",32],["desk",49]],"errorMs":-33420000,"fix":"reboot","fixAt":103,"historyDays":1825,"restart":{"at":103,"kill":true,"off":392,"sameBoot":false},"seed":2285,"startMs":1772518500000,"suspend":0,"syncedBefore":false,"wrongAt":0})",
      R"({"answers":["ignore","dismiss","confirm","confirm","ignore"],"blocks":[["desk",18],["water",2],["desk",45],["trip",15],["desk",41],["backfill",8],["paused",5]],"errorMs":-44640000,"fix":"sameBoot","fixAt":114,"historyDays":365,"restart":{"at":114,"kill":true,"off":103,"sameBoot":true},"seed":2992,"startMs":1772522460000,"suspend":0,"syncedBefore":false,"wrongAt":60})",
      R"({"answers":["dismiss","snooze60","snooze60","confirm","snooze30"],"blocks":[["desk",14],["water",3],["revise",2],["meeting",36,30],["locked",6],["revise",5],["water",10],["desk",46]],"errorMs":7680000,"fix":"syncedStep","fixAt":63,"historyDays":0,"restart":{"at":63,"kill":true,"off":12,"sameBoot":true},"seed":4576,"startMs":1772581140000,"suspend":0,"syncedBefore":false,"wrongAt":0})",
  };
  std::vector<Day> days;
  for (const char* line : found) {
    const std::optional<Day> day = generated::from_json(parse_json(line));
    ASSERT_TRUE(day) << line;
    days.push_back(*day);
  }
  run_days(days);
}

// The script's own arithmetic, which the pairs above lean on: a printed day
// reads back as itself, and the loose minutes are where the rules say.
TEST(GeneratedDaysE2e, APrintedDayReadsBackAsItself) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const Day day = generated::generate(seed);
    const std::optional<Day> back = generated::from_json(parse_json(generated::to_json(day).dump()));
    ASSERT_TRUE(back) << seed;
    EXPECT_EQ(*back, day) << generated::to_json(day).dump();
  }
}

// The loose minutes of a few days worked by hand: two hours at the desk from
// 09:00, the clock wrong from the start (or set wrong at 09:30) and set
// right at 10:00, in the ways that leave different minutes unplaced.
TEST(GeneratedDaysE2e, TheLooseMinutesAreWhereTheRulesLeaveThem) {
  constexpr int64_t kNineAm = 1'772'496'000'000 + 9 * kHour;
  struct Case {
    const char* name;
    int64_t error;
    int wrong_at;
    Fix fix;
    std::optional<generated::Restart> restart;
    std::vector<Span> loose;  // in minutes after 09:00
    int suspend = 0;          // minutes asleep in the step's gap
    std::vector<Block> blocks = {{Act::Desk, 120, 0}};
  };
  const int64_t ahead = 20 * kMinute, behind = -30 * kMinute;
  const std::vector<Case> cases = {
      {"a time service's step", ahead, 0, Fix::SyncedStep, std::nullopt, {}},
      {"a time service's step forward", behind, 0, Fix::SyncedStep, std::nullopt, {}},
      // Set back at 10:00 by 20 min: 09:40 to 10:00 on the wrong clock lies
      // ahead of the new now and moves, onto 09:20 to 09:40 of the same
      // wrong clock, and the segment open since 09:20 keeps its start: the
      // whole hour is loose.
      {"a hand-set back", ahead, 0, Fix::HandStep, std::nullopt, {{0, 60}, {20, 80}}},
      // Set forward: nothing lies ahead of the new now, everything stays.
      {"a hand-set forward", behind, 0, Fix::HandStep, std::nullopt, {{0, 60}, {-30, 30}}},
      {"a reboot", ahead, 0, Fix::Reboot, generated::Restart{.at = 60, .off = 10, .same_boot = false},
       {{0, 60}, {20, 80}}},
      // The right clock set 30 min back by hand at 09:30: the half hour it
      // jumps back over is stamped twice.
      {"a hand-set back of a right clock", behind, 30, Fix::SyncedStep, std::nullopt, {{0, 30}, {-30, 0}}},
      // A same-boot restart inside the wrong time carries the span on.
      {"a restart in the same boot", ahead, 0, Fix::SyncedStep,
       generated::Restart{.at = 30, .off = 5, .same_boot = true}, {}},
      // Set right while the program was off: a start that reads the time
      // service's step places the span; a hand-set, or one read
      // synchronised only after the start, leaves the run before it loose.
      {"a time service's step while off", ahead, 0, Fix::SameBoot,
       generated::Restart{.at = 60, .off = 10, .same_boot = true, .synced_at_start = true}, {}},
      {"a hand-set while off", ahead, 0, Fix::SameBoot, generated::Restart{.at = 60, .off = 10, .same_boot = true},
       {{0, 60}, {20, 80}}},
      {"a reboot inside the wrong time", ahead, 0, Fix::SyncedStep,
       generated::Restart{.at = 30, .off = 5, .same_boot = false}, {{0, 30}, {20, 50}}},
      // Set back by hand at 11:30 after 90 min asleep: nothing lies ahead of
      // the new now, and the sleep loses the 20 min the clock was ahead.
      {"a hand-set back in a sleep's gap", ahead, 0, Fix::HandStep, std::nullopt,
       {{0, 60}, {20, 80}, {60, 80}, {80, 100}}, 90},
      // The right clock set 20 min forward by hand at 09:30, in a lock since
      // 09:20: the lock moves on with the clock.
      {"a hand-set forward of a right clock in a lock", ahead, 30, Fix::SyncedStep, std::nullopt,
       {{20, 30}, {40, 50}}, 0, {{Act::Desk, 20, 0}, {Act::Locked, 20, 0}, {Act::Desk, 80, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Day day;
    day.start_ms = kNineAm;
    day.error_ms = c.error;
    day.wrong_at = c.wrong_at;
    day.fix = c.fix;
    day.fix_at = 60;
    day.restart = c.restart;
    day.suspend = c.suspend;
    day.blocks = c.blocks;
    std::vector<std::pair<int64_t, int64_t>> got, want;
    for (const Span& s : generated::unplaceable(day)) {
      if (s.to > s.from) got.emplace_back((s.from - kNineAm) / kMinute, (s.to - kNineAm) / kMinute);
    }
    for (const Span& s : c.loose) want.emplace_back(s.from, s.to);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

}  // namespace generated_days_e2e_test
}  // namespace vemora::e2e

namespace vemora::e2e {
namespace generated_days_e2e_test {

// Weeks generated from seeds, on the same harness: days in a row on one
// data folder, each in a boot of its own (a dual boot, its clock hours off
// at each boot), set right at the start, while running, by a hand-set and
// the time service or the other way round, or not before the next boot,
// the time service reporting from with its step to an hour after it; the
// user's commands, a quit, a kill, a suspend and a finished rest just
// around a step; another computer's backup merged while the clock is
// wrong. Once the clock has read synchronised after a step, the pair must
// agree as for a step reported with it; what a boot that ended unsettled
// stamped on the wrong clock is among the minutes no rule can place.
//
// A fixed set of seeds runs in the suite. VEMORA_GENERATED_WEEKS runs others
// ("2000" or "200-400"), VEMORA_GENERATED_WEEK replays one printed week;
// VEMORA_GENERATED_JOBS and VEMORA_GENERATED_TRACE as for the days.
void run_weeks(const std::vector<const char*>& lines) {
  std::vector<Generated> runs;
  for (const char* line : lines) {
    const std::optional<generated::Week> week = generated::week_from_json(parse_json(line));
    ASSERT_TRUE(week) << line;
    runs.push_back(of_week(*week));
  }
  run_all(runs);
}

// Without a variable, two short weeks the suite can afford: a clock three
// hours behind at each boot, the first day merging another computer's
// backup while behind, then the time service's step and a glass confirmed
// three seconds after the tick that sees it, the second day's step coming
// before the first tick and read synchronised four seconds after it, and a
// kill restarting it in the same boot; and a day two hours ahead that no
// step sets right and that ends killed, then the next boot's time service
// stepping it right and the lid closed five seconds after the tick.
TEST(GeneratedWeeksE2e, EachDisturbedWeekMatchesItsWeekOnTheRightClock) {
  if (const char* replay = std::getenv("VEMORA_GENERATED_WEEK"); replay != nullptr && *replay != '\0') {
    const std::optional<generated::Week> week = generated::week_from_json(parse_json(replay));
    ASSERT_TRUE(week) << "VEMORA_GENERATED_WEEK is not a printed week";
    run_all({of_week(*week)});
    return;
  }
  if (const char* named = std::getenv("VEMORA_GENERATED_WEEKS"); named != nullptr && *named != '\0') {
    std::vector<Generated> runs;
    for (const uint64_t seed : seeds("VEMORA_GENERATED_WEEKS")) runs.push_back(of_week(generated::generate_week(seed)));
    run_all(runs);
    return;
  }
  run_weeks({
      R"({"seed":0,"days":[{"answers":["confirm","snooze10"],"blocks":[["desk",5],["water",3],["locked",22],["desk",10]],"errorMs":-10800000,"fix":"syncedStep","fixAt":33,"historyDays":0,"mergeAt":31,"nudge":{"minutes":0,"second":3,"what":"confirm"},"restart":null,"seed":0,"startMs":1772528400000,"suspend":0,"syncedBefore":false,"wrongAt":0},{"answers":["dismiss"],"blocks":[["desk",6],["water",3],["desk",12]],"errorMs":-10800000,"fix":"syncedStep","fixAt":0,"syncedAfter":4,"historyDays":0,"restart":{"at":14,"kill":true,"off":3,"sameBoot":true},"seed":0,"startMs":1772614800000,"suspend":0,"syncedBefore":false,"wrongAt":0}]})",
      R"({"seed":0,"days":[{"answers":["confirm"],"blocks":[["desk",5],["water",3],["desk",10]],"errorMs":7200000,"fix":"never","fixAt":18,"historyDays":0,"restart":null,"seed":0,"startMs":1772528400000,"suspend":0,"syncedBefore":false,"wrongAt":0,"endsInKill":true},{"answers":["snooze30"],"blocks":[["desk",5],["water",3],["desk",14]],"errorMs":7200000,"fix":"syncedStep","fixAt":8,"nudge":{"what":"suspend","second":5,"minutes":10},"historyDays":0,"restart":null,"seed":0,"startMs":1772614800000,"suspend":0,"syncedBefore":false,"wrongAt":0}]})",
  });
}

// Weeks the generator found broken on the clock handling as it stands, cut
// down to the day that shows each fault; to be switched on once the clock
// handling is rebuilt. Another computer's backup merged on a clock an hour
// ahead, the time service's step back then moving the merged use into the
// lock it lay in; a hand-set of a clock two hours ahead back to ten minutes
// ahead, the time service's step of the rest leaving the first span where
// it was; a kill five seconds after the tick that saw a step the time
// service reports only after the wait; a snooze taken between a hand-set
// and the tick that sees it, and a meeting between the time service's step
// and that tick, whose ends the step moves again; a quit between the time
// service's step and the tick that sees it, the next start in the same
// boot losing the step; a quit, and a finished rest, on waking before the
// first tick after a suspend, the sleep counted as use.
TEST(GeneratedWeeksE2e, DISABLED_TheClockFaultsItFoundStayMended) {
  run_weeks({
      R"({"seed":0,"days":[{"answers":["confirm","snooze10","confirm"],"blocks":[["desk",5],["water",3],["locked",60],["desk",20]],"errorMs":3600000,"fix":"syncedStep","fixAt":80,"historyDays":0,"restart":null,"seed":0,"startMs":1772528400000,"suspend":0,"syncedBefore":false,"wrongAt":0,"mergeAt":70}]})",
      R"({"seed":0,"days":[{"answers":["snooze30"],"blocks":[["desk",5],["water",3],["desk",14]],"errorMs":7200000,"fix":"handStep","fixAt":8,"fixToMs":600000,"then":{"at":12,"errorMs":0,"synced":true},"historyDays":0,"restart":null,"seed":0,"startMs":1772614800000,"suspend":0,"syncedBefore":false,"wrongAt":0}]})",
      R"({"seed":0,"days":[{"answers":["confirm","snooze10","confirm"],"blocks":[["desk",5],["water",3],["desk",20],["locked",15],["desk",15]],"errorMs":14400000,"fix":"syncedStep","fixAt":15,"historyDays":0,"restart":null,"seed":0,"startMs":1772528400000,"suspend":0,"syncedBefore":false,"wrongAt":0,"syncedAfter":47,"nudge":{"what":"kill","second":5,"minutes":9}}]})",
      R"({"seed":0,"days":[{"answers":["ignore"],"blocks":[["desk",5],["water",3],["desk",40]],"errorMs":3600000,"fix":"handStep","fixAt":10,"historyDays":0,"restart":null,"seed":0,"startMs":1772528400000,"suspend":0,"syncedBefore":false,"wrongAt":0,"nudge":{"what":"snooze","second":-1,"minutes":30}}]})",
      R"({"seed":0,"days":[{"answers":["confirm","snooze10","confirm"],"blocks":[["desk",5],["water",3],["desk",40]],"errorMs":3600000,"fix":"syncedStep","fixAt":10,"historyDays":0,"restart":null,"seed":0,"startMs":1772528400000,"suspend":0,"syncedBefore":false,"wrongAt":0,"nudge":{"what":"meeting","second":-1,"minutes":30}}]})",
      R"({"seed":0,"days":[{"answers":["confirm","snooze10","confirm"],"blocks":[["desk",5],["water",3],["desk",30],["locked",10],["desk",10]],"errorMs":10800000,"fix":"syncedStep","fixAt":20,"historyDays":0,"restart":null,"seed":0,"startMs":1772528400000,"suspend":0,"syncedBefore":false,"wrongAt":0,"nudge":{"what":"quit","second":-1,"minutes":5}}]})",
      R"({"seed":0,"days":[{"answers":["confirm","snooze10","confirm"],"blocks":[["desk",5],["water",3],["desk",20]],"errorMs":0,"fix":"syncedStep","fixAt":10,"historyDays":0,"restart":null,"seed":0,"startMs":1772528400000,"suspend":30,"syncedBefore":false,"wrongAt":0,"nudge":{"what":"quit","second":-1,"minutes":5}}]})",
      R"({"seed":0,"days":[{"answers":["confirm","snooze10","confirm"],"blocks":[["desk",5],["water",3],["desk",20]],"errorMs":0,"fix":"syncedStep","fixAt":10,"historyDays":0,"restart":null,"seed":0,"startMs":1772528400000,"suspend":30,"syncedBefore":false,"wrongAt":0,"nudge":{"what":"rest","second":-1}}]})",
  });
}

TEST(GeneratedWeeksE2e, APrintedWeekReadsBackAsItself) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const generated::Week week = generated::generate_week(seed);
    const std::optional<generated::Week> back = generated::week_from_json(parse_json(generated::to_json(week).dump()));
    ASSERT_TRUE(back) << generated::to_json(week).dump();
    EXPECT_EQ(*back, week) << generated::to_json(week).dump();
  }
}

}  // namespace generated_days_e2e_test
}  // namespace vemora::e2e
