#pragma once
// The AI layer's run-time marks. Not saved; the HostState lock guards it.

#include <cstdint>

namespace vemora {

struct AiRuntime {
  int64_t last_ai_check_at = 0;
};

}  // namespace vemora
