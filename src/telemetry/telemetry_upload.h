#pragma once
// Sending usage events: the body of a batch, one upload, and the last batch
// when the user quits.
//
// An upload is fire and forget: its answer is never read, a failure of any
// kind is dropped with its events, and nothing is retried.

#include <chrono>
#include <string>
#include <vector>

#include "telemetry/telemetry.h"

namespace vemora {

// {"events": [...]}, compact UTF-8, every object's keys in byte order.
std::string telemetry_batch_body(const std::vector<TelemetryEvent>& events);

// One POST of the batch to its endpoint through the process's upload
// client; blocks for at most `total_timeout` (connecting at most 4 s).
void upload_event_batch(const TelemetryBatch& batch, std::chrono::milliseconds total_timeout);

// The upload of flush_events: 5 s in all.
inline constexpr std::chrono::milliseconds kUploadTimeout{5'000};
// The upload at quit, and how long quitting waits for it.
inline constexpr std::chrono::milliseconds kFinalUploadTimeout{300};
inline constexpr std::chrono::milliseconds kFinalUploadWait{350};

// quit_app's last batch: takes what waits and sends it from a thread of its
// own, waiting at most `wait` (polling every 15 ms) before letting the
// thread go unjoined. True when there was nothing to send or the upload
// ended in time.
bool send_last_batch_at_quit(Telemetry& telemetry, std::chrono::milliseconds wait = kFinalUploadWait);

}  // namespace vemora
