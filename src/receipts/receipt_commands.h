#pragma once
// Printing receipts into the receipt window, and the window's commands: the
// weekly and the end-of-work print (from the page and the tray), the page
// saying it has drawn its receipt, dismissing or tearing the receipt,
// focusing the window, and keeping a receipt as a picture in the album.
//
// The prints and the dismissal take the store lock and the HostState lock one
// after the other, never nested; bringing the window up takes both, in the
// host's order. Window work is posted to the event-loop thread, never done
// under a lock: posted under the HostState lock, it follows the receipt
// slot's changes in order.

#include <expected>
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/publication.h"
#include "host/snapshot.h"
#include "platform/shell.h"

namespace vemora {

// Prints the weekly receipt of `week_start` (this week when none or blank)
// and records the week. The receipt is shown whatever the save gives; a
// failed save leaves the store marked dirty so the next deferred save writes
// the mark. `how` as publish_snapshot's (there and below).
Snapshot print_weekly_receipt(Host& host, const std::optional<std::string>& week_start, const Publish& how = {});

// Prints today's end-of-work receipt and records the day; a failed save
// changes nothing and shows nothing.
std::expected<Snapshot, std::string> print_offwork_receipt(Host& host, const Publish& how = {});

// Closes the receipt window; `torn` tears a trip receipt off (once per trip).
std::expected<Snapshot, std::string> dismiss_receipt(Host& host, bool torn);

// Asks the receipt window up over the receipt in the slot, from any thread
// holding neither lock. The window comes up only once its page shows that
// receipt whole, after any tear of the last one: at once when the page has
// said so already, else when it says so (receipt_page_drawn), its page
// meanwhile loaded while the window stays hidden. No receipt, no window.
void bring_up_receipt_window(Host& host);

// The receipt page now shows the receipt named `key` (shown_receipt_key's
// form) whole, with no tear under way, or none when `key` is empty: a
// window waiting for that receipt comes up. Takes both locks, so the
// caller holds neither.
void receipt_page_drawn(Host& host, const std::string& key);

// While the receipt is up the window may take the focus; `visible` gives it
// the focus too. No window, no effect; window errors are dropped. Call it on
// the event-loop thread (from posted window work).
void set_receipt_window_visible(Shell& app, bool visible);

// Rows receipt_print_weekly, receipt_print_offwork, receipt_dismiss,
// receipt_drawn, receipt_focus, receipt_save_image, receipt_copy_image and
// receipt_reveal_image.
void add_receipt_commands(CommandTable& table, Host& host);

}  // namespace vemora
