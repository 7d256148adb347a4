// Writes a store file holding a year of a steady user's history with
// onboarding done, for the desktop benchmarks (bench/desktop_*.sh, which
// compile it themselves) and the desktop tests (built with them as
// tests/write_history_store). The history ends at the start of today (UTC),
// as a real user's would.
//
//   write_history_store <path of mora-vi.json> [days]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/calendar/local_time.h"
#include "platform/file_system.h"
#include "realistic_history.h"
#include "store/store_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <store path> [days]\n", argv[0]);
    return 2;
  }
  std::filesystem::path path = argv[1];
  int days = argc > 2 ? std::atoi(argv[2]) : 365;
  std::filesystem::create_directories(path.parent_path());
  vemora::RealFileSystem fs;
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  using vemora::bench_history::kDay;
  const int64_t start = now_ms / kDay * kDay - int64_t{days} * kDay;
  vemora::StoreData data = vemora::bench_history::history(days, start);
  // The user has already seen today's receipts, so the benchmarks measure the
  // companion at rest rather than a receipt window loading the web view.
  const uint8_t cutoff = vemora::day_cutoff(data.settings.work);
  data.daily_summary_shown_on = vemora::day_key_with_cutoff(now_ms, cutoff);
  data.offwork_printed_on = data.daily_summary_shown_on;
  data.weekly_summary_shown_week = vemora::week_start_key(now_ms, cutoff);
  vemora::Store store(path, std::move(data), fs);
  auto lock = store.lock();
  auto saved = vemora::save_store(store, lock.data());
  if (!saved) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), saved.error().c_str());
    return 1;
  }
  return 0;
}
