#pragma once
// Runs of a tracked list's elements ("blocks"), followed through the list's
// log of writes, so that what a reader makes of a long list can be kept per
// block and made again only for the blocks a change fell in: at five years a
// care confirmation appends one record to 27,000, and a revision sets one.
//
// A block is a run of no fixed length. A write that sets elements marks the
// blocks holding them; an insertion goes into the block that holds the
// element now at its place, and an erasure takes its elements out of the
// blocks they were in (a block left empty goes), so neither shifts a block
// after it. At the end of the list a full block is left as it is and the
// appended elements start one of their own, since a history grows there a
// record at a time and each append then remakes a small block. A block grown
// past twice the cut length is cut again.
//
// ListSummary keeps one value per block (a count, a sum, the newest time) and
// folds them together, so the whole is up to date for the cost of the blocks
// that changed plus one pass over the block values; BlockKeys lets a block
// tell which ids it may hold, so a finder looks into a few blocks instead of
// the whole list.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/tracked_list.h"

namespace vemora {

template <class V>
class ListBlocks {
 public:
  struct Block {
    size_t count = 0;
    bool dirty = true;
    V value{};
  };

  // `per`: elements per block as a whole cut makes them.
  explicit ListBlocks(size_t per) : per_(per) {}

  std::vector<Block>& blocks() { return blocks_; }
  const std::vector<Block>& blocks() const { return blocks_; }

  // Cuts a list of `size` elements into blocks of `per`, every one dirty. The
  // values at the places that remain are kept, for a reader that compares
  // what it makes now with what it made there before.
  void cut(size_t size) {
    const size_t n = (size + per_ - 1) / per_;
    blocks_.resize(n);
    blocks_.shrink_to_fit();
    for (Block& b : blocks_) {
      b.count = per_;
      b.dirty = true;
    }
    if (n > 0) blocks_.back().count = size - (n - 1) * per_;
  }

  // Applies the logged writes to the blocks' counts, marking the blocks they
  // fall in dirty; false when a write is not told element by element or the
  // counts no longer add up to `size` (the caller cuts again).
  bool follow(std::span<const ListChange> changes, size_t size) {
    for (const ListChange& c : changes) {
      switch (c.kind) {
        case ListChange::Kind::Whole: return false;
        case ListChange::Kind::Set:
          for (size_t i = c.at; i < c.at + c.count; ++i) {
            const size_t k = block_of(i);
            if (k == blocks_.size()) return false;
            blocks_[k].dirty = true;
          }
          break;
        case ListChange::Kind::Insert: {
          size_t k = block_of(c.at);
          if (k == blocks_.size()) {
            if (blocks_.empty() || blocks_.back().count >= per_) {
              insert_block(blocks_.size(), c.count);
              break;
            }
            k = blocks_.size() - 1;
          }
          blocks_[k].count += c.count;
          blocks_[k].dirty = true;
          break;
        }
        case ListChange::Kind::Erase: {
          size_t left = c.count;
          while (left > 0) {
            size_t start = 0;
            const size_t k = block_of(c.at, &start);
            if (k == blocks_.size()) return false;
            const size_t take = std::min(left, blocks_[k].count - (c.at - start));
            blocks_[k].count -= take;
            blocks_[k].dirty = true;
            left -= take;
            if (blocks_[k].count == 0) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(k));
          }
          break;
        }
      }
    }
    size_t total = 0;
    for (const Block& b : blocks_) total += b.count;
    if (total != size) return false;
    for (size_t k = 0; k < blocks_.size(); ++k) {
      while (blocks_[k].count > 2 * per_) {
        const size_t rest = blocks_[k].count - per_;
        blocks_[k].count = per_;
        blocks_[k].dirty = true;
        insert_block(k + 1, rest);
        ++k;
      }
    }
    return true;
  }

 private:
  // The block holding element i, and where it starts; blocks_.size() when
  // none does.
  size_t block_of(size_t i, size_t* start = nullptr) const {
    size_t begin = 0;
    for (size_t k = 0; k < blocks_.size(); ++k) {
      if (i < begin + blocks_[k].count) {
        if (start != nullptr) *start = begin;
        return k;
      }
      begin += blocks_[k].count;
    }
    return blocks_.size();
  }

  void insert_block(size_t k, size_t count) {
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(k), Block{.count = count, .dirty = true, .value = V{}});
  }

  size_t per_;
  std::vector<Block> blocks_;
};

// One value of type S made of a tracked list of T, kept per block. Not
// thread-safe: ListSummary and KeyedListSummary below are the shared forms.
template <class T, class S>
class ListSummaryBlocks {
 public:
  static constexpr size_t kBlock = 64;
  using Block = typename ListBlocks<S>::Block;

  // The blocks for `list`, in order, each with its value: `of(items, begin,
  // end)` makes a block's value from elements [begin, end), and only for the
  // blocks the list's writes since the last call fell in. Valid until the
  // next call.
  template <class Of>
  const std::vector<Block>& blocks(const TrackedList<T>& list, Of&& of) {
    if (!made_ || *stamp_ != list.stamp()) (void)make_some(list, of, static_cast<size_t>(-1));
    return blocks_.blocks();
  }

  // What blocks() does, a part at a time: makes the values of blocks still
  // to make for `list`, in order, until they have covered `elements`
  // elements (at least one block when any is left), and says how many they
  // covered and whether any is left. A reader later finds them made, and
  // follows the writes made in between as always. For work done ahead, a
  // slice at a time, by a caller that lets go of the list between slices.
  struct Made {
    size_t elements = 0;
    bool done = false;
  };
  template <class Of>
  Made make_some(const TrackedList<T>& list, Of&& of, size_t elements) {
    if (!stamp_ || *stamp_ != list.stamp()) {
      bool followed = false;
      if (stamp_) {
        if (auto changes = list.changes_since(*stamp_)) followed = blocks_.follow(*changes, list.size());
      }
      if (!followed) blocks_.cut(list.size());
      stamp_ = list.stamp();
      whole_stamp_.reset();
      made_ = false;
    }
    Made made;
    size_t begin = 0;
    for (Block& block : blocks_.blocks()) {
      if (block.dirty) {
        if (made.elements >= elements && made.elements > 0) return made;
        block.value = of(list.items(), begin, begin + block.count);
        block.dirty = false;
        made.elements += block.count;
      }
      begin += block.count;
    }
    made_ = true;
    made.done = true;
    return made;
  }

  // The blocks' values folded into one: `add(whole, block)` folds a block's
  // value into the whole, starting from S{}.
  template <class Of, class Add>
  const S& get(const TrackedList<T>& list, Of&& of, Add&& add) {
    blocks(list, std::forward<Of>(of));
    if (whole_stamp_ != stamp_) {
      whole_ = S{};
      for (const Block& block : blocks_.blocks()) add(whole_, block.value);
      whole_stamp_ = stamp_;
    }
    return whole_;
  }

  // Forgets every block: what the values depend on besides the list (the
  // day, say) changed, and the next call makes them all.
  void clear() {
    stamp_.reset();
    whole_stamp_.reset();
    made_ = false;
    blocks_.blocks().clear();
  }

 private:
  ListBlocks<S> blocks_{kBlock};
  // The list the block counts stand for, and whether every block's value
  // is made for it.
  std::optional<uint64_t> stamp_;
  bool made_ = false;
  std::optional<uint64_t> whole_stamp_;
  S whole_{};
};

// Which blocks may hold a key (an id, say): a Bloom filter of 512 bits per
// block of 64 elements. A block that holds the key always says so; about one
// in thirty that do not says so too, so a finder looks inside to be sure.
class BlockKeys {
 public:
  void add(std::string_view key) {
    const uint64_t h = std::hash<std::string_view>{}(key);
    for (int i = 0; i < 3; ++i) bits_[bit(h, i) / 64] |= uint64_t{1} << (bit(h, i) % 64);
  }
  bool may_hold(std::string_view key) const {
    const uint64_t h = std::hash<std::string_view>{}(key);
    for (int i = 0; i < 3; ++i) {
      if ((bits_[bit(h, i) / 64] & (uint64_t{1} << (bit(h, i) % 64))) == 0) return false;
    }
    return true;
  }

 private:
  static size_t bit(uint64_t h, int i) { return static_cast<size_t>((h >> (9 * i)) & 511); }
  std::array<uint64_t, 8> bits_{};
};

// A ListSummary is shared by every thread that asks (the command threads,
// the monitor, publication): kept per thread, a thread that had not asked
// for a while would find the list's log no longer reaching back and make
// every block again. Each call holds the summary's own lock for its length;
// a visitor must not ask another summary.
template <class T, class S>
class ListSummary {
 public:
  using Block = typename ListSummaryBlocks<T, S>::Block;
  static constexpr size_t kBlock = ListSummaryBlocks<T, S>::kBlock;

  template <class Of, class Add>
  S get(const TrackedList<T>& list, Of&& of, Add&& add) {
    std::lock_guard lock(mutex_);
    return blocks_.get(list, std::forward<Of>(of), std::forward<Add>(add));
  }
  // Calls visit(blocks) with the blocks brought up to `list`, and answers
  // what it answers.
  template <class Of, class Visit>
  auto with_blocks(const TrackedList<T>& list, Of&& of, Visit&& visit) {
    std::lock_guard lock(mutex_);
    return visit(blocks_.blocks(list, std::forward<Of>(of)));
  }
  // Makes some of the blocks ahead of the readers (ListSummaryBlocks::
  // make_some).
  template <class Of>
  auto make_some(const TrackedList<T>& list, Of&& of, size_t elements) {
    std::lock_guard lock(mutex_);
    return blocks_.make_some(list, std::forward<Of>(of), elements);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
  }

 private:
  std::mutex mutex_;
  ListSummaryBlocks<T, S> blocks_;
};

// A ListSummary whose block values also depend on something besides the
// list (the day, the cut-off hour): a new key makes every block again.
template <class K, class T, class S>
class KeyedListSummary {
 public:
  template <class Of, class Add>
  S get(const K& key, const TrackedList<T>& list, Of&& of, Add&& add) {
    std::lock_guard lock(mutex_);
    return keyed(key).get(list, std::forward<Of>(of), std::forward<Add>(add));
  }
  template <class Of, class Visit>
  auto with_blocks(const K& key, const TrackedList<T>& list, Of&& of, Visit&& visit) {
    std::lock_guard lock(mutex_);
    return visit(keyed(key).blocks(list, std::forward<Of>(of)));
  }

 private:
  ListSummaryBlocks<T, S>& keyed(const K& key) {
    if (!key_ || !(*key_ == key)) {
      blocks_.clear();
      key_ = key;
    }
    return blocks_;
  }

  std::mutex mutex_;
  std::optional<K> key_;
  ListSummaryBlocks<T, S> blocks_;
};

}  // namespace vemora
