#pragma once
// The one update object of the process: the result of the last successful
// check, the lock that lets one check reach the network at a time, and the
// state of the installer download.
//
// Every lock here is a leaf: no update code takes the HostState or store
// lock. Checks and downloads block while they wait on the network, so run
// them on the async runtime's blocking pool.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "updater/update_rules.h"

namespace vemora {

// One step of a download, the payload of "tova://update-progress".
struct UpdateProgress {
  std::string stage;  // "downloading", "verifying", "ready", "error", "cancelled"
  uint64_t downloaded_bytes = 0;
  std::optional<uint64_t> total_bytes;
  uint8_t percent = 0;
  std::string message;
  std::string filename;
  bool operator==(const UpdateProgress&) const = default;
};

std::string write_update_progress(const UpdateProgress& progress);

using ProgressSink = std::function<void(const UpdateProgress&)>;
// Starts the finished installer; its error text becomes "无法启动安装程序：{e}".
using InstallerLauncher = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

struct UpdaterOptions {
  // The build's manifest address; empty: none, checks answer "unconfigured".
  std::string built_in_manifest;
  // VEMORA_UPDATE_MANIFEST_URL as it is now (none when unset or not
  // UTF-8); read at every check.
  std::function<std::optional<std::string>()> manifest_variable;
  // Where installers are downloaded to; the folder is made 0700 and must be
  // ours and not a link.
  std::filesystem::path download_folder;
  InstallerLauncher launch;
  // A PEM file trusted besides the system's (tests).
  std::optional<std::filesystem::path> extra_ca_file;
  // A stored result is reused without a request this long.
  std::chrono::milliseconds fresh_for{30'000};
  // A download fails when under 1 byte/s arrives for this long.
  std::chrono::seconds stall_time{60};
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The stored result whatever its age, or none before the first success.
  std::optional<UpdateState> cached_update_state() const;
  // The same while it is fresh.
  std::optional<UpdateState> cached_update_state_fresh() const;

 private:
  friend std::expected<UpdateState, std::string> check_for_update(Updater&, bool);
  friend std::expected<std::string, std::string> download_and_install_update(Updater&, std::string_view,
                                                                            std::optional<std::string_view>,
                                                                            const ProgressSink&);
  friend bool cancel_update_download(Updater&);

  void store(const UpdateState& state);
  const HttpClient& check_client();
  const HttpClient& download_client();

  UpdaterOptions options_;

  mutable std::mutex cache_mutex_;
  std::optional<std::pair<UpdateState, std::chrono::steady_clock::time_point>> cache_;

  std::mutex check_lock_;  // held across the network wait of a check; guards no data

  std::mutex cancel_mutex_;
  std::shared_ptr<std::atomic<bool>> download_cancel_;
  std::atomic<bool> downloading_{false};

  std::once_flag check_client_once_;
  std::unique_ptr<HttpClient> check_client_;
  std::once_flag download_client_once_;
  std::unique_ptr<HttpClient> download_client_;
};

// One check: a fresh stored result unless `force`, else one request for the
// manifest. A failure gives the stored result when there is one.
std::expected<UpdateState, std::string> check_for_update(Updater& updater, bool force);

// Downloads the installer that the stored "available" result names, checks
// its SHA-256 and starts it; returns its file name. `url` and a non-blank
// `sha256` must be the stored ones. Reports each step through `progress`.
std::expected<std::string, std::string> download_and_install_update(Updater& updater, std::string_view url,
                                                                    std::optional<std::string_view> sha256,
                                                                    const ProgressSink& progress);

// Asks the running download to stop; false when none runs.
bool cancel_update_download(Updater& updater);

// The download folder: $XDG_CACHE_HOME (else ~/.cache)/com.moravi.desktop/updates.
std::optional<std::filesystem::path> default_update_folder();

}  // namespace vemora
