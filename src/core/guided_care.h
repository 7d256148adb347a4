#pragma once
// Guided care: a short timed exercise (looking into the distance, moving
// about) that the otter leads. At most one guide exists, kept in the store so
// it survives a restart. Here are the pure parts: how long a guide lasts, its
// id, and the time rule that moves a finished guide to waiting for the user
// and drops one the user never came back to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/care_type.h"
#include "store/sessions.h"

namespace vemora {

inline constexpr std::string_view kGuideInProgressText = "已有进行中的引导，先结束或等它完成";
inline constexpr std::string_view kNoGuideInProgressText = "当前没有进行中的引导";

// A guide shorter than this is over before the otter has settled into it.
inline constexpr uint32_t kMinGuideSeconds = 5;
// How long a finished guide waits for the user's confirmation before it is
// dropped: long enough for a short errand, short enough that a confirmation
// still means the exercise was done.
inline constexpr int64_t kGuideAwaitMs = 1'800'000;

// The length of every guide, whatever its type: the configured seconds, at
// least kMinGuideSeconds, in milliseconds.
int64_t guide_duration_ms(uint32_t guide_seconds);

// "guide_{now}_{n}", n being the store's creation time mod 1000 plus the
// number of stored care events.
std::string guide_id(int64_t now, int64_t store_created_at, size_t event_count);

// Running or awaiting; a guide in ready or cancelled is not in progress.
bool guide_in_progress(const std::optional<GuideSession>& guide);

// A new guide of `type` started at `now`, running until now + duration.
GuideSession make_guide_session(std::string id, CareType type, int64_t now, int64_t duration_ms,
                                std::optional<std::string> suggestion);

struct NormalizedGuide {
  std::optional<GuideSession> guide;
  bool changed = false;
  bool operator==(const NormalizedGuide&) const = default;
};

// The time rule: a running guide whose end has come waits for the user, and
// a guide kGuideAwaitMs past its end (running or awaiting) is dropped.
// Anything else stays as it is.
NormalizedGuide normalize_guide(std::optional<GuideSession> guide, int64_t now);

// Whole seconds of a guide's length for the usage statistics, never below 0.
int64_t guide_duration_sec(int64_t duration_ms);

}  // namespace vemora
