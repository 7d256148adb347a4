#pragma once
// The two commands that change the user's settings: save_settings, which
// replaces the whole record the settings pages send, and set_nickname, which
// renames the companion.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "store/field_error.h"
#include "store/settings.h"

namespace vemora {

// The problems of the work ranges in schedule mode, after those of
// validate_settings: per range in order a time that does not read, equal
// start and end, or an end before the start without crossing midnight; then
// one entry at the later range of every overlapping pair. Ranges with a
// problem of their own take no part in the overlap check. Nothing in the
// other modes, where the ranges are not used, nor for more ranges than
// kMaxWorkRanges, which the size check refuses on its own.
std::vector<FieldError> check_work_ranges(const WorkSettings& work);

// Checks `settings` (the nickname by set_nickname's rule, every text and
// list within its bound) and, when they pass, switches launch at login if it
// changed from what the settings showed (shown_launch_at_login), stores them
// with the care timers brought in line, closes a cloud preview, applies the
// usage-statistics switch and publishes. The result is
// the list of problems: not empty when nothing was saved, or holding only
// the launch-at-login entry when the system refused that switch and the rest
// was saved with the stored launch-at-login value. Fails only when the store
// cannot be saved; nothing is then changed, and a launch-at-login switch made
// by this call is undone (the login entry put back as it stood). Calls run
// one at a time.
std::expected<std::vector<FieldError>, std::string> save_settings(Host& host, Settings settings);

// Stores the trimmed name (the default name when blank) and publishes; the
// published snapshot, or the too-long or failed-save text.
std::expected<Snapshot, std::string> set_nickname(Host& host, std::string_view name);

// The rows save_settings {settings} and set_nickname {name}.
void add_settings_commands(CommandTable& table, Host& host);

}  // namespace vemora
