#pragma once
// The store file: the one JSON file that holds the store document on disk.
//
// Beside "mora-vi.json" its folder holds "mora-vi.tmp" (the save being
// written), "mora-vi.corrupt-{ms}" (a file that failed to load, set aside
// unchanged and never read again) and, for a moment, ".mora-vi-write-probe".
//
// Locks: the store lock guards the document and the dirty lock guards the
// dirty flag. Whoever needs both takes the store lock first, and nothing waits
// for the store lock while it holds the dirty lock.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "platform/file_system.h"
#include "store/store_data.h"
#include "store/store_text.h"

namespace vemora {

class Store;

// The store lock held, with the document it guards.
class StoreLock {
 public:
  StoreData& data() const;
  StoreData& operator*() const { return data(); }
  StoreData* operator->() const { return &data(); }

 private:
  friend class Store;
  explicit StoreLock(Store& store);
  Store* store_;
  std::unique_lock<std::mutex> lock_;
};

// The shared handle of the store file; one per process, made by load_store.
class Store {
 public:
  // `fs` must outlive the store. A `save_refusal` makes every save fail with
  // that text (see load_store).
  Store(std::filesystem::path path, StoreData data, FileSystem& fs,
        std::optional<std::string> save_refusal = std::nullopt);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file system the store writes through; the backup copies beside the
  // store file go through it too.
  FileSystem& file_system() const { return fs_; }

  // Takes the store lock.
  StoreLock lock() { return StoreLock(*this); }

  // The saves' kept text of the document; use it only with the store lock
  // held (tests reach it to inject writer faults; the warm-up after start
  // makes it ahead).
  StoreTextCache& text_cache() { return text_cache_; }

  // Whether a thread is waiting for the store lock now. Work done ahead a
  // slice at a time lets it go first.
  bool lock_awaited() const { return waiting_.load(std::memory_order_relaxed) > 0; }

 private:
  friend class StoreLock;
  friend std::expected<void, std::string> save_store(Store& store, const StoreData& data);
  friend void mark_store_dirty(Store& store);
  friend void mark_store_counters_dirty(Store& store, int64_t now);
  friend void mark_store_last_seen_dirty(Store& store, int64_t now);
  friend std::expected<void, std::string> save_store_if_dirty(Store& store);
  friend std::expected<void, std::string> save_store_if_due(Store& store, int64_t now);
  friend bool is_store_dirty(Store& store);

  // Saves when a mark is due by `now`; any mark at all without it.
  static std::expected<void, std::string> save_marked(Store& store, std::optional<int64_t> now);

  const std::filesystem::path path_;
  FileSystem& fs_;
  const std::optional<std::string> save_refusal_;

  std::mutex data_mutex_;
  std::atomic<int> waiting_{0};  // threads waiting for data_mutex_
  StoreData data_;
  StoreTextCache text_cache_;  // guarded by data_mutex_
  // The file the last save put in place, kept open for the next save to
  // copy its unchanged chunks from, and the number the text cache knows it
  // by; none when the file system keeps nothing. Guarded by data_mutex_.
  std::unique_ptr<WrittenFile> written_;
  uint64_t written_number_ = 0;

  std::mutex dirty_mutex_;
  bool dirty_ = false;
  // When the first counter change not yet saved was marked.
  std::optional<int64_t> counters_since_;
  // When the first last-seen change not yet saved was marked.
  std::optional<int64_t> last_seen_since_;
};

// Where this user's store file lives: "$XDG_DATA_HOME/com.moravi.desktop/
// mora-vi.json", with ~/.local/share when XDG_DATA_HOME is unset, empty or
// not absolute; none when no home folder is known either.
std::optional<std::filesystem::path> store_file_path();
// The same from given values of XDG_DATA_HOME and HOME (null when unset).
std::optional<std::filesystem::path> store_file_path_from(const char* xdg_data_home, const char* home);

// The text every save returns while an unreadable store file could not be set
// aside: saving would replace the only copy of the user's data.
inline constexpr std::string_view kUnreadableFileKept = "数据文件无法读取且未能移到一旁，为保护原文件不覆盖保存";

// The largest store file a load reads: several times what years of daily use
// write. Anything longer, or anything but a regular file (a pipe would stall
// the start, a device would fill memory), is unreadable and set aside.
inline constexpr uint64_t kMaxStoreFileBytes = 256ull << 20;
// Why a save that would write a longer file is refused: the next start would
// set that file aside, and the user's history with it.
inline constexpr std::string_view kStoreTooLarge = "数据文件将超过 256 MiB，超出可读取的上限";

// Opens the store at start-up; never fails. A missing file gives the fresh
// document of `clock`'s now. A file that cannot be read, is not a JSON
// object of schema 1 to 3, or does not read as a document, is renamed to
// "mora-vi.corrupt-{now}" and the fresh document is used; when that rename
// fails the store refuses every save. Non-finite floats are repaired to
// their defaults and a pet life never computed is filled in for now.
std::unique_ptr<Store> load_store(const std::filesystem::path& path, const Clock& clock, FileSystem& fs);

// The store file read and parsed ahead of load_store, on a thread of its own
// while the desktop shell starts (a year of history takes as long to read as
// the toolkit takes to start). Reading ahead changes nothing on disk: a
// missing or unusable file gives no document, and load_store then handles
// it as it always does.
struct StoreReadAhead {
  std::optional<StoreData> data;
  // The file the document came from, as it stood before and after reading.
  FileInfo file;
};
StoreReadAhead read_store_ahead(const std::filesystem::path& path, FileSystem& fs);

// load_store, taking the document read ahead when the path still names the
// very file it was read from, unchanged (another copy of the program may
// have saved in between); otherwise it reads the file again.
std::unique_ptr<Store> load_store(const std::filesystem::path& path, const Clock& clock, FileSystem& fs,
                                  StoreReadAhead ahead);

// Writes `data` to the store file through "mora-vi.tmp", created afresh
// (whatever stands at that name, a stale file or a planted link, is removed
// without being followed), flushed, read back from memory and then renamed
// over the file. A document whose text would pass kMaxStoreFileBytes is not
// written at all (kStoreTooLarge). The caller holds the
// store lock for the whole call and passes the guarded document or one it
// installs after success. On failure the store file is unchanged and the
// error text says which step failed. Success clears the dirty marks, the
// counters' included, when no one else holds the dirty lock.
std::expected<void, std::string> save_store(Store& store, const StoreData& data);

// Marks the document as holding changes that the next deferred save must
// write.
void mark_store_dirty(Store& store);

// How long the monitor's own per-second counters (care time, the day's
// active seconds) may wait on their own before a deferred save writes them:
// the whole store is rewritten for them, and a crash loses at most a minute
// of them. The monitor saves every fifth tick, so five seconds less.
inline constexpr int64_t kCountersWaitMs = 55'000;

// Marks the document as holding only counter changes, first seen at `now`
// (a later mark keeps the first time). A save of any kind writes them too.
void mark_store_counters_dirty(Store& store, int64_t now);

// How long the last-seen stamp may wait on its own before a deferred save
// writes it. Paused, outside working time or with the context signals off,
// it is the only thing a tick at the desk changes, and at five years a
// rewrite of the whole store for it once a minute cost gigabytes an hour: a
// kill loses at most these five minutes of the session's end, and a quit
// writes it exactly. Five seconds less, as for the counters.
inline constexpr int64_t kLastSeenWaitMs = 295'000;

// Marks the document as holding a new last-seen stamp, first seen at `now`
// (a later mark keeps the first time). A save of any kind writes it too.
void mark_store_last_seen_dirty(Store& store, int64_t now);

// Saves the guarded document when it is marked dirty, counters included:
// the "at once" form, for quitting, suspending and the screen lock. Every
// mark is cleared first, so after a failure they stay clear until the
// caller marks again. Takes the store lock itself: call it without holding
// it.
std::expected<void, std::string> save_store_if_dirty(Store& store);

// The monitor's deferred save: as save_store_if_dirty when the document is
// marked dirty, when its counters have waited kCountersWaitMs since their
// first mark, or its last-seen stamp kLastSeenWaitMs (or the clock went
// back past the mark); otherwise nothing.
std::expected<void, std::string> save_store_if_due(Store& store, int64_t now);

// Whether anything marked, counters included, waits to be saved.
bool is_store_dirty(Store& store);

// True when the store file's folder can be made and a file written in it.
// The probe file is created afresh like "mora-vi.tmp" and then removed.
bool probe_store_writable(const std::filesystem::path& path, FileSystem& fs);

// The most operation ids a document remembers.
inline constexpr size_t kMaxOpIds = 256;

// Records an applied operation id, dropping the oldest beyond kMaxOpIds. An id
// already known changes nothing.
void remember_op_id(StoreData& data, std::string_view op_id);

}  // namespace vemora
