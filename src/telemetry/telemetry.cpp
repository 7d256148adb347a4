/*
 * Builds usage events, holds them in a bounded queue in memory and passes them in batches to the
 * handle's sender. An event enters through track_event; flush_events then moves the whole queue
 * out through take_event_batch and calls the sender only after the queue's lock is released. The
 * heartbeat and the periodic flush each test and move their own time mark under its lock, and send
 * afterwards. The identifiers at the end hash the time, the process id and a counter under keys
 * that belong to the calling thread.
 */
#include "telemetry/telemetry.h"

#include <sys/random.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/identity.h"
#include "base/calendar/civil_date.h"

namespace vemora {
namespace {

// Every event names the product, its version and the system it was built
// for, so the statistics service can tell builds apart.
constexpr std::string_view kEnv = "prod";
constexpr std::string_view kOs = "linux";
#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kArch = "x86";
#else
constexpr std::string_view kArch = "unknown";
#endif

std::string utc_timestamp(int64_t ms) {
  // Whole seconds, rounded down also for a (never expected) negative time.
  const FloorDiv day = floor_div(floor_div(ms, 1000).quotient, 86400);
  // For ms = 90061000 the day is 1 and the remainder 3661 seconds, which prints as
  // 1970-01-02T01:01:01Z.
  const int64_t second_of_day = day.remainder;
  const LocalDate date = civil_from_days(day.quotient);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year), date.month,
                date.day, static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60));
  return text;
}

// Appends exactly 16 digits with leading zeros, so ids keep a fixed length; the 17th byte only
// holds snprintf's terminator.
void hex16(std::string& out, uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  out.append(digits, 16);
}

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "[tova] %s\n", what);
  std::abort();
}

// The calling thread's two hash keys, drawn once from the system's random
// source.
struct ThreadKeys {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  ThreadKeys() {
    std::array<uint64_t, 2> keys{};
    auto* bytes = reinterpret_cast<unsigned char*>(keys.data());
    size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from the
    // first unfilled byte until both keys are complete.
    while (got < sizeof keys) {
      const ssize_t n = ::getrandom(bytes + got, sizeof keys - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Without randomness two installations could share a client id.
        fatal("the system's random source cannot be read");
      }
      got += static_cast<size_t>(n);
    }
    k0 = keys[0];
    k1 = keys[1];
  }
};

uint64_t siphash_1_3(uint64_t k0, uint64_t k1, const unsigned char* data, size_t size) {
  unsigned char key[16];
  // SipHash reads its key as two little-endian words.
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<unsigned char>(k0 >> (8 * i));
    key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
  }
  // Both round counts and the tag size must be passed: OpenSSL's own defaults are 2 and 4 rounds
  // and a 16-byte tag. The parameters hold pointers to these locals, which therefore have to live
  // until the call below.
  unsigned int c_rounds = 1;
  unsigned int d_rounds = 3;
  size_t out_size = 8;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &out_size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  unsigned char out[8];
  size_t out_len = 0;
  if (EVP_Q_mac(nullptr, "SIPHASH", nullptr, nullptr, params, key, sizeof key, data, size, out, sizeof out,
                &out_len) == nullptr ||
      out_len != sizeof out) {
    fatal("SipHash is not available from the crypto library");
  }
  uint64_t hash = 0;
  // The tag is little-endian, so out[7] goes in first and ends up as the highest byte.
  for (int i = 7; i >= 0; --i) hash = (hash << 8) | out[i];
  return hash;
}

void put_le(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

// ------------------------------------------------------------------ handle

Telemetry::Telemetry(std::string session_id, std::optional<std::string> endpoint, std::string client_id,
                     bool enabled, const Clock& clock, BatchSender send)
    : session_id(std::move(session_id)),
      endpoint(std::move(endpoint)),
      enabled(enabled),
      send(std::move(send)),
      clock_(clock),
      client_id_(std::move(client_id)) {}

// Returns a copy made under the lock; a reference would be read after the lock is gone and could
// race with set_client_id.
std::string Telemetry::client_id() const {
  std::lock_guard lock(client_id_mutex_);
  return client_id_;
}

void Telemetry::set_client_id(std::string id) {
  std::lock_guard lock(client_id_mutex_);
  client_id_ = std::move(id);
}

size_t Telemetry::queued_count() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.size();
}

// ------------------------------------------------------------------ queue

size_t track_event(Telemetry& telemetry, std::string_view name, std::string_view category,
                   const nlohmann::json& props) {
  if (!telemetry.enabled.load(std::memory_order_relaxed) || !telemetry.endpoint) return 0;

  TelemetryEvent event;
  event.app_id = kPackageName;
  event.client_id = telemetry.client_id();
  event.session_id = telemetry.session_id;
  event.event_name = name;
  event.event_category = category;
  event.app_version = kAppVersion;
  event.os = kOs;
  event.arch = kArch;
  event.env = kEnv;
  if (props.is_object() && !props.empty()) event.props = props;
  event.event_at = utc_timestamp(telemetry.clock_.now_ms());

  // The event is complete before this lock is taken, and client_id() has already released its own,
  // so the two are never nested. With 64 events waiting, the oldest is removed first and the
  // result stays 64.
  std::lock_guard lock(telemetry.queue_mutex_);
  while (telemetry.queue_.size() >= kMaxQueuedTelemetryEvents) telemetry.queue_.pop_front();
  telemetry.queue_.push_back(std::move(event));
  return telemetry.queue_.size();
}

std::optional<TelemetryBatch> take_event_batch(Telemetry& telemetry) {
  if (!telemetry.enabled.load(std::memory_order_relaxed)) {
    drop_telemetry_events(telemetry);
    return std::nullopt;
  }
  if (!telemetry.endpoint) return std::nullopt;
  TelemetryBatch batch{*telemetry.endpoint, {}};
  {
    std::lock_guard lock(telemetry.queue_mutex_);
    if (telemetry.queue_.empty()) return std::nullopt;
    // Moving leaves 64 or fewer hollow events behind in the queue, so the clear below has to
    // happen under the same lock.
    batch.events.assign(std::make_move_iterator(telemetry.queue_.begin()),
                        std::make_move_iterator(telemetry.queue_.end()));
    telemetry.queue_.clear();
  }
  return batch;
}

void reset_telemetry(Telemetry& telemetry, std::string client_id, bool enabled) {
  // The id changes before the queue is emptied, so an event begun after the drop already carries
  // the new one. The periodic flush mark is not reset.
  telemetry.set_client_id(std::move(client_id));
  drop_telemetry_events(telemetry);
  telemetry.with_heartbeat([](HeartbeatMarks& marks) { marks = HeartbeatMarks{}; });
  telemetry.enabled = enabled;
}

void drop_telemetry_events(Telemetry& telemetry) {
  // Declared outside the locked block so that the swapped-out events are destroyed after the lock
  // is released, and other threads wait only for the swap.
  std::deque<TelemetryEvent> dropped;
  {
    std::lock_guard lock(telemetry.queue_mutex_);
    dropped.swap(telemetry.queue_);
  }
}

// ------------------------------------------------------------------ sending

void flush_events(Telemetry& telemetry) {
  std::optional<TelemetryBatch> batch = take_event_batch(telemetry);
  if (batch && telemetry.send) telemetry.send(std::move(*batch));
}

void record_event(Telemetry& telemetry, std::string_view name, std::string_view category,
                  const nlohmann::json& props) {
  // The fifth waiting event triggers the send; a return of 0, when nothing was queued, stays below
  // the threshold.
  if (track_event(telemetry, name, category, props) >= kFlushAtQueued) flush_events(telemetry);
}

void maybe_send_heartbeat(Telemetry& telemetry, std::string_view day, int64_t now) {
  if (day.empty() || !telemetry.enabled.load(std::memory_order_relaxed)) return;
  // Testing and moving the marks in one locked step lets only one of two concurrent callers find
  // the same heartbeat due. On an unchanged day, a mark set at 10:00 is not due at 13:59 but is at
  // 14:00.
  const bool due = telemetry.with_heartbeat([&](HeartbeatMarks& marks) {
    const bool is_due = marks.at == 0 || !marks.day || *marks.day != day || now - marks.at >= kHeartbeatEveryMs;
    if (is_due) marks = HeartbeatMarks{std::string(day), now};
    return is_due;
  });
  if (!due) return;
  track_event(telemetry, "app_heartbeat", "lifecycle", nlohmann::json{{"day", day}});
  flush_events(telemetry);
}

void flush_if_due(Telemetry& telemetry, int64_t now) {
  // An empty queue returns before the mark is touched, so a quiet period does not delay the next
  // event's flush.
  if (!telemetry.enabled.load(std::memory_order_relaxed) || telemetry.queued_count() == 0) return;
  const bool due = telemetry.with_last_flush([&](int64_t& last) {
    // With the last flush at 100000, a call at 129999 waits and one at 130000 sends. Flushes made
    // by record_event or the heartbeat do not move this mark.
    if (last != 0 && now - last < kFlushEveryMs) return false;
    last = now;
    return true;
  });
  if (due) flush_events(telemetry);
}

void set_telemetry_enabled(Telemetry& telemetry, bool enabled) {
  // The switch goes off before the drop, so a call made after the drop is refused instead of
  // refilling the queue.
  telemetry.enabled = enabled;
  if (!enabled) drop_telemetry_events(telemetry);
}

// ------------------------------------------------------------------ identifiers

uint64_t random_u64() {
  // The counter is shared by all threads, while each thread owns its keys and so needs no lock to
  // use or step them.
  static std::atomic<uint64_t> counter{0};
  thread_local ThreadKeys keys;

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const uint64_t nanos =
      since_epoch.count() < 0
          ? 0
          : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  // Relaxed order is enough: the atomic add alone gives concurrent callers different counts, and
  // no other data depends on it.
  const uint64_t count = counter.fetch_add(1, std::memory_order_relaxed) + 1;

  // The message is packed by hand as 8 bytes of time, 4 of process id and 8 of counter, 20 in all
  // with no padding.
  unsigned char message[20];
  put_le(message, nanos, 8);
  put_le(message + 8, static_cast<uint32_t>(::getpid()), 4);
  put_le(message + 12, count, 8);

  const uint64_t hash = siphash_1_3(keys.k0, keys.k1, message, sizeof message);
  // The next call on this thread hashes under a different key, even if the clock has not advanced.
  ++keys.k0;  // wraps
  return hash;
}

std::string new_telemetry_client_id() {
  std::string id = "mv_";
  // Two separate draws of 16 digits each make up the 32; with the prefix the id has 35 characters.
  hex16(id, random_u64());
  hex16(id, random_u64());
  return id;
}

}  // namespace vemora
