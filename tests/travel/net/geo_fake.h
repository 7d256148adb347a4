#pragma once
// A stand-in for one geo service on 127.0.0.1: it records every request
// (method, path, raw query, headers, body) and answers from a script, one
// answer per request in order (the last repeats): a status and body, held
// back before the status, or sent in pieces with pauses between them.

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/local_http_server.h"
#include "travel/net/geo_client.h"

namespace vemora::testing {

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::chrono::milliseconds before_status{0};
  // With a pause the body goes out in two halves with the pause between.
  std::chrono::milliseconds between_chunks{0};
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, as sent
  httplib::Headers headers;
  std::string body;
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

class GeoFake {
 public:
  GeoFake() { install(); }
  explicit GeoFake(const TestCertificate& certificate) : server_(certificate) { install(); }

  void answer(std::vector<FakeAnswer> script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  void answer_json(std::string body, int status = 200) { answer({FakeAnswer{status, std::move(body)}}); }

  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  size_t count() { return seen().size(); }

  std::string base(std::string_view scheme = "http") const { return server_.base(scheme); }
  void start() { server_.start(); }

 private:
  void install() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      FakeAnswer reply;
      {
        std::lock_guard lock(mutex_);
        const size_t q = req.target.find('?');
        seen_.push_back(SeenRequest{req.method, req.path, q == std::string::npos ? "" : req.target.substr(q + 1),
                                    req.headers, req.body});
        if (!script_.empty()) reply = script_[std::min(seen_.size() - 1, script_.size() - 1)];
      }
      if (reply.before_status.count() > 0 && server_.wait_for_release(reply.before_status)) return;
      res.status = reply.status;
      if (reply.between_chunks.count() == 0) {
        res.set_content(reply.body, "application/json");
        return;
      }
      auto body = std::make_shared<std::string>(reply.body);
      const auto pause = reply.between_chunks;
      res.set_content_provider(body->size(), "application/json",
                               [this, body, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                 const size_t half = body->size() / 2;
                                 if (offset == 0) {
                                   sink.write(body->data(), half);
                                   return true;
                                 }
                                 if (server_.wait_for_release(pause)) return false;
                                 sink.write(body->data() + offset, body->size() - offset);
                                 return true;
                               });
    };
    server_.routes().Get(".*", handle);
    server_.routes().Post(".*", handle);
  }

  LocalHttpServer server_;
  std::mutex mutex_;
  std::vector<FakeAnswer> script_{FakeAnswer{}};
  std::vector<SeenRequest> seen_;
};

// Limits short enough for tests; the spacing between Nominatim requests too.
inline GeoTimeouts short_geo_timeouts() {
  using namespace std::chrono_literals;
  GeoTimeouts t;
  t.connect = 300ms;
  t.overpass = 300ms;
  t.overpass_random = 300ms;
  t.photon = 300ms;
  t.nominatim_search = 300ms;
  t.reverse = 300ms;
  t.weather = 300ms;
  t.ipip = 300ms;
  t.ipwho = 300ms;
  t.nominatim_spacing = 0ms;
  return t;
}

}  // namespace vemora::testing
