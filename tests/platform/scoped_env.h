#pragma once
// Environment variables set for one test and put back afterwards, and the
// proxy variables cleared, so that no test meets a proxy of the machine it
// runs on.

#include <cstdlib>
#include <optional>
#include <string>

namespace vemora::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class NoProxies {
  ScopedEnv a_{"http_proxy", std::nullopt};
  ScopedEnv b_{"https_proxy", std::nullopt};
  ScopedEnv c_{"all_proxy", std::nullopt};
  ScopedEnv d_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv e_{"ALL_PROXY", std::nullopt};
  ScopedEnv f_{"no_proxy", std::nullopt};
  ScopedEnv g_{"NO_PROXY", std::nullopt};
};

}  // namespace vemora::testing
