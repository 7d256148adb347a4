#pragma once
// The finished JSON text of long lists, kept between writes: a list that did
// not change since it was last written costs a comparison instead of a copy
// and a re-serialisation.
//
// How change is found: a tracked list (base/tracked_list.h) whose stamp is
// the one last written is unchanged, which costs nothing to tell. Otherwise
// the cache compares the list with its own copy of the list it last wrote,
// split into chunks of kChunk elements with each chunk's text, element by
// element; only the chunks holding a changed, added or removed element are
// written again, and the array text is the chunks joined.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "base/tracked_list.h"

namespace vemora {

// The finished compact JSON array of a list of T ("[...]"). Shared and never
// changed once made, so one text can sit in several snapshots at once and be
// handed to another thread after the locks are released. Empty (no text)
// writes as [].
template <class T>
class ArrayText {
 public:
  ArrayText() = default;
  explicit ArrayText(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

  // Serialises `items` now. Use the text cache instead on the publication path.
  static ArrayText of(const std::vector<T>& items) {
    auto text = std::make_shared<std::string>();
    json::Writer w(*text, json::Style::Compact);
    json::write_value(w, items);
    return ArrayText(std::move(text));
  }

  std::string_view json() const { return text_ ? std::string_view(*text_) : std::string_view("[]"); }
  // The shared text itself: the cache hands out the same one while nothing
  // changed, which tests and callers can observe.
  const std::shared_ptr<const std::string>& shared() const { return text_; }

  // The cache hands out the same text while a list is unchanged, so equal
  // pointers settle it without reading a year of text.
  bool operator==(const ArrayText& other) const { return text_ == other.text_ || json() == other.json(); }

 private:
  std::shared_ptr<const std::string> text_;
};

// The text of one list of T, kept between builds.
template <class T>
class ListTextCache {
 public:
  // Elements per chunk: small enough that re-serialising one chunk is cheap,
  // large enough that joining the chunks is a few long copies.
  static constexpr size_t kChunk = 32;

  // The array text of `items`; the same shared text as the previous call when
  // the list carries the stamp it had then, without looking at an element.
  ArrayText<T> text_of(const TrackedList<T>& items) {
    if (text_ && stamp_ == items.stamp()) return ArrayText<T>(text_);
    ArrayText<T> text = text_of(items.items());
    stamp_ = items.stamp();
    return text;
  }

  // How many calls compared the elements (tests see the stamp's shortcut).
  size_t comparisons() const { return comparisons_; }

  // The array text of `items`; the same shared text as the previous call when
  // `items` equals the list serialised then.
  ArrayText<T> text_of(const std::vector<T>& items) {
    ++comparisons_;
    stamp_ = 0;
    const size_t old_size = copy_.size();
    const size_t n = items.size();
    const size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<bool> dirty(chunks, false);
    bool changed = !text_ || n != old_size;

    const size_t common = std::min(n, old_size);
    for (size_t i = 0; i < common; ++i) {
      if (!(items[i] == copy_[i])) {
        copy_[i] = items[i];
        dirty[i / kChunk] = true;
        changed = true;
      }
    }
    if (!changed) return ArrayText<T>(text_);

    if (n != old_size) {
      // The chunk where the lists part ways changes length, and every chunk
      // after it is new or gone.
      for (size_t k = common / kChunk; k < chunks; ++k) dirty[k] = true;
      if (n > old_size) {
        copy_.insert(copy_.end(), items.begin() + static_cast<std::ptrdiff_t>(old_size), items.end());
      } else {
        copy_.resize(n);
      }
    }
    if (!text_) std::fill(dirty.begin(), dirty.end(), true);

    chunk_text_.resize(chunks);
    size_t total = 2;
    for (size_t k = 0; k < chunks; ++k) {
      if (dirty[k]) write_chunk(k);
      total += chunk_text_[k].size() + 1;
    }

    auto text = std::make_shared<std::string>();
    text->reserve(total);
    text->push_back('[');
    for (size_t k = 0; k < chunks; ++k) {
      if (k > 0) text->push_back(',');
      text->append(chunk_text_[k]);
    }
    text->push_back(']');
    text_ = std::move(text);
    return ArrayText<T>(text_);
  }

 private:
  // The elements of chunk k, comma-separated, without brackets.
  void write_chunk(size_t k) {
    std::string& out = chunk_text_[k];
    out.clear();
    const size_t begin = k * kChunk;
    const size_t end = std::min(copy_.size(), begin + kChunk);
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) out.push_back(',');
      json::Writer w(out, json::Style::Compact);
      json::write_value(w, copy_[i]);
    }
  }

  std::vector<T> copy_;                  // the list as last serialised
  uint64_t stamp_ = 0;                   // its stamp, when it came as a tracked list (never 0)
  size_t comparisons_ = 0;
  std::vector<std::string> chunk_text_;  // one per kChunk elements of copy_
  std::shared_ptr<const std::string> text_;
};

}  // namespace vemora
