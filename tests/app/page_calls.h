#pragma once
// Commands as the page makes them on a recording shell: through the shell's
// command handler, waiting for the answer from whichever thread gives it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "helpers/page_model.h"
#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/publication.h"
#include "platform/fakes/recording_shell.h"
#include "base/json/writer.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"

namespace vemora::testing {

// How many snapshots the program has published to the windows.
inline size_t published_snapshot_count(const RecordingShell& shell) {
  size_t n = 0;
  for (const EmittedEvent& e : shell.events()) n += e.name == kSnapshotEvent;
  return n;
}

// The snapshot a page holds after applying, in order, every frame the
// windows were sent up to frame `upto` (all of them when none); none when
// the frames kept do not build one (the test cleared the first ones).
inline std::optional<nlohmann::json> page_snapshot(const RecordingShell& shell,
                                                   std::optional<int64_t> upto = std::nullopt) {
  PageModel page;
  for (const EmittedEvent& e : shell.events()) {
    if (e.name != kSnapshotEvent) continue;
    const nlohmann::json frame = nlohmann::json::parse(e.payload);
    if (upto && frame.at("seq").get<int64_t>() > *upto) break;
    (void)page.take(frame);
  }
  if (page.value.is_null() || (upto && page.seq != *upto)) return std::nullopt;
  return page.value;
}

// The newest published snapshot as a page holds it; none before the first.
inline std::optional<nlohmann::json> last_published_snapshot(const RecordingShell& shell) {
  return page_snapshot(shell);
}

// The usage events queued so far, taken out of the queue.
inline std::vector<TelemetryEvent> take_usage_events(Telemetry& telemetry) {
  auto batch = take_event_batch(telemetry);
  return batch ? batch->events : std::vector<TelemetryEvent>{};
}

// Hands every call the shell receives to `table`, as the program does.
inline void route_commands(RecordingShell& shell, const CommandTable& table, AsyncRuntime& runtime) {
  shell.set_command_handler(
      [&table, &runtime](std::string name, std::string args_json, std::shared_ptr<CommandReply> reply) {
        return dispatch_command_text(table, runtime, std::move(name), args_json, std::move(reply));
      });
}

// The reply once it came; the test fails when nothing handled the call or no
// answer came within ten seconds.
inline std::shared_ptr<RecordedReply> call_and_wait(RecordingShell& shell, const std::string& name,
                                                    std::string args) {
  auto reply = shell.invoke(name, std::move(args));
  EXPECT_TRUE(reply) << name << " was not handled";
  if (reply) {
    EXPECT_TRUE(reply->wait(std::chrono::seconds(10))) << name << " never answered";
  }
  return reply;
}

// The JSON value the command resolved with, as the page's bridge hands it
// to the caller: a snapshot frame becomes the snapshot the page holds once
// it holds that frame. The test fails on a rejection.
inline nlohmann::json resolved_json(RecordingShell& shell, const std::string& name, std::string args = "{}") {
  auto reply = call_and_wait(shell, name, std::move(args));
  if (!reply) return nlohmann::json();
  EXPECT_EQ(reply->state(), ReplyState::Resolved) << name << ": " << reply->text();
  nlohmann::json value = nlohmann::json::parse(reply->text(), nullptr, false);
  if (!PageModel::is_frame(value)) return value;
  if (value["snapshotFrame"] == "whole") return value["snapshot"];
  if (auto held = page_snapshot(shell, value["seq"].get<int64_t>())) return *held;
  // The frames before it are not all kept: the page starts again from the
  // whole state.
  const nlohmann::json whole = resolved_json(shell, "get_snapshot_frame");
  return whole.is_object() && whole.contains("snapshot") ? whole["snapshot"] : whole;
}

// The text the command was rejected with.
inline std::string rejected_text(RecordingShell& shell, const std::string& name, std::string args = "{}") {
  auto reply = call_and_wait(shell, name, std::move(args));
  if (!reply) return {};
  EXPECT_EQ(reply->state(), ReplyState::Rejected) << name << ": " << reply->text();
  const nlohmann::json text = nlohmann::json::parse(reply->text(), nullptr, false);
  return text.is_string() ? text.get<std::string>() : reply->text();
}

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// --- the store as the test sees it ------------------------------------------

inline StoreData copy_of(Store& store) {
  StoreLock locked = store.lock();
  return clone_store_data(*locked);
}

// The document in memory as it would be written.
inline std::string pretty_of(Store& store) {
  StoreLock locked = store.lock();
  return json::to_pretty(*locked);
}

// The document in the file; the test fails when it does not read.
inline StoreData read_back(const std::filesystem::path& path) {
  auto read = read_store_data(slurp(path));
  EXPECT_TRUE(read) << read.error();
  return read ? std::move(*read) : StoreData{};
}

// Changes the document behind the commands' back and saves it.
template <class Fn>
void change_and_save(Store& store, Fn&& fn) {
  StoreLock locked = store.lock();
  fn(*locked);
  ASSERT_TRUE(save_store(store, *locked));
}

}  // namespace vemora::testing
