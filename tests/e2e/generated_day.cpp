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
constexpr std::array<std::pair<Fix, std::string_view>, 4> kFixNames{{{Fix::SyncedStep, "syncedStep"},
                                                                      {Fix::HandStep, "handStep"},
                                                                      {Fix::SameBoot, "sameBoot"},
                                                                      {Fix::Reboot, "reboot"}}};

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

const char* name_of(Act act) { return name_in(kActNames, act); }
const char* name_of(Answer answer) { return name_in(kAnswerNames, answer); }
const char* name_of(Fix fix) { return name_in(kFixNames, fix); }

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
    if (day.blocks.empty() || day.fix_at < day.wrong_at || day.fix_at > day.running_minutes()) return std::nullopt;
    if (day.restart && (day.restart->at < 1 || day.restart->at > day.running_minutes())) return std::nullopt;
    return day;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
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

std::vector<Span> unplaceable(const Day& day) {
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
  if (day.fix == Fix::HandStep) {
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

  std::vector<Span> all = right;
  for (const Span& span : right) all.push_back({span.from + error, span.to + error});
  return all;
}

bool clock_right_at(const Day& day, int minute) {
  return (day.wrong_at > 0 && minute < day.wrong_at) || minute >= day.fix_at;
}

int segments_at_most(const Day& day) {
  const int moves = 1 + (day.wrong_at > 0 ? 1 : 0) + 1 + (day.suspend > 0 ? 1 : 0) + (day.restart ? 1 : 0);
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
