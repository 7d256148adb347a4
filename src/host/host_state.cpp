#include "host/host_state.h"

namespace vemora {

HostState make_host_state(int64_t now) {
  HostState state;
  state.care.prompt_quiet_until = now + kStartPromptQuietMs;
  state.receipts.next_auto_receipt_at = now + kStartAutoReceiptDelayMs;
  // The first background AI check waits a full interval after start.
  state.ai.last_ai_check_at = now;
  return state;
}

}  // namespace vemora
