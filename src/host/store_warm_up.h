#pragma once
// What the first change of the history after a start would otherwise make
// for itself, made right after the store is loaded, on a thread of its own
// at low priority. At five years a first confirmation paid for it on top of
// its own work (about 100 ms of processor time):
// - room to grow in the care records and the reward ledger: a load sizes
//   each list to what it holds, so the first record appended moved all
//   27,000 records (and the first reward all the ledger's entries) into
//   storage of twice the size, touching it page by page;
// - the history index's figures per block of those two lists
//   (core/history_index.h);
// - the save's kept text of the document's lists (store/store_text.h),
//   which the start's own save, when it has one, waits for (see
//   `when_made`).
//
// The warm-up changes no element of the document and writes nothing: no
// save, no file. It holds the store lock for one slice at a time, a slice
// making the index of at most `slice_elements` records (a block more at
// most) or at most `slice_text_bytes` of the save's text (a chunk more at
// most), and before each slice it lets any thread waiting
// for the lock go first. A command sent meanwhile so waits at most one
// slice, and then finds made what the warm-up made before it; what is left
// it makes itself, as without the warm-up. The room to grow is allocated,
// and its pages touched, outside the lock, and the old storage freed
// outside it; under the lock the list's records only move into it, one
// pass (TrackedList::move_into).
//
// The thread runs at nice 19 rather than under SCHED_IDLE: a thread holding
// the store lock that a busy machine never schedules would keep a command
// waiting; at nice 19 it still gets its turn.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "store/store_file.h"

namespace vemora {

class StoreWarmUp {
 public:
  // A millisecond or two of work for the store lock: the index of this
  // many records, or this much of the save's text (its records vary in
  // size, a trip with its story far above a care record).
  static constexpr size_t kSliceElements = 1024;
  static constexpr size_t kSliceTextBytes = size_t{128} << 10;
  // When the program's warm-up begins the save's text (Options::text_after).
  static constexpr std::chrono::milliseconds kTextAfter{3000};

  // What it makes, in this order.
  enum class Stage : uint8_t { EventRoom, LedgerRoom, EventIndex, LedgerIndex, SaveText };

  struct Options {
    size_t slice_elements = kSliceElements;
    size_t slice_text_bytes = kSliceTextBytes;
    // Lowers the thread's priority.
    bool low_priority = true;
    // Called on the warm-up's thread after each slice, without the store
    // lock, with the slice's stage and its number within the stage from 1
    // (tests hold the warm-up there).
    std::function<void(Stage stage, size_t slice)> after_slice;
    // How long after its start the warm-up begins the save's text, its
    // heaviest part (at five years 29 MB to make, prove and pack, about half
    // a second of a core): made at once, it slowed by a fifth the first
    // draw of a window asked for from the tray right after start. The room
    // and the index, which a first confirmation needs most, come before.
    std::chrono::milliseconds text_after{0};
    // Called on the warm-up's thread, without the store lock, once
    // everything is made; never when it was stopped first. Set-up writes
    // the start's refresh from here (app/setup.cpp).
    std::function<void()> when_made;
  };

  struct Figures {
    size_t slices = 0;
    // The most records one slice made index figures of while it held the
    // store lock, and the most text one slice made.
    size_t longest_slice = 0;
    size_t longest_text = 0;
    // The most records moved into new room while it held the store lock.
    size_t longest_move = 0;
    // Everything was made; false while it runs and when it was stopped.
    bool done = false;
  };

  // Starts the thread. Without a thread to start, nothing is made ahead.
  StoreWarmUp(std::shared_ptr<Store> store, Options options);
  // Stops it.
  ~StoreWarmUp();
  StoreWarmUp(const StoreWarmUp&) = delete;
  StoreWarmUp& operator=(const StoreWarmUp&) = delete;

  // Asks the thread to end after the slice it is in and waits for it; at
  // quit, before the last save. Any thread but the warm-up's own.
  void stop();
  // Whether stop() was asked for.
  bool stopping() const { return stop_.load(); }
  // Waits until the thread ends by itself or is stopped.
  void join();

  Figures figures() const;

 private:
  void run();
  void make_all();
  // Runs `step` a slice at a time until it says it is done; false when
  // stopped first.
  template <class Step>
  bool in_slices(Stage stage, Step step);
  // Gives `list` room to grow by an eighth before anything appends to it.
  template <class T>
  bool make_room(Stage stage, TrackedList<T> StoreData::*list);
  void note_slice(Stage stage, size_t slice, size_t made, size_t text, size_t moved);
  // Waits while a command waits for the store lock, which goes first; false
  // once stopped.
  bool take_turn();
  // Waits until `until`; false once stopped.
  bool wait_until(std::chrono::steady_clock::time_point until);

  const std::shared_ptr<Store> store_;
  const Options options_;
  std::atomic<bool> stop_{false};
  std::mutex stop_mutex_;
  std::condition_variable stopped_;
  mutable std::mutex figures_mutex_;
  Figures figures_;
  std::mutex join_mutex_;
  std::thread thread_;
};

}  // namespace vemora
