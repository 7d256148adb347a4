// Export and import through the loopback protocol: the dialog answers come
// from POST /shell/dialog, as a browser test would give them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

// Must run before the command that opens the dialog. A string chooses that file and null cancels.
// The assertions need a void function, and a failure leaves only this helper, not the calling
// test.
void answer_dialog(const ServeProcess& app, const nlohmann::json& path) {
  auto res = app.post_test("/shell/dialog", nlohmann::json{{"path", path}}.dump());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
}

TEST(BackupE2e, ExportThenPreviewAndMergeTheFileBack) {
  vemora::testing::TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << app.line();

  nlohmann::json settings = app.call("get_snapshot")["settings"];
  ASSERT_TRUE(settings.is_object());
  // Puts a key in the store so that the export has a secret to leave out.
  settings["ai"]["apiKey"] = "sk-e2e-secret";
  auto saved = app.invoke("save_settings", nlohmann::json{{"settings", settings}}.dump());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;

  const std::filesystem::path target = home / "out.json";
  answer_dialog(app, target.string());
  // The command answers with the file name only, not the full path.
  EXPECT_EQ(app.call("export_data"), "out.json");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 lets only the owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(target, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("sk-e2e-secret"), std::string::npos);
  // Shows that the search above ran over a real export and not over empty text.
  EXPECT_NE(text.str().find("\"app\": \"mora-vi\""), std::string::npos);

  answer_dialog(app, nullptr);
  auto cancelled = app.invoke("import_preview");
  ASSERT_TRUE(cancelled);
  // A cancelled dialog is reported as status 422 with a list of messages.
  EXPECT_EQ(cancelled->status, 422);
  EXPECT_EQ(nlohmann::json::parse(cancelled->body), nlohmann::json::array({"已取消导入"}));

  answer_dialog(app, target.string());
  const nlohmann::json preview = app.call("import_preview");
  // The file came from this same store, so merging it finds nothing new and nothing in conflict.
  EXPECT_EQ(preview["conflictEventCount"], 0);
  EXPECT_EQ(preview["newEventCount"], 0);

  // Carries only the mode and gets no dialog answer of its own, so the preview has to come first.
  const nlohmann::json snapshot = app.call("import_commit", R"({"mode": "merge"})");
  ASSERT_TRUE(snapshot.is_object());
  EXPECT_TRUE(snapshot["backup"]["lastBackupAt"].is_number());
  const std::filesystem::path copies = app.data_folder() / "backups";
  // Counts the folder's entries up to the default-constructed end iterator: the merge leaves
  // exactly one copy.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copies), {}), 1);
}

}  // namespace
}  // namespace vemora::e2e
