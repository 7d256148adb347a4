#pragma once
// The AI's background work: a fresh ambient pack, or else a new memory
// distillation, chosen by the monitor at most once every 15 minutes while
// the user is at the computer, and run without anyone waiting for it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "core/context_signals.h"
#include "store/settings.h"
#include "store/store_data.h"
#include "store/store_file.h"

namespace vemora {

// The monitor looks for work at most this often.
inline constexpr int64_t kAiCheckEveryMs = 900'000;

struct AmbientJob {
  AiSettings settings;
  nlohmann::json context;
  std::string date;  // the day key with the cutoff
  std::string slot;
};

struct MemoryRefreshJob {
  Settings settings;
  nlohmann::json context;
};

struct BackgroundAiJob {
  std::variant<AmbientJob, MemoryRefreshJob> work;
  int64_t now = 0;
};

// The sum of the active seconds the context rows hold for `day`.
uint64_t day_active_seconds(const ContextState& context, std::string_view day);

// The job due at `now`, if any: the ambient pack when it is switched on and
// missing, of another day, or of another part of the day and three hours
// old; otherwise a memory refresh when it is switched on, the user has been
// active 20 minutes today, no bias is in force and the last refresh is 12
// hours old. The caller has checked that AI is on and ready and holds the
// store lock.
std::optional<BackgroundAiJob> due_background_ai_job(const StoreData& data, int64_t now,
                                                     const std::optional<LoadVector>& live);

// Runs the job, stores what it brings with the job's own date and slot
// (errors are dropped, a failed save left to the next one) and clears
// `running` however it ends. Takes only the store lock, and only to store.
// `running` must outlive the job.
void run_background_ai_job(BackgroundAiJob job, std::shared_ptr<Store> store, std::atomic<bool>& running,
                           const AiHttp& http);

}  // namespace vemora
