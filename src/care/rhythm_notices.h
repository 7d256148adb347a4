#pragma once
// The rhythm notices: gentle remarks the monitor makes besides care prompts,
// about a long unbroken stretch at the computer, a long day, three long days
// in a row and the evening. A notice takes the place of the current prompt
// (it carries a message and no care types) and each is made once: the ids of
// the notices made are remembered in the store's rhythm record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/care_prompt.h"
#include "store/rhythm.h"
#include "store/store_data.h"

namespace vemora {

// The rhythm record keeps this many notice ids and high-usage days.
inline constexpr size_t kMaxFiredNotices = 256;
inline constexpr size_t kMaxHighDays = 60;
// Notices and proactive prompts keep at least this far apart.
inline constexpr int64_t kNoticeSpacingMs = 900'000;

// Whether `list` holds exactly `text`.
bool list_contains(const std::vector<std::string>& list, std::string_view text);

// Appends `id` unless it is there already, then drops the oldest ids beyond
// kMaxFiredNotices.
void remember_notice_id(RhythmState& rhythm, std::string_view id);

// What the tick knows when the notices' turn comes.
struct NoticeGate {
  bool care_mode_normal = false;  // reminders run: no quiet mode, presence known, inside work time
  bool blocked = false;           // the prompt gate of this tick was closed
  bool prompt_current = false;    // a prompt is current after this tick's care prompt
};

struct NoticeStep {
  std::optional<CarePrompt> notice;  // to be delivered as the current prompt
  bool changed = false;              // the rhythm record changed
};

// One tick's notice step at `now`: updates the high-usage days, chooses at
// most one notice the gate allows and records it in `data.rhythm`. The
// record is written back only when it changed. Delivery is the caller's.
NoticeStep rhythm_notice_step(StoreData& data, int64_t now, const NoticeGate& gate);

}  // namespace vemora
