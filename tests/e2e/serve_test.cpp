// The program as a whole, started as `vemora --serve` on a data folder of
// its own and spoken to over the loopback protocol.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace serve_test {

using vemora::testing::TempFolder;

// The recorded window of that label in GET /shell, or null.
nlohmann::json window_of(const nlohmann::json& shell, std::string_view label) {
  if (!shell.is_object() || !shell.contains("windows")) return nullptr;
  for (const auto& w : shell["windows"])
    if (w.value("label", "") == label) return w;
  return nullptr;
}

bool window_visible(const nlohmann::json& shell, std::string_view label) {
  nlohmann::json w = window_of(shell, label);
  return w.is_object() && w.value("visible", false);
}

TEST(ServeE2e, FirstRunServesTheSnapshotAndOpensTheMainWindow) {
  TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  EXPECT_EQ(app.token().size(), 32u);

  auto res = app.invoke("get_snapshot");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  nlohmann::json snapshot = parse_json(res->body);
  ASSERT_TRUE(snapshot.is_object()) << res->body;
  EXPECT_EQ(snapshot["onboardingDone"], false);
  EXPECT_TRUE(snapshot.contains("version"));

  // A fresh store: the main window is open for onboarding, the bubble and
  // the receipt window wait hidden, and the tray is up. Set-up opens them
  // after the serving line.
  nlohmann::json shell;
  EXPECT_TRUE(wait_until([&] {
    shell = app.shell_state();
    return window_visible(shell, "main") && window_of(shell, "receipt").is_object();
  })) << shell.dump();
  EXPECT_TRUE(window_of(shell, "cloud").is_object()) << shell.dump();
  EXPECT_FALSE(window_visible(shell, "cloud"));
  EXPECT_TRUE(window_of(shell, "receipt").is_object()) << shell.dump();
  EXPECT_FALSE(window_visible(shell, "receipt"));
}

TEST(ServeE2e, TheTabIconAndTheStoredFilesAreServedAndAnswersGoUncompressed) {
  TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  auto client = app.client();
  client->set_decompress(false);
  const httplib::Headers offer{{"Accept-Encoding", "gzip, deflate, br, zstd"}};

  auto icon = client->Get("/favicon.ico");
  ASSERT_TRUE(icon) << httplib::to_string(icon.error());
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(icon->body.rfind("\x89PNG\r\n\x1a\n", 0), 0u) << "a PNG";

  auto page = client->Get("/index.html", offer);
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Encoding"), "br") << "sent as the build stored it";

  httplib::Headers command = offer;
  command.emplace("X-Tova-Token", app.token());
  auto snapshot = client->Post("/ipc/get_snapshot", command, "{}", "application/json");
  ASSERT_TRUE(snapshot) << httplib::to_string(snapshot.error());
  EXPECT_EQ(snapshot->status, 200);
  EXPECT_FALSE(snapshot->has_header("Content-Encoding"));
  EXPECT_TRUE(parse_json(snapshot->body).is_object());
}

TEST(ServeE2e, UnknownCommandAndWrongTokenAreRefused) {
  TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();

  auto unknown = app.invoke("nope");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->body, R"("Command nope not found")");

  // Case and a trailing blank make a different name.
  auto upper = app.invoke("Get_snapshot");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->status, 404);

  auto wrong = app.client()->Post("/ipc/get_snapshot", httplib::Headers{{"X-Tova-Token", "0123"}}, "{}",
                                  "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  auto none = app.client()->Post("/ipc/get_snapshot", "{}", "application/json");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
}

TEST(ServeE2e, CompleteOnboardingPushesTheSnapshotToOpenWindows) {
  TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();

  EventStream cloud(app, "cloud");
  ASSERT_TRUE(cloud.wait_for(": open")) << cloud.received();

  auto res = app.invoke("complete_onboarding");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(app.reply_state(res)["onboardingDone"], true);

  // The monitor publishes every second too, so wait for the snapshot that
  // carries the change rather than for the first one.
  ASSERT_TRUE(cloud.wait_for("\"onboardingDone\":true")) << cloud.received();
  EXPECT_NE(cloud.received().find("event: tova://snapshot\ndata: {"), std::string::npos);

  // Saved before it answered.
  auto stored = parse_json(app.invoke("get_snapshot")->body);
  EXPECT_EQ(stored["onboardingDone"], true);
}

TEST(ServeE2e, APageAskedForBeforeTheMainPageConnectsOpensWhenItDoes) {
  TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  // Set-up opens the main window for onboarding after the serving line; no
  // page of it has connected.
  ASSERT_TRUE(wait_until([&] { return window_visible(app.shell_state(), "main"); }));
  auto res = app.invoke("open_main", R"({"page":"rest","param":""})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;

  EventStream main(app, "main");
  EXPECT_TRUE(main.wait_for("event: tova://navigate\ndata: {\"page\":\"rest\",\"param\":null}\n\n"))
      << main.received();
}

// quit_app answers with its null result, saves the store and ends the
// process with status 0.
void expect_quit_answers_saves_and_ends(ServeProcess& app) {
  // Set-up has run once a command is answered; it may have saved already.
  ASSERT_EQ(app.invoke("get_snapshot")->status, 200);
  const auto store_file = app.data_folder() / "mora-vi.json";
  std::filesystem::remove(store_file);

  auto res = app.invoke("quit_app");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->body, "null");
  EXPECT_EQ(app.wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(store_file));
}

TEST(ServeE2e, QuitAppSavesTheStoreAndEndsWithStatusZero) {
  TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  expect_quit_answers_saves_and_ends(app);
}

// On a loaded machine the event loop may end, and the server begin to
// close, before the worker that ran the quit writes its answer. The test
// build holds the answer back until then: the page still gets the quit's
// null, not "shutting down".
TEST(ServeE2e, QuitAnswersNullAlsoWhenTheLoopEndsBeforeTheAnswerIsWritten) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  auto held = app.post_test("/test/answer-after-close", R"({"command": "quit_app"})");
  ASSERT_TRUE(held);
  ASSERT_EQ(held->status, 200) << held->body;
  expect_quit_answers_saves_and_ends(app);
}

TEST(ServeE2e, SecondCopyHandsOverToTheRunningOneAndOpensItsMainWindow) {
  TempFolder home;
  {
    // Onboarding done, so the next start opens no main window.
    ServeProcess first_run({.data_home = home.path()});
    ASSERT_TRUE(first_run.serving()) << "first line: " << first_run.line();
    ASSERT_EQ(first_run.invoke("complete_onboarding")->status, 200);
    first_run.invoke("quit_app");
    ASSERT_EQ(first_run.wait_exit(), 0);
  }

  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  // The tray comes up after set-up has decided on the main window.
  ASSERT_TRUE(wait_until([&] {
    const nlohmann::json shell = app.shell_state();
    return window_of(shell, "receipt").is_object() && shell.is_object() && !shell["tray"].value("tooltip", "").empty();
  })) << app.shell_state().dump();
  EXPECT_FALSE(window_visible(app.shell_state(), "main"));

  ServeProcess second({.data_home = home.path()});
  EXPECT_EQ(second.line(), "");
  EXPECT_EQ(second.wait_exit(), 0);

  EXPECT_TRUE(wait_until([&] { return window_visible(app.shell_state(), "main"); })) << app.shell_state().dump();
}

}  // namespace
}  // namespace vemora::e2e
