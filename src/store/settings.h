#pragma once
// The user's settings: every choice the user can make, stored as the
// "settings" section of the store, sent whole in the snapshot and received
// whole by save_settings.
//
// A key left out takes its value from `default_settings`, never from the
// settings currently stored, so a settings argument of {} means the defaults.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/ai_settings.h"
#include "store/care_item_setting.h"
#include "store/care_type.h"
#include "base/json/record.h"
#include "store/settings_sections.h"

namespace vemora {

// The preset the user last chose. A label only: the web interface applies a
// preset by rewriting other settings, and reading it changes nothing else.
enum class ProfilePreset : uint8_t { Office, Student, NightOwl, Minimal };

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::ProfilePreset> {
  static constexpr std::array<std::string_view, 4> words{"office", "student", "nightOwl", "minimal"};
};

namespace vemora {

VEMORA_ENUM_OPS(ProfilePreset, profile_preset)

// The care map of fresh settings. Eyes come round twice as often; an eyes
// entry read without an interval still gets the entry's own 60, since a
// present map is never completed from this one.
inline CareMap<CareItemSetting> default_care_settings() {
  CareItemSetting eyes;
  eyes.interval_min = 30;
  return {
      {CareType::Water, CareItemSetting{}},
      {CareType::Eyes, eyes},
      {CareType::Movement, CareItemSetting{}},
  };
}

struct Settings {
  std::string nickname = "我的伙伴";
  ProfilePreset profile = ProfilePreset::Office;
  CareMap<CareItemSetting> care = default_care_settings();  // holds exactly the care types read
  WorkSettings work;
  DesktopSettings desktop;
  PrivacySettings privacy;
  NotifySettings notify;
  AccessSettings access;
  uint32_t guide_seconds = 20;          // length of a guided care session
  std::optional<std::string> user_city;  // for the weather report; "" is kept as ""
  AiSettings ai;
  bool operator==(const Settings&) const = default;
};

inline Settings default_settings() { return Settings{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::Settings> {
  using T = vemora::Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields = field_list(
      field("nickname", &T::nickname),
      field("profile", &T::profile),
      field("care", &T::care),
      field("work", &T::work),
      field("desktop", &T::desktop),
      field("privacy", &T::privacy),
      field("notify", &T::notify),
      field("access", &T::access),
      field("guideSeconds", &T::guide_seconds),
      field("userCity", &T::user_city),
      field("ai", &T::ai)
  );
  static T make_default() { return vemora::default_settings(); }
};

namespace vemora {

VEMORA_RECORD_OPS(Settings, settings)

inline std::expected<ProfilePreset, std::string> read_profile_preset(std::string_view text) {
  return json::read_text<ProfilePreset>(text);
}

inline std::expected<ProfilePreset, std::string> read_profile_preset_arg(const json::Node& args,
                                                                         std::string_view key,
                                                                         std::string_view command) {
  return json::read_arg<ProfilePreset>(args, key, command);
}
inline std::expected<CareMap<CareItemSetting>, std::string> read_care_settings_arg(const json::Node& args,
                                                                                   std::string_view key,
                                                                                   std::string_view command) {
  return json::read_arg<CareMap<CareItemSetting>>(args, key, command);
}

}  // namespace vemora
