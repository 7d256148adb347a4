#pragma once
// The cloud bubble's part of the snapshot, and the rules of whether the
// bubble shows and which away greeting it holds.
//
// Other features' run-time states claim the user's eye or hold the bubble
// back (a rest, a care prompt, a guide, a receipt just printed, a full-screen
// program); the snapshot build reads them and hands them in as `BubbleClaims`.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/record.h"
#include "desktop_ui/desktop_ui_runtime.h"
#include "store/settings_sections.h"
#include "store/store_data.h"

namespace vemora {

// The cloud bubble's state. `position` is the corner latched by publication,
// not the setting.
struct CloudView {
  bool active = false;
  CloudPosition position = CloudPosition::BottomRight;
  std::optional<CloudPreview> preview;
  bool operator==(const CloudView&) const = default;
};

// What the rest of the program holds that the bubble's rules read.
struct BubbleClaims {
  bool main_window_visible = false;
  bool rest_active = false;                // a rest is under way
  bool prompt = false;                     // a care prompt is up
  const std::string* guide_key = nullptr;  // the guide the bubble follows, if any
  bool receipt_just_shown = false;         // a receipt came up less than five minutes ago
  bool fullscreen_active = false;          // a full-screen program is in front
  // The away record still waits for the user's answer: asked, with its
  // event, and not stale (core/away_question.h). Once stale the bubble lets
  // the question go, though the record stays for the main window to answer.
  bool away_question_waiting = false;
};

// The key under which the cloud bubble greets the user back after an away
// period ("away_" and the inferred event's id), or none when there is nothing
// to greet (no question waits, or the user closed it here) or something else
// holds the bubble or the user's eye.
std::optional<std::string> cloud_prompt_key(const DesktopUiRuntime& desktop, const BubbleClaims& claims,
                                            const StoreData& data, int64_t now);

// The section at `now`.
CloudView cloud_view(const DesktopUiRuntime& desktop, const BubbleClaims& claims, const StoreData& data,
                     int64_t now);

}  // namespace vemora

// The settings preview is a run-time record; its members sit in another
// order there than the snapshot writes them.
template <>
struct vemora::json::Record<vemora::CloudPreview> {
  using T = vemora::CloudPreview;
  static constexpr std::string_view name = "CloudPreview";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("action", &T::action),
      field("position", &T::position)
  );
};

template <>
struct vemora::json::Record<vemora::CloudView> {
  using T = vemora::CloudView;
  static constexpr std::string_view name = "CloudView";
  static constexpr auto fields = field_list(
      field("active", &T::active),
      field("position", &T::position),
      field("preview", &T::preview)
  );
};
