#pragma once
// A real HTTP server on 127.0.0.1 with a port of the system's choosing, for
// tests of code that speaks to a service: add the routes, start(), and the
// server answers on its own thread until the object goes. With a
// certificate it speaks HTTPS.
//
// Handlers that must hold an answer back (a silent or a slow service) wait
// with wait_for_release(), which returns as soon as the test ends, so no
// test waits out a handler's full delay.

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/test_certificate.h"

namespace vemora::testing {

class LocalHttpServer {
 public:
  LocalHttpServer() : server_(std::make_unique<httplib::Server>()) { configure(); }
  explicit LocalHttpServer(const TestCertificate& certificate)
      : server_(std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str())) {
    EXPECT_TRUE(server_->is_valid()) << "the TLS server did not take its certificate";
    configure();
  }
  ~LocalHttpServer() { stop(); }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& routes() { return *server_; }

  // Binds and serves. Connections made after this returns wait in the
  // listening socket's queue until the serving thread takes them.
  void start() {
    const int port = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0) << "could not bind a local port";
    port_ = static_cast<uint16_t>(port);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing until the serving thread has marked the server
    // running, and that thread would then wait in accept() for ever; a test
    // that ends quickly must not stop it before then.
    while (!server_->is_running()) std::this_thread::yield();
  }

  // Ends waiting handlers, stops serving and joins the thread. Idempotent.
  void stop() {
    release();
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }

  // Waits until the test ends or `limit` passes; true when released.
  bool wait_for_release(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, limit, [&] { return released_; });
  }
  bool released() {
    std::lock_guard lock(mutex_);
    return released_;
  }

  uint16_t port() const { return port_; }
  std::string base(std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string url(std::string_view path, std::string_view scheme = "http") const {
    return base(scheme) + std::string(path);
  }

 private:
  void configure() {
    // Idle keep-alive connections hold a server thread; keep that short so
    // stopping never waits long for a client that keeps its connection.
    server_->set_keep_alive_timeout(1);
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
};

}  // namespace vemora::testing
