// The tray menu through the loopback protocol: POST /shell/tray clicks an
// item as the desktop would, and the tray, the store file and the program's
// end follow.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

// Sends the token that the endpoint demands. The result is empty when no answer came, so callers
// assert it before reading a status.
httplib::Result click(const ServeProcess& app, const std::string& id) {
  return app.client()->Post("/shell/tray", {{"X-Tova-Token", app.token()}}, nlohmann::json{{"id", id}}.dump(),
                            "application/json");
}

// Gives an empty string when the shell state is no object or has no tooltip, so a poll through
// wait_until just tries again.
std::string tooltip(const ServeProcess& app) {
  const nlohmann::json shell = app.shell_state();
  return shell.is_object() ? shell["tray"].value("tooltip", "") : "";
}

// Id and label must match on the same item. An entry lacking either reads as empty text and is
// passed over.
bool menu_has(const ServeProcess& app, const std::string& id, const std::string& label) {
  const nlohmann::json shell = app.shell_state();
  if (!shell.is_object()) return false;
  for (const auto& item : shell["tray"]["menu"])
    if (item.value("id", "") == id && item.value("label", "") == label) return true;
  return false;
}

// Reads the file afresh on each call, so a caller sees what has been saved by that moment, not
// what the program holds in memory.
nlohmann::json store_on_disk(const ServeProcess& app) {
  std::ifstream in(app.data_folder() / "mora-vi.json");
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

bool has_tray_event(const nlohmann::json& store) {
  if (!store.is_object()) return false;
  for (const auto& e : store["events"])
    if (e.value("confirmation", "") == "tray") return true;
  return false;
}

TEST(TrayE2e, ClicksActOnTheProgramAndQuitEndsIt) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  // Set-up is done once the test endpoints answer.
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", R"({"idleMs": 0})");
    return res && res->status == 200;
  }));

  // Refusals first: no token, no such item, no id.
  auto refused = app.client()->Post("/shell/tray", R"({"id":"water"})", "application/json");
  // The id is one that works further down, so the 401 can only come from the missing token.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  auto unknown = click(app, "no_such_item");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_TRUE(parse_json(unknown->body).is_string()) << unknown->body;
  // Valid JSON with a valid token, but an array has nowhere to hold an id: 400, not the 404 of an
  // unknown item.
  auto shapeless = app.client()->Post("/shell/tray", {{"X-Tova-Token", app.token()}}, "[]", "application/json");
  ASSERT_TRUE(shapeless);
  EXPECT_EQ(shapeless->status, 400);

  auto water = click(app, "water");
  ASSERT_TRUE(water);
  ASSERT_EQ(water->status, 200) << water->body;
  EXPECT_EQ(water->body, "null");
  EXPECT_TRUE(wait_until([&] { return tooltip(app) == "Vemora · 💧 记下啦"; })) << tooltip(app);
  // Read once, without polling: the event has to be on disk by the time the tooltip shows the
  // toast.
  EXPECT_TRUE(has_tray_event(store_on_disk(app)));

  // Four scripted seconds of ticks later the toast has gone.
  auto moved = app.post_test("/test/clock", R"({"advanceMs": 4000})");
  ASSERT_TRUE(moved && moved->status == 200);
  EXPECT_TRUE(wait_until([&] {
    const std::string now = tooltip(app);
    // The prefix check keeps the empty string of a failed state read from passing as a toast that
    // has gone.
    return now.starts_with("Vemora · ") && now != "Vemora · 💧 记下啦";
  })) << tooltip(app);

  auto dnd = click(app, "dnd_60");
  ASSERT_TRUE(dnd && dnd->status == 200);
  EXPECT_TRUE(wait_until([&] { return menu_has(app, "resume_all", "☀️ 结束会议勿扰，恢复提醒"); }))
      << app.shell_state().dump();
  EXPECT_TRUE(wait_until([&] { return tooltip(app) == "Vemora · 🔕 勿扰 1h"; })) << tooltip(app);

  // The click is answered before the program ends.
  auto quit = click(app, "quit");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->status, 200) << quit->body;
  // Waiting for the exit first means the store read next is the one the program left behind.
  EXPECT_EQ(app.wait_exit(), 0);
  const nlohmann::json stored = store_on_disk(app);
  EXPECT_TRUE(has_tray_event(stored));
  // Set by the dnd_60 click above, and still there after the quit.
  EXPECT_EQ(stored["runtime"]["meeting"], true);
}

}  // namespace
}  // namespace vemora::e2e
