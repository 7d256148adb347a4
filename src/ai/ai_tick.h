#pragma once
// The monitor's AI step: at most once every 15 minutes, while the user is
// active and the context signals run, it looks for background AI work
// (the ambient pack first, then the memory refresh), and after the tick's
// locks are released it starts the job unless one is still running.

#include <cstdint>
#include <optional>

#include "ai/background_job.h"
#include "host/host.h"

namespace vemora {

// What the tick has seen that the check depends on.
struct AiTickConditions {
  bool active = false;            // the user's presence this tick
  bool signals_computed = false;  // the context signals were refreshed this tick
};

// Under the tick's HostState and store locks: the job to start, if any.
// Moves the last check time whenever the check runs, whether or not it
// finds work.
std::optional<BackgroundAiJob> ai_tick_step(HostState& state, const StoreData& data, int64_t now,
                                            const AiTickConditions& seen, bool job_running);

// After the locks are released: claims the running flag with one exchange
// and hands the job to the host's background runner; drops it when a job
// still runs or there is no runner.
void start_background_ai_job(Host& host, BackgroundAiJob job);

}  // namespace vemora
