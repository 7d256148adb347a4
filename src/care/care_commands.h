#pragma once
// The care commands of the dispatcher: confirming care, the manual start and
// the dismissal of an away session, and the snooze of the current prompt.
// Each changes the store through commit_store_change, applies its run-time
// marks only after the save, then publishes and answers with the snapshot.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/publication.h"
#include "host/snapshot.h"
#include "core/care_confirmation.h"
#include "store/care_type.h"

namespace vemora {

inline constexpr std::string_view kSnoozeMinutesText = "稍后提醒仅支持 10、30 或 60 分钟";

// After an away bubble is put away the user has just answered us; leave them
// ten minutes before the next prompt.
inline constexpr int64_t kAwayDismissQuietMs = 600'000;
// The proactive prompts keep fifteen minutes apart; a snooze backdates the
// last one so that spacing ends together with the snooze.
inline constexpr int64_t kProactiveSpacingMs = 900'000;

// The whole confirmation, shared by confirm_care, the tray's water item and
// guide completion. A repeated operation id (seen by this process or kept in
// the store) is answered with the current snapshot and records nothing. The
// id is remembered only once the change is saved, so a retry after a failed
// save is recorded. Takes the HostState lock and the store lock one after
// the other, never both at once; call it holding neither. `how` as
// publish_snapshot's.
std::expected<Snapshot, std::string> record_care_confirmation(Host& host, const std::vector<CareType>& types,
                                                              const CareConfirmRequest& request,
                                                              const Publish& how = {});

// Starts a manual away session unless one is running (then the running one
// stays and `kind` is dropped). Saves and publishes either way.
std::expected<Snapshot, std::string> start_away(Host& host, std::optional<std::string> kind);

// Removes the away session, whatever it held, and holds prompts back for
// ten minutes.
std::expected<Snapshot, std::string> dismiss_away(Host& host);

// Puts the care reminders off for 10, 30 or 60 minutes and clears the prompt
// it snoozed.
std::expected<Snapshot, std::string> snooze(Host& host, uint32_t minutes);

// Rows get confirm_care, start_away, dismiss_away and snooze.
void add_care_commands(CommandTable& table, Host& host);

}  // namespace vemora
