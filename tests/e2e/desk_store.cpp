#include "e2e/desk_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/care_levels.h"
#include "platform/file_system.h"
#include "store/store_file.h"

namespace vemora::e2e {

int64_t real_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string zone_showing_at(int64_t at, int64_t minute_of_day) {
  const int64_t utc_minute = at / kMinute % 1440;
  const int64_t east = ((minute_of_day - utc_minute) % 1440 + 1440) % 1440;
  char zone[32];
  std::snprintf(zone, sizeof zone, "TZ=VTZ-%02d:%02d", static_cast<int>(east / 60), static_cast<int>(east % 60));
  return zone;
}

StoreData due_desk(int64_t now) {
  StoreData data = fresh_store_data(now - kHour);
  data.onboarding_done = true;
  data.settings.work.mode = WorkMode::Unlimited;
  for (auto& [type, item] : data.care.items) item.elapsed_ms = int64_t{item.interval_min} * kMinute;
  return data;
}

void write_store_file(const std::filesystem::path& data_home, const StoreData& data) {
  const std::filesystem::path folder = data_home / "com.moravi.desktop";
  std::filesystem::create_directories(folder);
  RealFileSystem fs;
  Store store(folder / "mora-vi.json", clone_store_data(data), fs);
  ASSERT_TRUE(save_store(store, data));
}

nlohmann::json read_store_file(const ServeProcess& app) {
  std::ifstream in(app.data_folder() / "mora-vi.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

int64_t elapsed_at_low(CareState care, CareType type) {
  int64_t lo = 0;
  int64_t hi = int64_t{care.items.at(type).interval_min} * kMinute;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    care.items.at(type).elapsed_ms = mid;
    if (care_level(care.items, type) > kCareLevelLow) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace vemora::e2e
