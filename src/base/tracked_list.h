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

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace vemora {

namespace tracked_list_detail {
inline std::atomic<uint64_t> next_stamp{1};
inline uint64_t fresh_stamp() { return next_stamp.fetch_add(1, std::memory_order_relaxed); }
}  // namespace tracked_list_detail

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

  TrackedList() : stamp_(tracked_list_detail::fresh_stamp()) {}
  TrackedList(std::vector<T> items)  // NOLINT: a list is made from a vector anywhere one was
      : items_(std::move(items)), stamp_(tracked_list_detail::fresh_stamp()) {}
  TrackedList(std::initializer_list<T> items) : items_(items), stamp_(tracked_list_detail::fresh_stamp()) {}
  template <class It>
  TrackedList(It first, It last) : items_(first, last), stamp_(tracked_list_detail::fresh_stamp()) {}

  TrackedList(const TrackedList&) = default;
  TrackedList(TrackedList&& other) noexcept : items_(std::move(other.items_)), stamp_(other.stamp_) {
    other.items_.clear();
    other.stamp_ = tracked_list_detail::fresh_stamp();
  }
  TrackedList& operator=(const TrackedList&) = default;
  TrackedList& operator=(TrackedList&& other) noexcept {
    if (this != &other) {
      items_ = std::move(other.items_);
      stamp_ = other.stamp_;
      other.items_.clear();
      other.stamp_ = tracked_list_detail::fresh_stamp();
    }
    return *this;
  }
  TrackedList& operator=(std::vector<T> items) {
    items_ = std::move(items);
    touch();
    return *this;
  }
  TrackedList& operator=(std::initializer_list<T> items) {
    items_ = items;
    touch();
    return *this;
  }

  // --- reading ---------------------------------------------------------------

  // Equal for every copy that was not written since; new after any write.
  uint64_t stamp() const { return stamp_; }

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

  std::vector<T>& edit() {
    touch();
    return items_;
  }

  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  auto rbegin() { return edit().rbegin(); }
  auto rend() { return edit().rend(); }
  T& operator[](size_type i) { return edit()[i]; }
  T& at(size_type i) { return edit().at(i); }
  T& front() { return edit().front(); }
  T& back() { return edit().back(); }
  T* data() { return edit().data(); }

  void push_back(const T& item) { edit().push_back(item); }
  void push_back(T&& item) { edit().push_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { edit().pop_back(); }
  template <class... Args>
  iterator insert(const_iterator at, Args&&... args) {
    return edit().insert(at, std::forward<Args>(args)...);
  }
  iterator erase(const_iterator at) { return edit().erase(at); }
  iterator erase(const_iterator first, const_iterator last) { return edit().erase(first, last); }
  template <class... Args>
  void assign(Args&&... args) {
    edit().assign(std::forward<Args>(args)...);
  }
  void clear() { edit().clear(); }
  void resize(size_type n) { edit().resize(n); }
  void reserve(size_type n) { items_.reserve(n); }  // changes no element
  void swap(TrackedList& other) noexcept {
    items_.swap(other.items_);
    touch();
    other.touch();
  }

 private:
  void touch() { stamp_ = tracked_list_detail::fresh_stamp(); }

  std::vector<T> items_;
  uint64_t stamp_;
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
  return std::erase_if(list.edit(), std::move(pred));
}

}  // namespace vemora
