#pragma once
// The one answer of a file dialog, passed from the dialog's callback to the
// command waiting for it.
//
// The callback may run on any thread, at most once. When every copy of it is
// dropped without having been called (the dialog's thread ended without an
// answer), the waiting side learns that the dialog closed instead of waiting
// for ever.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/file_dialog.h"

namespace vemora {

class DialogAnswer {
 public:
  enum class Outcome { Chosen, Cancelled, Closed };

  struct Result {
    Outcome outcome = Outcome::Closed;
    std::filesystem::path path;  // for Chosen
  };

  DialogAnswer() : channel_(std::make_shared<Channel>()) {}

  // The callback to hand to the dialog. Make it once.
  DialogCallback callback() {
    auto sender = std::make_shared<Sender>(channel_);
    return [sender](std::optional<std::filesystem::path> chosen) { sender->send(std::move(chosen)); };
  }

  // Waits until the callback has answered or every copy of it is gone.
  Result wait() {
    std::unique_lock lock(channel_->mutex);
    channel_->ready.wait(lock, [&] { return channel_->done; });
    return channel_->result;
  }

 private:
  struct Channel {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    Result result;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { finish(Result{}); }

    void send(std::optional<std::filesystem::path> chosen) {
      finish(chosen ? Result{Outcome::Chosen, std::move(*chosen)} : Result{Outcome::Cancelled, {}});
    }

   private:
    void finish(Result result) {
      {
        std::lock_guard lock(channel_->mutex);
        if (channel_->done) return;  // the first answer counts
        channel_->done = true;
        channel_->result = std::move(result);
      }
      channel_->ready.notify_all();
    }
    std::shared_ptr<Channel> channel_;
  };

  std::shared_ptr<Channel> channel_;
};

}  // namespace vemora
