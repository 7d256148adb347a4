#pragma once
// The care commands and the corrections of the history as the page calls
// them: through the dispatcher on a recording shell, with a fake clock and a
// store file in a temporary folder whose saves can be made to fail.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "care/away_commands.h"
#include "care/care_commands.h"
#include "care/record_commands.h"
#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host_state.h"
#include "base/clock.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"
#include "page_calls.h"

namespace vemora::testing {

class CareHistoryTest : public ::testing::Test {
 protected:
  static constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC
  static constexpr int64_t kMin = 60'000;

  CareHistoryTest() {
    std::shared_ptr<Store> store = load_store(path(), clock_, fs_);
    {
      StoreLock locked = store->lock();
      *locked = fresh_store_data(kNow - 3'600'000);
      locked->onboarding_done = true;
      EXPECT_TRUE(save_store(*store, *locked));
    }
    host_ = std::make_unique<Host>(&shell_, std::move(store), telemetry_, make_host_state(kNow), clock_);
    add_care_commands(table_, *host_);
    add_record_commands(table_, *host_);
    add_away_commands(table_, *host_);
    route_commands(shell_, table_, runtime_);
    runtime_.start();
  }

  std::filesystem::path path() const { return dir_ / "com.moravi.desktop" / "mora-vi.json"; }

  nlohmann::json snapshot(std::string name, std::string args = "{}") {
    return resolved_json(shell_, name, std::move(args));
  }
  std::string error(std::string name, std::string args = "{}") { return rejected_text(shell_, name, std::move(args)); }

  StoreData data() { return copy_of(*host_->store); }
  std::string memory() { return pretty_of(*host_->store); }
  StoreData on_disk() { return read_back(path()); }
  template <class Fn>
  void change_store(Fn&& fn) {
    testing::change_and_save(*host_->store, std::forward<Fn>(fn));
  }
  CareRuntime care() { return host_->lock_state()->care; }

  static CareEvent care_event(std::string id, std::vector<CareType> types, int64_t at, bool confirmed = true) {
    CareEvent e;
    e.id = std::move(id);
    e.types = std::move(types);
    e.confirmed_by_user = confirmed;
    e.confirmation = confirmed ? std::optional<std::string>("manual") : std::nullopt;
    e.start_time = at;
    e.end_time = at;
    e.created_at = at;
    return e;
  }
  // The two entries a type earns for event `id` at `at`.
  static std::vector<RewardEntry> entries(const std::string& id, CareType type, int64_t at) {
    CareEvent e = care_event(id, {type}, at);
    return grant_care_rewards(e, {}, at);
  }
  static std::vector<std::string> ledger_ids(const StoreData& d) {
    std::vector<std::string> ids;
    for (const RewardEntry& e : d.ledger) ids.push_back(e.id);
    return ids;
  }
  static const CareEvent* event_of(const StoreData& d, const std::string& id) {
    for (const CareEvent& e : d.events) {
      if (e.id == id) return &e;
    }
    return nullptr;
  }
  static std::string args_of(const nlohmann::json& j) { return j.dump(); }

  TempFolder dir_;
  FaultyFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::shared_ptr<Telemetry> telemetry_ =
      std::make_shared<Telemetry>("ses_0", "http://127.0.0.1:9/collect", "mv_client", true, clock_);
  std::unique_ptr<Host> host_;
  CommandTable table_;
  AsyncRuntime runtime_;
};

}  // namespace vemora::testing
