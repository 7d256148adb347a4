/*
 * Each tick's presence, idle time and environment sample are folded into the signals kept between
 * ticks, counted into a slot row, and turned into five loads, a timing cue and a rest hint. The
 * order matters: old moments are dropped, presence and the call are tracked, the row is counted
 * from the marks those two leave, and the loads are worked out last from the updated state. The
 * baseline is read before the row is counted, so this tick's seconds first tell on the next tick.
 * Learned weights and recent snoozes feed back into the loads, which closes the loop with
 * record_prompt_outcome.
 */
#include "core/context_step.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/care_levels.h"
#include "core/context_model.h"
#include "base/calendar/local_time.h"
#include "base/saturating.h"

namespace vemora {
namespace {

// The sun: latitudes beyond ±60° would give polar days and nights, and the
// hints are about evenings, so the rule stays inside a temperate band and
// the times inside the hours people keep.
constexpr double kDefaultLatitude = 32;
constexpr double kMaxLatitude = 60;
constexpr double kAxialTilt = 0.40910517666747087;  // 23.44° in radians
constexpr double kYearAngle = 0.01721420632103996;  // 2π / 365
// On this day of the year the sine below is zero, so the reckoned day is twelve hours long at any
// latitude.
constexpr int64_t kEquinoxDay = 81;
constexpr double kMaxHourAngleCos = 0.98;
// Decimal hours on the local clock: 4.5 is 04:30.
constexpr double kEarliestSunrise = 4.5;
constexpr double kLatestSunrise = 8.5;
constexpr double kEarliestSunset = 16.5;
constexpr double kLatestSunset = 21.0;

constexpr int64_t kSnoozeWindowMs = 3'600'000;
constexpr int64_t kAppSwitchWindowMs = 600'000;
constexpr int64_t kMicroPauseWindowMs = 1'800'000;

// A dip of 6 to 15 s after three minutes of steady input is a micro-pause;
// longer than that the user has really stopped, shorter is a breath between
// keystrokes.
constexpr int64_t kMicroPauseMinIdleMs = 6'000;
constexpr int64_t kMicroPauseMaxIdleMs = 15'000;
constexpr int64_t kMicroPauseMinUnbrokenMs = 180'000;

// The processor keeps the user waiting once input has stopped for 4 s; the
// wait ends when input comes back within 2 s.
constexpr int64_t kCpuGapIdleMs = 4'000;
constexpr int64_t kCpuGapEndIdleMs = 2'000;

// A call of 20 minutes with the microphone or camera on for at least 30 % of
// it leaves the user ready for a break afterwards.
constexpr int64_t kLongCallMs = 1'200'000;
// A call of exactly 20 minutes needs 6 minutes of microphone or camera.
constexpr double kLongCallMediaShare = 0.3;

// Deep in code or chat for 8 minutes with input still coming: a bad moment.
constexpr float kDeepWorkMin = 8;
constexpr uint64_t kTypingIdleMs = 2'000;

constexpr int kFallbackHour = 12;
constexpr int kDefaultOffworkHour = 20;

// Cue windows after their moment.
constexpr int64_t kPostMeetingFromMs = 15'000;
constexpr int64_t kPostMeetingToMs = 120'000;
constexpr int64_t kCpuGapCueMs = 12'000;
constexpr int64_t kAppSwitchCueMs = 8'000;

constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

void add_saturating(uint32_t& counter, uint64_t amount) {
  // Added in 64 bits, so a counter near its top stays there instead of wrapping to a small number.
  counter = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{counter} + amount, kU32Max));
}

void add_saturating(int64_t& value, int64_t amount) { value = saturating_add(value, amount); }

uint32_t to_u32_saturating(int64_t value) {
  // A negative value would otherwise turn into a huge count.
  if (value <= 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(value, kU32Max));
}

// How far a care type is from full, 0..1.
float care_need(const CareState& care, CareType type) {
  // A level of 30 gives a need of 0.7; a level outside 0 to 100 is held at the nearer end.
  return static_cast<float>(std::clamp((100.0 - care_level(care.items, type)) / 100.0, 0.0, 1.0));
}

size_t recent_snoozes(const std::vector<PromptOutcome>& outcomes, int64_t now) {
  return static_cast<size_t>(std::ranges::count_if(outcomes, [now](const PromptOutcome& o) {
    return o.action == "snoozed" && saturating_sub(now, o.at) <= kSnoozeWindowMs;
  }));
}

void drop_older_than(std::deque<int64_t>& times, int64_t now, int64_t window) {
  std::erase_if(times, [&](int64_t t) { return saturating_sub(now, t) > window; });
}

// What happened on this tick that the slot row counts and the cues read.
struct Marks {
  // Marks start unset on every tick; what has to last from one tick to the next sits in the
  // latches of ContextSignals.
  bool micro_pause = false;
  bool cpu_gap = false;
  bool long_call_ended = false;
  bool app_switch = false;
};

// Away, locked and sleeping end the stretch and clear its counters; idle and unknown only wear it
// down; active presence goes on to the idle bands below. The early returns mean that application
// switches and processor gaps are recorded on active ticks alone.
void track_presence(ContextSignals& s, const ContextTick& tick, Marks& marks) {
  switch (tick.presence) {
    case ActivityState::Away:
    case ActivityState::Locked:
    case ActivityState::Sleeping:
      s.micro_pause_latched = false;
      s.cpu_gap_latched = false;
      s.prompt_waiting_since.reset();
      s.unbroken_active_ms = 0;
      s.active_ms = 0;
      return;
    case ActivityState::Idle:
    case ActivityState::Unknown:
      // Drains as fast as it was built: 10 unbroken minutes are 6 after 4 idle ones. The active
      // time is left alone, so the body load does not fall here.
      s.unbroken_active_ms = std::max<int64_t>(saturating_sub(s.unbroken_active_ms, tick.dt), 0);
      s.micro_pause_latched = false;
      s.cpu_gap_latched = false;
      return;
    case ActivityState::Active:
      break;
  }

  add_saturating(s.active_ms, tick.dt);
  // An unreported idle time reads as 0, as if input were still coming. The cap keeps a huge value
  // from turning negative in the cast.
  const int64_t idle = static_cast<int64_t>(std::min<uint64_t>(
      tick.idle_ms.value_or(0), static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));

  if (idle < kMicroPauseMinIdleMs) {
    s.micro_pause_latched = false;
    add_saturating(s.unbroken_active_ms, tick.dt);
  } else if (idle > kMicroPauseMaxIdleMs) {
    // A real pause rests the user a little every second it lasts.
    s.micro_pause_latched = false;
    // Halved on each tick that finds the user idle this long, whatever its length: 40 minutes
    // become 5 after three ticks.
    s.unbroken_active_ms = std::max<int64_t>(s.unbroken_active_ms / 2, 0);
  } else if (!s.micro_pause_latched && s.unbroken_active_ms >= kMicroPauseMinUnbrokenMs) {
    // The unbroken time stays: a micro-pause is not a rest.
    s.micro_pause_latched = true;
    s.micro_pause_times.push_back(tick.now);
    marks.micro_pause = true;
  }

  if (tick.app_switched) {
    s.app_switch_times.push_back(tick.now);
    s.last_app_switch_at = tick.now;
    marks.app_switch = true;
  }

  // Between 2 and 4 s of idle time the latch stays as it is, so a reading that wavers there does
  // not open a second gap. With the processor busy, 5 s sets it, 3 s keeps it and 1 s frees it.
  if (!tick.sample.cpu_busy) {
    s.cpu_gap_latched = false;
  } else if (idle >= kCpuGapIdleMs) {
    if (!s.cpu_gap_latched) {
      s.cpu_gap_latched = true;
      s.cpu_gap_at = tick.now;
      marks.cpu_gap = true;
    }
  } else if (idle < kCpuGapEndIdleMs) {
    s.cpu_gap_latched = false;
  }
}

void track_call(ContextSignals& s, const ContextTick& tick, bool in_call, Marks& marks) {
  const bool media = tick.sample.mic_in_use || tick.sample.cam_in_use;
  if (in_call) {
    if (!s.call_started_at) {
      s.call_started_at = tick.now;
      s.call_media_ms = 0;
    }
    if (media) add_saturating(s.call_media_ms, tick.dt);
    return;
  }
  if (!s.call_started_at) return;
  const int64_t d = saturating_sub(tick.now, *s.call_started_at);
  // The length test comes first and also keeps the divisor above zero. Of a 30-minute call, 10
  // minutes of media (0.33) make it long and 6 minutes (0.2) do not.
  if (d >= kLongCallMs && static_cast<double>(s.call_media_ms) / static_cast<double>(d) >= kLongCallMediaShare) {
    s.post_meeting_at = tick.now;
    marks.long_call_ended = true;
  }
  s.call_media_ms = 0;
  // Cleared after a short call too, so the next one is measured from its own start.
  s.call_started_at.reset();
}

// Adds the active seconds of this tick and its moments to the row of the
// current day and slot. Returns whether the row changed.
bool count_into_slot(ContextSignals& s, StoreData& data, const ContextTick& tick, bool in_call, bool after_sunset,
                     const Marks& marks, const Clock& clock) {
  const bool active = tick.dt > 0 && tick.presence == ActivityState::Active;
  if (active) add_saturating(s.slot_carry_ms, tick.dt);
  const bool any_mark = marks.micro_pause || marks.cpu_gap || marks.long_call_ended || marks.app_switch;
  if (active) {
    // Less than a second of activity can wait in the carry, but a mark lasts for this tick alone
    // and has to be written now.
    if (s.slot_carry_ms < 1000 && !any_mark) return false;
  } else if (!marks.long_call_ended) {
    // The end of a long call is still counted when the user is not active, for instance when they
    // have just walked off.
    return false;
  }

  const uint8_t rollover = day_cutoff(data.settings.work);
  // The reference holds to the end of the function because nothing below adds or removes a row.
  ContextSlotAggregate& row =
      slot_aggregate_entry(data.context, day_key_with_cutoff(tick.now, rollover, clock), ambient_slot(tick.now));
  if (!active) {
    add_saturating(row.long_meetings, 1);
    return true;
  }

  // Part seconds wait in the carry for the next tick rather than being lost.
  const uint64_t secs = static_cast<uint64_t>(std::max<int64_t>(s.slot_carry_ms / 1000, 0));
  // A carry of 2,600 ms counts 2 s and leaves 600 ms for later.
  s.slot_carry_ms %= 1000;
  const EnvironmentSample& sample = tick.sample;
  add_saturating(row.active_sec, secs);
  // A maximum, not a sum, and the stretch may have begun in an earlier slot: work unbroken from
  // 10:30 to 11:20 reads as 50 minutes in the "noon" row.
  row.max_unbroken_sec = std::max(row.max_unbroken_sec, to_u32_saturating(s.unbroken_active_ms / 1000));
  if (marks.micro_pause) add_saturating(row.micro_pause_count, 1);
  if (tick.app_switched) add_saturating(row.app_switches, 1);
  // The seconds go to one bucket per tick, so the five buckets together grow as active_sec does.
  switch (sample.app_class) {
    case AppClass::Create: add_saturating(row.bucket_create_sec, secs); break;
    case AppClass::Read: add_saturating(row.bucket_read_sec, secs); break;
    case AppClass::Comm: add_saturating(row.bucket_comm_sec, secs); break;
    case AppClass::Media: add_saturating(row.bucket_media_sec, secs); break;
    case AppClass::Other: add_saturating(row.bucket_other_sec, secs); break;
  }
  if (sample.mic_in_use) add_saturating(row.mic_sec, secs);
  if (sample.cam_in_use) add_saturating(row.cam_sec, secs);
  if (in_call) add_saturating(row.meeting_sec, secs);
  if (marks.long_call_ended) add_saturating(row.long_meetings, 1);
  if (sample.power == kPowerBattery) add_saturating(row.battery_sec, secs);
  if (sample.builtin_only == kReadingYes) add_saturating(row.builtin_only_sec, secs);
  if (sample.dark_theme == kReadingYes) add_saturating(row.dark_mode_sec, secs);
  // An unknown theme counts as neither, so the dark and light seconds may add up to less than the
  // active ones.
  if (sample.dark_theme == kReadingNo) add_saturating(row.light_mode_sec, secs);
  if (after_sunset) add_saturating(row.after_sunset_sec, secs);
  if (marks.cpu_gap) add_saturating(row.cpu_idle_gaps, 1);
  return true;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float app_class_weight(AppClass app) {
  switch (app) {
    case AppClass::Create: return 0.17f;
    case AppClass::Read: return 0.12f;
    case AppClass::Comm: return 0.156f;
    case AppClass::Media: return 0.06f;
    case AppClass::Other: return 0.08f;
  }
  return 0.08f;
}

int local_hour_or_noon(int64_t now) {
  const std::optional<LocalDateTime> local = local_datetime(now);
  return local ? static_cast<int>(local->hour()) : kFallbackHour;
}

struct Cue {
  std::string_view word = kCueSteady;
  float value = 0;
  float sum = 0;  // of every present candidate, added to the openness
};

// The best moment to interrupt, tested strongest-by-default first so that a
// tie keeps the earlier candidate.
Cue timing_cue(const ContextSignals& s, const ContextTick& tick, const FeedbackWeights& weights) {
  const int64_t now = tick.now;
  Cue cue;
  bool found = false;
  // A learned weight within ±0.35 shifts a cue by up to 0.175, enough to change the winner: a
  // post-meeting cue at -0.35 is worth 0.245 and loses to an untaught processor gap at 0.34.
  auto offer = [&](bool present, std::string_view word, float weight, float base, float lo, float hi) {
    if (!present) return;
    const float value = std::clamp(0.5f * weight + base, lo, hi);
    // Losing candidates add to the sum as well: an untaught post-meeting cue and application
    // switch give 0.42 + 0.24 = 0.66, while the word stays "post_meeting".
    cue.sum += value;
    if (!found || value > cue.value) {
      cue.word = word;
      cue.value = value;
      found = true;
    }
  };
  // Reads the time without a check, so each test below first makes sure that it is set.
  const auto since = [now](const std::optional<int64_t>& at) { return saturating_sub(now, *at); };

  offer(s.post_meeting_at && since(s.post_meeting_at) >= kPostMeetingFromMs &&
            since(s.post_meeting_at) <= kPostMeetingToMs,
        kCuePostMeeting, weights.on_post_meeting, 0.42f, 0.1f, 0.6f);
  // Offered for as long as the latch holds, and otherwise until 12 s after the gap began.
  offer(s.cpu_gap_latched || (s.cpu_gap_at && since(s.cpu_gap_at) <= kCpuGapCueMs), kCueCpuGap, weights.on_cpu_gap,
        0.34f, 0.08f, 0.55f);
  // Looks at the idle time itself and not at the latch, so the cue also comes in a dip that was
  // too early in the stretch to count as a micro-pause.
  offer(tick.idle_ms && *tick.idle_ms >= static_cast<uint64_t>(kMicroPauseMinIdleMs) &&
            *tick.idle_ms <= static_cast<uint64_t>(kMicroPauseMaxIdleMs),
        kCueMicroPause, weights.on_micro_pause, 0.3f, 0.06f, 0.5f);
  offer(s.last_app_switch_at && since(s.last_app_switch_at) <= kAppSwitchCueMs, kCueAppSwitch,
        weights.on_app_switch, 0.24f, 0.04f, 0.45f);
  return cue;
}

// The first rule that matches wins, so their order is their priority. The policy's gentle rest
// goes before the evening and late-hour rules, its seated rest after them.
std::string_view rest_hint(const LoadVector& v, bool after_sunset, bool mobile, const ContextPolicyBias* policy) {
  if (policy && policy->prefer_gentle_rest && v.cognitive_load >= 0.55f) return kHintBreathe;
  if (after_sunset && v.visual_load >= 0.55f) return kHintEyesDim;
  if (v.rhythm_drift >= 0.65f) return kHintEyesDim;
  if (v.cognitive_load >= 0.72f) {
    // The mind has to lead clearly: 0.75 against a body load of 0.60 gives "breathe"; against 0.70
    // it does not, and the later rules decide.
    if (v.cognitive_load >= v.body_load + 0.12f) return kHintBreathe;
    if (mobile) return kHintSeatedMicro;
  } else if (mobile) {
    return kHintSeatedMicro;
  }
  if (policy && policy->prefer_seated_micro) return kHintSeatedMicro;
  if (v.visual_load >= v.body_load + 0.1f) return kHintEyesDim;
  return kHintStretch;
}

}  // namespace

// Takes the sun to stand highest at 12:00 local time and uses latitude alone, so the result is an
// estimate. A moment that cannot be placed on the calendar counts as daylight.
bool after_sunset_at(std::optional<double> home_latitude, int64_t now) {
  const std::optional<LocalDateTime> local = local_datetime(now);
  if (!local) return false;
  const double phi = std::clamp(home_latitude.value_or(kDefaultLatitude), -kMaxLatitude, kMaxLatitude);
  const double h = local->hour() + local->minute() / 60.0;
  // Day of the year, with 1 January as 1.
  const int64_t n = days_from_civil(local->year, local->month, local->day) - days_from_civil(local->year, 1, 1) + 1;

  const double declination = kAxialTilt * std::sin(kYearAngle * static_cast<double>(n - kEquinoxDay));
  const double x = std::clamp(-std::tan(phi * std::numbers::pi / 180.0) * std::tan(declination), -kMaxHourAngleCos,
                              kMaxHourAngleCos);
  // The sun's angle turns into hours at 15° each. At latitude 32 around 21 June this gives about
  // 7.05, so sunrise is near 4.95 and sunset near 19.05.
  const double half_day = std::acos(x) * 180.0 / std::numbers::pi / 15.0;
  const double sunrise = std::clamp(12.0 - half_day, kEarliestSunrise, kLatestSunrise);
  // At latitude 60 in late June the sum is about 21.2 and is held at 21:00.
  const double sunset = std::clamp(12.0 + half_day, kEarliestSunset, kLatestSunset);
  // The hours before sunrise belong to the same night, so they count as after sunset too.
  return h >= sunset || h < sunrise;
}

bool update_context_signals(ContextSignals& signals, StoreData& data, const ContextTick& tick, const Clock& clock) {
  const int64_t now = tick.now;
  const EnvironmentSample& sample = tick.sample;

  const std::optional<double> home_lat =
      data.travel.home ? std::optional<double>(data.travel.home->lat) : std::nullopt;
  const bool after_sunset = after_sunset_at(home_lat, now);
  const size_t snoozes = recent_snoozes(data.ai.prompt_outcomes, now);
  const float water_need = care_need(data.care, CareType::Water);
  const float eyes_need = care_need(data.care, CareType::Eyes);
  const float movement_need = care_need(data.care, CareType::Movement);
  // The monitor has no off-work hour of its own to offer; the late-hour
  // drift then measures from 20:00.
  const ContextBaseline baseline = context_baseline(data.context.slots, std::nullopt);

  // Dropped before tracking, so the counts used below hold the recent moments together with this
  // tick's own.
  drop_older_than(signals.app_switch_times, now, kAppSwitchWindowMs);
  drop_older_than(signals.micro_pause_times, now, kMicroPauseWindowMs);

  Marks marks;
  track_presence(signals, tick, marks);

  const RuntimeState& runtime = data.runtime;
  // The microphone alone does not make a call; without a meeting flag, the camera has to be on as
  // well.
  const bool in_call = runtime.meeting || runtime.auto_meeting || (sample.cam_in_use && sample.mic_in_use);
  track_call(signals, tick, in_call, marks);

  // The result covers the stored rows only; the signals change on ticks that return false too.
  const bool changed = count_into_slot(signals, data, tick, in_call, after_sunset, marks, clock);

  // An expired bias is treated as if there were none, hence the null tests below.
  const ContextPolicyBias* policy =
      data.context.policy_bias && data.context.policy_bias->expires_at > now ? &*data.context.policy_bias : nullptr;
  const FeedbackWeights& weights = data.context.weights;
  const bool mobile = sample.power == kPowerBattery && sample.builtin_only != kReadingNo;
  const bool builtin_only = sample.builtin_only == kReadingYes;
  // An unknown theme is not taken as light, so it gets the smaller evening additions below.
  const bool light_theme = sample.dark_theme == kReadingNo;

  const float u = static_cast<float>(signals.unbroken_active_ms) / 60000.0f;
  // 1 means the user has worked as long without a break as they normally do. The parts built on it
  // fill up before the cap of 2, the visual one at about 1.54.
  const float r = std::min(2.0f, std::max(0.0f, u / std::max(baseline.median_unbroken_min, 15.0f)));
  // The lack of small pauses: 1 with none in the last half hour, 0 from four on.
  const float p = clamp01(1.0f - 0.25f * static_cast<float>(signals.micro_pause_times.size()));
  const float w = std::min(3.0f, static_cast<float>(signals.app_switch_times.size()) /
                                     std::max(baseline.normal_switch_per10m, 2.0f));
  const float a = static_cast<float>(signals.active_ms) / 60000.0f;

  float visual = 0.36f * clamp01(0.65f * r) + 0.16f * p + (builtin_only ? 0.14f : 0.035f);
  // At r = 1 and p = 1 with full eyes, one external display and no biases, the load so far is
  // 0.234 + 0.16 + 0.035 = 0.429; a light theme after sunset lifts it to 0.589, past the 0.55 at
  // which rest_hint dims.
  if (after_sunset) visual += light_theme ? 0.16f : 0.072f;
  visual += 0.18f * eyes_need;
  if (!builtin_only && sample.display_count >= 2) visual -= 0.08f;
  if (after_sunset) visual += 0.35f * weights.evening_eyes_bias;
  if (policy) visual += policy->visual_bias;

  // Switching counts once it passes 0.8 of normal: twice the usual rate adds 0.2 * 1.2 / 1.7,
  // about 0.14.
  float cognitive = 0.32f * clamp01(0.6f * r) + app_class_weight(sample.app_class) +
                    0.2f * clamp01((w - 0.8f) / 1.7f);
  if (in_call) cognitive += 0.126f;
  cognitive += 0.08f * p + 0.06f * water_need;
  if (policy) cognitive += policy->cognitive_bias;

  // The time since the user was last away fills its share at 65 minutes.
  float body = 0.44f * clamp01(a / 65.0f) + (builtin_only ? 0.18f : 0.063f) +
               (sample.power == kPowerMains ? 0.102f : 0.048f) + 0.26f * movement_need;
  if (mobile) body += 0.3f * weights.mobile_movement_bias;
  if (policy) body += policy->body_bias;

  const bool media = sample.mic_in_use || sample.cam_in_use;
  float openness = 0;
  if (in_call || tick.fullscreen || sample.os_quiet_time) {
    // Below zero on purpose of the sum, not as a result: the clamp comes only at the end, so a cue
    // has to make up this debt first. An untaught post-meeting cue during fullscreen reaches 0.14.
    openness = -0.28f;
  } else {
    openness = media ? -0.03f : 0.42f;
  }
  if (sample.battery_saver) openness -= 0.08f;
  // One snooze in the last hour costs 0.12, two cost 0.24, and three or more 0.3.
  if (snoozes >= 1) openness -= std::min(0.12f * static_cast<float>(snoozes), 0.3f);
  // Without an idle reading the user is taken to be typing, the more cautious of the two.
  const bool typing_through = !tick.idle_ms || *tick.idle_ms < kTypingIdleMs;
  const bool absorbing = sample.app_class == AppClass::Create || sample.app_class == AppClass::Comm;
  if (u >= kDeepWorkMin && typing_through && absorbing) {
    openness -= 0.16f;
  }
  const Cue cue = timing_cue(signals, tick, weights);
  openness += cue.sum;
  if (policy) openness += policy->openness_shift;

  const int hour = local_hour_or_noon(now);
  const int offwork = baseline.typical_offwork_hour ? *baseline.typical_offwork_hour : kDefaultOffworkHour;
  // At 23:00 against 20:00 this is the full 0.35; with the night's 0.2125 and a light theme's 0.2
  // it makes 0.7625, over the 0.65 at which rest_hint dims.
  float drift = 0.35f * clamp01(static_cast<float>(hour - offwork) / 3.0f);
  if (hour < 4 || hour >= 22) {
    drift += 0.2125f;
  } else if (hour == 21) {
    drift += 0.1f;
  }
  if (after_sunset) drift += light_theme ? 0.2f : 0.07f;
  if (data.rhythm.high_days.size() >= 3) drift += 0.2f;

  signals.vector = LoadVector{
      .visual_load = clamp01(visual),
      .cognitive_load = clamp01(cognitive),
      .body_load = clamp01(body),
      .window_openness = clamp01(openness),
      .rhythm_drift = clamp01(drift),
  };
  signals.timing_cue = std::string(cue.word);
  // Reads the vector stored just above, so the hint's thresholds meet the clamped loads.
  signals.rest_hint = std::string(rest_hint(signals.vector, after_sunset, mobile, policy));
  signals.mobile_mode = mobile;
  signals.after_sunset = after_sunset;
  return changed;
}

}  // namespace vemora
