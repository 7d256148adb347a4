/*
 * Turns a batch of usage events into JSON and posts it, on the caller's thread or, at quit, from a
 * detached one. send_last_batch_at_quit takes the waiting batch out of the Telemetry;
 * upload_event_batch builds the body and sends it through one process-wide client. The quitting
 * thread and its upload share only an atomic flag, so either may outlast the other.
 */
#include "telemetry/telemetry_upload.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "platform/http_client.h"

namespace vemora {
namespace {

constexpr size_t kAnswerCap = 64u << 10;

const HttpClient& telemetry_http_client() {
  // Built on the first upload and kept for the life of the process; never
  // destroyed, as uploads may still run while the process ends.
  static const HttpClient* client = new HttpClient(
      HttpClient::Options{std::string(kPackageName) + "/" + std::string(kAppVersion), std::nullopt});
  return *client;
}

}  // namespace

std::string telemetry_batch_body(const std::vector<TelemetryEvent>& events) {
  // nlohmann::json keeps object members sorted by their key bytes.
  nlohmann::json list = nlohmann::json::array();
  for (const TelemetryEvent& e : events) {
    nlohmann::json one{{"app_id", e.app_id},
                       {"client_id", e.client_id},
                       {"session_id", e.session_id},
                       {"event_name", e.event_name},
                       {"event_category", e.event_category},
                       {"app_version", e.app_version},
                       {"os", e.os},
                       {"arch", e.arch},
                       {"env", e.env},
                       {"event_at", e.event_at}};
    // An event without props gets no "props" key at all, rather than a null one.
    if (e.props) one["props"] = *e.props;
    list.push_back(std::move(one));
  }
  nlohmann::json body{{"events", std::move(list)}};
  // Invalid UTF-8 becomes U+FFFD; the default handler would throw, and an exception leaving the
  // quit thread would end the process.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void upload_event_batch(const TelemetryBatch& batch, std::chrono::milliseconds total_timeout) {
  HttpRequest request;
  request.url = batch.endpoint;
  // Connecting never gets more than the whole: a total of 300 ms gives 300 ms, one of 5,000 ms
  // gives 4,000 ms.
  request.limits.connect_timeout = std::min<std::chrono::milliseconds>(std::chrono::seconds(4), total_timeout);
  request.limits.total_timeout = total_timeout;
  request.limits.body_cap = kAnswerCap;
  request.limits.max_redirects = 0;
  // The answer is not read, and a failure loses the batch.
  (void)telemetry_http_client().post(request, telemetry_batch_body(batch.events), "application/json");
}

bool send_last_batch_at_quit(Telemetry& telemetry, std::chrono::milliseconds wait) {
  std::optional<TelemetryBatch> batch = take_event_batch(telemetry);
  if (!batch) return true;
  // Shared ownership, as the thread may set the flag after this function has given up and
  // returned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([batch = std::move(*batch), done] {
    upload_event_batch(batch, kFinalUploadTimeout);
    done->store(true);
  }).detach();
  const auto start = std::chrono::steady_clock::now();
  while (!done->load()) {
    // False means only that the upload has not ended yet.
    if (std::chrono::steady_clock::now() - start >= wait) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return true;
}

}  // namespace vemora
