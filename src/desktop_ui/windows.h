#pragma once
// The main window and the receipt window: how each is built, how the main
// window is brought up from any thread, and where the receipt window goes.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/screen_geometry.h"
#include "platform/shell.h"
#include "store/store_file.h"

namespace vemora {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kReceiptLabel = "receipt";

// Builds "main" visible (1200 x 800, at least 960 x 640, centred, "Vemora").
ShellResult build_main_window(Shell& shell);

// Shows and focuses "main", building it when missing; when the build fails
// on the calling thread it is tried once more on the event-loop thread,
// waiting at most `wait` for the answer. No answer in time is a failure
// ("主窗口创建超时：主线程可能被阻塞"), as is a retry the loop never ran.
// For threads other than the event loop's (a page's command): there the
// retry could only run once the wait had timed out.
ShellResult ensure_main_window(Shell& shell, std::chrono::milliseconds wait = std::chrono::seconds(10));

// The same for the event-loop thread (the tray, a second launch, start-up),
// without waiting: a failed build is written to the error stream and tried
// once more by a job the loop runs after the caller returns, which writes
// its own failure. Success means built, shown or retrying; the error is only
// that the retry could not be queued.
ShellResult bring_up_main_window(Shell& shell);

// Builds "receipt" hidden unless it exists.
ShellResult ensure_receipt_window(Shell& shell);

// The receipt window's rectangle on `work_area` for a font scale (percent).
ScreenRect receipt_window_rect(const ScreenRect& work_area, uint32_t font_scale);

// Where the receipt window goes so that the bubble, in `bubble_corner`, can
// come up beside it, and whether the bubble must be stacked above it.
struct ReceiptPlacement {
  ScreenRect rect;
  bool bubble_above = false;
  bool operator==(const ReceiptPlacement&) const = default;
};

// The receipt stays centred (receipt_window_rect) where a bubble fits beside
// it on either side. On a narrower work area it moves away from the bubble's
// side until 16 pixels separate the two; where that would take it closer than
// 8 pixels to the far edge, it stops there and the bubble goes above it.
ReceiptPlacement receipt_window_placement(const ScreenRect& work_area, uint32_t font_scale,
                                          CloudPosition bubble_corner);

// Builds the receipt window if needed, places it at `rect` (logical) times
// `scale` and shows it without focus; gives up silently on errors.
void show_receipt_window(Shell& shell, const ScreenRect& rect, double scale);

struct ReceiptPlacementJob {
  Shell* app = nullptr;
  uint32_t font_scale = 100;
  CloudPosition bubble_corner = CloudPosition::BottomRight;
};

// An event-loop job: places the receipt window on the primary display beside
// the bubble's corner and shows it; a bubble it cannot clear is raised above
// it.
void place_receipt_window(const ReceiptPlacementJob& job);

// settings.access.fontScale, read under the store lock.
uint32_t read_font_scale(Store& store);

// The placement of the receipt window as the settings give it now: sized by
// the font scale and kept clear of the corner the settings give the bubble.
ReceiptPlacementJob receipt_placement_job(Shell* app, const StoreData& data);

// Puts the receipt window up from any thread, placed by the event loop once
// the caller's locks are released. Takes no lock: a caller may post under
// its own, so that the window follows its decisions in order.
void post_receipt_window(const ReceiptPlacementJob& job);

// Has the event loop build the receipt window if it is gone and load its
// page while it stays hidden, so the page can draw a receipt before the
// window comes up. Takes no lock.
void post_receipt_page_load(Shell* app);

// "main" exists, says it is visible and does not say it is minimized; a
// failed visibility query counts as hidden, a failed minimized query as not
// minimized.
bool is_main_window_visible(Shell& shell);

}  // namespace vemora
