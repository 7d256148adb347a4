#include "app/host_state.h"

namespace vemora {

HostState make_host_state(int64_t now) {
  HostState state;
  state.prompt_quiet_until = now + kStartPromptQuietMs;
  state.next_auto_receipt_at = now + kStartAutoReceiptDelayMs;
  // The first background AI check waits a full interval after start.
  state.last_ai_check_at = now;
  return state;
}

}  // namespace vemora
