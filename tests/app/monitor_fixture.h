#pragma once
// A monitor on a temporary store, a recording desktop and scripted readings,
// ticked by hand the way the monitor thread would tick it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/monitor.h"
#include "desktop_ui/tray_view.h"
#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/fakes/scripted_probe.h"
#include "platform/temp_folder.h"
#include "store/store_file.h"

#include "page_calls.h"

namespace vemora::testing {

constexpr int64_t kSec = 1'000;
constexpr int64_t kMin = 60'000;

// The scripted readings, with a count of the presence queries and a fault
// that can be armed for the next idle query.
class WatchedProbe final : public SystemProbe {
 public:
  ScriptedProbe scripted;
  int presence_queries = 0;
  std::optional<std::string> throw_next;

  std::optional<uint64_t> idle_ms() override {
    ++presence_queries;
    if (throw_next) {
      const std::string what = *throw_next;
      throw_next.reset();
      throw std::runtime_error(what);
    }
    return scripted.idle_ms();
  }
  Tri session_locked() override {
    ++presence_queries;
    return scripted.session_locked();
  }
  std::optional<std::string> foreground_program() override { return scripted.foreground_program(); }
  std::optional<std::vector<std::string>> process_names() override { return scripted.process_names(); }
  PowerReading power() override { return scripted.power(); }
  std::optional<CpuTimes> cpu_times() override { return scripted.cpu_times(); }
  DisplayReading displays() override { return scripted.displays(); }
  Tri dark_theme() override { return scripted.dark_theme(); }
  Tri notification_banners() override { return scripted.notification_banners(); }
  Tri microphone_in_use() override { return scripted.microphone_in_use(); }
  Tri camera_in_use() override { return scripted.camera_in_use(); }
  Tri foreground_fullscreen() override { return scripted.foreground_fullscreen(); }
};

// A store in a temporary folder, a recording desktop and a user whose idle
// time follows their last input, ticked by hand the way the monitor thread
// would tick them.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Tuesday noon; the fixture works around the clock (unlimited work
    // time) unless a test says otherwise.
    t0 = local_ms_at(start_day, 12, 0);
    clock.set_ms(t0);
    last_input = t0;
    // Table tests start over here for every case.
    std::filesystem::remove(path());
    shell.clear_events();
    probe.scripted.set_readings(quiet_desk_readings());
    probe.presence_queries = 0;
    std::shared_ptr<Store> store = load_store(path(), clock, fs);
    {
      StoreLock d = store->lock();
      d->settings.work.mode = WorkMode::Unlimited;
      d->onboarding_done = true;
      d->segments.clear();
      ASSERT_TRUE(save_store(*store, *d));
    }
    host = std::make_shared<Host>(&shell, std::move(store), telemetry, make_host_state(t0), clock);
    host->publication.refresh_tray = refresh_tray;
  }

  std::filesystem::path path() const { return dir / "com.moravi.desktop" / "mora-vi.json"; }

  void change(const std::function<void(StoreData&)>& fn) {
    StoreLock d = host->store->lock();
    fn(*d);
  }
  StoreData data() { return clone_store_data(*host->store->lock()); }
  HostState state() { return *host->lock_state(); }
  StoreData on_disk() { return testing::read_back(path()); }
  static const CareItemState& water(const StoreData& d) { return d.care.items.at(CareType::Water); }
  size_t snapshots_published() const { return published_snapshot_count(shell); }

  // One tick at `t`, with the idle time the last input gives.
  void tick_at(int64_t t) {
    clock.set_ms(t);
    probe.scripted.set_readings([&] {
      SystemReadings r = probe.scripted.readings();
      r.idle_ms = static_cast<uint64_t>(t - last_input);
      return r;
    }());
    monitor_tick(*host, probe);
  }
  // Ticks every `step` ms up to and including `until`.
  void run_until(int64_t until, int64_t step = kSec) {
    while (clock.now_ms() + step <= until) tick_at(clock.now_ms() + step);
  }
  void input_at(int64_t t) {
    last_input = t;
    tick_at(t);
  }
  void set_locked(Tri locked) {
    SystemReadings r = probe.scripted.readings();
    r.session_locked = locked;
    probe.scripted.set_readings(r);
  }

  static ActivitySegment seg(std::string id, int64_t start, std::optional<int64_t> end, ActivityState s) {
    return ActivitySegment{std::move(id), start, end, s};
  }

  testing::ScopedTimeZone zone{"UTC"};
  TempFolder dir;
  FaultyFileSystem fs;
  FakeClock clock{0};
  RecordingShell shell;
  WatchedProbe probe;
  std::shared_ptr<Telemetry> telemetry = std::make_shared<Telemetry>("ses_0", std::nullopt, "mv_client", true, clock);
  std::shared_ptr<Host> host;
  LocalDate start_day{2026, 3, 10};  // a test may start on another day
  int64_t t0 = 0;
  int64_t last_input = 0;
};

}  // namespace vemora::testing
