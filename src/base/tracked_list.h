#pragma once
// A list that knows when it may have changed: every way of reaching its
// elements for writing gives it a new stamp, so a reader that kept the stamp
// it last saw can tell "unchanged" in constant time instead of comparing the
// whole list with a kept copy.
//
// The stamps come from one counter of the process, so two lists share a
// stamp only when one is a copy of the other and neither was written since:
// equal stamps mean equal elements, whichever list and whichever copy of the
// document a reader looks at. A list moved from takes a new stamp too.
//
// Reading through a const list, its const members or the conversion to a
// const std::vector keeps the stamp. Every non-const member counts as a
// write, also when the caller only reads through it, so code that reads a
// list many times a second does so through a const reference. A write made
// through a reference or an iterator kept from before the last stamp was
// read is not seen: take the mutable access (`edit()` or a non-const
// member) at the moment of writing, never earlier.
//
// Each write is also logged (the last kLoggedChanges of them): which
// elements it set, inserted or erased, or that it may have touched any
// (`edit()`, the mutable iterators). A reader that made something of the
// list at a stamp it kept asks changes_since(stamp) and redoes only the
// elements named, instead of the whole list. The store's save packs only
// the pieces of text a change falls in this way, and a recording ListJournal
// (the rollback of a command whose save failed) keeps only the elements a
// write replaces. So code that changes a long list writes it through the
// members that name their elements: operator[], back(), push_back, insert,
// erase, erase_if; `edit()` and a non-const range-for cost a copy of the
// whole list in a rollback and a rewrite of all its text at the next save.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vemora {

namespace tracked_list_detail {
inline std::atomic<uint64_t> next_stamp{1};
inline uint64_t fresh_stamp() { return next_stamp.fetch_add(1, std::memory_order_relaxed); }
}  // namespace tracked_list_detail

// One write of a tracked list as its readers can follow it: the list went
// from stamp `from` to stamp `to` by setting, inserting or erasing `count`
// elements at `at`, or in a way not told more exactly (Whole). A reader that
// kept what it made of the list at `from` redoes only the elements named.
struct ListChange {
  enum class Kind : uint8_t { Set, Insert, Erase, Whole };
  uint64_t from = 0;
  uint64_t to = 0;
  Kind kind = Kind::Whole;
  size_t at = 0;
  size_t count = 0;
};

// What it takes to undo the writes made to some lists, recorded as they
// happen: the elements a write replaces or removes, the place of those it
// adds. While a journal is the thread's current one (Recording), every write
// to a list it covers records its step; a write to any other list is not its
// concern. Undoing puts each covered list back to the elements it had when
// recording began, newest step first, and gives the lists new stamps with
// their writes logged, so readers that followed the change follow its undoing
// the same way. A write told only as Whole (the vector itself handed out)
// keeps a copy of the whole list once per journal.
//
// The covered lists must stay where they are while the journal lives.
class ListJournal {
 public:
  struct Step {
    virtual ~Step() = default;
    virtual void undo() = 0;
  };

  ListJournal() = default;
  ~ListJournal() { stop(); }
  ListJournal(const ListJournal&) = delete;
  ListJournal& operator=(const ListJournal&) = delete;

  // Records the writes to `list` from now on (a TrackedList's address).
  void cover(const void* list) { covered_.push_back({list, false}); }

  // Makes this the thread's journal until stop().
  void start() {
    if (recording_) return;
    previous_ = current_slot();
    current_slot() = this;
    recording_ = true;
  }
  void stop() {
    if (!recording_) return;
    current_slot() = previous_;
    recording_ = false;
  }

  // Undoes every step, newest first, and forgets them; recording stops.
  void undo() {
    stop();
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)->undo();
    forget();
  }
  // Drops the steps: the writes stand.
  void forget() {
    steps_.clear();
    for (Covered& c : covered_) c.whole = false;
  }

  // How many steps kept a copy of a whole list, since the journal was made
  // (the benchmarks show which commands still pay for a whole list).
  size_t whole_copies() const { return whole_copies_; }
  size_t steps() const { return steps_.size(); }

  // --- for TrackedList ------------------------------------------------------

  // The thread's recording journal when it covers `list`, else null.
  static ListJournal* recording_for(const void* list) {
    ListJournal* j = current_slot();
    return j != nullptr && j->find(list) != nullptr ? j : nullptr;
  }
  // Whether a step of `list` is still worth keeping: not once its whole list
  // was kept, since undoing that one step takes it back past every later one.
  bool wants(const void* list) const {
    const Covered* c = find(list);
    return c != nullptr && !c->whole;
  }
  void add(const void* list, std::unique_ptr<Step> step, bool whole) {
    if (whole) {
      if (Covered* c = find(list)) c->whole = true;
      ++whole_copies_;
    }
    steps_.push_back(std::move(step));
  }

 private:
  struct Covered {
    const void* list;
    bool whole;
  };
  static ListJournal*& current_slot() {
    static thread_local ListJournal* current = nullptr;
    return current;
  }
  Covered* find(const void* list) {
    for (Covered& c : covered_) {
      if (c.list == list) return &c;
    }
    return nullptr;
  }
  const Covered* find(const void* list) const { return const_cast<ListJournal*>(this)->find(list); }

  std::vector<Covered> covered_;
  std::vector<std::unique_ptr<Step>> steps_;
  ListJournal* previous_ = nullptr;
  bool recording_ = false;
  size_t whole_copies_ = 0;
};

template <class T>
class TrackedList {
 public:
  using value_type = T;
  using size_type = typename std::vector<T>::size_type;
  using difference_type = typename std::vector<T>::difference_type;
  using reference = T&;
  using const_reference = const T&;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  // How many writes a list remembers for its readers (changes_since).
  static constexpr size_t kLoggedChanges = 64;

  TrackedList() : stamp_(tracked_list_detail::fresh_stamp()) {}
  TrackedList(std::vector<T> items)  // NOLINT: a list is made from a vector anywhere one was
      : items_(std::move(items)), stamp_(tracked_list_detail::fresh_stamp()) {}
  TrackedList(std::initializer_list<T> items) : items_(items), stamp_(tracked_list_detail::fresh_stamp()) {}
  template <class It>
  TrackedList(It first, It last) : items_(first, last), stamp_(tracked_list_detail::fresh_stamp()) {}

  TrackedList(const TrackedList&) = default;
  // A list moved from is written: empty, with a new stamp. When a recording
  // journal covers it, it keeps a copy first.
  TrackedList(TrackedList&& other) noexcept : stamp_(other.stamp_) {
    other.keep_whole();
    items_ = std::move(other.items_);
    log_ = std::move(other.log_);
    other.items_.clear();
    other.log_.clear();
    other.note(ListChange::Kind::Whole, 0, 0);
  }
  TrackedList& operator=(const TrackedList& other) {
    if (this != &other) {
      keep_whole_moved();
      items_ = other.items_;
      stamp_ = other.stamp_;
      log_ = other.log_;
    }
    return *this;
  }
  TrackedList& operator=(TrackedList&& other) noexcept {
    if (this != &other) {
      keep_whole_moved();
      other.keep_whole();
      items_ = std::move(other.items_);
      stamp_ = other.stamp_;
      log_ = std::move(other.log_);
      other.items_.clear();
      other.log_.clear();
      other.note(ListChange::Kind::Whole, 0, 0);
    }
    return *this;
  }
  TrackedList& operator=(std::vector<T> items) {
    keep_whole_moved();
    items_ = std::move(items);
    note(ListChange::Kind::Whole, 0, 0);
    return *this;
  }
  TrackedList& operator=(std::initializer_list<T> items) {
    keep_whole_moved();
    items_ = items;
    note(ListChange::Kind::Whole, 0, 0);
    return *this;
  }

  // --- reading ---------------------------------------------------------------

  // Equal for every copy that was not written since; new after any write.
  uint64_t stamp() const { return stamp_; }

  // The writes that took the list from its elements at `stamp` to those it
  // holds now, oldest first (none when the stamp is the current one); nullopt
  // when they are not all remembered. Valid until the next write.
  std::optional<std::span<const ListChange>> changes_since(uint64_t stamp) const {
    if (stamp == stamp_) return std::span<const ListChange>();
    for (size_t i = log_.size(); i-- > 0;) {
      if (log_[i].from == stamp) return std::span<const ListChange>(log_).subspan(i);
    }
    return std::nullopt;
  }

  const std::vector<T>& items() const { return items_; }
  operator const std::vector<T>&() const { return items_; }  // NOLINT: read wherever a vector was

  size_type size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  size_type capacity() const { return items_.capacity(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const_iterator cbegin() const { return items_.cbegin(); }
  const_iterator cend() const { return items_.cend(); }
  auto rbegin() const { return items_.rbegin(); }
  auto rend() const { return items_.rend(); }
  const T& operator[](size_type i) const { return items_[i]; }
  const T& at(size_type i) const { return items_.at(i); }
  const T& front() const { return items_.front(); }
  const T& back() const { return items_.back(); }
  const T* data() const { return items_.data(); }

  bool operator==(const TrackedList& other) const { return items_ == other.items_; }
  friend bool operator==(const TrackedList& list, const std::vector<T>& items) { return list.items_ == items; }

  // --- writing: each of these gives the list a new stamp ----------------------

  // The vector itself: readers and a recording journal can only take it as
  // a change of the whole list. Prefer the members below, which say which
  // elements they touch.
  std::vector<T>& edit() {
    keep_whole();
    note(ListChange::Kind::Whole, 0, 0);
    return items_;
  }

  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  auto rbegin() { return edit().rbegin(); }
  auto rend() { return edit().rend(); }
  T* data() { return edit().data(); }

  // One element, to be written through the reference returned.
  T& operator[](size_type i) { return set(i); }
  T& at(size_type i) {
    if (i >= items_.size()) return items_.at(i);  // throws
    return set(i);
  }
  T& front() { return set(0); }
  T& back() { return set(items_.size() - 1); }

  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    T& added = items_.emplace_back(std::forward<Args>(args)...);
    keep_insert(items_.size() - 1, 1);
    note(ListChange::Kind::Insert, items_.size() - 1, 1);
    return added;
  }
  void pop_back() { erase(items_.end() - 1); }
  template <class... Args>
  iterator insert(const_iterator where, Args&&... args) {
    const size_t at = static_cast<size_t>(where - items_.cbegin());
    const size_t before = items_.size();
    iterator it = items_.insert(where, std::forward<Args>(args)...);
    const size_t added = items_.size() - before;
    if (added > 0) {
      keep_insert(at, added);
      note(ListChange::Kind::Insert, at, added);
    }
    return it;
  }
  iterator erase(const_iterator where) { return erase(where, where + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const size_t at = static_cast<size_t>(first - items_.cbegin());
    const size_t count = static_cast<size_t>(last - first);
    if (count == 0) return items_.begin() + static_cast<difference_type>(at);
    keep_erase(at, count);
    iterator it = items_.erase(first, last);
    note(ListChange::Kind::Erase, at, count);
    return it;
  }
  template <class... Args>
  void assign(Args&&... args) {
    keep_whole_moved();
    items_.assign(std::forward<Args>(args)...);
    note(ListChange::Kind::Whole, 0, 0);
  }
  void clear() {
    if (!items_.empty()) {
      erase(items_.cbegin(), items_.cend());
    } else {
      note(ListChange::Kind::Set, 0, 0);
    }
  }
  void resize(size_type n) {
    const size_t before = items_.size();
    if (n < before) {
      erase(items_.cbegin() + static_cast<difference_type>(n), items_.cend());
    } else if (n > before) {
      items_.resize(n);
      keep_insert(before, n - before);
      note(ListChange::Kind::Insert, before, n - before);
    } else {
      note(ListChange::Kind::Set, 0, 0);
    }
  }
  void reserve(size_type n) { items_.reserve(n); }  // changes no element
  // What reserve() does, into storage the caller made beforehand, so that a
  // caller holding a lock for the list can allocate it, and free the old
  // one, outside that lock: `room` must be empty with space for every
  // element (otherwise it comes back untouched). The elements move into it
  // and it becomes the list's; what comes back is the old storage, holding
  // as many moved-from elements. Changes no element and keeps the stamp.
  std::vector<T> move_into(std::vector<T> room) {
    if (!room.empty() || room.capacity() < items_.size()) return room;
    room.insert(room.end(), std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.swap(room);
    return room;
  }
  void swap(TrackedList& other) noexcept {
    keep_whole();
    other.keep_whole();
    items_.swap(other.items_);
    note(ListChange::Kind::Whole, 0, 0);
    other.note(ListChange::Kind::Whole, 0, 0);
  }

  // Removes the elements at `at` (places in ascending order), from the back
  // a run of neighbours at a time, so each place found stays true and
  // readers and a journal are told each run removed. No write when `at` is
  // empty.
  void erase_at(const std::vector<size_t>& at) {
    for (size_t end = at.size(); end > 0;) {
      size_t first = end - 1;
      while (first > 0 && at[first - 1] + 1 == at[first]) --first;
      const auto from = items_.cbegin() + static_cast<difference_type>(at[first]);
      erase(from, from + static_cast<difference_type>(end - first));
      end = first;
    }
  }

  // Removes the elements `pred` holds for, as erase_at does; a write whether
  // or not anything matched.
  template <class Pred>
  size_t erase_where(Pred pred) {
    std::vector<size_t> at;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (pred(static_cast<const T&>(items_[i]))) at.push_back(i);
    }
    erase_at(at);
    if (at.empty()) note(ListChange::Kind::Set, 0, 0);
    return at.size();
  }

 private:
  using Kind = ListChange::Kind;

  struct Undo final : ListJournal::Step {
    TrackedList* list;
    Kind kind;
    size_t at;
    size_t count;
    std::vector<T> saved;
    Undo(TrackedList* l, Kind k, size_t a, size_t c, std::vector<T> s)
        : list(l), kind(k), at(a), count(c), saved(std::move(s)) {}
    void undo() override { list->undo_step(*this); }
  };

  T& set(size_type i) {
    if (ListJournal* j = journal()) {
      std::vector<T> old;
      old.push_back(items_[i]);
      j->add(this, std::make_unique<Undo>(this, Kind::Set, i, 1, std::move(old)), false);
    }
    note(Kind::Set, i, 1);
    return items_[i];
  }

  ListJournal* journal() {
    ListJournal* j = ListJournal::recording_for(this);
    return j != nullptr && j->wants(this) ? j : nullptr;
  }
  void keep_whole() {
    if (ListJournal* j = journal()) j->add(this, std::make_unique<Undo>(this, Kind::Whole, 0, 0, items_), true);
  }
  // The same for a write that replaces the elements: they are moved into the
  // journal rather than copied. Leaves items_ in a moved-from state when it
  // keeps them, which the caller then overwrites.
  void keep_whole_moved() {
    if (ListJournal* j = journal()) {
      j->add(this, std::make_unique<Undo>(this, Kind::Whole, 0, 0, std::move(items_)), true);
      items_.clear();
    }
  }
  void keep_insert(size_t at, size_t count) {
    if (ListJournal* j = journal()) j->add(this, std::make_unique<Undo>(this, Kind::Insert, at, count, std::vector<T>()), false);
  }
  void keep_erase(size_t at, size_t count) {
    if (ListJournal* j = journal()) {
      const auto first = items_.begin() + static_cast<difference_type>(at);
      j->add(this,
             std::make_unique<Undo>(this, Kind::Erase, at, count,
                                    std::vector<T>(std::make_move_iterator(first),
                                                   std::make_move_iterator(first + static_cast<difference_type>(count)))),
             false);
    }
  }

  void undo_step(Undo& u) {
    const auto at = items_.begin() + static_cast<difference_type>(u.at);
    switch (u.kind) {
      case Kind::Set:
        std::move(u.saved.begin(), u.saved.end(), at);
        note(Kind::Set, u.at, u.saved.size());
        break;
      case Kind::Insert:
        items_.erase(at, at + static_cast<difference_type>(u.count));
        note(Kind::Erase, u.at, u.count);
        break;
      case Kind::Erase:
        items_.insert(at, std::make_move_iterator(u.saved.begin()), std::make_move_iterator(u.saved.end()));
        note(Kind::Insert, u.at, u.count);
        break;
      case Kind::Whole:
        items_ = std::move(u.saved);
        note(Kind::Whole, 0, 0);
        break;
    }
  }

  // A new stamp, and the write logged for readers.
  void note(Kind kind, size_t at, size_t count) {
    const uint64_t from = stamp_;
    stamp_ = tracked_list_detail::fresh_stamp();
    if (log_.size() == kLoggedChanges) log_.erase(log_.begin());
    log_.push_back(ListChange{.from = from, .to = stamp_, .kind = kind, .at = at, .count = count});
  }

  std::vector<T> items_;
  uint64_t stamp_;
  std::vector<ListChange> log_;  // the last writes, oldest first
};

// The last result of a computation over tracked lists, kept with the key it
// was computed for: the lists' stamps and whatever else the result depends
// on (the day it counts, a setting). Because a stamp names one content of a
// list for the life of the process, a matching key means the kept result is
// the one the computation would give now, whichever document it came from.
// Keep one per thread (static thread_local), so readers on different
// threads never share it.
template <class Key, class Value>
class LastResult {
 public:
  template <class Compute>
  const Value& get(const Key& key, Compute&& compute) {
    if (!value_ || !(key_ == key)) {
      value_.reset();
      value_.emplace(std::forward<Compute>(compute)());
      key_ = key;
    }
    return *value_;
  }

 private:
  Key key_{};
  std::optional<Value> value_;
};

// std::erase_if for a tracked list; a write whether or not anything matched.
template <class T, class Pred>
size_t erase_if(TrackedList<T>& list, Pred pred) {
  return list.erase_where(std::move(pred));
}

}  // namespace vemora
