#include "core/clock_set_back.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vemora {
namespace clock_set_back_test {

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kNow = 1'741'600'800'000;
constexpr int64_t kAhead = kNow + 8 * kHour;

struct StartCase {
  const char* name;
  std::optional<int64_t> snooze_until;
  std::optional<int64_t> meeting_until;
  std::optional<int64_t> stamp;  // lastProactiveAt and lastNotifyAt alike
  std::optional<int64_t> want_snooze;
  std::optional<int64_t> want_meeting;
  std::optional<int64_t> want_proactive;
  std::optional<int64_t> want_notify;
};

TEST(ClockSetBackAtStart, CapsHoldsAndStampsAtTheirLongestFromNow) {
  const std::vector<StartCase> cases = {
      {"a snooze ahead lasts at most an hour and keeps its lead", kAhead + 10 * kMinute, std::nullopt,
       kAhead - 5 * kMinute, kNow + kHour, std::nullopt, kNow + 45 * kMinute, kNow + kHour},
      {"a meeting ahead lasts at most two hours", std::nullopt, kAhead + 30 * kMinute, std::nullopt, std::nullopt,
       kNow + 2 * kHour, std::nullopt, std::nullopt},
      {"stamps ahead without a snooze come back to now", std::nullopt, std::nullopt, kNow + 2 * kHour, std::nullopt,
       std::nullopt, kNow, kNow},
      {"an ended snooze leaves the stamps at now", kNow - kMinute, std::nullopt, kNow + kHour, kNow - kMinute,
       std::nullopt, kNow, kNow},
      {"holds within their length stay", kNow + 20 * kMinute, kNow + 90 * kMinute, kNow + 5 * kMinute,
       kNow + 20 * kMinute, kNow + 90 * kMinute, kNow + 5 * kMinute, kNow + 5 * kMinute},
      {"stamps in the past stay", std::nullopt, std::nullopt, kNow - kHour, std::nullopt, std::nullopt, kNow - kHour,
       kNow - kHour},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = fresh_store_data(kNow - 24 * kHour);
    data.runtime.snooze_until = c.snooze_until;
    data.runtime.meeting = c.meeting_until.has_value();
    data.runtime.meeting_until = c.meeting_until;
    data.runtime.last_proactive_at = c.stamp;
    data.rhythm.last_notify_at = c.stamp;
    const StoreData before = clone_store_data(data);

    const bool changed = cap_stored_times_at_start(data, kNow);
    EXPECT_EQ(data.runtime.snooze_until, c.want_snooze);
    EXPECT_EQ(data.runtime.meeting_until, c.want_meeting);
    EXPECT_EQ(data.runtime.last_proactive_at, c.want_proactive);
    EXPECT_EQ(data.rhythm.last_notify_at, c.want_notify);
    EXPECT_EQ(changed, data != before);
  }
}

}  // namespace clock_set_back_test
}  // namespace vemora
