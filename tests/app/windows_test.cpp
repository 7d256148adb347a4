/*
 * Checks how the main and receipt windows are built, shown, placed and retried, by running the
 * real window code against a recording shell that keeps its windows and calls. A test queues
 * failures with fail(), calls the code, and runs posted jobs itself with run_pending or lets
 * RunningLoop run them on a second thread. The choice matters: ensure_main_window waits for its
 * retry on another thread, while bring_up_main_window returns at once for callers on the loop.
 * Receipt geometry is first checked as plain arithmetic in logical pixels and then through
 * place_receipt_window, which scales it to the display.
 */
#include "desktop_ui/windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop_ui/cloud_window.h"
#include "platform/file_system.h"
#include "platform/fakes/recorded_desktop.h"
#include "platform/fakes/recording_shell.h"
#include "store/store_data.h"
#include "store/store_file.h"

namespace vemora {
namespace windows_test {

using namespace std::chrono_literals;

constexpr std::string_view kBuildFailed = "[tova] 主窗口构建失败: ";
// Returned as the error and also written to stderr after "[tova] ". A retry dropped by an ended
// loop gives this same text, though no time limit ran out.
constexpr std::string_view kTimeout = "主窗口创建超时：主线程可能被阻塞";

MonitorInfo display(std::string name, ScreenRect work, double scale, bool primary) {
  MonitorInfo m;
  m.name = std::move(name);
  m.label = m.name;
  m.work_area = work;
  // The bounds take the work area's size and left edge but start at y 0, so a work area at y 40
  // differs from them, and a window placed from the wrong one of the two ends up at the wrong
  // height.
  m.position = ScreenPoint{work.x, 0};
  m.size = ScreenSize{work.width, work.height};
  m.scale_factor = scale;
  m.primary = primary;
  return m;
}

std::vector<ShellCall> calls_of(const RecordedDesktop& desktop) {
  std::vector<ShellCall> calls;
  for (const RecordedCall& c : desktop.calls()) calls.push_back(c.call);
  return calls;
}

// Runs the shell's event loop on its own thread for as long as it lives, as
// the desktop shell does while commands arrive on other threads.
class RunningLoop {
 public:
  // The thread uses the shell and not this object, so it may start before construction has
  // finished. The shell must outlive the loop.
  explicit RunningLoop(RecordingShell& shell) : shell_(shell), thread_([&shell] { shell.run(); }) {}
  ~RunningLoop() {
    // The exit has to come before the join: run() goes on until the loop is told to end, so
    // joining first would wait for ever.
    shell_.exit(0);
    thread_.join();
  }

 private:
  RecordingShell& shell_;
  std::thread thread_;
};

// --- the main window ---------------------------------------------------------

TEST(EnsureMainWindow, BuildsItVisibleCentredAndFocusedWhenMissing) {
  RecordingShell shell;
  shell.desktop().set_monitors({display("eDP-1", {0, 40, 1920, 1040}, 1.0, true)});

  ASSERT_TRUE(ensure_main_window(shell));
  EXPECT_EQ(shell.run_pending(), 0u) << "a window built in place needs no event-loop job";

  auto main = shell.desktop().window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  // Centred in the work area, not in the whole display: (1920 - 1200) / 2 = 360 across and 40 +
  // (1040 - 800) / 2 = 160 down.
  EXPECT_EQ(main->rect, (ScreenRect{360, 160, 1200, 800}));
  const WindowOptions& o = main->options;
  EXPECT_EQ(window_page(o.fragment), "index.html#main");
  EXPECT_EQ(o.title, "Vemora");
  EXPECT_EQ(o.inner_size, (ScreenSize{1200, 800}));
  EXPECT_EQ(o.min_inner_size, (ScreenSize{960, 640}));
  EXPECT_TRUE(o.centred);
  EXPECT_TRUE(o.decorations && o.resizable && o.minimizable && o.maximizable && o.focused && o.focusable);
  EXPECT_FALSE(o.transparent || o.always_on_top || o.visible_on_all_workspaces);
}

TEST(EnsureMainWindow, ShowsAndFocusesAnExistingWindowInOneJobWithoutBuilding) {
  RecordingShell shell;
  ASSERT_TRUE(build_main_window(shell));
  ASSERT_TRUE(shell.desktop().hide_window("main"));
  shell.desktop().clear_calls();

  ASSERT_TRUE(ensure_main_window(shell));
  EXPECT_FALSE(shell.desktop().window("main")->visible) << "the show belongs to the event-loop thread";

  // One job holds both steps, so no other job can run between the show and the focus.
  EXPECT_EQ(shell.run_pending(), 1u);
  auto main = shell.desktop().window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(calls_of(shell.desktop()), (std::vector{ShellCall::ShowWindow, ShellCall::FocusWindow}));
}

TEST(EnsureMainWindow, IgnoresAFailedShowOfAnExistingWindow) {
  RecordingShell shell;
  ASSERT_TRUE(build_main_window(shell));
  shell.desktop().fail(ShellCall::ShowWindow, "gone");

  // Success is reported before the posted job has run, so a failure of the show comes too late to
  // change the result.
  EXPECT_TRUE(ensure_main_window(shell));
  shell.run_pending();
  EXPECT_EQ(calls_of(shell.desktop()).back(), ShellCall::FocusWindow) << "the focus is still tried";
}

TEST(EnsureMainWindow, RetriesAFailedBuildOnTheEventLoopThread) {
  RecordingShell shell;
  // A queued failure is used up by one call: the first build fails on this thread and the retry
  // succeeds on the loop's. RunningLoop is needed because ensure_main_window blocks until the
  // retry has answered.
  shell.desktop().fail(ShellCall::CreateWindow, "display not ready");
  RunningLoop loop(shell);

  ::testing::internal::CaptureStderr();
  ShellResult result = ensure_main_window(shell);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(result);
  EXPECT_EQ(err, std::string(kBuildFailed) + "display not ready\n");
  auto main = shell.desktop().window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->visible);
}

TEST(EnsureMainWindow, BothBuildsFailingWritesTheLineTwiceAndReturnsTheSecondError) {
  RecordingShell shell;
  shell.desktop().fail(ShellCall::CreateWindow, "first");
  // Failures are used in the order they are queued, the first for the direct build and the second
  // for the retry, so the returned error tells which attempt it came from.
  shell.desktop().fail(ShellCall::CreateWindow, "second");
  RunningLoop loop(shell);

  ::testing::internal::CaptureStderr();
  ShellResult result = ensure_main_window(shell);
  const std::string err = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "second");
  EXPECT_EQ(err, std::string(kBuildFailed) + "first\n" + std::string(kBuildFailed) + "second\n");
  EXPECT_FALSE(shell.desktop().window_exists("main"));
}

TEST(EnsureMainWindow, NoAnswerInTimeIsAFailureAndTheLateBuildIsKept) {
  RecordingShell shell;  // its loop is not running: the retry waits in the queue
  shell.desktop().fail(ShellCall::CreateWindow, "busy");

  ::testing::internal::CaptureStderr();
  ShellResult result = ensure_main_window(shell, 20ms);
  const std::string err = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kTimeout);
  EXPECT_EQ(err, std::string(kBuildFailed) + "busy\n[tova] " + std::string(kTimeout) + "\n");

  // The caller is gone; the retry still runs and its answer goes nowhere.
  EXPECT_EQ(shell.run_pending(), 1u);
  // The job still runs after the wait has ended, so whatever it answers into must not live on the
  // caller's stack.
  EXPECT_TRUE(shell.desktop().window_exists("main"));
}

TEST(EnsureMainWindow, ARetryTheEndedLoopDropsFailsAtOnceEvenWithoutALimit) {
  RecordingShell shell;
  // Ended before the call, so the retry posted after the failed build cannot run. The wait must
  // notice that the job was dropped; with no limit it would otherwise hang.
  shell.exit(0);
  shell.desktop().fail(ShellCall::CreateWindow, "busy");

  ::testing::internal::CaptureStderr();
  // No limit at all: only the dropped job can end this wait.
  ShellResult result = ensure_main_window(shell, std::chrono::milliseconds::max());
  ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kTimeout);
}

// The event loop's own callers: nothing waits, the loop retries afterwards.
TEST(BringUpMainWindow, AFailedBuildReturnsAtOnceAndTheLoopRetriesItAfterwards) {
  RecordingShell shell;  // the test's thread plays the event loop
  shell.desktop().fail(ShellCall::CreateWindow, "first");
  shell.desktop().fail(ShellCall::CreateWindow, "second");

  ::testing::internal::CaptureStderr();
  // Waiting here would deadlock, as the retry needs the very thread the caller is on. Success
  // therefore means only that the window was brought up or a retry was posted; the window may not
  // exist yet.
  EXPECT_TRUE(bring_up_main_window(shell)) << "a retry is on its way";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kBuildFailed) + "first\n");
  EXPECT_FALSE(shell.desktop().window_exists("main"));

  ::testing::internal::CaptureStderr();
  // One retry per request: the second failure goes to stderr and posts nothing more, so a display
  // that stays unavailable does not keep the loop busy.
  EXPECT_EQ(shell.run_pending(), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kBuildFailed) + "second\n");
  EXPECT_FALSE(shell.desktop().window_exists("main"));

  // Nothing is left behind: the next request tries afresh and builds it.
  EXPECT_TRUE(bring_up_main_window(shell));
  EXPECT_EQ(shell.run_pending(), 0u);
  EXPECT_TRUE(shell.desktop().window("main")->visible);
}

TEST(BringUpMainWindow, ARetryFindingTheWindowBuiltMeanwhileOnlyShowsIt) {
  RecordingShell shell;
  shell.desktop().fail(ShellCall::CreateWindow, "busy");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(bring_up_main_window(shell));
  // A page's open_main builds it before the loop comes to the retry.
  ASSERT_TRUE(build_main_window(shell));
  ASSERT_TRUE(shell.desktop().hide_window("main"));
  shell.run_pending();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kBuildFailed) + "busy\n");
  EXPECT_TRUE(shell.desktop().window("main")->visible);
  EXPECT_TRUE(shell.desktop().window("main")->focused);
}

TEST(BringUpMainWindow, ARetryTheEndedLoopCannotTakeIsAnError) {
  RecordingShell shell;
  shell.exit(0);
  shell.desktop().fail(ShellCall::CreateWindow, "busy");
  ::testing::internal::CaptureStderr();
  ShellResult result = bring_up_main_window(shell);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result);
  // The refusal to take the job is known at once and returned as it is, unlike in
  // ensure_main_window, which reports the timeout text.
  EXPECT_EQ(result.error(), "the event loop has ended");
}

// --- the receipt window ------------------------------------------------------

TEST(ReceiptWindowRect, CentresTheFontScaledWidthAndRisesAboveTheWorkArea) {
  struct Case {
    const char* what;
    ScreenRect work;
    uint32_t font_scale;
    ScreenRect expected;
  };
  const ScreenRect desktop{0, 40, 1920, 1040};
  // The width is 400 at 100 and grows by 1.2 pixels per point, so 150 gives 400 + 60 = 460 and 200
  // gives 520. It is centred, (1920 - 460) / 2 = 730, no wider than the work area and at least 1.
  // The top lies 36 above the work area, 40 - 36 = 4, and the height follows the work area up to
  // 10000.
  const std::vector<Case> cases = {
      {"100", desktop, 100, {760, 4, 400, 1040}},
      {"125", desktop, 125, {745, 4, 430, 1040}},
      {"150", desktop, 150, {730, 4, 460, 1040}},
      {"200", desktop, 200, {700, 4, 520, 1040}},
      {"below the range counts as 100", desktop, 90, {760, 4, 400, 1040}},
      {"zero counts as 100", desktop, 0, {760, 4, 400, 1040}},
      {"above the range counts as 200", desktop, 250, {700, 4, 520, 1040}},
      {"narrow work area: full width", {100, 0, 300, 700}, 100, {100, -36, 300, 700}},
      {"an odd spare pixel goes to the right", {10, 0, 401, 700}, 100, {10, -36, 400, 700}},
      {"work area without width", {50, 20, 0, 500}, 100, {50, -16, 1, 500}},
      {"very tall work area", {0, 0, 1920, 20000}, 100, {760, -36, 400, 10000}},
      {"top edge of the coordinate range", {-2147483647, -2147483640, 1920, 1040}, 100,
       {-2147482887, -2147483648, 400, 1040}},
  };
  // In the last case -2147483640 - 36 would fall below the smallest int32_t, so y stops at
  // -2147483648 instead of wrapping round.
  for (const Case& c : cases) EXPECT_EQ(receipt_window_rect(c.work, c.font_scale), c.expected) << c.what;
}

TEST(ReceiptWindowPlacement, MakesRoomForTheBubbleOnNarrowWorkAreas) {
  struct Case {
    const char* what;
    ScreenRect work;
    uint32_t font_scale;
    CloudPosition corner;
    int32_t x;  // the receipt's; the rest of its rectangle is receipt_window_rect's
    bool bubble_above;
  };
  constexpr auto kTopLeft = CloudPosition::TopLeft;
  constexpr auto kTopRight = CloudPosition::TopRight;
  constexpr auto kBottomLeft = CloudPosition::BottomLeft;
  constexpr auto kBottomRight = CloudPosition::BottomRight;
  // At 100 the bubble and its margin take 384 pixels on their side. At width 1168 the centred
  // receipt ends at 784, just where the bubble starts. At 1167 the bubble starts at 783, so the
  // receipt ends 16 before it, at 767, and starts at 367. At 808 that leaves x = 8, the smallest
  // margin; at 807 it would be 7, so the receipt stays at 8 and the bubble goes above. At 200 the
  // bubble takes 484.
  const std::vector<Case> cases = {
      {"room for a bubble on either side", {0, 0, 1168, 800}, 100, kBottomRight, 384, false},
      {"a pixel less: 16 clear of the bubble", {0, 0, 1167, 800}, 100, kBottomRight, 367, false},
      {"away from a bubble on the left", {0, 0, 1000, 800}, 100, kBottomLeft, 400, false},
      {"a top corner is the same side", {0, 0, 1000, 800}, 100, kTopRight, 200, false},
      {"an offset work area", {100, 25, 1000, 800}, 100, kBottomRight, 300, false},
      {"as far as it can go", {0, 0, 808, 800}, 100, kTopRight, 8, false},
      {"a pixel short: the bubble goes above", {0, 0, 807, 800}, 100, kBottomRight, 8, true},
      {"a pixel short on the left", {0, 0, 807, 800}, 100, kTopLeft, 399, true},
      {"narrower than the receipt", {0, 0, 300, 800}, 100, kBottomRight, 0, true},
      {"at 200: room for a bubble on either side", {0, 0, 1488, 800}, 200, kBottomRight, 484, false},
      {"at 200: a pixel less", {0, 0, 1487, 800}, 200, kBottomRight, 467, false},
      {"at 200: beside a bubble on the left", {0, 0, 1200, 800}, 200, kBottomLeft, 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReceiptPlacement placement = receipt_window_placement(c.work, c.font_scale, c.corner);
    ScreenRect expected = receipt_window_rect(c.work, c.font_scale);
    expected.x = c.x;
    EXPECT_EQ(placement.rect, expected);
    EXPECT_EQ(placement.bubble_above, c.bubble_above);
    // Left centred it clears the bubble; moved, it stands 16 pixels from it;
    // only where it cannot does the bubble go above.
    const ScreenSize size = cloud_bubble_size(c.font_scale);
    const ScreenRect bubble = cloud_window_rect(c.work, c.corner, size.width, size.height);
    // The larger of the distances on either side, negative when the two overlap across. The sums
    // are made in 64 bits so that coordinates near the int32_t limits cannot overflow.
    const int64_t gap = std::max<int64_t>(int64_t{bubble.x} - (int64_t{placement.rect.x} + placement.rect.width),
                                          int64_t{placement.rect.x} - (int64_t{bubble.x} + bubble.width));
    if (c.bubble_above) {
      EXPECT_LT(gap, 16);
    } else {
      // A receipt left centred may touch the bubble with a gap of 0, as at width 1168; a moved one
      // must keep the full 16.
      EXPECT_GE(gap, c.x == receipt_window_rect(c.work, c.font_scale).x ? 0 : 16);
    }
  }
}

TEST(EnsureReceiptWindow, BuildsItHiddenAsAFloatingWindowThatTakesTheMouse) {
  RecordingShell shell;
  ASSERT_TRUE(ensure_receipt_window(shell));

  auto receipt = shell.desktop().window("receipt");
  ASSERT_TRUE(receipt);
  EXPECT_FALSE(receipt->visible);
  EXPECT_FALSE(receipt->click_through);
  const WindowOptions& o = receipt->options;
  EXPECT_EQ(window_page(o.fragment), "index.html#receipt");
  EXPECT_EQ(o.title, std::nullopt);
  EXPECT_EQ(o.inner_size, (ScreenSize{420, 860}));
  EXPECT_EQ(o.min_inner_size, std::nullopt);
  EXPECT_FALSE(o.visible || o.centred || o.decorations || o.resizable || o.minimizable || o.maximizable || o.focused);
  EXPECT_TRUE(o.transparent && o.always_on_top && o.visible_on_all_workspaces);
  // A receipt shown again never shows the one torn off before it.
  EXPECT_TRUE(o.shown_once_painted);
  EXPECT_EQ(calls_of(shell.desktop()), (std::vector{ShellCall::CreateWindow, ShellCall::SetWindowClickThrough}));

  shell.desktop().clear_calls();
  EXPECT_TRUE(ensure_receipt_window(shell));
  EXPECT_TRUE(shell.desktop().calls().empty()) << "an existing receipt window is left alone";
}

TEST(EnsureReceiptWindow, ReportsAFailedBuildButNotAFailedMouseSwitch) {
  RecordingShell shell;
  shell.desktop().fail(ShellCall::CreateWindow, "no compositor");
  ShellResult failed = ensure_receipt_window(shell);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no compositor");

  shell.desktop().fail(ShellCall::SetWindowClickThrough, "unsupported");
  EXPECT_TRUE(ensure_receipt_window(shell));
  EXPECT_TRUE(shell.desktop().window_exists("receipt"));
}

TEST(PlaceReceiptWindow, ShowsItOnThePrimaryDisplayInPhysicalPixelsWithoutTakingTheFocus) {
  RecordingShell shell;
  shell.desktop().set_monitors({
      display("HDMI-1", {-1920, 0, 1920, 1080}, 1.0, false),
      display("eDP-1", {0, 40, 1920, 1040}, 1.5, true),
  });
  ASSERT_TRUE(build_main_window(shell));
  ASSERT_TRUE(shell.desktop().window("main")->focused);

  // Posted, so that it runs as a job of the loop. The bubble's corner is left at its default,
  // which does not matter here: at 200 a receipt centred on 1920 has 700 free on each side, more
  // than the 484 the bubble takes.
  ASSERT_TRUE(shell.post([&shell] { place_receipt_window(ReceiptPlacementJob{&shell, 200}); }));
  shell.run_pending();

  auto receipt = shell.desktop().window("receipt");
  ASSERT_TRUE(receipt);
  EXPECT_TRUE(receipt->visible);
  EXPECT_FALSE(receipt->focused);
  EXPECT_TRUE(shell.desktop().window("main")->focused);
  // {700, 4, 520, 1040} logical, times 1.5.
  EXPECT_EQ(receipt->rect, (ScreenRect{1050, 6, 780, 1560}));
}

TEST(PlaceReceiptWindow, FallsBackToTheLaptopScreenAtScaleTwoWithoutDisplays) {
  RecordingShell shell;
  place_receipt_window(ReceiptPlacementJob{&shell, 100});

  auto receipt = shell.desktop().window("receipt");
  ASSERT_TRUE(receipt);
  // {520, -11, 400, 875} on the 1440 x 875 work area at (0, 25), times 2.
  EXPECT_EQ(receipt->rect, (ScreenRect{1040, -22, 800, 1750}));
  EXPECT_TRUE(receipt->visible);
}

TEST(PlaceReceiptWindow, StandsClearOfTheBubbleOrUnderIt) {
  struct Case {
    const char* what;
    uint32_t width;
    int32_t receipt_x;  // logical
    bool bubble_on_top;
  };
  // At width 1000 the receipt stands at 1000 - 384 - 16 - 400 = 200. A width of 800 is less than
  // the 808 needed, so it stays at 8 and the bubble is put on top. Scale 1.0 makes logical and
  // physical pixels equal.
  const std::vector<Case> cases = {
      {"beside it", 1000, 200, false},
      {"under it", 800, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingShell shell;
    shell.desktop().set_monitors({display("eDP-1", {0, 0, c.width, 800}, 1.0, true)});
    // A bubble is up in the top right corner when the receipt comes.
    ASSERT_TRUE(ensure_cloud_window(shell, kCloudLabel, false));
    ASSERT_TRUE(shell.show_window(kCloudLabel));
    place_receipt_window(ReceiptPlacementJob{&shell, 100, CloudPosition::TopRight});

    const auto receipt = shell.desktop().window(kReceiptLabel);
    const auto bubble = shell.desktop().window(kCloudLabel);
    ASSERT_TRUE(receipt && bubble);
    EXPECT_TRUE(receipt->visible);
    EXPECT_EQ(receipt->rect.x, c.receipt_x);
    EXPECT_EQ(bubble->stacking > receipt->stacking, c.bubble_on_top);
  }
}

TEST(ShowReceiptWindow, GivesUpSilentlyWhenTheWindowCannotBeBuiltAndTriesAgainNextTime) {
  RecordingShell shell;
  shell.desktop().fail(ShellCall::CreateWindow, "no compositor");
  show_receipt_window(shell, ScreenRect{10, 20, 400, 800}, 1.0);
  EXPECT_EQ(calls_of(shell.desktop()), (std::vector{ShellCall::CreateWindow}));

  show_receipt_window(shell, ScreenRect{10, 20, 400, 800}, 1.0);
  auto receipt = shell.desktop().window("receipt");
  ASSERT_TRUE(receipt);
  EXPECT_TRUE(receipt->visible);
  EXPECT_EQ(receipt->rect, (ScreenRect{10, 20, 400, 800}));
}

TEST(ShowReceiptWindow, StillShowsItWhenMovingOrSizingFails) {
  RecordingShell shell;
  // Both failures are passed over: the receipt may appear with its old place and size, but it does
  // appear.
  shell.desktop().fail(ShellCall::SetWindowPosition, "denied");
  shell.desktop().fail(ShellCall::SetWindowSize, "denied");
  show_receipt_window(shell, ScreenRect{10, 20, 400, 800}, 1.0);
  EXPECT_TRUE(shell.desktop().window("receipt")->visible);
}

TEST(ReadFontScale, ReadsTheAccessibilitySetting) {
  RealFileSystem fs;
  StoreData data;
  data.settings.access.font_scale = 150;
  // The store is given its data directly, so the path need not exist. The value 150 lies inside
  // the range that receipt_window_rect uses as it is.
  Store store(std::filesystem::path("/nonexistent/mora-vi.json"), std::move(data), fs);
  EXPECT_EQ(read_font_scale(store), 150u);
}

}  // namespace
}  // namespace vemora
