#pragma once
// The quiet modes: pause, do-not-disturb, mute for today and the manual work
// session, switched on and off by the page's commands and the tray's items.
// Each operation saves the store first; only a saved change touches the
// run-time marks and is published, so a failed save leaves everything as it
// was and the tray shows no toast.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/work_schedule.h"  // mute_end, the end mute_today sets
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/publication.h"
#include "host/snapshot.h"

namespace vemora {

// Switching a quiet mode off could release a prompt at once; the user has
// just touched the controls, so give them one more minute.
inline constexpr int64_t kQuietReleaseHoldMs = 60'000;
// A do-not-disturb without a length lasts an hour.
inline constexpr uint32_t kDefaultMeetingMinutes = 60;

// `how` as publish_snapshot's (the tray's items publish unread, with their
// toast).
std::expected<Snapshot, std::string> host_set_paused(Host& host, bool paused, const Publish& how = {});
std::expected<Snapshot, std::string> host_set_meeting(Host& host, bool meeting, std::optional<uint32_t> minutes,
                                                      const Publish& how = {});
std::expected<Snapshot, std::string> host_mute_today(Host& host, const Publish& how = {});
std::expected<Snapshot, std::string> host_set_manual_session(Host& host, bool active, const Publish& how = {});
// Ends pause, do-not-disturb, mute and snooze. A meeting the monitor detected
// stays: it ends when the meeting does.
std::expected<Snapshot, std::string> host_clear_quiet_modes(Host& host, const Publish& how = {});

// Rows set_paused, set_meeting, mute_today, set_manual_session and
// clear_quiet_modes.
void add_quiet_commands(CommandTable& table, Host& host);

}  // namespace vemora
