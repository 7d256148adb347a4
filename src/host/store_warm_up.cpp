#include "host/store_warm_up.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "base/json/packed_text.h"
#include "core/history_index.h"

namespace vemora {
namespace {

// Lists shorter than this grow in a moment whenever they must.
constexpr size_t kSmallList = 1024;

// What a slice made: records of the index, or bytes of text.
struct SliceMade {
  size_t elements = 0;
  bool done = false;
};

// The lowest priority an ordinary thread can take, for this thread alone.
void lower_priority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, 19);
}

}  // namespace

StoreWarmUp::StoreWarmUp(std::shared_ptr<Store> store, Options options)
    : store_(std::move(store)), options_(std::move(options)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    std::fputs("[tova] warm-up thread not started; the first change makes what it needs itself\n", stderr);
  }
}

StoreWarmUp::~StoreWarmUp() { stop(); }

void StoreWarmUp::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stop_.store(true);
  }
  stopped_.notify_all();
  join();
}

bool StoreWarmUp::wait_until(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(stop_mutex_);
  return !stopped_.wait_until(lock, until, [this] { return stop_.load(); });
}

void StoreWarmUp::join() {
  std::lock_guard lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

StoreWarmUp::Figures StoreWarmUp::figures() const {
  std::lock_guard lock(figures_mutex_);
  return figures_;
}

template <class Step>
bool StoreWarmUp::in_slices(Stage stage, Step step) {
  for (size_t slice = 1;; ++slice) {
    if (!take_turn()) return false;
    SliceMade made;
    {
      StoreLock locked = store_->lock();
      made = step(*locked);
    }
    const bool text = stage == Stage::SaveText;
    note_slice(stage, slice, text ? 0 : made.elements, text ? made.elements : 0, 0);
    if (made.done) return true;
  }
}

bool StoreWarmUp::take_turn() {
  // The warm-up only takes the lock nobody asks for.
  while (store_->lock_awaited() && !stop_.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return !stop_.load();
}

void StoreWarmUp::note_slice(Stage stage, size_t slice, size_t made, size_t text, size_t moved) {
  {
    std::lock_guard lock(figures_mutex_);
    ++figures_.slices;
    figures_.longest_slice = std::max(figures_.longest_slice, made);
    figures_.longest_text = std::max(figures_.longest_text, text);
    figures_.longest_move = std::max(figures_.longest_move, moved);
  }
  if (options_.after_slice) options_.after_slice(stage, slice);
}

template <class T>
bool StoreWarmUp::make_room(Stage stage, TrackedList<T> StoreData::*list) {
  // A few tries: a list that grew past the room between its allocation and
  // the move is measured again.
  for (size_t slice = 1; slice <= 3; ++slice) {
    if (!take_turn()) return false;
    size_t size = 0;
    {
      StoreLock locked = store_->lock();
      const TrackedList<T>& items = (*locked).*list;
      size = items.size();
      // Room left from a list that has grown since it was read, or a small
      // one: nothing to do.
      if (items.capacity() - size >= size / 16 + 1 || size < kSmallList) return true;
    }
    std::vector<T> room;
    room.reserve(size + size / 8);
    // The pages the records will fill are touched here rather than under
    // the lock; the rest stay untouched until records are appended.
    auto* bytes = reinterpret_cast<volatile unsigned char*>(room.data());
    const size_t filled = std::min(size + 64, room.capacity()) * sizeof(T);
    for (size_t at = 0; at < filled; at += 4096) bytes[at] = 0;
    std::vector<T> old;
    {
      StoreLock locked = store_->lock();
      TrackedList<T>& items = (*locked).*list;
      if (items.size() > room.capacity()) continue;
      old = items.move_into(std::move(room));
    }
    note_slice(stage, slice, 0, 0, old.size());
    return true;  // `old` and its moved-from records are freed here, without the lock
  }
  return true;
}

void StoreWarmUp::run() {
  pthread_setname_np(pthread_self(), "warm-up");
  if (options_.low_priority) lower_priority();
  try {
    // Hundreds of chunks of the save's text are packed here, one after another.
    const json::PackerOnThisThread packer;
    make_all();
  } catch (const std::exception& e) {
    // Only memory can fail here; the commands make what is left themselves.
    std::fprintf(stderr, "[tova] warm-up stopped: %s\n", e.what());
  }
}

void StoreWarmUp::make_all() {
  const auto text_at = std::chrono::steady_clock::now() + options_.text_after;
  const size_t n = options_.slice_elements;
  if (!make_room(Stage::EventRoom, &StoreData::events)) return;
  if (!make_room(Stage::LedgerRoom, &StoreData::ledger)) return;
  // The care records' index first: a confirmation asks it before anything.
  if (!in_slices(Stage::EventIndex, [n](const StoreData& data) {
        const IndexMade made = make_event_index(data.events, n);
        return SliceMade{made.elements, made.done};
      })) {
    return;
  }
  if (!in_slices(Stage::LedgerIndex, [n](const StoreData& data) {
        const IndexMade made = make_ledger_index(data.ledger, n);
        return SliceMade{made.elements, made.done};
      })) {
    return;
  }
  // The save's text. A writer that throws (memory) leaves it to the next
  // save, which starts it over.
  if (!wait_until(text_at)) return;
  const size_t text_bytes = options_.slice_text_bytes;
  if (!in_slices(Stage::SaveText, [this, text_bytes](const StoreData& data) {
        StoreTextCache& cache = store_->text_cache();
        try {
          const StoreTextCache::Prepared made = cache.prepare(data, text_bytes);
          return SliceMade{made.bytes, made.done};
        } catch (const std::exception&) {
          cache.clear();
          return SliceMade{0, true};
        }
      })) {
    return;
  }
  {
    std::lock_guard lock(figures_mutex_);
    figures_.done = true;
  }
  if (options_.when_made) options_.when_made();
}

}  // namespace vemora
