#include "host/publication.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/saturating.h"
#include "desktop_ui/cloud_window.h"
#include "desktop_ui/windows.h"
#include "host/snapshot_assembly.h"
#include "host/snapshot_frames.h"
#include "platform/memory_trim.h"
#include "platform/monitor_info.h"
#include "platform/window_options.h"

namespace vemora {
namespace {


// Physical pixels from logical ones: rounded half away from zero and held to
// the range of the field; a scale that yields no number gives 0.
// Changes exactly when the display, its work area or the font scale does:
// the name may hold colons, but it is followed by a fixed count of numbers.
std::string placement_key(const MonitorInfo& display, uint32_t font_scale) {
  const ScreenRect& area = display.work_area;
  std::string key = display.name;
  for (int64_t part : {int64_t{area.x}, int64_t{area.y}, int64_t{area.width}, int64_t{area.height},
                       int64_t{font_scale}}) {
    key += ':';
    key += std::to_string(part);
  }
  return key;
}

// What the displays look like, asked before any lock is taken.
struct Screen {
  MonitorInfo display;
  double scale = 1.0;
};

std::optional<Screen> primary_screen(Shell& shell) {
  const std::vector<MonitorInfo> displays = list_monitors(shell);
  if (displays.empty()) return std::nullopt;
  Screen screen{.display = pick_primary_monitor(displays)};
  screen.scale = monitor_scale_factor(shell, screen.display.name);
  return screen;
}

// `beside`, when given, is where the receipt window on screen makes room
// for the bubble.
void show_bubble(Shell& shell, const ScreenRect& rect, double scale, const std::optional<ReceiptPlacement>& beside) {
  if (!ensure_cloud_window(shell, kCloudLabel, false)) return;
  if (beside) (void)move_cloud_window(shell, kReceiptLabel, beside->rect, scale);
  (void)move_cloud_window(shell, kCloudLabel, rect, scale);
  (void)shell.set_window_always_on_bottom(kCloudLabel, false);
  (void)shell.show_window(kCloudLabel);
  if (beside && beside->bubble_above) (void)shell.raise_window(kCloudLabel);
}

// Where the receipt window on screen must go for a bubble in `corner`; none
// while no receipt shows or where it can stay centred.
std::optional<ReceiptPlacement> receipt_beside_bubble(const HostState& state, const ScreenRect& work_area,
                                                      uint32_t font_scale, CloudPosition corner) {
  if (!state.receipts.receipt_active) return std::nullopt;
  ReceiptPlacement placement = receipt_window_placement(work_area, font_scale, corner);
  if (!placement.bubble_above && placement.rect == receipt_window_rect(work_area, font_scale)) return std::nullopt;
  return placement;
}

void hide_bubble(Shell& shell) {
  if (!shell.window_exists(kCloudLabel)) return;
  (void)shell.hide_window(kCloudLabel);
  (void)shell.set_window_always_on_bottom(kCloudLabel, false);
}

}  // namespace

namespace {

// What a publication's caller needs of the snapshot.
enum class Wanted {
  Whole,       // a command answers with it
  WhenShown,   // nobody reads it: only what a shown page or the tray reads
  Frame,       // a page asked for the state: a frame is sent whatever is shown
};

// `toast_given`, when set, is shown in the tray by this publication's refresh.
Snapshot publish(Host& host, Wanted wanted, const std::optional<std::string>& toast_given = std::nullopt) {
  const bool frame_wanted = wanted == Wanted::Frame;
  Shell* const shell = host.app;

  // 1. The window and display queries wait for the event-loop thread in a
  //    desktop shell, so they come before any lock.
  bool main_visible = false;
  bool page_shown = false;
  std::optional<Screen> screen;
  if (shell != nullptr) {
    main_visible = is_main_window_visible(*shell);
    page_shown = shell->page_shown();
    screen = primary_screen(*shell);
    (void)ensure_cloud_window(*shell, kCloudLabel, false);
  }

  // 2. The HostState lock is held to the end, so publications (and their
  //    events) are serialised in the order of their version.
  HostStateLock state = host.lock_state();
  ++state->publish_count;
  // A receipt window asked up waits, hidden, for its page to draw the
  // receipt: that page is being loaded to draw it, and must get the frame
  // that carries it although the shell may not count it yet.
  page_shown = page_shown || state->receipts.window_waits_for_page;

  // With no page on screen and no bubble up, what this publication builds
  // is read by the tray and the bubble's bookkeeping alone, and those read
  // a small part of it.
  const bool unseen = wanted == Wanted::WhenShown && !page_shown && !state->desktop.cloud_shown;
  Snapshot snapshot;
  std::optional<std::string> away_key;
  const int64_t now = host.now_ms();
  {
    host_detail::StoreSection section;
    StoreLock data = host.store->lock();
    // 3.
    away_key = cloud_prompt_key(*state, *data, now, main_visible, host.clock());
    // 4. A new bubble takes the corner the settings name now; one that stays
    //    up keeps its corner even when the setting changes under it.
    const std::optional<std::string> candidate = state->care.prompt ? std::optional(state->care.prompt->id) : away_key;
    if (candidate && candidate != state->desktop.cloud_key) state->desktop.cloud_corner = data->settings.notify.cloud_position;
    // 5.
    snapshot = unseen ? compose_unseen_snapshot(host, *state, *data, main_visible, now)
                      : compose_snapshot(host, *state, *data, state.caches().texts, main_visible, now,
                                         EventsText::WindowOnly);
  }

  // 6. A toast that comes with the change starts now, and the tray shows it
  //    at once; an expired one is cleared, and the tray must drop it at once.
  std::optional<std::string> toast;
  bool force_tray = false;
  if (toast_given) {
    state->desktop.toast_text = toast_given;
    state->desktop.toast_until = saturating_add(snapshot.now, kToastMs);
    force_tray = true;
  }
  if (state->desktop.toast_text) {
    if (snapshot.now < state->desktop.toast_until) {
      toast = state->desktop.toast_text;
    } else {
      state->desktop.toast_text.reset();
      force_tray = true;
    }
  }

  // 7.
  std::optional<std::string> bubble_key;
  if (snapshot.prompt) {
    bubble_key = snapshot.prompt->id;
  } else if (state->care.guide_key) {
    bubble_key = state->care.guide_key;
  } else {
    bubble_key = away_key;
  }

  if (snapshot.cloud.active && bubble_key) {
    // 8.1 The real bubble takes the place of the settings preview.
    if (state->desktop.preview) {
      state->desktop.preview.reset();
      post_window_work(shell, hide_cloud_preview_window);
    }
    // 8.2 - 8.5
    if (screen) {
      const uint32_t font_scale = snapshot.settings.access.font_scale;
      std::string place_key = placement_key(screen->display, font_scale);
      const bool same = state->desktop.cloud_key == bubble_key;
      if (!(place_key == state->desktop.cloud_place_key && state->desktop.cloud_shown && same)) {
        const ScreenSize size = cloud_bubble_size(font_scale);
        const ScreenRect& area = screen->display.work_area;
        const ScreenRect rect = cloud_window_rect(area, state->desktop.cloud_corner, size.width, size.height);
        // A receipt left up stays; on a narrow screen it makes room.
        std::optional<ReceiptPlacement> beside =
            receipt_beside_bubble(*state, area, font_scale, state->desktop.cloud_corner);
        post_window_work(shell, [rect, scale = screen->scale, beside = std::move(beside)](Shell& s) {
          show_bubble(s, rect, scale, beside);
        });
        state->desktop.cloud_shown = true;
        state->desktop.cloud_key = std::move(bubble_key);
        state->desktop.cloud_place_key = std::move(place_key);
        if (!same) state->desktop.cloud_hide_not_before = 0;
      }
    }
  } else if (state->desktop.cloud_shown && snapshot.now >= state->desktop.cloud_hide_not_before) {
    // 9. Held up until cloud_hide_not_before, so a bubble the user just
    //    touched does not vanish under the pointer.
    post_window_work(shell, hide_bubble);
    state->desktop.cloud_shown = false;
    state->desktop.cloud_key.reset();
    state->desktop.cloud_place_key.clear();
    state->desktop.cloud_hide_not_before = 0;
  }

  // 10.
  if (host.publication.refresh_tray) host.publication.refresh_tray(shell, state->desktop.tray, snapshot, toast, force_tray);

  // The bubble this publication brought up is a page on screen: it gets
  // the whole state, built at the same moment.
  if (unseen && state->desktop.cloud_shown) {
    host_detail::StoreSection section;
    StoreLock data = host.store->lock();
    snapshot = compose_snapshot(host, *state, *data, state.caches().texts, main_visible, now, EventsText::WindowOnly);
  }

  // 11. Step 8 may have taken the preview away.
  snapshot.cloud.preview = state->desktop.preview;

  // 12. One frame for every window: the members that changed since the
  //     frame before (snapshot_frames.h), so a second where only the clock
  //     moved sends the clock, whatever the size of the history. The
  //     shell's emit only queues the text for the pages, so calling it under
  //     the lock waits on no one. The same text answers the command that
  //     asked for this publication.
  //     With no page on screen nothing would draw it: the tray and the
  //     bubble's bookkeeping above took what they need from the built
  //     snapshot, and no frame is made; the next one, to a page shown
  //     again, holds everything that changed meanwhile. A bubble shown by
  //     this very publication is a page on screen, though the shell could
  //     not know it when asked.
  if (shell != nullptr && (page_shown || state->desktop.cloud_shown || frame_wanted)) {
    PublishCaches& caches = state.caches();
    auto text = std::make_shared<std::string>();
    const uint64_t seq = caches.sent_seq + 1;
    if (caches.sent) {
      write_delta_frame(*caches.sent, snapshot, caches.sent_seq, seq, *text);
    } else {
      write_whole_frame(snapshot, seq, *text);
    }
    caches.sent_seq = seq;
    caches.sent = snapshot;
    snapshot.frame.text = text;
    (void)shell->emit(std::string(kSnapshotEvent), *text);
  }

  // 13. A command answers with its frame; one published with no frame
  //     answers the whole snapshot, every stored event included.
  if (wanted == Wanted::Whole && !snapshot.frame.text) {
    host_detail::StoreSection section;
    StoreLock data = host.store->lock();
    fill_whole_events(snapshot, *data, state.caches().texts);
  }
  return snapshot;
}

}  // namespace

Snapshot publish_snapshot(Host& host, const Publish& how) {
  return publish(host, how.reader == Publish::Reader::Reply ? Wanted::Whole : Wanted::WhenShown, how.toast);
}

namespace {

// What the work since the last second freed, the allocator keeps among the
// history's records for good: a save's texts, a command's copy of the
// document, the whole frame of a page that started (some 3 MB at five years,
// a tenth of the back end). Each second looks whether the resident memory
// grew by MemoryTrim's margin since it was last given back, which costs one
// read of /proc/self/statm, and gives it back only then.
void give_back_if_grown() {
  static std::mutex mutex;
  static MemoryTrim trim;
  static bool first = true;
  std::lock_guard lock(mutex);
  if (first) {
    // The first second also gives back what start-up left after its own
    // trim: the first snapshot's texts, written and packed.
    trim.trim();
    first = false;
  } else {
    (void)trim.trim_if_grown();
  }
}

}  // namespace

void publish_unread(Host& host) { (void)publish(host, Wanted::WhenShown); }

void publish_tick(Host& host) {
  publish_unread(host);
  give_back_if_grown();
}

std::string snapshot_frame_now(Host& host) {
  {
    HostStateLock state = host.lock_state();
    if (state.caches().sent) {
      std::string out;
      write_whole_frame(*state.caches().sent, state.caches().sent_seq, out);
      return out;
    }
  }
  // Nothing sent yet: a publication starts the sequence, and every page
  // hears of it.
  (void)publish(host, Wanted::Frame);
  std::string out;
  {
    HostStateLock state = host.lock_state();
    if (state.caches().sent) write_whole_frame(*state.caches().sent, state.caches().sent_seq, out);
  }
  // No shell to send to: the state as it is, outside any sequence.
  if (out.empty()) write_whole_frame(build_snapshot(host), 0, out);
  return out;
}

// A published snapshot answers with the frame the pages got for it: the
// page applies it as it applies the event, so a change to a year of history
// answers with what changed, not with the year. One built without
// publishing has no frame and answers whole.
CommandResult snapshot_reply(const Snapshot& snapshot) {
  if (snapshot.frame.text) return Reply{*snapshot.frame.text};
  return Reply{snapshot_to_json(snapshot)};
}

CommandResult snapshot_reply(std::expected<Snapshot, std::string> snapshot) {
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return snapshot_reply(*snapshot);
}

// Publication decides the bubble's window work under the HostState lock but
// hands it to the event-loop thread; publications post under the lock, so
// the window still follows them in order.
void post_window_work(Shell* shell, std::function<void(Shell&)> work) {
  if (shell == nullptr) return;
  (void)shell->post([shell, work = std::move(work)] { work(*shell); });
}

}  // namespace vemora
