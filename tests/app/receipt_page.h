#pragma once
// The receipt window's page as the tests play it: once the paper is in the
// page it says which receipt it has drawn, and the window waiting for that
// receipt comes up (after the test pumps the shell's jobs).

#include <string>

#include "host/host.h"
#include "receipts/receipt_commands.h"
#include "receipts/receipt_window_section.h"

namespace vemora::testing {

// The receipt in the slot, as the page names it; empty when none shows.
inline std::string key_of_shown_receipt(Host& host) {
  HostLocks locks = host.lock_state_and_store();
  return shown_receipt_key(locks.state().receipts, locks.data());
}

// The page has drawn the receipt in the slot.
inline void receipt_page_draws(Host& host) { receipt_page_drawn(host, key_of_shown_receipt(host)); }

}  // namespace vemora::testing
