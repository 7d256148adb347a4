#pragma once
// One process-wide object that set-up may configure before its first use
// and that is built, once, on that first use. It is never destroyed, so
// background work may still use it while the process ends.

#include <mutex>
#include <utility>

namespace vemora {

template <class T, class Options>
class BuiltOnFirstUse {
 public:
  // The object, built from the options given so far on the first call.
  const T& get() {
    std::lock_guard lock(mutex_);
    if (object_ == nullptr) object_ = new T(options_);
    return *object_;
  }

  // The options the object will be built with; false once it was built.
  bool configure(Options options) {
    std::lock_guard lock(mutex_);
    if (object_ != nullptr) return false;
    options_ = std::move(options);
    return true;
  }

 private:
  std::mutex mutex_;
  Options options_;
  const T* object_ = nullptr;
};

}  // namespace vemora
