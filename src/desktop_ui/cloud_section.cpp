/*
 * Decides whether the bubble is up purely from the state handed in, changing none of it. Three
 * grounds are tried in order: a running guide, a prompt or away greeting that no quiet setting
 * holds back, and the minimum time of a bubble already shown.
 */
#include "desktop_ui/cloud_section.h"

#include "core/guided_care.h"

namespace vemora {
namespace {

// No time set counts as not before, and at until itself the wait is already over.
bool is_before(const std::optional<int64_t>& until, int64_t now) { return until && now < *until; }

bool cloud_active(const DesktopUiRuntime& desktop, const BubbleClaims& claims, const StoreData& data, int64_t now) {
  // Outside a rest, a guide shows even while muted, paused or behind a full-screen program, but
  // its key must match the stored guide, which must still be in progress.
  if (!claims.rest_active && claims.guide_key != nullptr && data.guide && data.guide->id == *claims.guide_key &&
      guide_in_progress(data.guide)) {
    return true;
  }
  // A receipt left on screen does not keep a prompt out of the bubble: the
  // two windows stand side by side.
  if (!claims.rest_active && (claims.prompt || cloud_prompt_key(desktop, claims, data, now))) {
    const RuntimeState& runtime = data.runtime;
    const bool hidden_by_fullscreen = claims.fullscreen_active && data.settings.desktop.hide_on_fullscreen;
    if (!hidden_by_fullscreen && data.settings.notify.in_app && !runtime.paused && !runtime.meeting &&
        !runtime.auto_meeting && !is_before(runtime.mute_until, now) && !is_before(runtime.snooze_until, now)) {
      return true;
    }
  }
  // A bubble already up stays for its minimum time.
  return desktop.cloud_shown && now < desktop.cloud_hide_not_before;
}

}  // namespace

std::optional<std::string> cloud_prompt_key(const DesktopUiRuntime& desktop, const BubbleClaims& claims,
                                            const StoreData& data, int64_t now) {
  if (claims.main_window_visible || claims.rest_active || claims.receipt_just_shown || claims.prompt ||
      claims.guide_key != nullptr) {
    return std::nullopt;
  }
  if (now < desktop.cloud_hide_not_before || !claims.away_question_waiting || !data.away) return std::nullopt;
  const std::optional<std::string>& event_id = data.away->inferred_event_id;
  // An unset closed_away_id never equals a set event id, so only the event closed earlier is held
  // back.
  if (!event_id || event_id == desktop.closed_away_id) return std::nullopt;
  return "away_" + *event_id;
}

CloudView cloud_view(const DesktopUiRuntime& desktop, const BubbleClaims& claims, const StoreData& data,
                     int64_t now) {
  return CloudView{
      .active = cloud_active(desktop, claims, data, now),
      .position = desktop.cloud_corner,
      .preview = desktop.preview,
  };
}

}  // namespace vemora
