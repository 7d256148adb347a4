// The bounds on what the program accepts, at five years of a steady user's
// history: the backup such a store exports imports again, replacing and
// merging, and the largest receipt picture still goes through the command
// channel whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "backup/backup_commands.h"
#include "backup/backup_file.h"
#include "platform/scoped_env.h"
#include "platform/temp_folder.h"
#include "realistic_history.h"
#include "receipts/receipt_album.h"
#include "receipts/receipt_commands.h"

namespace vemora {
namespace {

constexpr int kFiveYears = 5 * 365;

class FiveYears : public testing::CommandFixture<> {
 protected:
  void SetUp() override {
    const StoreData history = bench_history::history(kFiveYears);
    now_ = history.segments.back().start + bench_history::kMinute;
    start({.now = now_, .created = bench_history::kStart, .telemetry = false},
          [&](StoreData& d) { d = history; },
          [](CommandTable& table, Host& host) {
            add_backup_commands(table, host);
            add_receipt_commands(table, host);
          });
  }

  // Five years take a while to write, read and compare: the answer is waited
  // for as long as a slow machine needs.
  nlohmann::json answer(const std::string& name, std::string args = "{}") {
    auto reply = shell_.invoke(name, std::move(args));
    EXPECT_TRUE(reply) << name << " was not handled";
    if (!reply) return nullptr;
    EXPECT_TRUE(reply->wait(std::chrono::minutes(5))) << name << " never answered";
    EXPECT_EQ(reply->state(), ReplyState::Resolved) << name << ": " << reply->text().substr(0, 300);
    return nlohmann::json::parse(reply->text(), nullptr, false);
  }

  int64_t now_ = 0;
};

TEST_F(FiveYears, TheExportedBackupImportsAgainByReplaceAndByMerge) {
  const StoreData before = data();
  const std::filesystem::path file = dir_ / "five-years.json";
  shell_.desktop().queue_dialog_answer(file);
  EXPECT_EQ(answer("export_data"), "five-years.json");
  const uintmax_t backup_bytes = std::filesystem::file_size(file);
  std::printf("five years: store %ju bytes, backup %ju bytes, %zu events, %zu ledger entries\n",
              static_cast<uintmax_t>(std::filesystem::file_size(path())), backup_bytes, before.events.size(),
              before.ledger.size());
  ASSERT_LE(backup_bytes, kMaxBackupFileBytes);

  for (const char* mode : {"replace", "merge"}) {
    SCOPED_TRACE(mode);
    shell_.desktop().queue_dialog_answer(file);
    const nlohmann::json preview = answer("import_preview");
    EXPECT_EQ(preview["eventCount"], before.events.size());
    EXPECT_EQ(preview["duplicateEventCount"], before.events.size());
    EXPECT_EQ(preview["conflictEventCount"], 0);
    answer("import_commit", nlohmann::json{{"mode", mode}, {"conflictChoices", nlohmann::json::array()}}.dump());
    const StoreData after = on_disk();
    EXPECT_EQ(after.events, before.events);
    EXPECT_EQ(after.ledger, before.ledger);
    EXPECT_EQ(after.travel.trips.size(), before.travel.trips.size());
    EXPECT_EQ(after.reflections, before.reflections);
  }
}

// The largest picture the album takes, as Base64 in one argument: far past
// the budget of other commands, within the shells' 32 MiB body cap.
TEST_F(FiveYears, TheLargestReceiptPictureIsSaved) {
  testing::TempFolder home;
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);

  std::string png = "\x89PNG\r\n\x1a\n";
  png.resize(kMaxReceiptImageBytes, 'p');
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  base64.reserve((png.size() + 2) / 3 * 4);
  for (size_t i = 0; i < png.size(); i += 3) {
    const size_t n = std::min<size_t>(3, png.size() - i);
    uint32_t bits = 0;
    for (size_t k = 0; k < 3; ++k) bits = bits << 8 | (k < n ? static_cast<unsigned char>(png[i + k]) : 0);
    for (size_t k = 0; k < 4; ++k) base64 += k <= n ? kDigits[(bits >> (18 - 6 * k)) & 63] : '=';
  }
  const std::string body = R"({"pngBase64":")" + base64 + R"(","filename":"五年的小票"})";
  ASSERT_GT(body.size(), kArgBudget.max_string_bytes);
  ASSERT_LT(body.size(), size_t{32} << 20);

  const nlohmann::json saved = answer("receipt_save_image", body);
  ASSERT_TRUE(saved.is_string()) << saved.dump();
  const std::filesystem::path picture = saved.get<std::string>();
  EXPECT_EQ(picture.filename(), "五年的小票.png");
  EXPECT_EQ(std::filesystem::file_size(picture), kMaxReceiptImageBytes);
}

}  // namespace
}  // namespace vemora
