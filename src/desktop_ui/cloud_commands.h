#pragma once
// The commands with which the bubble page and the notification settings
// steer the desktop: closing, holding and focusing the cloud bubble, the
// sample bubble of the settings page, and the sample system notification.
//
// Window work is posted to the shell's event-loop thread and never waited
// for, and no lock is held while the desktop is asked anything.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/identity.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "store/settings_sections.h"

namespace vemora {

inline constexpr std::string_view kPreviewWhilePromptText = "真实提醒正在展示，处理或收起后再预览";
inline constexpr std::string_view kNoDisplayText = "没有可用的显示器";
inline constexpr std::string_view kNotificationTitle = kProductName;
inline constexpr std::string_view kPreviewNotificationBody = "这是一条预览通知，不会产生关怀记录。";
inline constexpr std::string_view kNotificationFailedPrefix = "通知发送失败：";

// Long enough for the bubble's confirmation to play out, short enough that a
// page which never releases the hold cannot pin the bubble on screen.
inline constexpr int64_t kCloudSettleMaxMs = 5'500;
// A closed welcome-back question means the user wants quiet for a while.
inline constexpr int64_t kClosedAwayQuietMs = 600'000;

// The user closed the bubble: the current prompt is dismissed; without one,
// the away question on record is not asked again and prompts wait ten
// minutes. Fails only when the dismissal of a prompt cannot be saved; then
// the prompt stays and nothing else changed.
std::expected<Snapshot, std::string> cloud_close(Host& host);

// Keeps a shown bubble up for min(ms, 5500) ms from now, even with nothing
// left to show. Sets the hold, so 0 releases it.
Snapshot cloud_settle(Host& host, uint32_t ms);

// Lets the bubble take the keyboard focus and gives it; answers with the
// snapshot as it is, without publishing.
Snapshot cloud_activate(Host& host);

// Shows the sample bubble for `action` in the corner `position`, replacing
// any earlier sample. Refused while a real prompt shows or no display is
// listed; then nothing changes.
std::expected<Snapshot, std::string> cloud_preview(Host& host, PreviewAction action, CloudPosition position);

// Hides the sample bubble and forgets it.
Snapshot cloud_preview_close(Host& host);

// The desktop is not asked; the page only learns that notifications may be
// sent. Publishes a fresh snapshot.
std::string request_notifications(Host& host);

// Sends the sample notification; the error is "通知发送失败：{e}".
std::expected<void, std::string> preview_notification(Host& host);

// Rows cloud_close, cloud_settle, cloud_activate, cloud_preview,
// cloud_preview_close, request_notifications and preview_notification.
void add_cloud_commands(CommandTable& table, Host& host);

}  // namespace vemora
