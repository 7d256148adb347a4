#pragma once
// The usage-statistics handle: one per process, held by the `Host`.
//
// Events wait in a small queue in memory until a caller takes them as a batch
// for upload. Nothing here ever waits for the network, and no lock of the
// handle is held while anything else is locked: each guarded piece has its
// own mutex, taken alone and briefly, so every caller (commands, the monitor,
// quitting) can record an event whatever locks it already holds.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"

namespace vemora {

// The most events the queue holds; a new one beyond it pushes out the oldest.
inline constexpr size_t kMaxQueuedTelemetryEvents = 64;
// This many waiting events are sent at once.
inline constexpr size_t kFlushAtQueued = 5;
inline constexpr int64_t kHeartbeatEveryMs = 4 * 3'600'000;
inline constexpr int64_t kFlushEveryMs = 30'000;

// One queued usage event.
struct TelemetryEvent {
  std::string app_id;
  std::string client_id;
  std::string session_id;
  std::string event_name;
  std::string event_category;
  std::string app_version;
  std::string os;
  std::string arch;
  std::string env;
  std::optional<nlohmann::json> props;  // a non-empty object, or none
  std::string event_at;                 // UTC "YYYY-MM-DDTHH:MM:SSZ" of queuing
  bool operator==(const TelemetryEvent&) const = default;
};

// The queued events taken for one upload, with where they go.
struct TelemetryBatch {
  std::string endpoint;
  std::vector<TelemetryEvent> events;  // oldest first
  bool operator==(const TelemetryBatch&) const = default;
};

// When the last "app_heartbeat" went out.
struct HeartbeatMarks {
  std::optional<std::string> day;  // local "%Y-%m-%d"; none before the first
  int64_t at = 0;                  // Unix ms; 0 before the first
  bool operator==(const HeartbeatMarks&) const = default;
};

// Hands a taken batch to an upload that runs elsewhere; it must return at
// once, since callers hold up a command or the monitor's tick.
using BatchSender = std::function<void(TelemetryBatch)>;

class Telemetry {
 public:
  // `clock` stamps the events and must outlive the handle. No endpoint means
  // statistics are off for the whole run, whatever the settings say.
  // `send` uploads the batches that flush_events takes; without one they
  // are taken and dropped.
  Telemetry(std::string session_id, std::optional<std::string> endpoint, std::string client_id, bool enabled,
            const Clock& clock, BatchSender send = {});
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  const std::string session_id;
  const std::optional<std::string> endpoint;

  // The user's switch as last loaded or saved. Read and written without
  // ordering: an event that races with a switch-off may still be queued, and
  // the next take_event_batch sees the switch off and discards it.
  std::atomic<bool> enabled;

  std::string client_id() const;
  void set_client_id(std::string id);

  // Runs `fn(HeartbeatMarks&)` under the marks' lock, so a caller can test
  // and move them in one step; returns what `fn` returns.
  template <class Fn>
  decltype(auto) with_heartbeat(Fn&& fn) {
    std::lock_guard lock(heartbeat_mutex_);
    return std::forward<Fn>(fn)(heartbeat_);
  }

  size_t queued_count() const;

  const BatchSender send;

  // Runs `fn(int64_t& last_flush_at)` under that mark's lock.
  template <class Fn>
  decltype(auto) with_last_flush(Fn&& fn) {
    std::lock_guard lock(last_flush_mutex_);
    return std::forward<Fn>(fn)(last_flush_at_);
  }

 private:
  friend size_t track_event(Telemetry&, std::string_view, std::string_view, const nlohmann::json&);
  friend std::optional<TelemetryBatch> take_event_batch(Telemetry&);
  friend void drop_telemetry_events(Telemetry&);

  const Clock& clock_;

  mutable std::mutex client_id_mutex_;
  std::string client_id_;

  mutable std::mutex queue_mutex_;
  std::deque<TelemetryEvent> queue_;  // oldest first

  std::mutex heartbeat_mutex_;
  HeartbeatMarks heartbeat_;

  std::mutex last_flush_mutex_;
  int64_t last_flush_at_ = 0;  // Unix ms of the monitor's last flush; 0 before the first
};

// Queues one event unless statistics are switched off or have no endpoint.
// `props` is kept only when it is an object with at least one key. Returns
// the number of queued events after this one, 0 when nothing was queued; the
// caller sends the batch when that reaches 5.
size_t track_event(Telemetry& telemetry, std::string_view name, std::string_view category,
                   const nlohmann::json& props);

// Takes every queued event for upload, leaving the queue empty. None when the
// queue is empty or there is no endpoint, and none while statistics are
// switched off, in which case the queued events are discarded unsent.
std::optional<TelemetryBatch> take_event_batch(Telemetry& telemetry);

// Discards every queued event; they are never sent.
void drop_telemetry_events(Telemetry& telemetry);

// After all data were deleted: the handle takes the new client id, forgets
// the queued events (they are never sent) and the last heartbeat (so one is
// due again), and follows the switch the fresh settings kept. Each piece
// under its own lock, one after the other.
void reset_telemetry(Telemetry& telemetry, std::string client_id, bool enabled);

// Takes the queued events and hands them to the handle's sender; returns at
// once.
void flush_events(Telemetry& telemetry);

// Records one usage event and sends the batch once five or more wait. Every
// place that records an event after its own change goes through this.
void record_event(Telemetry& telemetry, std::string_view name, std::string_view category,
                  const nlohmann::json& props = nlohmann::json::object());

// The monitor's heartbeat: on a tick whose user is neither away nor asleep,
// "app_heartbeat" goes out at once when none went yet, the local date
// `day` ("%Y-%m-%d") changed, or four hours have passed since the last.
void maybe_send_heartbeat(Telemetry& telemetry, std::string_view day, int64_t now);

// The monitor's periodic flush: queued events leave at most every 30 s.
void flush_if_due(Telemetry& telemetry, int64_t now);

// The user's switch after a successful settings save; switching off
// discards what waits, never to be sent.
void set_telemetry_enabled(Telemetry& telemetry, bool enabled);

// A fresh client id: "mv_" and 32 lower-case hexadecimal digits.
std::string new_telemetry_client_id();

// A random 64-bit value: the time, the process id and a process-wide counter,
// hashed with SipHash-1-3 under keys the calling thread draws once from the
// system's random source and then steps on every call.
uint64_t random_u64();

}  // namespace vemora
