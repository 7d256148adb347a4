#include "desktop_ui/windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "base/identity.h"
#include "desktop_ui/cloud_window.h"

namespace vemora {

namespace {

constexpr std::string_view kBuildFailedPrefix = "[tova] 主窗口构建失败: ";
constexpr std::string_view kTimeoutText = "主窗口创建超时：主线程可能被阻塞";

void log_line(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fputs(line.c_str(), stderr);
}

WindowOptions main_window_options() {
  WindowOptions options;
  options.label = std::string(kMainLabel);
  options.fragment = "main";
  options.title = std::string(kProductName);
  options.inner_size = ScreenSize{1200, 800};
  options.min_inner_size = ScreenSize{960, 640};
  options.centred = true;
  options.visible = true;
  return options;
}

// The receipt floats like the bubble: frameless, see-through around the
// paper, above everything and on every desktop, and it never takes the focus
// when it slides in, so printing a receipt does not steal the user's typing.
// It stays focusable because the user may click into it to tear the receipt
// off. Without a taskbar entry it does not read as a second application
// window. It comes up over the receipt its page has just painted, never
// over the picture its view kept from the receipt torn off before.
WindowOptions receipt_window_options() {
  WindowOptions options;
  options.label = std::string(kReceiptLabel);
  options.fragment = "receipt";
  options.inner_size = ScreenSize{420, 860};
  options.visible = false;
  options.transparent = true;
  options.decorations = false;
  options.resizable = false;
  options.minimizable = false;
  options.maximizable = false;
  options.always_on_top = true;
  options.visible_on_all_workspaces = true;
  options.skip_taskbar = true;
  options.focused = false;
  options.focusable = true;
  options.shown_once_painted = true;
  return options;
}

int32_t clamp_to_i32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The slot the event-loop retry answers into. Shared by the waiting caller
// and the posted job, so a caller that has given up can go away while the
// job still runs: the late answer lands in the slot and is dropped with it.
using BuildSlot = std::promise<ShellResult>;

// The second try, on the event-loop thread. Another caller may have built
// the window since the first try failed; then it is only shown.
ShellResult retry_main_window(Shell& shell) {
  if (shell.window_exists(kMainLabel)) {
    (void)shell.show_window(kMainLabel);
    (void)shell.focus_window(kMainLabel);
    return {};
  }
  ShellResult result = build_main_window(shell);
  if (!result) log_line(kBuildFailedPrefix, result.error());
  return result;
}

void build_main_window_on_main_thread(Shell& shell, const std::shared_ptr<BuildSlot>& slot) {
  slot->set_value(retry_main_window(shell));
}

// A window that exists is shown and focused in one job, so the focus always
// follows the show on the toolkit's thread.
void post_show_main_window(Shell& shell) {
  shell.post([&shell] {
    (void)shell.show_window(kMainLabel);
    (void)shell.focus_window(kMainLabel);
  });
}

// Waits for the retry's answer; none when the time passed or the job was
// dropped unrun (the loop ended before it came to it).
std::optional<ShellResult> wait_for_answer(std::future<ShellResult>& answer, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  if (wait >= room) {
    // A limit past what the clock can hold means no limit at all.
    answer.wait();
  } else if (answer.wait_until(now + wait) != std::future_status::ready) {
    return std::nullopt;
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the job was destroyed without answering
  }
}

}  // namespace

ShellResult build_main_window(Shell& shell) { return shell.create_window(main_window_options()); }

ShellResult ensure_main_window(Shell& shell, std::chrono::milliseconds wait) {
  if (shell.window_exists(kMainLabel)) {
    post_show_main_window(shell);
    return {};
  }

  ShellResult built = build_main_window(shell);
  if (built) return built;
  log_line(kBuildFailedPrefix, built.error());

  // Some toolkits only build windows on their own thread; try once more there.
  auto slot = std::make_shared<BuildSlot>();
  std::future<ShellResult> answer = slot->get_future();
  // The job holds the only handle on the slot, so a job the loop drops unrun
  // breaks it and the wait below ends at once.
  (void)shell.post([&shell, slot = std::move(slot)] { build_main_window_on_main_thread(shell, slot); });

  if (std::optional<ShellResult> result = wait_for_answer(answer, wait)) return std::move(*result);
  // A window that never appeared must not pass for one that did: the caller
  // (open_main, a second launch) would otherwise report success to a user
  // looking at nothing.
  log_line("[tova] ", kTimeoutText);
  return std::unexpected(std::string(kTimeoutText));
}

ShellResult bring_up_main_window(Shell& shell) {
  if (shell.window_exists(kMainLabel)) {
    post_show_main_window(shell);
    return {};
  }
  ShellResult built = build_main_window(shell);
  if (built) return built;
  log_line(kBuildFailedPrefix, built.error());
  // The retry runs once the caller has handed the loop back; its failure is
  // written the same way, and the next request tries afresh.
  if (!shell.post([&shell] { (void)retry_main_window(shell); }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

ShellResult ensure_receipt_window(Shell& shell) {
  if (shell.window_exists(kReceiptLabel)) return {};
  ShellResult built = shell.create_window(receipt_window_options());
  if (!built) return built;
  (void)shell.set_window_click_through(kReceiptLabel, false);
  return {};
}

ScreenRect receipt_window_rect(const ScreenRect& work_area, uint32_t font_scale) {
  const double f = static_cast<double>(std::clamp<uint32_t>(font_scale, 100, 200) - 100) / 100.0;
  const double wanted_px = std::clamp(std::round(400.0 + 120.0 * f), 0.0, 4294967295.0);
  const auto wanted = static_cast<uint32_t>(wanted_px);

  const uint32_t width = std::min(std::max(work_area.width, 1U), wanted);
  const uint32_t height = std::min(work_area.height, 10000U);
  const int64_t spare = static_cast<int64_t>(work_area.width) - static_cast<int64_t>(width);
  // The window reaches 36 pixels above the top of the work area.
  return ScreenRect{clamp_to_i32(work_area.x + spare / 2), clamp_to_i32(static_cast<int64_t>(work_area.y) - 36), width,
                    height};
}

ReceiptPlacement receipt_window_placement(const ScreenRect& work_area, uint32_t font_scale,
                                          CloudPosition bubble_corner) {
  // The bubble keeps 24 pixels from its edge; the receipt leaves it 16 and
  // itself keeps 8 from the other edge.
  constexpr int64_t kBubbleEdge = 24;
  constexpr int64_t kGap = 16;
  constexpr int64_t kFarEdge = 8;
  ReceiptPlacement placement{.rect = receipt_window_rect(work_area, font_scale)};
  const ScreenSize size = cloud_bubble_size(font_scale);
  const int64_t width = placement.rect.width;
  const int64_t room = 2 * (kBubbleEdge + int64_t{size.width}) + width;
  if (int64_t{work_area.width} >= room) return placement;

  const ScreenRect bubble = cloud_window_rect(work_area, bubble_corner, size.width, size.height);
  const int64_t left = work_area.x;
  const int64_t right = left + int64_t{work_area.width};
  const int64_t x = placement.rect.x;
  int64_t wanted = 0;
  int64_t limit = 0;
  if (is_right_corner(bubble_corner)) {
    wanted = bubble.x - kGap - width;
    limit = std::min(left + kFarEdge, x);  // never towards the bubble
    placement.rect.x = clamp_to_i32(std::max(wanted, limit));
  } else {
    wanted = int64_t{bubble.x} + bubble.width + kGap;
    limit = std::max(right - kFarEdge - width, x);
    placement.rect.x = clamp_to_i32(std::min(wanted, limit));
  }
  placement.bubble_above = placement.rect.x != wanted;
  return placement;
}

void show_receipt_window(Shell& shell, const ScreenRect& rect, double scale) {
  if (!ensure_receipt_window(shell)) return;
  if (!move_cloud_window(shell, kReceiptLabel, rect, scale)) return;
  (void)shell.show_window(kReceiptLabel);
}

void place_receipt_window(const ReceiptPlacementJob& job) {
  if (job.app == nullptr) return;
  Shell& shell = *job.app;
  const MonitorInfo display = pick_primary_monitor(list_monitors(shell));
  const double scale = monitor_scale_factor(shell, display.name);
  const ReceiptPlacement placement = receipt_window_placement(display.work_area, job.font_scale, job.bubble_corner);
  show_receipt_window(shell, placement.rect, scale);
  // The receipt, just shown, lies over a bubble already up.
  if (placement.bubble_above && shell.window_exists(kCloudLabel)) (void)shell.raise_window(kCloudLabel);
}

uint32_t read_font_scale(Store& store) {
  StoreLock locked = store.lock();
  return locked->settings.access.font_scale;
}

ReceiptPlacementJob receipt_placement_job(Shell* app, const StoreData& data) {
  return ReceiptPlacementJob{.app = app,
                             .font_scale = data.settings.access.font_scale,
                             .bubble_corner = data.settings.notify.cloud_position};
}

void post_receipt_window(const ReceiptPlacementJob& job) {
  if (job.app == nullptr) return;
  if (!job.app->post([job] { place_receipt_window(job); })) {
    std::fputs("[tova] 小票窗口放置任务投递失败\n", stderr);
  }
}

void post_receipt_page_load(Shell* app) {
  if (app == nullptr) return;
  const bool posted = app->post([app] {
    if (!ensure_receipt_window(*app)) return;
    (void)app->load_hidden_page(kReceiptLabel);
  });
  if (!posted) std::fputs("[tova] 小票窗口页面载入任务投递失败\n", stderr);
}

bool is_main_window_visible(Shell& shell) {
  if (!shell.window_exists(kMainLabel)) return false;
  if (!shell.is_window_visible(kMainLabel).value_or(false)) return false;
  return !shell.is_window_minimized(kMainLabel).value_or(false);
}

}  // namespace vemora
