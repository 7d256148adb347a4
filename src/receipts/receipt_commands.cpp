/*
 * Carries out the receipt commands by moving a receipt from the store into the slot in the host
 * state and asking the receipt window to follow. A print builds its receipt from the store,
 * records the print there, fills the slot under the state lock, then brings the window up and
 * publishes a snapshot. The window waits in between: bring_up_receipt_window either posts it or
 * has its page loaded, and receipt_page_drawn posts it later, once the page reports the matching
 * key. Dismissal empties the slot first and hides the window, then touches the store if a trip
 * receipt was torn. The picture commands use neither the slot nor the store.
 */
#include "receipts/receipt_commands.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "base/white_space.h"
#include "desktop_ui/windows.h"
#include "host/publication.h"
#include "platform/launch_detached.h"
#include "platform/linux/file_manager.h"
#include "receipts/receipt_album.h"
#include "receipts/receipt_builders.h"
#include "receipts/receipt_window_section.h"
#include "store/store_file.h"
#include "store/text_limits.h"
#include "store/trip.h"

namespace vemora {
namespace {

// A week key is ten characters; the bound only stops a text no one types
// from being stored as the week shown.
constexpr size_t kMaxWeekStartChars = 64;
// The file manager is started by the bus when it is not running yet.
constexpr std::chrono::milliseconds kFileManagerTimeout{5'000};
// The launch error is appended after the colon, so this text is a prefix and not a whole message.
constexpr std::string_view kRevealFailed = "无法在文件管理器中显示：";
constexpr std::string_view kNoImageClipboard = "当前环境暂不支持复制图片";
constexpr std::string_view kCopyFailed = "复制图片失败，请试试保存图片";

// A host without telemetry prints as usual and records nothing.
void record_print(Host& host, std::string_view kind) {
  if (host.telemetry) record_event(*host.telemetry, "receipt_print", "receipt", nlohmann::json{{"kind", kind}});
}

// Call it with the state lock held and after a hold_ call has put the receipt into the slot; both
// prints do so in one locked block.
void show_printed(HostState& state, int64_t now) { show_receipt(state.receipts, now); }

}  // namespace

Snapshot print_weekly_receipt(Host& host, const std::optional<std::string>& week_start, const Publish& how) {
  // Read once, so the default week, the receipt's figures and the moment it is shown all rest on
  // the same instant.
  const int64_t now = host.now_ms();
  WeeklyReceipt receipt = with_store(host, [&](StoreData& data) {
    // Trimming only decides whether a week was given. The text itself goes on untrimmed, so a day
    // key with a space before it counts as given, yet is no day key for the builder and ends in
    // the empty week.
    const bool given = week_start && !trim_white_space(*week_start).empty();
    const std::string week = given ? *week_start : week_start_key(now, day_cutoff(data.settings.work), host.clock());
    std::optional<WeeklyReceipt> built = build_weekly_receipt(data, week, now);
    // The fallback is why this print has no error result: a malformed week or one without records
    // still gives a receipt to show.
    WeeklyReceipt shown = built ? std::move(*built) : empty_week_receipt(data, week, now);
    // Stored for the empty receipt too, and exactly as the text came in. Nothing here limits its
    // length; the command row does that before calling.
    data.weekly_summary_shown_week = week;
    // The receipt is shown either way; a failed save leaves the mark for the
    // monitor's next deferred save.
    if (!save_store(*host.store, data)) mark_store_dirty(*host.store);
    return shown;
  });
  {
    // Taken after with_store has let go of the store lock. The block ends before
    // bring_up_receipt_window, which takes both locks itself and would meet a lock still held
    // here.
    HostStateLock state = host.lock_state();
    hold_weekly_receipt(state->receipts, std::move(receipt));
    show_printed(*state, now);
  }
  bring_up_receipt_window(host);
  record_print(host, "weekly");
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> print_offwork_receipt(Host& host, const Publish& how) {
  const int64_t now = host.now_ms();
  DailyReceipt receipt;
  // The receipt is built inside the change, so its figures and the printed mark come from the same
  // data; the outer variable carries it out to the slot.
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    receipt = build_offwork_receipt(data, now);
    // This is the receipt's own logical day, not the calendar date of the print. The builder of
    // yesterday's receipt gives none for a day marked here.
    data.offwork_printed_on = receipt.date;
  });
  // Returning before the slot is filled keeps a receipt whose mark was not saved from being shown.
  if (!saved) return std::unexpected(std::move(saved.error()));
  {
    HostStateLock state = host.lock_state();
    hold_daily_receipt(state->receipts, std::move(receipt));
    show_printed(*state, now);
  }
  bring_up_receipt_window(host);
  record_print(host, "offwork");
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> dismiss_receipt(Host& host, bool torn) {
  const int64_t now = host.now_ms();
  std::optional<std::string> trip_id;
  bool content_was_summary = false;
  {
    // The slot is emptied even when no receipt is up, so a repeated dismissal is harmless: it
    // finds no trip id and leaves the store alone.
    HostStateLock state = host.lock_state();
    ReceiptsRuntime& receipts = state->receipts;
    receipts.receipt_active = false;
    receipts.receipt_queued = false;
    // The addition saturates, so a clock value near the top of the range cannot wrap round into a
    // hold that has already ended.
    hold_prompts_until(*state, saturating_add(now, kReceiptPromptHoldMs));
    hold_auto_receipts_until(*state, saturating_add(now, kReceiptAutoHoldMs));
    // Must be read before the resets below, which would make it false every time. A daily or
    // weekly receipt in the slot means the tear was not meant for a trip, even if a trip id is
    // still there.
    content_was_summary = receipts.receipt_daily.has_value() || receipts.receipt_weekly.has_value();
    trip_id = std::exchange(receipts.receipt_trip_id, std::nullopt);
    receipts.receipt_daily.reset();
    receipts.receipt_weekly.reset();
    // The window goes with its receipt, posted under the lock so that a
    // receipt brought up after this never finds its window hidden by it.
    receipt_window_gone(receipts);
    // The job captures nothing from this call, since it may run on the event-loop thread after the
    // function has returned.
    post_window_work(host.app, [](Shell& shell) {
      if (!shell.window_exists(kReceiptLabel)) return;
      (void)shell.hide_window(kReceiptLabel);
      // Takes back the window's leave to hold the focus, which it has only while a receipt is up.
      set_receipt_window_visible(shell, false);
    });
  }
  if (torn && trip_id && !content_was_summary) {
    // Only a tear that changes something is saved: a trip torn before keeps
    // its first time and the file is left alone.
    const bool tears = with_store(host, [&](const StoreData& data) {
      // Three cases save nothing: the trip is gone, it has no receipt, or its receipt already has
      // a torn time.
      const auto trip = std::ranges::find(data.travel.trips, *trip_id, &Trip::id);
      return trip != data.travel.trips.end() && trip->receipt && !trip->receipt->torn_at;
    });
    if (tears) {
      auto saved = commit_store_change(*host.store, [&](StoreData& data) {
        mark_trip_receipt_torn(data.travel.trips.edit(), *trip_id, host.now_ms());
      });
      // By now the slot is empty and the hiding is posted, so a failed save reports the error but
      // does not bring the receipt back.
      if (!saved) return std::unexpected(std::move(saved.error()));
    }
  }
  return publish_snapshot(host);
}

void bring_up_receipt_window(Host& host) {
  // Without a shell there is no window to raise; the receipt stays in the slot and the caller goes
  // on to publish it.
  if (host.app == nullptr) return;
  // A window closed behind the program's back took its page with it.
  const bool window_there = host.app->window_exists(kReceiptLabel);
  HostLocks locks = host.lock_state_and_store();
  ReceiptsRuntime& receipts = locks.state().receipts;
  if (!window_there) receipts.page_drawn_key.reset();
  // The key depends on the slot and on the store, hence both locks.
  const std::string key = shown_receipt_key(receipts, locks.data());
  // Posted under the locks, so the window follows the slot's changes in
  // order.
  if (receipt_window_may_come_up(receipts, key)) {
    post_receipt_window(receipt_placement_job(host.app, locks.data()));
  } else if (receipts.window_waits_for_page) {
    // The window stays hidden here, and receipt_page_drawn finishes the job. When neither branch
    // applies, nothing is posted.
    post_receipt_page_load(host.app);
  }
}

void receipt_page_drawn(Host& host, const std::string& key) {
  HostLocks locks = host.lock_state_and_store();
  ReceiptsRuntime& receipts = locks.state().receipts;
  // Worked out afresh, so the page's report is held against the receipt in the slot now and not
  // the one there when the page began drawing.
  const std::string shown = shown_receipt_key(receipts, locks.data());
  if (receipt_page_has_drawn(receipts, key, shown)) {
    post_receipt_window(receipt_placement_job(host.app, locks.data()));
  }
}

void set_receipt_window_visible(Shell& app, bool visible) {
  if (!app.window_exists(kReceiptLabel)) return;
  (void)app.set_window_focusable(kReceiptLabel, visible);
  // Comes after the window was made focusable; the other way round, the request could reach a
  // window that may not take the focus yet.
  if (visible) (void)app.focus_window(kReceiptLabel);
}

// Most handlers keep a reference to the host, so the host must outlive the table.
void add_receipt_commands(CommandTable& table, Host& host) {
  table.add(command_row("receipt_print_weekly", Runs::Sync, args(arg<std::optional<std::string>>("weekStart")),
                        [&host](std::optional<std::string> week_start) -> CommandResult {
                          if (week_start) {
                            // Checks the length alone. A short text that is no day key passes and
                            // prints the empty week.
                            if (auto too_long = text_too_long("周起始日期", *week_start, kMaxWeekStartChars)) {
                              return std::unexpected(std::move(*too_long));
                            }
                          }
                          return snapshot_reply(print_weekly_receipt(host, week_start));
                        }));
  table.add(command_row("receipt_print_offwork", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(print_offwork_receipt(host)); }));
  table.add(command_row("receipt_dismiss", Runs::Sync, args(arg<bool>("torn")),
                        [&host](bool torn) -> CommandResult { return snapshot_reply(dismiss_receipt(host, torn)); }));
  table.add(command_row("receipt_drawn", Runs::Sync, args(arg<std::string>("key")),
                        [&host](std::string key) -> CommandResult {
                          receipt_page_drawn(host, key);
                          return null_reply();
                        }));
  table.add(command_row("receipt_focus", Runs::Sync, args(), [&host]() -> CommandResult {
    // The reply does not wait for the posted work, so it is null whether or not there was a window
    // to focus.
    post_window_work(host.app, [](Shell& shell) { set_receipt_window_visible(shell, true); });
    return null_reply();
  }));
  // Pictures of up to 15 MiB are decoded and written off the caller's thread.
  CommandRow save_image = command_row(
      "receipt_save_image", Runs::Async,
                        args(arg<std::string>("pngBase64"), arg<std::optional<std::string>>("filename")),
                        [&host](std::string png_base64, std::optional<std::string> filename) -> CommandResult {
                          // Decoded first, so a refused picture causes no folder lookup and no
                          // write.
                          auto png = decode_receipt_png(png_base64);
                          if (!png) return std::unexpected(std::move(png.error()));
                          RealFileSystem files;
                          const std::optional<AlbumFolders> folders = album_folders_from_env(files);
                          if (!folders) return std::unexpected(std::string("找不到用户主目录"));
                          // One reading serves both the default file name and the suffix of last
                          // resort when the numbered names are taken.
                          const int64_t now = host.now_ms();
                          auto saved = save_receipt_image(files, *folders, *png, receipt_image_name(filename, now), now);
                          if (!saved) return std::unexpected(std::move(saved.error()));
                          // The full path goes back to the page, in the form receipt_reveal_image
                          // takes.
                          return reply_with(saved->string());
                        });
  // The picture travels whole in one text: only the shells' body cap bounds it.
  save_image.budget.max_string_bytes = SIZE_MAX;
  table.add(std::move(save_image));
  // The desktop shell's own clipboard, for pages whose clipboard takes no
  // pictures (the capabilities' imageClipboard says whether it has one).
  auto copy_image = command_row("receipt_copy_image", Runs::Async, args(arg<std::string>("pngBase64")),
                                [&host](std::string png_base64) -> CommandResult {
                                  if (host.app == nullptr || !host.app->copies_images())
                                    return std::unexpected(std::string(kNoImageClipboard));
                                  auto png = decode_receipt_png(png_base64);
                                  if (!png) return std::unexpected(std::move(png.error()));
                                  auto copied = host.app->copy_image(std::move(*png));
                                  if (!copied) {
                                    // The shell's own error goes to the log, while the user sees a
                                    // fixed sentence.
                                    std::fprintf(stderr, "[tova] 复制小票图片失败: %s\n", copied.error().c_str());
                                    return std::unexpected(std::string(kCopyFailed));
                                  }
                                  return null_reply();
                                });
  copy_image.budget.max_string_bytes = SIZE_MAX;
  table.add(std::move(copy_image));
  table.add(command_row("receipt_reveal_image", Runs::Async, args(arg<std::string>("path")),
                        [](std::string path) -> CommandResult {
                          RealFileSystem files;
                          auto file = receipt_image_to_reveal(path, album_folders_from_env(files));
                          if (!file) return std::unexpected(std::move(file.error()));
                          // This wait can last the whole timeout, which is a reason for the row to
                          // run async.
                          if (file_manager_show_items({file_uri(*file)}, kFileManagerTimeout)) return null_reply();
                          // The fallback opens the folder that holds the picture, not the picture,
                          // which would start an image viewer instead.
                          auto opened = launch_detached({"xdg-open", file->parent_path().string()});
                          if (!opened) return std::unexpected(std::string(kRevealFailed) + opened.error());
                          return null_reply();
                        }));
}

}  // namespace vemora
