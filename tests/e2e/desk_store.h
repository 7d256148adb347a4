#pragma once
// What the end-to-end tests set up before a start and read back after it:
// a time zone that puts the wall clock where a test needs it, a store file
// of a user past onboarding, and the store file as the program left it.

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "store/store_data.h"

namespace vemora::e2e {

// The real wall clock, in ms.
int64_t real_now_ms();

// A zone ("TZ=VTZ-hh:mm") whose wall clock shows `minute_of_day` (local) at
// `at`.
std::string zone_showing_at(int64_t at, int64_t minute_of_day);

// The same for the real clock now.
inline std::string zone_showing_now(int64_t minute_of_day) { return zone_showing_at(real_now_ms(), minute_of_day); }

// A user past onboarding, at work whatever the hour, every care type due:
// what the next start finds.
StoreData due_desk(int64_t now);

// Writes `data` as the store file of the data folder under `data_home`, as
// the program itself would. Adds a test failure when it cannot.
void write_store_file(const std::filesystem::path& data_home, const StoreData& data);

// The store file of `app`'s data folder, parsed; a discarded value when it
// is not JSON.
nlohmann::json read_store_file(const ServeProcess& app);

// The counted time at which `type` first reads low.
int64_t elapsed_at_low(CareState care, CareType type);

}  // namespace vemora::e2e
