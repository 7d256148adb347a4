#include "e2e/generated_day.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string_view>

namespace vemora::e2e::generated {

namespace {

// Tuesday 2026-03-03 00:00 UTC: every day starts on it, so a history ending
// the day before reads the same at every seed.
constexpr int64_t kDayZero = 1'772'496'000'000;
constexpr int64_t kHourMs = 60 * kMinuteMs;
constexpr int64_t kSecondMs = 1'000;

class Dice {
 public:
  explicit Dice(uint64_t seed) : engine_(seed) {}
  // A whole number in [lo, hi].
  int between(int lo, int hi) { return lo + static_cast<int>(engine_() % static_cast<uint64_t>(hi - lo + 1)); }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <typename T, size_t N>
  T pick(const std::array<T, N>& from) {
    return from[static_cast<size_t>(between(0, static_cast<int>(N) - 1))];
  }

 private:
  std::mt19937_64 engine_;
};

constexpr std::array<std::pair<Act, std::string_view>, 9> kActNames{{{Act::Desk, "desk"},
                                                                      {Act::Locked, "locked"},
                                                                      {Act::Idle, "idle"},
                                                                      {Act::Paused, "paused"},
                                                                      {Act::Meeting, "meeting"},
                                                                      {Act::Trip, "trip"},
                                                                      {Act::Water, "water"},
                                                                      {Act::Backfill, "backfill"},
                                                                      {Act::Revise, "revise"}}};
constexpr std::array<std::pair<Answer, std::string_view>, 6> kAnswerNames{{{Answer::Confirm, "confirm"},
                                                                            {Answer::Snooze10, "snooze10"},
                                                                            {Answer::Snooze30, "snooze30"},
                                                                            {Answer::Snooze60, "snooze60"},
                                                                            {Answer::Dismiss, "dismiss"},
                                                                            {Answer::Ignore, "ignore"}}};
constexpr std::array<std::pair<Fix, std::string_view>, 5> kFixNames{{{Fix::SyncedStep, "syncedStep"},
                                                                      {Fix::HandStep, "handStep"},
                                                                      {Fix::SameBoot, "sameBoot"},
                                                                      {Fix::Reboot, "reboot"},
                                                                      {Fix::Never, "never"}}};
constexpr std::array<std::pair<Nudge, std::string_view>, 11> kNudgeNames{{{Nudge::Confirm, "confirm"},
                                                                          {Nudge::Snooze, "snooze"},
                                                                          {Nudge::Dismiss, "dismiss"},
                                                                          {Nudge::Backfill, "backfill"},
                                                                          {Nudge::Revise, "revise"},
                                                                          {Nudge::AwayAnswer, "awayAnswer"},
                                                                          {Nudge::Meeting, "meeting"},
                                                                          {Nudge::Rest, "rest"},
                                                                          {Nudge::Quit, "quit"},
                                                                          {Nudge::Kill, "kill"},
                                                                          {Nudge::Suspend, "suspend"}}};

template <typename E, size_t N>
std::optional<E> named(const std::array<std::pair<E, std::string_view>, N>& names, const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  for (const auto& [e, name] : names) {
    if (value.get<std::string>() == name) return e;
  }
  return std::nullopt;
}

template <typename E, size_t N>
const char* name_in(const std::array<std::pair<E, std::string_view>, N>& names, E e) {
  for (const auto& [each, name] : names) {
    if (each == e) return name.data();
  }
  return "?";
}

// A wrong clock's distance from the right one: two minutes to fourteen
// hours, evenly spread over the orders of magnitude (most faults found so
// far sat at a few minutes or a time zone's hours), either way.
int64_t clock_error(Dice& dice) {
  const double lo = std::log(2.0);
  const double hi = std::log(14.0 * 60.0);
  const double minutes = std::exp(lo + (hi - lo) * dice.between(0, 1000) / 1000.0);
  const int64_t ms = static_cast<int64_t>(std::llround(minutes)) * kMinuteMs;
  return dice.chance(50) ? ms : -ms;
}

Block random_block(Dice& dice) {
  const int roll = dice.between(1, 100);
  if (roll <= 30) return {Act::Desk, dice.between(5, 50), 0};
  if (roll <= 42) return {Act::Locked, dice.between(2, 30), 0};
  if (roll <= 50) return {Act::Idle, dice.between(6, 20), 0};
  if (roll <= 58) return {Act::Paused, dice.between(5, 30), 0};
  if (roll <= 66) return {Act::Meeting, dice.between(5, 40), dice.pick(std::array{15, 30, 60})};
  if (roll <= 72) return {Act::Trip, dice.between(3, 15), 0};
  if (roll <= 84) return {Act::Water, dice.between(1, 10), 0};
  if (roll <= 93) return {Act::Backfill, dice.between(1, 10), 0};
  return {Act::Revise, dice.between(1, 5), 0};
}

}  // namespace

int Day::running_minutes() const {
  int total = 0;
  for (const Block& block : blocks) total += block.minutes;
  return total;
}

Day generate(uint64_t seed) {
  Dice dice(seed * 0x9E3779B97F4A7C15ULL + 1);
  Day day;
  day.seed = seed;
  // Mostly daytime; one in five late, so a clock hours out crosses midnight.
  const int start_minute = dice.chance(20) ? dice.between(21 * 60, 23 * 60 + 50) : dice.between(6 * 60, 18 * 60);
  day.start_ms = kDayZero + int64_t{start_minute} * kMinuteMs;
  const int size = dice.between(1, 10);
  day.history_days = size <= 7 ? 0 : size <= 9 ? 365 : 5 * 365;
  day.error_ms = clock_error(dice);

  // Water first: a trip needs the day's energy, and the prompts need a
  // record to answer to.
  day.blocks.push_back({Act::Desk, dice.between(3, 20), 0});
  day.blocks.push_back({Act::Water, dice.between(2, 10), 0});
  const int target = dice.between(60, 180);
  while (day.running_minutes() < target) day.blocks.push_back(random_block(dice));
  const int total = day.running_minutes();

  day.wrong_at = dice.chance(55) ? 0 : dice.between(5, total / 2);
  day.synced_before = day.wrong_at > 0 && dice.chance(60);
  const int fix_roll = dice.between(1, 100);
  day.fix = fix_roll <= 45 ? Fix::SyncedStep : fix_roll <= 65 ? Fix::HandStep : fix_roll <= 85 ? Fix::SameBoot : Fix::Reboot;
  day.fix_at = dice.between(day.wrong_at + 2, std::max(day.wrong_at + 2, total - 15));

  if (day.fix == Fix::SameBoot || day.fix == Fix::Reboot) {
    day.restart = Restart{.at = day.fix_at, .kill = dice.chance(40), .off = dice.between(2, 600),
                          .same_boot = day.fix == Fix::SameBoot};
  } else {
    if (dice.chance(30)) day.suspend = dice.between(5, 180);
    const int roll = dice.between(1, 100);
    if (roll <= 15) {
      // Killed on the first tick after the step, before anything saved it.
      day.restart = Restart{.at = day.fix_at, .kill = true, .off = dice.between(2, 120), .same_boot = dice.chance(50)};
    } else if (roll <= 50) {
      int at = dice.between(3, total - 5);
      if (at == day.fix_at) ++at;
      day.restart = Restart{.at = at, .kill = dice.chance(40), .off = dice.between(2, 600), .same_boot = dice.chance(50)};
    }
  }
  const int answers = dice.between(3, 6);
  for (int i = 0; i < answers; ++i) {
    day.answers.push_back(dice.pick(std::array{Answer::Confirm, Answer::Confirm, Answer::Snooze10, Answer::Snooze30,
                                               Answer::Snooze60, Answer::Dismiss, Answer::Ignore}));
  }
  // Drawn last, so every other part of a seed's day stays as it was.
  if (day.restart && day.fix == Fix::SameBoot) day.restart->synced_at_start = dice.chance(50);
  // Not where the run is killed on the tick after the step, while it waits.
  const bool killed_at_step = day.restart && day.restart->at == day.fix_at;
  if (day.fix == Fix::SyncedStep && !killed_at_step) day.synced_late = dice.chance(40);
  return day;
}

namespace {

// The running minute the block at `index` begins at.
int first_minute_of(const Day& day, size_t index) {
  int minute = 0;
  for (size_t i = 0; i < index; ++i) minute += day.blocks[i].minutes;
  return minute;
}

// One day of a week, on the date `date` (its midnight), its boot's clock
// `boot_error` off when it boots wrong.
Day week_day(Dice& dice, uint64_t seed, int64_t date, int64_t boot_error, int history_days) {
  Day day;
  day.seed = seed;
  // Mostly daytime; some late, so a clock hours out crosses midnight, and
  // a step just after midnight falls in the next day.
  const int start_minute = dice.chance(20) ? dice.between(22 * 60, 23 * 60 + 50) : dice.between(7 * 60, 17 * 60);
  day.start_ms = date + int64_t{start_minute} * kMinuteMs;
  day.history_days = history_days;
  day.blocks.push_back({Act::Desk, dice.between(3, 12), 0});
  day.blocks.push_back({Act::Water, dice.between(2, 6), 0});
  const int target = dice.between(35, 110);
  while (day.running_minutes() < target) day.blocks.push_back(random_block(dice));
  // Another computer's backup merged: a lock long enough to hold the other
  // computer's use, a few minutes at the desk after it.
  if (dice.chance(30)) {
    const size_t at = static_cast<size_t>(dice.between(2, static_cast<int>(day.blocks.size())));
    day.blocks.insert(day.blocks.begin() + static_cast<std::ptrdiff_t>(at),
                      {{Act::Locked, dice.between(30, 80), 0}, {Act::Desk, dice.between(8, 20), 0}});
    day.merge_at = first_minute_of(day, at + 1) + dice.between(1, 5);
  }
  const int total = day.running_minutes();

  const int kind = dice.between(1, 100);
  if (kind <= 65) {
    day.error_ms = boot_error;  // the dual boot's hours
  } else if (kind <= 80) {
    day.error_ms = clock_error(dice);  // right at boot, set wrong while running
    day.wrong_at = dice.between(3, std::max(3, total / 3));
    day.synced_before = dice.chance(60);
  } else {
    day.error_ms = 0;  // right all day
  }
  // The merge falls where the clock is wrong.
  const int after_wrong = std::max(day.wrong_at + 2, day.merge_at.value_or(0) + 1);
  const int fix_roll = dice.between(1, 100);
  const bool at_start = fix_roll <= 18 && day.wrong_at == 0;
  if (day.error_ms == 0) {
    day.fix = Fix::SyncedStep;
    day.fix_at = dice.chance(50) ? 0 : dice.between(1, total - 2);
  } else if (at_start) {
    // The time service steps it before the first tick.
    day.fix = Fix::SyncedStep;
    day.fix_at = 0;
  } else if (fix_roll <= 50) {
    day.fix = Fix::SyncedStep;
  } else if (fix_roll <= 62) {
    // A hand-set part of the way, then the time service's step of the rest.
    day.fix = Fix::HandStep;
    if (dice.chance(60)) day.fix_to_ms = day.error_ms / dice.between(4, 30);
  } else if (fix_roll <= 80) {
    day.fix = Fix::Never;
  } else if (fix_roll <= 90) {
    day.fix = Fix::SameBoot;
  } else if (fix_roll <= 95) {
    day.fix = Fix::Reboot;
  } else {
    day.fix = Fix::HandStep;
  }
  if (day.fix == Fix::Never) {
    day.fix_at = total;
  } else if (day.error_ms != 0 && !at_start) {
    day.fix_at = dice.between(std::min(after_wrong, total - 4), total - 4);
  }
  if (day.fix == Fix::SameBoot || day.fix == Fix::Reboot) {
    day.restart = Restart{.at = std::max(1, day.fix_at), .kill = dice.chance(40), .off = dice.between(2, 180),
                          .same_boot = day.fix == Fix::SameBoot, .synced_at_start = dice.chance(50)};
  }
  const bool running = day.fix == Fix::SyncedStep || day.fix == Fix::HandStep;
  if (running && day.fix_at > 0 && dice.chance(15)) day.suspend = dice.between(3, 90);
  if (day.fix == Fix::SyncedStep && day.error_ms != 0) {
    // The report from with the step to an hour after it.
    const int roll = dice.between(1, 100);
    day.synced_after = roll <= 30 ? 0 : roll <= 55 ? dice.between(1, 10) : roll <= 75 ? dice.between(11, 300)
                                                                                       : dice.between(301, 3600);
  }
  // Two steps: the hand-set's rest by the time service, or a hand-set after
  // the time service's step.
  const bool hand_then_service = day.fix == Fix::HandStep && fix_roll <= 62;
  if (running && day.fix_at + 2 < total - 1) {
    if (hand_then_service) {
      day.then = Then{.at = dice.between(day.fix_at + 1, std::min(total - 1, day.fix_at + 30)), .error_ms = 0,
                      .synced = true};
    } else if (day.fix == Fix::SyncedStep && day.error_ms != 0 && dice.chance(15)) {
      day.then = Then{.at = dice.between(day.fix_at + 1, total - 1), .error_ms = clock_error(dice), .synced = false};
    }
  }
  if (!day.then) day.fix_to_ms = 0;
  // A restart in the same boot, or after a reboot, that is not the fix.
  if (!day.restart && dice.chance(20)) {
    const int at = dice.between(2, total - 2);
    if (at != day.fix_at && (!day.then || at != day.then->at) && (!day.merge_at || at != *day.merge_at)) {
      day.restart = Restart{.at = at, .kill = dice.chance(40), .off = dice.between(2, 120), .same_boot = dice.chance(70)};
    }
  }
  // What the user or the computer does just around a running step.
  if (running && dice.chance(65)) {
    Nudged nudge;
    nudge.what = dice.pick(std::array{Nudge::Confirm, Nudge::Snooze, Nudge::Dismiss, Nudge::Backfill, Nudge::Revise,
                                      Nudge::AwayAnswer, Nudge::Meeting, Nudge::Rest, Nudge::Quit, Nudge::Kill,
                                      Nudge::Suspend});
    nudge.second = dice.chance(50) ? -1 : dice.between(1, 9);
    switch (nudge.what) {
      case Nudge::Snooze: nudge.minutes = dice.pick(std::array{10, 30, 60}); break;
      case Nudge::Meeting: nudge.minutes = dice.pick(std::array{15, 30, 60}); break;
      case Nudge::Quit:
      case Nudge::Kill: nudge.minutes = dice.between(1, 30); break;
      case Nudge::Suspend: nudge.minutes = dice.between(2, 90); break;
      default: break;
    }
    nudge.on_then = day.then && dice.chance(40);
    const int at = nudge.on_then ? day.then->at : day.fix_at;
    const bool restarts_there = day.restart && (day.restart->at == at || day.restart->at == at + 1);
    if (!restarts_there) day.nudge = nudge;
  }
  const int answers = dice.between(3, 6);
  for (int i = 0; i < answers; ++i) {
    day.answers.push_back(dice.pick(std::array{Answer::Confirm, Answer::Confirm, Answer::Snooze10, Answer::Snooze30,
                                               Answer::Snooze60, Answer::Dismiss, Answer::Ignore}));
  }
  day.ends_in_kill = dice.chance(30);
  return day;
}

}  // namespace

Week generate_week(uint64_t seed) {
  Dice dice(seed * 0xD1B54A32D192ED03ULL + 7);
  Week week;
  week.seed = seed;
  // A dual boot: the other system keeps the hardware clock in its zone's
  // time, so this one boots that many hours off; or a clock some minutes
  // off that nothing keeps right.
  const int64_t boot_error = dice.chance(70) ? int64_t{dice.between(1, 12)} * kHourMs * (dice.chance(70) ? 1 : -1)
                                             : clock_error(dice);
  const int size = dice.between(1, 10);
  const int history_days = size <= 8 ? 0 : size <= 9 ? 365 : 5 * 365;
  const int days = dice.between(2, 5);
  for (int d = 0; d < days; ++d) {
    Day day = week_day(dice, seed, kDayZero + int64_t{d} * 24 * kHourMs, boot_error, history_days);
    // A late day that ran into the next morning: that day boots an hour
    // after it ended.
    if (!week.days.empty()) day.start_ms = std::max(day.start_ms, timeline_of(week.days.back()).end_ms + kHourMs);
    week.days.push_back(std::move(day));
  }
  return week;
}

nlohmann::json to_json(const Week& week) {
  nlohmann::json days = nlohmann::json::array();
  for (const Day& day : week.days) days.push_back(to_json(day));
  return {{"seed", week.seed}, {"days", std::move(days)}};
}

std::optional<Week> week_from_json(const nlohmann::json& value) {
  if (!value.is_object() || !value.contains("days") || !value.at("days").is_array()) return std::nullopt;
  Week week;
  week.seed = value.value("seed", uint64_t{0});
  for (const nlohmann::json& d : value.at("days")) {
    std::optional<Day> day = from_json(d);
    if (!day) return std::nullopt;
    // Each day starts after the last one's end.
    if (!week.days.empty() && day->start_ms < timeline_of(week.days.back()).end_ms) return std::nullopt;
    week.days.push_back(std::move(*day));
  }
  if (week.days.empty()) return std::nullopt;
  return week;
}

std::optional<Laptop> laptop_of(const Day& day) {
  if (!day.merge_at) return std::nullopt;
  // The lock block the merge follows: the last one that ends before it.
  const Timeline line = timeline_of(day);
  int first = 0;
  std::optional<std::pair<int, int>> lock;
  for (const Block& block : day.blocks) {
    if (first + block.minutes > *day.merge_at) break;
    if (block.act == Act::Locked && block.minutes >= 20) lock = std::make_pair(first, first + block.minutes);
    first += block.minutes;
  }
  if (!lock) return std::nullopt;
  Laptop laptop;
  laptop.from = line.right_at[static_cast<size_t>(lock->first)] + 8 * kMinuteMs;
  laptop.to = line.right_at[static_cast<size_t>(lock->second)] - 8 * kMinuteMs;
  laptop.glass_at = laptop.from + (laptop.to - laptop.from) / 2;
  laptop.exported_at = laptop.to + 2 * kMinuteMs;
  return laptop;
}

const char* name_of(Act act) { return name_in(kActNames, act); }
const char* name_of(Answer answer) { return name_in(kAnswerNames, answer); }
const char* name_of(Fix fix) { return name_in(kFixNames, fix); }
const char* name_of(Nudge nudge) { return name_in(kNudgeNames, nudge); }

nlohmann::json to_json(const Day& day) {
  nlohmann::json blocks = nlohmann::json::array();
  for (const Block& block : day.blocks) {
    nlohmann::json b = {name_of(block.act), block.minutes};
    if (block.act == Act::Meeting) b.push_back(block.length);
    blocks.push_back(std::move(b));
  }
  nlohmann::json answers = nlohmann::json::array();
  for (const Answer answer : day.answers) answers.push_back(name_of(answer));
  nlohmann::json value = {{"seed", day.seed},         {"startMs", day.start_ms},    {"historyDays", day.history_days},
                          {"errorMs", day.error_ms},  {"wrongAt", day.wrong_at},    {"syncedBefore", day.synced_before},
                          {"fix", name_of(day.fix)},  {"fixAt", day.fix_at},        {"suspend", day.suspend},
                          {"restart", nullptr},       {"blocks", std::move(blocks)}, {"answers", std::move(answers)}};
  if (day.restart) {
    value["restart"] = {{"at", day.restart->at},
                        {"kill", day.restart->kill},
                        {"off", day.restart->off},
                        {"sameBoot", day.restart->same_boot}};
    if (day.restart->synced_at_start) value["restart"]["syncedAtStart"] = true;
  }
  if (day.synced_late) value["syncedLate"] = true;
  // A week's day only: a day of its own prints as it always did.
  if (day.synced_after > 0) value["syncedAfter"] = day.synced_after;
  if (day.fix_to_ms != 0) value["fixToMs"] = day.fix_to_ms;
  if (day.then) value["then"] = {{"at", day.then->at}, {"errorMs", day.then->error_ms}, {"synced", day.then->synced}};
  if (day.nudge) {
    value["nudge"] = {{"what", name_of(day.nudge->what)}, {"second", day.nudge->second},
                      {"minutes", day.nudge->minutes}};
    if (day.nudge->on_then) value["nudge"]["onThen"] = true;
  }
  if (day.merge_at) value["mergeAt"] = *day.merge_at;
  if (day.ends_in_kill) value["endsInKill"] = true;
  return value;
}

std::optional<Day> from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  try {
    Day day;
    day.seed = value.value("seed", uint64_t{0});
    day.start_ms = value.at("startMs").get<int64_t>();
    day.history_days = value.value("historyDays", 0);
    day.error_ms = value.at("errorMs").get<int64_t>();
    day.wrong_at = value.value("wrongAt", 0);
    day.synced_before = value.value("syncedBefore", false);
    const auto fix = named(kFixNames, value.at("fix"));
    if (!fix) return std::nullopt;
    day.fix = *fix;
    day.fix_at = value.at("fixAt").get<int>();
    day.suspend = value.value("suspend", 0);
    day.synced_late = value.value("syncedLate", false);
    if (value.contains("restart") && value.at("restart").is_object()) {
      const nlohmann::json& r = value.at("restart");
      day.restart = Restart{.at = r.at("at").get<int>(), .kill = r.value("kill", false), .off = r.value("off", 0),
                            .same_boot = r.value("sameBoot", true),
                            .synced_at_start = r.value("syncedAtStart", false)};
    }
    for (const nlohmann::json& b : value.at("blocks")) {
      const auto act = named(kActNames, b.at(0));
      if (!act) return std::nullopt;
      day.blocks.push_back({*act, b.at(1).get<int>(), b.size() > 2 ? b.at(2).get<int>() : 0});
    }
    for (const nlohmann::json& a : value.value("answers", nlohmann::json::array())) {
      const auto answer = named(kAnswerNames, a);
      if (!answer) return std::nullopt;
      day.answers.push_back(*answer);
    }
    day.synced_after = value.value("syncedAfter", 0);
    day.fix_to_ms = value.value("fixToMs", int64_t{0});
    if (value.contains("then") && value.at("then").is_object()) {
      const nlohmann::json& t = value.at("then");
      day.then = Then{.at = t.at("at").get<int>(), .error_ms = t.at("errorMs").get<int64_t>(),
                      .synced = t.value("synced", false)};
    }
    if (value.contains("nudge") && value.at("nudge").is_object()) {
      const nlohmann::json& n = value.at("nudge");
      const auto what = named(kNudgeNames, n.at("what"));
      if (!what) return std::nullopt;
      day.nudge = Nudged{.what = *what, .second = n.value("second", -1), .minutes = n.value("minutes", 0),
                         .on_then = n.value("onThen", false)};
    }
    if (value.contains("mergeAt") && value.at("mergeAt").is_number()) day.merge_at = value.at("mergeAt").get<int>();
    day.ends_in_kill = value.value("endsInKill", false);
    if (day.then && (day.then->at <= day.fix_at || day.then->at >= day.running_minutes())) return std::nullopt;
    if (day.blocks.empty() || day.fix_at < day.wrong_at || day.fix_at > day.running_minutes()) return std::nullopt;
    if (day.restart && (day.restart->at < 1 || day.restart->at > day.running_minutes())) return std::nullopt;
    return day;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

int nudge_minute(const Day& day) {
  if (!day.nudge) return -1;
  return day.nudge->on_then && day.then ? day.then->at : day.fix_at;
}

Timeline timeline_of(const Day& day) {
  Timeline line;
  const int total = day.running_minutes();
  int64_t right = day.start_ms;
  for (int m = 0; m <= total; ++m) {
    if (day.restart && m == day.restart->at) right += int64_t{day.restart->off} * kMinuteMs;
    if (m == day.fix_at && day.suspend > 0 && (day.fix == Fix::SyncedStep || day.fix == Fix::HandStep)) {
      right += int64_t{day.suspend} * kMinuteMs;
    }
    // Time away a nudge brings: before the tick that sees the step, with
    // the step's minute; seconds after it, from the next minute.
    if (day.nudge && (day.nudge->what == Nudge::Quit || day.nudge->what == Nudge::Kill ||
                      day.nudge->what == Nudge::Suspend)) {
      const int at = nudge_minute(day) + (day.nudge->second < 0 ? 0 : 1);
      if (m == at) right += int64_t{day.nudge->minutes} * kMinuteMs;
    }
    line.right_at.push_back(right);
    right += kMinuteMs;
  }
  line.end_ms = line.right_at.back();
  return line;
}

namespace {

// The lock or idle block a minute of the script falls in: its first minute,
// and that of the run of blocks of its kind it belongs to.
struct AbsenceAt {
  int block_first = 0;
  int spell_first = 0;
};

std::optional<AbsenceAt> absence_at(const Day& day, int minute) {
  int first = 0;
  int spell = 0;
  Act before = Act::Desk;
  for (const Block& block : day.blocks) {
    if (block.act != before) spell = first;
    before = block.act;
    if (minute < first + block.minutes) {
      if (block.act != Act::Locked && block.act != Act::Idle) return std::nullopt;
      return AbsenceAt{first, spell};
    }
    first += block.minutes;
  }
  return std::nullopt;
}

}  // namespace

int64_t report_at(const Day& day) {
  const Timeline line = timeline_of(day);
  // The tick that sees a step the program waits for comes ten seconds
  // before the minute's end.
  const int64_t seen = line.right_at[static_cast<size_t>(day.fix_at)] + 50 * kSecondMs;
  return seen + int64_t{day.synced_after} * kSecondMs;
}

std::vector<Span> unplaceable(const Day& day) {
  // A week's day on the right clock all day, read synchronised at a step
  // of nothing: every stamp stands.
  if (day.error_ms == 0) return {};
  const Timeline line = timeline_of(day);
  const int64_t error = day.error_ms;
  const int64_t wrong_from = line.right_at[static_cast<size_t>(day.wrong_at)];
  // The right time the clock is set right at; the suspend in the same gap
  // is real time, passed on the wrong clock.
  int64_t fixed_at = line.right_at[static_cast<size_t>(day.fix_at)];
  if (day.suspend > 0) fixed_at -= int64_t{day.suspend} * kMinuteMs;
  std::vector<Span> right;

  // A hand-set that puts a right clock back leaves the minutes it jumps back
  // over where they are, and the new ones fall on them.
  if (day.wrong_at > 0 && error < 0) right.push_back({wrong_from + error, wrong_from});
  // One that puts it back inside a lock or an idle spell moves the open
  // absence back whole: the use just before the spell, as many minutes as
  // the step, goes under it, and no later step can tell its moved start
  // from one the right clock wrote. One that puts it forward moves the
  // absence on with the clock, as one break: its minutes so far go onto the
  // wrong clock.
  if (day.wrong_at > 0 && error != 0) {
    if (const std::optional<AbsenceAt> absence = absence_at(day, day.wrong_at)) {
      if (error < 0) {
        const int64_t at = line.right_at[static_cast<size_t>(absence->spell_first)];
        right.push_back({at + error, at});
      } else {
        right.push_back({line.right_at[static_cast<size_t>(absence->block_first)], wrong_from});
      }
    }
  }

  // The run that ended while the clock was wrong, where the next start
  // cannot learn by how much: after a reboot, or on a start that does not
  // read the clock synchronised.
  int64_t quit_at = 0;
  if (day.restart) quit_at = line.right_at[static_cast<size_t>(day.restart->at)] - int64_t{day.restart->off} * kMinuteMs;
  const bool restart_in_wrong = day.restart && day.restart->at > day.wrong_at && day.restart->at <= day.fix_at;
  if (restart_in_wrong) {
    const bool restart_fixes = day.fix == Fix::SameBoot || day.fix == Fix::Reboot;
    const bool killed_at_step = day.restart->at == day.fix_at && day.restart->kill && !restart_fixes;
    // A start that reads the time service's step applies it to the span's
    // stamps, up to the last reading before the quit or the kill.
    const bool step_read_at_start = day.fix == Fix::SameBoot && day.restart->synced_at_start;
    if ((!day.restart->same_boot || restart_fixes) && !step_read_at_start) {
      right.push_back({wrong_from, quit_at});
    } else if (killed_at_step && day.fix == Fix::HandStep) {
      right.push_back({wrong_from, quit_at});
    }
  }

  // An unsynchronised step moves what lies ahead of its new now; what the
  // wrong clock stamped before that stays. Set back by less than the time
  // it was wrong, what moves lands on the earlier stamps of the same wrong
  // clock, and a segment that began before the new now keeps its start
  // whatever it held after it: the whole wrong stretch is loose. (A suspend
  // in the same gap puts the new now later by its length.)
  // The time service's step that comes after a hand-set part of the way
  // settles what the hand-set left: no hand-set rule stands.
  const bool settled_later = day.then && day.then->synced && day.then->error_ms == 0;
  if (day.fix == Fix::HandStep && !settled_later) {
    const int64_t suspend = int64_t{day.suspend} * kMinuteMs;
    const int64_t from = restart_in_wrong && !day.restart->same_boot ? line.right_at[static_cast<size_t>(day.restart->at)]
                                                                     : wrong_from;
    const int64_t to = error > 0 && from + error > fixed_at + suspend ? from : fixed_at;
    if (to > from) right.push_back({from, to});
    // Set back by no more than the suspend, the last sample stays with the
    // stamps that stay, and the sleep begins where the wrong clock left
    // off: its first minutes, as many as the clock was ahead, are lost.
    if (error > 0 && suspend > 0 && error <= suspend) right.push_back({fixed_at, fixed_at + error});
  }

  // A week's day: a boot that ends before the clock reads synchronised
  // after its step keeps the wrong clock's stamps held for good. Left
  // wrong to the end, or the time service's report coming after the boot.
  int64_t boot_end = line.end_ms;
  if (day.restart && !day.restart->same_boot && day.restart->at > day.fix_at) boot_end = quit_at;
  const bool late_report = day.fix == Fix::SyncedStep && day.synced_after > 0 && report_at(day) >= boot_end;
  const bool unsettled = day.fix == Fix::Never || late_report || (day.fix == Fix::HandStep && !settled_later);
  if (day.fix == Fix::Never) right.push_back({wrong_from, line.end_ms});
  if (late_report) right.push_back({wrong_from, fixed_at});
  // A merge made in a span no step settles keeps the other computer's
  // stamps as the hand-set rule left them.
  if (unsettled) {
    if (const std::optional<Laptop> laptop = laptop_of(day)) right.push_back({laptop->from, laptop->to});
  }
  // Time away in a nudge after a hand-set ahead: the sleep begins where
  // the wrong clock left off.
  if (day.fix == Fix::HandStep && !settled_later && day.nudge && error > 0) {
    right.push_back({fixed_at, fixed_at + error + int64_t{day.nudge->minutes} * kMinuteMs});
  }

  std::vector<Span> all = right;
  for (const Span& span : right) all.push_back({span.from + error, span.to + error});
  // The second step: a hand-set on a clock that had read synchronised
  // stays where it puts the clock to the end of the day's boot.
  if (day.then && !day.then->synced && day.then->error_ms != 0) {
    const int64_t from = line.right_at[static_cast<size_t>(day.then->at)];
    const int64_t e = day.then->error_ms;
    for (const Span& span : std::vector<Span>{{from, boot_end}, {from + std::min<int64_t>(e, 0), from}}) {
      all.push_back(span);
      all.push_back({span.from + e, span.to + e});
    }
  }
  return all;
}

bool clock_right_at(const Day& day, int minute) {
  return (day.wrong_at > 0 && minute < day.wrong_at) || minute >= day.fix_at;
}

int segments_at_most(const Day& day) {
  const int moves = 1 + (day.wrong_at > 0 ? 1 : 0) + 1 + (day.suspend > 0 ? 1 : 0) + (day.restart ? 1 : 0) +
                    (day.then ? 1 : 0) + (day.nudge ? 1 : 0) + (day.merge_at ? 2 : 0);
  return 2 * static_cast<int>(day.blocks.size()) + 3 * moves;
}

int64_t overlap_ms(const std::vector<Span>& spans, int64_t from, int64_t to) {
  int64_t total = 0;
  for (const Span& span : spans) {
    const int64_t lo = std::max(span.from, from);
    const int64_t hi = std::min(span.to, to);
    if (hi > lo) total += hi - lo;
  }
  return total;
}

}  // namespace vemora::e2e::generated
