/*
 * Picks the background AI job that is due and later runs it. due_background_ai_job reads store
 * data its caller has locked and copies what the job needs into it, so run_background_ai_job can
 * wait for the provider without the lock and take it only to store the result. A check yields one
 * job at most, with the pack ahead of the memory refresh.
 */
#include "ai/background_job.h"

#include "ai/ambient_copy.h"
#include "ai/memory_refresh.h"
#include "ai/prompt_context.h"
#include "base/calendar/local_time.h"
#include "core/context_model.h"

namespace vemora {
namespace {

constexpr int64_t kPackStaleMs = 10'800'000;          // 3 h
constexpr uint64_t kMinActiveSecondsForMemory = 1200;  // 20 min
constexpr int64_t kMemoryRefreshEveryMs = 43'200'000;  // 12 h

// Clears the flag on every way out of the job, an exception included.
class RunningFlag {
 public:
  // Does not set the flag: start_background_ai_job has already claimed it. Copying is deleted
  // because a copy's destructor would clear the flag while the job still runs.
  explicit RunningFlag(std::atomic<bool>& flag) : flag_(flag) {}
  ~RunningFlag() { flag_.store(false); }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// A new day makes the pack due at once, a new slot only after three hours. If the slot changes at
// 12:00, a pack made at 11:30 is due from 14:30.
bool pack_due(const StoreData& data, const std::string& day, const std::string& slot, int64_t now) {
  if (!data.settings.ai.features.ambient_copy) return false;
  const std::optional<AmbientCopyCache>& pack = data.ai.ambient_cache;
  if (!pack || pack->date != day) return true;
  return pack->slot != slot && now - pack->generated_at >= kPackStaleMs;
}

bool memory_due(const StoreData& data, const std::string& day, int64_t now) {
  if (!data.settings.ai.features.memory_profile) return false;
  if (day_active_seconds(data.context, day) < kMinActiveSecondsForMemory) return false;
  const std::optional<ContextPolicyBias>& bias = data.context.policy_bias;
  // The bias counts as expired at expires_at itself, not a moment later.
  if (bias && now < bias->expires_at) return false;
  const std::optional<int64_t>& last = data.ai.last_memory_refresh_at;
  return !last || now - *last >= kMemoryRefreshEveryMs;
}

}  // namespace

// A day can have several rows: 700 and 600 seconds add up to 1300, enough for the 1200 that
// memory_due wants. No row gives 0.
uint64_t day_active_seconds(const ContextState& context, std::string_view day) {
  uint64_t total = 0;
  for (const ContextSlotAggregate& row : context.slots) {
    if (row.date == day) total += row.active_sec;
  }
  return total;
}

std::optional<BackgroundAiJob> due_background_ai_job(const StoreData& data, int64_t now,
                                                     const std::optional<LoadVector>& live) {
  // The day rolls over at the cutoff, not at midnight: with a cutoff of 4, 01:30 still belongs to
  // the day before.
  const std::string day = day_key_with_cutoff(now, day_cutoff(data.settings.work));
  const std::string slot = ambient_slot(now);
  if (pack_due(data, day, slot, now)) {
    return BackgroundAiJob{AmbientJob{clone_ai_settings(data.settings.ai), build_prompt_context(data, now, live), day,
                                      slot},
                           now};
  }
  if (memory_due(data, day, now)) {
    return BackgroundAiJob{MemoryRefreshJob{clone_settings(data.settings), build_prompt_context(data, now, live)},
                           now};
  }
  return std::nullopt;
}

void run_background_ai_job(BackgroundAiJob job, std::shared_ptr<Store> store, std::atomic<bool>& running,
                           const AiHttp& http) {
  // Declared before any StoreLock, so it is destroyed after it: the flag clears only once the
  // result is saved and the lock released.
  RunningFlag clear_at_end(running);
  const int64_t now = job.now;
  if (const AmbientJob* ambient = std::get_if<AmbientJob>(&job.work)) {
    // Nobody waits for this pack: no weather is asked for, and a failure is
    // neither stored nor reported.
    auto pack = generate_ambient_copy(ambient->settings, ambient->context, ambient->date, ambient->slot, "", now, http);
    // Nothing has been stored yet, so after a failure the pack is still due at a later check.
    if (!pack) return;
    StoreLock locked = store->lock();
    locked->ai.ambient_cache = std::move(*pack);
    locked->ai.last_error.reset();
    (void)save_store(*store, *locked);
    return;
  }
  const MemoryRefreshJob& memory = std::get<MemoryRefreshJob>(job.work);
  auto result = run_memory_refresh(memory.settings, memory.context, now, http);
  if (!result) return;
  // The data may have changed during the request, so the result is merged into what the store
  // holds now.
  StoreLock locked = store->lock();
  merge_memory_refresh(*locked, result->memories, result->suggestions, now);
  set_policy_bias(*locked, result->policy_bias, now);
  (void)save_store(*store, *locked);
}

}  // namespace vemora
