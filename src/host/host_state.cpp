#include "host/host_state.h"

namespace vemora {

HostState make_host_state(int64_t now) {
  HostState state;
  state.care.prompt_quiet_until = now + kStartPromptQuietMs;
  state.receipts.next_auto_receipt_at = now + kStartAutoReceiptDelayMs;
  look_for_yesterday(state.receipts, now);
  // The first background AI check waits a full interval after start.
  state.ai.last_ai_check_at = now;
  // Until the start knows better (the span stored in the same boot), the
  // span of this clock's stamps begins with the run.
  state.clock_span_from = now;
  return state;
}

}  // namespace vemora
