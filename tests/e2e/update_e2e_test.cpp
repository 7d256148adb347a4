// Checking for an update and installing it through the loopback shell of
// the test build: a manifest and an installer on 127.0.0.1, and a stand-in
// xdg-open first on PATH that notes what it was asked to open.

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/local_http_server.h"
#include "platform/temp_folder.h"
#include "updater/update_rules.h"

namespace vemora::e2e {
namespace update_e2e_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vemora::testing::LocalHttpServer;
using vemora::testing::TempFolder;

std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::ostringstream out;
  for (unsigned char b : digest) out << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 0xF];
  return out.str();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Serves `installer` as /dl/<file_name> through a manifest, checks for the
// update, downloads it and expects the stand-in xdg-open to be handed the
// verified file, with the progress in order.
void take_installer_to_opener(const std::string& installer, const std::string& file_name) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  LocalHttpServer server;
  server.routes().Get("/dl/" + file_name, [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(installer, "application/octet-stream");
  });
  server.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    const Json manifest{{"version", "9.0.0"},
                        {"notes", "新版本"},
                        {"platforms",
                         {{platform_key(), {{"url", server.url("/dl/" + file_name)}, {"sha256", sha256_hex(installer)}}}}}};
    res.set_content(manifest.dump(), "application/json");
  });
  server.start();

  TempFolder bin;
  const fs::path opener = bin / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.called.tmp\" && mv \"$0.called.tmp\" \"$0.called\"\n";
  ::chmod(opener.c_str(), 0755);
  const char* path = std::getenv("PATH");

  TempFolder home;
  ServeProcess app({.binary = *binary,
                    .data_home = home.path(),
                    .args = {"--serve"},
                    .env = {"MORA_VI_TELEMETRY=off", "VEMORA_UPDATE_MANIFEST_URL=" + server.url("/latest.json"),
                            "PATH=" + bin.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] { return app.call("get_snapshot").is_object(); }));
  EventStream events(app, "main");

  const Json peeked = app.call("update_peek");
  EXPECT_TRUE(peeked.is_null()) << peeked.dump();
  const Json state = app.call("update_check", R"({"force":true})");
  ASSERT_EQ(state["status"], "available") << state.dump();
  EXPECT_EQ(state["latestVersion"], "9.0.0");
  EXPECT_EQ(state["sha256"], sha256_hex(installer));

  const Json args{{"url", state["downloadUrl"]}, {"version", "9.0.0"}, {"sha256", nullptr}};
  auto res = app.invoke("update_download_and_install", args.dump());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(Json::parse(res->body), file_name);

  ASSERT_TRUE(events.wait_for(R"("stage":"ready")"));
  const std::string received = events.received();
  const size_t connecting = received.find("正在连接下载服务器");
  const size_t verifying = received.find(R"("stage":"verifying")");
  const size_t ready = received.find(R"("stage":"ready")");
  EXPECT_NE(received.find("tova://update-progress"), std::string::npos);
  EXPECT_LT(connecting, verifying);
  EXPECT_LT(verifying, ready);
  EXPECT_EQ(received.find(R"("stage":"error")"), std::string::npos);

  const fs::path installed = home / "cache" / "com.moravi.desktop" / "updates" / file_name;
  const fs::path called = bin / "xdg-open.called";
  ASSERT_TRUE(wait_until([&] { return fs::exists(called); })) << "xdg-open was not started";
  EXPECT_EQ(read_file(called), installed.string() + "\n");
  EXPECT_EQ(read_file(installed), installer);
}

TEST(UpdateE2e, CheckDownloadVerifyAndOpenWithTheProgressInOrder) {
  take_installer_to_opener(std::string(200'000, 'v'), "vemora.deb");
}

// The package the project builds, which tests/package/package_test.sh makes
// with cpack and names here.
TEST(UpdateE2e, OwnPackageReachesTheInstaller) {
  const char* deb = std::getenv("VEMORA_PACKAGE_DEB");
  if (deb == nullptr || *deb == '\0') GTEST_SKIP() << "VEMORA_PACKAGE_DEB names no package; tests/package/package_test.sh sets it";
  const fs::path package(deb);
  const std::string bytes = read_file(package);
  ASSERT_GT(bytes.size(), 0u) << "cannot read " << package;
  take_installer_to_opener(bytes, package.filename().string());
}

}  // namespace
}  // namespace vemora::e2e
