#pragma once
// The command tests' common ground: a Host on a RecordingShell with a fake
// clock, its store on a file system a test can make fail, and the commands
// under test routed through an AsyncRuntime the way a page's calls arrive.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "desktop_ui/tray_view.h"
#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/host_state.h"
#include "page_calls.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"

namespace vemora::testing {

template <class Files = FaultyFileSystem>
class CommandFixture : public ::testing::Test {
 protected:
  struct Start {
    int64_t now = 0;
    // When the fresh document was made.
    int64_t created = 0;
    // Publication refreshes the tray, as set-up arranges.
    bool tray = false;
    // A usage-statistics handle; without it the Host records none.
    bool telemetry = true;
  };

  // Saves a fresh document past onboarding, changed by `seed`, makes the
  // Host over it at `how.now` and routes the commands `add` puts in the table.
  void start(const Start& how, const std::function<void(StoreData&)>& seed,
             const std::function<void(CommandTable&, Host&)>& add) {
    clock_.set_ms(how.now);
    if (how.telemetry)
      telemetry_ = std::make_shared<Telemetry>("ses_0", "http://127.0.0.1:9/collect", "mv_client", true, clock_);
    std::shared_ptr<Store> store = load_store(path(), clock_, fs_);
    {
      StoreLock locked = store->lock();
      *locked = fresh_store_data(how.created);
      locked->onboarding_done = true;
      if (seed) seed(*locked);
      EXPECT_TRUE(save_store(*store, *locked));
    }
    host_ = std::make_unique<Host>(&shell_, std::move(store), telemetry_, make_host_state(how.now), clock_);
    if (how.tray) host_->publication.refresh_tray = refresh_tray;
    add(table_, *host_);
    route_commands(shell_, table_, runtime_);
    runtime_.start();
  }

  std::filesystem::path path() const { return dir_ / "com.moravi.desktop" / "mora-vi.json"; }

  std::shared_ptr<RecordedReply> call(std::string name, std::string args) {
    return call_and_wait(shell_, name, std::move(args));
  }
  // The snapshot the command answered with; the test fails on a rejection.
  nlohmann::json snapshot(std::string name, std::string args = "{}") {
    return resolved_json(shell_, name, std::move(args));
  }
  // The text the command was rejected with.
  std::string error(std::string name, std::string args = "{}") {
    return rejected_text(shell_, name, std::move(args));
  }

  StoreData data() { return copy_of(*host_->store); }
  std::string memory() { return pretty_of(*host_->store); }
  StoreData on_disk() { return read_back(path()); }
  template <class Fn>
  void change_store(Fn&& fn) {
    change_and_save(*host_->store, std::forward<Fn>(fn));
  }
  template <class Fn>
  void change_state(Fn&& fn) {
    HostStateLock state = host_->lock_state();
    fn(*state);
  }
  std::vector<TelemetryEvent> usage_events() { return take_usage_events(*telemetry_); }
  size_t snapshot_events() const { return published_snapshot_count(shell_); }
  std::optional<nlohmann::json> last_published() const { return last_published_snapshot(shell_); }

  TempFolder dir_;
  Files fs_;
  RecordingShell shell_;
  FakeClock clock_;
  std::shared_ptr<Telemetry> telemetry_;
  std::unique_ptr<Host> host_;
  CommandTable table_;
  AsyncRuntime runtime_;
};

}  // namespace vemora::testing
