#pragma once
// System readings set by a test instead of read from the computer.
//
// The test build drives it through POST /test/probe: `apply_json` takes the
// request's object of changes (names in platform/system_probe.h) and answers
// with every reading in force. Safe to change from one thread while the
// monitor thread reads.

#include <expected>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/system_probe.h"
#include "base/json/node.h"

namespace vemora {

// A user at an idle-free, unlocked desk on mains power with one display,
// banners shown and no microphone or camera in use; what the desktop does
// not decide for the monitor (foreground program, processor times, theme,
// panel kind) stays unknown. Tests change what they need from here.
SystemReadings quiet_desk_readings();

class ScriptedProbe final : public SystemProbe {
 public:
  explicit ScriptedProbe(SystemReadings initial = quiet_desk_readings()) : readings_(std::move(initial)) {}

  SystemReadings readings() const;
  void set_readings(SystemReadings readings);

  // Applies an object of changes, all or nothing: an unknown name or a value
  // of the wrong kind rejects the whole object with a message naming the
  // field, and nothing changes. On success returns every reading in force.
  std::expected<nlohmann::json, std::string> apply_json(const json::Node& changes);
  nlohmann::json readings_json() const;

  std::optional<uint64_t> idle_ms() override;
  Tri session_locked() override;
  std::optional<std::string> foreground_program() override;
  std::optional<std::vector<std::string>> process_names() override;
  PowerReading power() override;
  std::optional<CpuTimes> cpu_times() override;
  DisplayReading displays() override;
  Tri dark_theme() override;
  Tri notification_banners() override;
  Tri microphone_in_use() override;
  Tri camera_in_use() override;
  Tri foreground_fullscreen() override;

  void watch_sleep(std::function<void()> before_sleep) override;
  // Stands in for the system announcing a suspend: runs the watcher, if any,
  // on the calling thread and returns when it is done.
  void announce_sleep();

 private:
  mutable std::mutex mutex_;
  SystemReadings readings_;
  std::function<void()> before_sleep_;  // guarded by mutex_
};

// The readings as the JSON object POST /test/probe answers with.
nlohmann::json readings_to_json(const SystemReadings& r);

// Applies `changes` on top of `base` (all or nothing); the error names the
// offending field.
std::expected<SystemReadings, std::string> apply_reading_changes(SystemReadings base, const json::Node& changes);

}  // namespace vemora
