#pragma once
// The themed sections of the user's settings: work schedule, desktop,
// privacy, notifications and accessibility. Each reads on its own with its own
// missing-key values, so a section taken alone from the store, a backup or a
// command argument is complete. Ranges are checked only when settings are
// saved; reading keeps whatever fits the field's width.
//
// Also the words of the bubble preview's `action` argument, which share the
// reading rules but are never stored.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"

namespace vemora {

// When activity counts as work time.
enum class WorkMode : uint8_t {
  Schedule,   // the listed ranges on the listed days
  Unlimited,  // always
  Manual,     // while the user has started a session by hand
};

// The screen corner of the bubble window.
enum class CloudPosition : uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

// The prompt the bubble preview shows. Eye rest is "gaze" here, not "eyes".
enum class PreviewAction : uint8_t { Water, Gaze, Movement };

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::WorkMode> {
  static constexpr std::array<std::string_view, 3> words{"schedule", "unlimited", "manual"};
};

template <>
struct vemora::json::Enum<vemora::CloudPosition> {
  static constexpr std::array<std::string_view, 4> words{"topLeft", "topRight", "bottomLeft", "bottomRight"};
};

template <>
struct vemora::json::Enum<vemora::PreviewAction> {
  static constexpr std::array<std::string_view, 3> words{"water", "gaze", "movement"};
};

namespace vemora {

VEMORA_ENUM_OPS(WorkMode, work_mode)
VEMORA_ENUM_OPS(CloudPosition, cloud_position)
VEMORA_ENUM_OPS(PreviewAction, preview_action)

// One time range of a work day. The texts are kept as given; their form,
// order and overlaps are checked when settings are saved.
struct WorkRange {
  std::string start = "09:00";
  std::string end = "18:00";
  bool cross_midnight = false;  // the range ends on the following day
  bool operator==(const WorkRange&) const = default;
};

inline WorkRange default_work_range() { return WorkRange{}; }

struct WorkSettings {
  WorkMode mode = WorkMode::Schedule;
  std::vector<uint8_t> days{1, 2, 3, 4, 5};  // 0 Sunday … 6 Saturday, order and repeats kept
  std::vector<WorkRange> ranges{WorkRange{}};
  uint8_t day_cutoff_hour = 0;  // the hour a new day begins for daily counts
  bool evening_remind_enabled = true;
  uint8_t evening_remind_hour = 21;
  uint8_t offwork_hour = 18;  // from this hour the off-work receipt is offered
  bool operator==(const WorkSettings&) const = default;
};

inline WorkSettings default_work_settings() { return WorkSettings{}; }

// Daily counts start at the user's cutoff hour, but never later than 06:00:
// a later stored hour counts as 06:00.
inline constexpr uint8_t kLatestDayCutoffHour = 6;
constexpr uint8_t day_cutoff(const WorkSettings& work) { return std::min(work.day_cutoff_hour, kLatestDayCutoffHour); }

struct DesktopSettings {
  bool hide_on_fullscreen = false;
  bool launch_at_login = false;
  bool tray_show_status = true;
  std::string theme = "auto";  // kept as given, whatever the word
  uint32_t home_ambience_volume = 45;
  std::string receipt_theme = "auto";  // kept as given, whatever the word
  bool operator==(const DesktopSettings&) const = default;
};

inline DesktopSettings default_desktop_settings() { return DesktopSettings{}; }

struct PrivacySettings {
  bool detection_enabled = true;
  bool context_signals_enabled = true;
  bool telemetry_enabled = true;
  bool operator==(const PrivacySettings&) const = default;
};

inline PrivacySettings default_privacy_settings() { return PrivacySettings{}; }

struct NotifySettings {
  bool system = true;
  bool in_app = true;
  bool meeting_mute = true;
  bool sound = false;
  uint32_t volume = 60;
  CloudPosition cloud_position = CloudPosition::BottomRight;
  bool quick_confirm_feedback = false;  // close the bubble soon after a confirmation
  bool operator==(const NotifySettings&) const = default;
};

inline NotifySettings default_notify_settings() { return NotifySettings{}; }

struct AccessSettings {
  uint32_t font_scale = 100;  // percent
  bool reduced_motion = false;
  bool text_labels = true;
  bool operator==(const AccessSettings&) const = default;
};

inline AccessSettings default_access_settings() { return AccessSettings{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::WorkRange> {
  using T = vemora::WorkRange;
  static constexpr std::string_view name = "WorkRange";
  static constexpr auto fields = field_list(
      field("start", &T::start),
      field("end", &T::end),
      field("crossMidnight", &T::cross_midnight)
  );
  static T make_default() { return vemora::default_work_range(); }
};

template <>
struct vemora::json::Record<vemora::WorkSettings> {
  using T = vemora::WorkSettings;
  static constexpr std::string_view name = "WorkSettings";
  static constexpr auto fields = field_list(
      field("mode", &T::mode),
      field("days", &T::days),
      field("ranges", &T::ranges),
      field("dayCutoffHour", &T::day_cutoff_hour),
      field("eveningRemindEnabled", &T::evening_remind_enabled),
      field("eveningRemindHour", &T::evening_remind_hour),
      field("offworkHour", &T::offwork_hour)
  );
  static T make_default() { return vemora::default_work_settings(); }
};

template <>
struct vemora::json::Record<vemora::DesktopSettings> {
  using T = vemora::DesktopSettings;
  static constexpr std::string_view name = "DesktopSettings";
  static constexpr auto fields = field_list(
      field("hideOnFullscreen", &T::hide_on_fullscreen),
      field("launchAtLogin", &T::launch_at_login),
      field("trayShowStatus", &T::tray_show_status),
      field("theme", &T::theme),
      field("homeAmbienceVolume", &T::home_ambience_volume),
      field("receiptTheme", &T::receipt_theme)
  );
  static T make_default() { return vemora::default_desktop_settings(); }
};

template <>
struct vemora::json::Record<vemora::PrivacySettings> {
  using T = vemora::PrivacySettings;
  static constexpr std::string_view name = "PrivacySettings";
  static constexpr auto fields = field_list(
      field("detectionEnabled", &T::detection_enabled),
      field("contextSignalsEnabled", &T::context_signals_enabled),
      field("telemetryEnabled", &T::telemetry_enabled)
  );
  static T make_default() { return vemora::default_privacy_settings(); }
};

template <>
struct vemora::json::Record<vemora::NotifySettings> {
  using T = vemora::NotifySettings;
  static constexpr std::string_view name = "NotifySettings";
  static constexpr auto fields = field_list(
      field("system", &T::system),
      field("inApp", &T::in_app),
      field("meetingMute", &T::meeting_mute),
      field("sound", &T::sound),
      field("volume", &T::volume),
      field("cloudPosition", &T::cloud_position),
      field("quickConfirmFeedback", &T::quick_confirm_feedback)
  );
  static T make_default() { return vemora::default_notify_settings(); }
};

template <>
struct vemora::json::Record<vemora::AccessSettings> {
  using T = vemora::AccessSettings;
  static constexpr std::string_view name = "AccessSettings";
  static constexpr auto fields = field_list(
      field("fontScale", &T::font_scale),
      field("reducedMotion", &T::reduced_motion),
      field("textLabels", &T::text_labels)
  );
  static T make_default() { return vemora::default_access_settings(); }
};

namespace vemora {

VEMORA_RECORD_OPS(WorkRange, work_range)
VEMORA_RECORD_OPS(WorkSettings, work_settings)
VEMORA_RECORD_OPS(DesktopSettings, desktop_settings)
VEMORA_RECORD_OPS(PrivacySettings, privacy_settings)
VEMORA_RECORD_OPS(NotifySettings, notify_settings)
VEMORA_RECORD_OPS(AccessSettings, access_settings)

// Readers the mechanism gives under other names: the whole list of ranges and
// the enumeration words from text, and the sections as command arguments.
inline std::expected<std::vector<WorkRange>, std::string> read_work_ranges(std::string_view text) {
  return json::read_text<std::vector<WorkRange>>(text);
}
inline std::expected<WorkMode, std::string> read_work_mode(std::string_view text) {
  return json::read_text<WorkMode>(text);
}
inline std::expected<CloudPosition, std::string> read_cloud_position(std::string_view text) {
  return json::read_text<CloudPosition>(text);
}

inline std::expected<WorkSettings, std::string> read_work_settings_arg(const json::Node& args, std::string_view key,
                                                                       std::string_view command) {
  return json::read_arg<WorkSettings>(args, key, command);
}
inline std::expected<WorkRange, std::string> read_work_range_arg(const json::Node& args, std::string_view key,
                                                                 std::string_view command) {
  return json::read_arg<WorkRange>(args, key, command);
}
inline std::expected<WorkMode, std::string> read_work_mode_arg(const json::Node& args, std::string_view key,
                                                               std::string_view command) {
  return json::read_arg<WorkMode>(args, key, command);
}
inline std::expected<DesktopSettings, std::string> read_desktop_settings_arg(const json::Node& args,
                                                                             std::string_view key,
                                                                             std::string_view command) {
  return json::read_arg<DesktopSettings>(args, key, command);
}
inline std::expected<PrivacySettings, std::string> read_privacy_settings_arg(const json::Node& args,
                                                                             std::string_view key,
                                                                             std::string_view command) {
  return json::read_arg<PrivacySettings>(args, key, command);
}
inline std::expected<NotifySettings, std::string> read_notify_settings_arg(const json::Node& args,
                                                                           std::string_view key,
                                                                           std::string_view command) {
  return json::read_arg<NotifySettings>(args, key, command);
}
inline std::expected<CloudPosition, std::string> read_cloud_position_arg(const json::Node& args,
                                                                         std::string_view key,
                                                                         std::string_view command) {
  return json::read_arg<CloudPosition>(args, key, command);
}
inline std::expected<AccessSettings, std::string> read_access_settings_arg(const json::Node& args,
                                                                           std::string_view key,
                                                                           std::string_view command) {
  return json::read_arg<AccessSettings>(args, key, command);
}

// Member writers of two sections under their shorter names.
inline void write_notify_entry(json::Writer& w, std::string_view key, const NotifySettings& v) {
  json::write_entry(w, key, v);
}
inline void write_access_entry(json::Writer& w, std::string_view key, const AccessSettings& v) {
  json::write_entry(w, key, v);
}

}  // namespace vemora
