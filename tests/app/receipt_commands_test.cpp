// Printing, dismissing and tearing receipts as the page and the tray do it:
// through the dispatcher on a recording shell, with a fake clock and a store
// whose saves can be made to fail.

#include "receipts/receipt_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/calendar/local_time.h"
#include "command_fixture.h"
#include "core/scoped_time_zone.h"
#include "desktop_ui/tray_commands.h"
#include "desktop_ui/windows.h"
#include "platform/scoped_env.h"
#include "platform/temp_folder.h"
#include "receipt_page.h"
#include "store/store_file.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vemora {
namespace receipt_commands_test {

using Json = nlohmann::json;
using testing::FsOp;

constexpr int64_t kMin = 60'000;

class ReceiptCommandsTest : public testing::CommandFixture<> {
 protected:
  // Wednesday 12 March 2025, 21:00 in Shanghai.
  void SetUp() override {
    now_ = local_ms_at(LocalDate{2025, 3, 12}, 21, 0);
    start({.now = now_, .created = now_ - 86'400'000}, seed_, add_receipt_commands);
  }
  bool window_shown() const {
    const auto window = shell_.desktop().window(kReceiptLabel);
    return window && window->visible;
  }
  ReceiptsRuntime receipts() {
    HostStateLock state = host_->lock_state();
    return state->receipts;
  }
  // The receipt page says it has drawn `key`, as it does once the paper is
  // in the page.
  void page_drew(const std::string& key) {
    EXPECT_EQ(call("receipt_drawn", Json{{"key", key}}.dump())->text(), "null");
  }
  void page_draws() { page_drew(testing::key_of_shown_receipt(*host_)); }

  testing::ScopedTimeZone zone_{"Asia/Shanghai"};
  int64_t now_ = 0;
  std::function<void(StoreData&)> seed_ = [](StoreData& data) {
    Trip trip;
    trip.id = "trip_1";
    trip.status = "settled";
    trip.receipt = Receipt{.no = 1};
    data.travel.trips.push_back(trip);
  };
};

TEST_F(ReceiptCommandsTest, WeeklyPrintShowsTheWeekRecordsItAndPlacesTheWindowAfterwards) {
  const Json snap = snapshot("receipt_print_weekly", R"({"weekStart":"  "})");
  EXPECT_TRUE(snap["receipt"]["active"].get<bool>());
  EXPECT_EQ(snap["receipt"]["weekly"]["weekStart"], "2025-03-10");
  EXPECT_EQ(snap["receipt"]["weekly"]["lines"].size(), 2u);  // an empty week's two lines
  EXPECT_EQ(data().weekly_summary_shown_week, "2025-03-10");
  EXPECT_EQ(on_disk().weekly_summary_shown_week, "2025-03-10");
  // The window is placed by the event loop, not by the command's thread,
  // once the page has drawn the receipt.
  page_draws();
  EXPECT_FALSE(window_shown());
  shell_.run_pending();
  EXPECT_TRUE(window_shown());

  (void)snapshot("receipt_print_weekly", R"({"weekStart":"2025-03-03"})");
  EXPECT_EQ(data().weekly_summary_shown_week, "2025-03-03");
  const auto events = usage_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event_name, "receipt_print");
  EXPECT_EQ(events[0].event_category, "receipt");
  EXPECT_EQ(*events[0].props, (Json{{"kind", "weekly"}}));

  EXPECT_NE(error("receipt_print_weekly", R"({"weekStart":")" + std::string(65, '1') + "\"}").find("最多 64"),
            std::string::npos);
}

TEST_F(ReceiptCommandsTest, OnePrintFillsOneSlot) {
  change_state([](HostState& s) { s.receipts.receipt_trip_id = "trip_1"; });
  Json snap = snapshot("receipt_print_offwork");
  EXPECT_EQ(snap["receipt"]["daily"]["kind"], "offwork");
  EXPECT_TRUE(snap["receipt"]["receipt"].is_null());
  EXPECT_TRUE(snap["receipt"]["offworkPrintedToday"].get<bool>());
  EXPECT_EQ(on_disk().offwork_printed_on, "2025-03-12");

  snap = snapshot("receipt_print_weekly", "{}");
  EXPECT_TRUE(snap["receipt"]["daily"].is_null());
  EXPECT_FALSE(snap["receipt"]["weekly"].is_null());
  const ReceiptsRuntime r = receipts();
  EXPECT_FALSE(r.receipt_daily || r.receipt_trip_id);
  EXPECT_TRUE(r.receipt_active);
  EXPECT_EQ(usage_events().back().props, (Json{{"kind", "weekly"}}));
}

TEST_F(ReceiptCommandsTest, FailedSavesEndOfWorkRestoresEverythingWeeklyStillShows) {
  change_state([](HostState& s) { s.receipts.receipt_trip_id = "trip_1"; });
  const StoreData before = data();
  fs_.fail(FsOp::Write);
  EXPECT_EQ(error("receipt_print_offwork").rfind("保存失败，未写入：", 0), 0u);
  EXPECT_EQ(data(), before);
  EXPECT_EQ(receipts().receipt_trip_id, "trip_1");
  EXPECT_FALSE(receipts().receipt_active);
  shell_.run_pending();
  EXPECT_FALSE(window_shown());
  EXPECT_TRUE(usage_events().empty());

  // The weekly receipt shows whatever the save gives, and its mark waits for
  // the next deferred save.
  const Json snap = snapshot("receipt_print_weekly", "{}");
  EXPECT_TRUE(snap["receipt"]["active"].get<bool>());
  EXPECT_EQ(data().weekly_summary_shown_week, "2025-03-10");
  EXPECT_FALSE(on_disk().weekly_summary_shown_week);
  EXPECT_TRUE(is_store_dirty(*host_->store));
  fs_.heal_all();
  ASSERT_TRUE(save_store_if_dirty(*host_->store));
  EXPECT_EQ(on_disk().weekly_summary_shown_week, "2025-03-10");
}

TEST_F(ReceiptCommandsTest, DismissHoldsPromptsAndReceiptsAndTheGatesNeverMoveBack) {
  change_state([&](HostState& s) { hold_prompts_until(s, now_ + 60 * kMin); });
  (void)snapshot("receipt_print_offwork");
  page_draws();
  shell_.run_pending();
  ASSERT_TRUE(window_shown());
  const Json snap = snapshot("receipt_dismiss", R"({"torn":false})");
  EXPECT_FALSE(snap["receipt"]["active"].get<bool>());
  EXPECT_TRUE(snap["receipt"]["daily"].is_null());
  shell_.run_pending();
  EXPECT_FALSE(window_shown());
  EXPECT_FALSE(shell_.desktop().window(kReceiptLabel)->focusable);
  {
    HostStateLock state = host_->lock_state();
    EXPECT_EQ(state->care.prompt_quiet_until, now_ + 60 * kMin);  // the longer hold stays
    EXPECT_EQ(state->receipts.next_auto_receipt_at, now_ + 30 * kMin);
  }
  clock_.set_ms(now_ + 10 * kMin);
  (void)snapshot("receipt_dismiss", R"({"torn":false})");
  HostStateLock state = host_->lock_state();
  EXPECT_EQ(state->care.prompt_quiet_until, now_ + 60 * kMin);
  EXPECT_EQ(state->receipts.next_auto_receipt_at, now_ + 40 * kMin);
}

TEST_F(ReceiptCommandsTest, OnlyATripReceiptIsTornAndOnlyOnce) {
  // Torn while a daily receipt is up: nothing is torn, nothing saved.
  change_state([](HostState& s) { s.receipts.receipt_trip_id = "trip_1"; });
  (void)snapshot("receipt_print_offwork");
  change_state([](HostState& s) { s.receipts.receipt_trip_id = "trip_1"; });
  const int writes = fs_.calls(FsOp::Write);
  (void)snapshot("receipt_dismiss", R"({"torn":true})");
  EXPECT_FALSE(data().travel.trips[0].receipt->torn_at);
  EXPECT_EQ(fs_.calls(FsOp::Write), writes);

  change_state([](HostState& s) { s.receipts.receipt_trip_id = "trip_1"; });
  (void)snapshot("receipt_dismiss", R"({"torn":true})");
  EXPECT_EQ(on_disk().travel.trips[0].receipt->torn_at, now_);

  clock_.set_ms(now_ + kMin);
  change_state([](HostState& s) { s.receipts.receipt_trip_id = "trip_1"; });
  const int after_tear = fs_.calls(FsOp::Write);
  (void)snapshot("receipt_dismiss", R"({"torn":true})");
  EXPECT_EQ(data().travel.trips[0].receipt->torn_at, now_);
  EXPECT_EQ(fs_.calls(FsOp::Write), after_tear);  // nothing changed, nothing saved
}

// The slots are empty whatever the save gives, and the window goes with
// them: left up, it would show an empty page.
TEST_F(ReceiptCommandsTest, AFailedTearKeepsTheSlotsClearedAndTakesTheWindowAway) {
  (void)snapshot("receipt_print_offwork");
  page_draws();
  shell_.run_pending();
  ASSERT_TRUE(window_shown());
  change_state([](HostState& s) {
    s.receipts.receipt_daily.reset();
    s.receipts.receipt_trip_id = "trip_1";
  });
  fs_.fail(FsOp::Write);
  EXPECT_EQ(error("receipt_dismiss", R"({"torn":true})").rfind("保存失败，未写入：", 0), 0u);
  EXPECT_FALSE(data().travel.trips[0].receipt->torn_at);
  EXPECT_FALSE(receipts().receipt_trip_id);
  shell_.run_pending();
  EXPECT_FALSE(window_shown());
}

// The window never comes up over a page that has not drawn its receipt:
// not before the page says so, not on its word about another receipt, and
// not, after a tear, on what it said before the tear. The page names a
// receipt as shown_receipt_key does.
TEST_F(ReceiptCommandsTest, TheWindowComesUpOnlyOverTheReceiptItsPageHasDrawn) {
  const auto trip_up = [&] {
    change_state([&](HostState& s) {
      hold_trip_receipt(s.receipts, "trip_1");
      show_receipt(s.receipts, now_);
    });
  };
  (void)snapshot("receipt_print_weekly", "{}");
  shell_.run_pending();
  EXPECT_TRUE(shell_.desktop().window_exists(kReceiptLabel)) << "built, for its page to load";
  EXPECT_FALSE(window_shown());
  EXPECT_EQ(testing::key_of_shown_receipt(*host_), "weekly:2025-03-10:" + std::to_string(now_));
  page_drew("receipt:1");
  shell_.run_pending();
  EXPECT_FALSE(window_shown());
  page_draws();
  shell_.run_pending();
  EXPECT_TRUE(window_shown());

  // Printed over it, the off-work receipt leaves the window up while the
  // page prints it in place.
  (void)snapshot("receipt_print_offwork");
  EXPECT_EQ(testing::key_of_shown_receipt(*host_), "daily:offwork:" + std::to_string(now_));
  shell_.run_pending();
  EXPECT_TRUE(window_shown());

  // A trip's receipt after a tear waits for the page's word about it.
  (void)snapshot("receipt_dismiss", R"({"torn":false})");
  trip_up();
  EXPECT_EQ(testing::key_of_shown_receipt(*host_), "receipt:1");
  bring_up_receipt_window(*host_);
  shell_.run_pending();
  EXPECT_FALSE(window_shown());
  page_drew("receipt:1");
  shell_.run_pending();
  EXPECT_TRUE(window_shown());

  // The same receipt up again after its tear waits for the page to show it
  // again; the page, which said it showed none as the tear began, draws it
  // anew.
  (void)snapshot("receipt_dismiss", R"({"torn":false})");
  page_drew("");
  trip_up();
  bring_up_receipt_window(*host_);
  shell_.run_pending();
  EXPECT_FALSE(window_shown());
  page_drew("receipt:1");
  shell_.run_pending();
  EXPECT_TRUE(window_shown());

  // A page that shows it before the window is asked up (the publication
  // came first, or the page never heard of the dismissal and drew the
  // receipt it had once its tear ended) brings it up at once.
  (void)snapshot("receipt_dismiss", R"({"torn":false})");
  page_drew("");
  page_drew("receipt:1");
  trip_up();
  bring_up_receipt_window(*host_);
  shell_.run_pending();
  EXPECT_TRUE(window_shown());

  // A trip whose receipt is gone has nothing to draw: no window.
  (void)snapshot("receipt_dismiss", R"({"torn":false})");
  change_store([](StoreData& d) { d.travel.trips.edit()[0].receipt.reset(); });
  trip_up();
  EXPECT_EQ(testing::key_of_shown_receipt(*host_), "");
  page_drew("");
  bring_up_receipt_window(*host_);
  shell_.run_pending();
  EXPECT_FALSE(window_shown());
}

TEST_F(ReceiptCommandsTest, FocusGivesTheWindowTheFocusAndAnswersNull) {
  EXPECT_EQ(call("receipt_focus", "{}")->text(), "null");  // no window: nothing happens
  shell_.run_pending();
  (void)snapshot("receipt_print_weekly", "{}");
  page_draws();
  const size_t published = snapshot_events();
  EXPECT_EQ(call("receipt_focus", "{}")->text(), "null");
  shell_.run_pending();
  EXPECT_TRUE(shell_.desktop().window(kReceiptLabel)->focused);
  EXPECT_EQ(snapshot_events(), published);
}

TEST_F(ReceiptCommandsTest, TrayItemsPrint) {
  on_tray_menu_event(*host_, "offwork");
  EXPECT_EQ(receipts().receipt_daily->kind, "offwork");
  on_tray_menu_event(*host_, "weekly");
  EXPECT_TRUE(receipts().receipt_weekly);
  EXPECT_FALSE(receipts().receipt_daily);
  EXPECT_EQ(data().weekly_summary_shown_week, "2025-03-10");
}

// Showing a saved picture: the file manager over the session bus when there
// is one (here there is none), else the folder with xdg-open; a fake
// xdg-open on PATH writes down the arguments it was given.
TEST_F(ReceiptCommandsTest, RevealOpensTheAlbumFolderWithArgumentsOnly) {
  namespace fs = std::filesystem;
  testing::TempFolder home;
  testing::TempFolder bin;
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.argv\"\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv path_env("PATH", bin.path().string() + ":/usr/bin:/bin");
  testing::ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());

  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  const auto saved = call("receipt_save_image", Json{{"pngBase64", png}, {"filename", "a b;$(x)"}}.dump());
  ASSERT_EQ(saved->state(), ReplyState::Resolved) << saved->text();
  const std::string path = Json::parse(saved->text()).get<std::string>();
  EXPECT_EQ(fs::path(path), home / "Pictures" / "Vemora" / "a b;$(x).png");

  EXPECT_EQ(call("receipt_reveal_image", Json{{"path", path}}.dump())->text(), "null");
  const fs::path argv = bin / "xdg-open.argv";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(argv) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(argv));
  std::ifstream in(argv);
  std::string count, folder;
  std::getline(in, count);
  std::getline(in, folder);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(folder, fs::canonical(home / "Pictures" / "Vemora").string());

  std::ofstream(home / "elsewhere.png") << "x";
  EXPECT_EQ(error("receipt_reveal_image", Json{{"path", (home / "elsewhere.png").string()}}.dump()),
            "只能定位小票相册中的图片");
  EXPECT_EQ(error("receipt_save_image", R"({"pngBase64":"R0lGODlh"})"), "不是有效的 PNG 图片");
}

// The desktop shell's picture clipboard: the capabilities say whether there
// is one, and a copy reaches it as the PNG's bytes; without one the page is
// told so in the words its toast uses.
TEST_F(ReceiptCommandsTest, CopyPutsThePictureOnTheShellClipboardWhereThereIsOne) {
  const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  const std::string args = Json{{"pngBase64", png}}.dump();
  EXPECT_FALSE(snapshot("receipt_print_weekly")["capabilities"]["imageClipboard"].get<bool>());
  EXPECT_EQ(error("receipt_copy_image", args), "当前环境暂不支持复制图片");
  EXPECT_TRUE(shell_.copied_images().empty());

  shell_.set_copies_images(true);
  EXPECT_TRUE(snapshot("receipt_print_weekly")["capabilities"]["imageClipboard"].get<bool>());
  EXPECT_EQ(call("receipt_copy_image", args)->text(), "null");
  const std::vector<std::string> copied = shell_.copied_images();
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(error("receipt_copy_image", R"({"pngBase64":"R0lGODlh"})"), "不是有效的 PNG 图片");
  EXPECT_EQ(shell_.copied_images().size(), 1u);
}

}  // namespace
}  // namespace vemora
