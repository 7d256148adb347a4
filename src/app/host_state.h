#pragma once
// The run-time state every part of the program shares: what the monitor
// learned about the user's presence and surroundings, the marks the web
// interface shows for a while (prompt, charge, celebration, undo, toast), the
// bookkeeping of the bubble, the tray and the receipt window, and the times
// that hold back prompts and automatic receipts.
//
// Nothing here is saved: a restart begins again from make_host_state, so a
// pending route, toast, prompt, undo entry or pending import is gone after a
// restart. It lives behind the `Host`'s state lock (see host.h) and is reached
// only through it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "app/pending_route.h"
#include "app/tray_cache.h"
#include "backup/backup_payload.h"
#include "core/care_confirmation_types.h"
#include "core/care_prompt.h"
#include "core/context_signals.h"
#include "core/environment_sample.h"
#include "receipts/receipt_records.h"
#include "store/activity.h"
#include "store/settings_sections.h"
#include "store/store_data.h"

namespace vemora {

// A pause of the monitor long enough to count as sleep, waiting to be
// written as a sleeping segment.
struct SleepGap {
  int64_t from = 0;
  int64_t to = 0;
  bool operator==(const SleepGap&) const = default;
};

// The data folder's state as the snapshot shows it. Set-up fills it from the
// loaded store and the write probe; an import refreshes it.
struct BackupView {
  std::optional<int64_t> last_backup_at;
  uint32_t schema = kStoreSchema;
  bool writable = false;  // until the probe has said otherwise
  bool operator==(const BackupView&) const = default;
};

// The sample bubble the settings page asked for.
struct CloudPreview {
  std::string id;  // "preview_" and the time it was asked for
  PreviewAction action = PreviewAction::Water;
  CloudPosition position = CloudPosition::BottomRight;
  bool operator==(const CloudPreview&) const = default;
};

// How many recent confirmation ids the host remembers, ahead of the longer
// list the store keeps.
inline constexpr size_t kMaxRecentOpIds = 64;

// How long after start no care prompt may appear, so the user can settle in.
inline constexpr int64_t kStartPromptQuietMs = 180'000;
// How long after start the first automatic receipt waits, so it does not
// compete with the windows coming up.
inline constexpr int64_t kStartAutoReceiptDelayMs = 10'000;

struct HostState {
  // --- presence, as the monitor tracks it
  std::optional<int64_t> last_idle_ms;  // none when the idle time could not be read
  std::optional<SleepGap> pending_sleep_gap;
  int64_t candidate_since = 0;
  std::optional<ActivityState> candidate;  // a presence change not yet confirmed
  ActivityState presence = ActivityState::Unknown;
  int64_t last_sample_at = 0;  // 0 before the first tick with detection on
  uint64_t sample_count = 0;
  bool sleeping = false;
  bool detection_available = true;  // the last idle-time reading worked

  // --- monitor outputs and views of the store
  ContextSignals context_signals = default_context_signals();
  BackupView backup_view;
  std::optional<BackupPayload> pending_import;  // kept by the preview until the commit takes it
  std::optional<UndoEntry> undo;
  std::string cloud_place_key;  // display, work area and font scale of the bubble's last placement
  TrayCache tray;
  std::deque<std::string> recent_op_ids;  // oldest first, at most kMaxRecentOpIds
  std::string display_key;                // the display layout of the last refresh
  std::optional<ChargeRecord> charge;
  std::optional<CelebrationRecord> celebration;
  std::optional<CarePrompt> prompt;
  std::optional<std::string> cloud_key;  // what the bubble shows: a prompt, guide or away key
  std::optional<std::string> guide_key;
  std::optional<CloudPreview> preview;
  std::optional<std::string> closed_away_id;
  std::optional<std::string> toast_text;
  int64_t toast_until = 0;  // meaningful only while toast_text is set
  std::optional<std::string> receipt_trip_id;
  std::optional<DailyReceipt> receipt_daily;
  std::optional<WeeklyReceipt> receipt_weekly;
  std::optional<PendingRoute> pending_route;
  EnvironmentSample environment;
  uint64_t publish_count = 0;  // the version of the last published snapshot
  int64_t cloud_hide_not_before = 0;
  EnvironmentMemory environment_memory;  // processor times and the program last in front
  int64_t last_tick_at = 0;  // 0 before the first tick
  uint64_t tick_count = 0;
  uint64_t id_counter = 0;  // behind "evt_{ms}_{n}"; incremented before use
  // Gates of later work. They only ever move later: see hold_prompts_until
  // and hold_auto_receipts_until.
  int64_t prompt_quiet_until = 0;
  int64_t next_auto_receipt_at = 0;
  int64_t last_ai_check_at = 0;
  bool cloud_shown = false;
  bool daily_receipt_pending = true;  // yesterday's receipt is still to be offered
  bool receipt_active = false;
  bool receipt_queued = false;
  bool fullscreen_active = false;
  bool rest_active = false;
  bool catch_up_done = false;
  CloudPosition cloud_corner = CloudPosition::BottomRight;  // latched when a new bubble key comes up
};

// The state a process starts with at `now` (Unix ms). The backup view is
// filled in by set-up once the store is loaded and probed.
HostState make_host_state(int64_t now);

// Each writer of these gates names its own bound; a shorter bound never
// releases what a longer one holds back.
inline void hold_prompts_until(HostState& state, int64_t bound) {
  state.prompt_quiet_until = std::max(state.prompt_quiet_until, bound);
}
inline void hold_auto_receipts_until(HostState& state, int64_t bound) {
  state.next_auto_receipt_at = std::max(state.next_auto_receipt_at, bound);
}

}  // namespace vemora
