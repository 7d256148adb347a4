#pragma once
// A loopback TCP port that refuses every connection for as long as the
// object lives: bound on 127.0.0.1 but never listening, so nothing else can
// take the port meanwhile. The test build points the services it was not
// given at one, so that no test ever reaches a real service.

#include <cstdint>
#include <string>

namespace vemora {

class ClosedPort {
 public:
  // port() is 0 when no port could be bound.
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace vemora
