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
#include "command_fixture.h"
#include "page_calls.h"

namespace vemora::testing {

class CareHistoryTest : public CommandFixture<> {
 protected:
  static constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC
  static constexpr int64_t kMin = 60'000;

  CareHistoryTest() {
    start({.now = kNow, .created = kNow - 3'600'000}, nullptr, [](CommandTable& table, Host& host) {
      add_care_commands(table, host);
      add_record_commands(table, host);
      add_away_commands(table, host);
    });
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

};

}  // namespace vemora::testing
