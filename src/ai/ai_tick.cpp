/*
 * Decides under the tick's locks whether a background AI job is due, and starts it once they are
 * released. The job travels by value between the two steps, and ai_job_running, claimed here and
 * cleared by the job's own run, keeps two jobs from overlapping.
 */
#include "ai/ai_tick.h"

#include <memory>
#include <utility>

#include "ai/job_support.h"

namespace vemora {

std::optional<BackgroundAiJob> ai_tick_step(HostState& state, const StoreData& data, int64_t now,
                                            const AiTickConditions& seen, bool job_running) {
  if (!seen.active || !seen.signals_computed || !data.onboarding_done) return std::nullopt;
  if (!ai_ready(data.settings.ai)) return std::nullopt;
  // While a job runs this returns before the time is moved, so an overdue check is made on the
  // first eligible tick after it ends.
  if (now - state.ai.last_ai_check_at < kAiCheckEveryMs || job_running) return std::nullopt;
  state.ai.last_ai_check_at = now;
  return due_background_ai_job(data, now, state.presence.context_signals.vector);
}

void start_background_ai_job(Host& host, BackgroundAiJob job) {
  if (!host.spawn_background) return;
  if (host.ai_job_running.exchange(true)) return;
  std::atomic<bool>& running = host.ai_job_running;
  const bool spawned = host.spawn_background(
      [job = std::move(job), store = host.store, &running]() mutable {
        run_background_ai_job(std::move(job), std::move(store), running, shared_ai_http());
      });
  // A runtime that is shutting down drops the job unrun; nobody else would
  // clear the flag.
  if (!spawned) running.store(false);
}

}  // namespace vemora
