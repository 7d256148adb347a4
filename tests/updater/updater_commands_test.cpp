// The background update loop on a real runtime, and how a finished
// installer is started on this desktop.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/async_runtime.h"
#include "platform/fakes/recording_shell.h"
#include "platform/local_http_server.h"
#include "platform/scoped_env.h"
#include "platform/temp_folder.h"
#include "updater/updater_commands.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;
using testing::LocalHttpServer;
using testing::ScopedEnv;
using testing::TempFolder;

bool wait_until(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(UpdateLoop, EmitsTheFirstResultAndChangesOfStatusOrVersionOnly) {
  LocalHttpServer server;
  std::mutex mutex;
  int status = 200;
  std::string manifest = R"({"version": "1.0.1", "notes": "a"})";
  std::atomic<int> requests{0};
  server.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.status = status;
    res.set_content(manifest, "application/json");
    ++requests;
  });
  server.start();
  auto serve = [&](int code, std::string body) {
    std::lock_guard lock(mutex);
    status = code;
    manifest = std::move(body);
  };
  // Waits for two more passes, so that the one after the change has ended.
  auto two_more_passes = [&] {
    const int seen = requests.load();
    return wait_until([&] { return requests.load() >= seen + 2; });
  };

  UpdaterOptions options;
  options.manifest_variable = [url = server.url("/latest.json")] { return std::optional<std::string>(url); };
  options.fresh_for = std::chrono::milliseconds(0);  // every pass asks
  auto updater = std::make_shared<Updater>(std::move(options));
  RecordingShell shell;
  AsyncRuntime runtime;
  runtime.start();
  update_check_loop(runtime, &shell, updater, std::chrono::milliseconds(0), std::chrono::milliseconds(10));

  auto states = [&] {
    std::vector<std::string> out;
    for (const EmittedEvent& e : shell.events()) {
      EXPECT_EQ(e.name, "tova://update-state");
      EXPECT_EQ(e.target, std::nullopt) << "sent to every window";
      out.push_back(e.payload);
    }
    return out;
  };

  ASSERT_TRUE(wait_until([&] { return states().size() == 1; }));
  EXPECT_NE(states()[0].find(R"("status":"upToDate")"), std::string::npos) << states()[0];

  serve(200, R"({"version": "1.0.1", "notes": "only the notes changed"})");
  ASSERT_TRUE(two_more_passes());
  serve(500, "");
  ASSERT_TRUE(two_more_passes());
  EXPECT_EQ(states().size(), 1u) << "new notes and a failed check are no news";

  serve(200, R"({"version": "9.0.0", "platforms": {}})");
  ASSERT_TRUE(wait_until([&] { return states().size() == 2; }));
  EXPECT_NE(states()[1].find(R"("status":"unsupportedPlatform","currentVersion":"1.0.1","latestVersion":"9.0.0")"),
            std::string::npos)
      << states()[1];
  serve(200, R"({"version": "9.0.1", "platforms": {}})");
  ASSERT_TRUE(wait_until([&] { return states().size() == 3; }));
  EXPECT_NE(states()[2].find(R"("latestVersion":"9.0.1")"), std::string::npos) << states()[2];

  runtime.stop();
}

TEST(InstallerLaunch, PackagesOpenWithXdgOpenAppImagesAreMadeRunnableOtherKindsStay) {
  TempFolder bin;
  const fs::path opener = bin / "xdg-open";
  // Notes its arguments, then renames the note so that a reader never sees
  // half of it.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.tmp\" && mv \"$0.tmp\" \"$0.called\"\n";
  ::chmod(opener.c_str(), 0755);
  const char* path = std::getenv("PATH");
  ScopedEnv on_path("PATH", bin.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (bin / "no-bus").string());

  TempFolder downloads;
  for (const char* name : {"Vemora_9.0.0_amd64.DEB", "vemora-9.0.0.exe", "Vemora.AppImage"}) {
    std::ofstream(downloads / name) << "installer";
    ::chmod((downloads / name).c_str(), 0600);
  }

  ASSERT_TRUE(launch_installer(downloads / "Vemora_9.0.0_amd64.DEB"));
  const fs::path called = bin / "xdg-open.called";
  ASSERT_TRUE(wait_until([&] { return fs::exists(called); })) << "xdg-open was not started";
  std::ifstream note(called);
  std::string line;
  std::getline(note, line);
  EXPECT_EQ(line, (downloads / "Vemora_9.0.0_amd64.DEB").string());

  auto exe = launch_installer(downloads / "vemora-9.0.0.exe");
  ASSERT_FALSE(exe);
  EXPECT_TRUE(fs::exists(downloads / "vemora-9.0.0.exe")) << "the file stays";

  // The running copy would only be raised by a second one: the new one is
  // made runnable by its owner alone and shown, to be started after quitting.
  // With no file manager on the bus (here no bus at all) its folder opens.
  fs::remove(called);
  auto shown = launch_installer(downloads / "Vemora.AppImage");
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(fs::status(downloads / "Vemora.AppImage").permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE(wait_until([&] { return fs::exists(called); })) << "xdg-open was not started";
  std::ifstream folder_note(called);
  std::getline(folder_note, line);
  EXPECT_EQ(line, downloads.path().string());
}

}  // namespace
}  // namespace vemora
