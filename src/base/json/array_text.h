#pragma once
// The finished JSON text of long lists, kept between writes: a list that did
// not change since it was last written costs a comparison instead of a copy
// and a re-serialisation.
//
// Long texts are kept compressed (ArrayBody): they are read only when a page
// needs the whole list or the list changed.
//
// How change is found: a tracked list (base/tracked_list.h) whose stamp is
// the one last written is unchanged, which costs nothing to tell; when its
// stamp moved the list is written again and the text compared with the one
// kept (no copy of its elements is kept: at five years such copies were as
// large as the history). A list given as a plain vector is compared with the
// cache's own copy of the list it last wrote, split into chunks of kChunk
// elements with each chunk's text, element by element; only the chunks
// holding a changed, added or removed element are written again, and the
// array text is the chunks joined.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/packed_text.h"
#include "base/json/record.h"
#include "base/tracked_list.h"

namespace vemora {

// Where each element of an array text ends: the offset of the ',' or ']'
// that follows it. Element i starts one past the end of element i - 1 (the
// first one at 1, after the '[').
using ElementEnds = std::vector<uint32_t>;

// The finished text of an array, never changed once made. A long one (a
// year of care events is megabytes) is kept compressed in pieces of kPiece
// bytes: it is read only when a page needs the whole list (a whole frame)
// or the list changed, and at five years the plain texts took a third of
// the back end's memory. Reading it decompresses it for as long as the reader
// holds the text (ArrayJson); readers at the same time share one decompression.
class ArrayBody {
 public:
  // Texts shorter than this stay plain.
  static constexpr size_t kPackFrom = size_t{64} << 10;
  static constexpr size_t kPiece = size_t{256} << 10;

  // The body of `text`. When `kept` is given, its pieces that hold the same
  // bytes at the same place are taken over instead of compressed again, and
  // when the whole text is the same, `kept` itself is the answer.
  static std::shared_ptr<const ArrayBody> make(std::string text,
                                               const std::shared_ptr<const ArrayBody>& kept = nullptr) {
    if (kept && kept->size_ == text.size() && kept->plain_ && *kept->plain_ == text) return kept;
    auto body = std::make_shared<ArrayBody>(Made{});
    body->size_ = text.size();
    if (text.size() < kPackFrom) {
      body->plain_ = std::make_shared<const std::string>(std::move(text));
      return body;
    }
    const std::string_view all = text;
    const size_t pieces = (all.size() + kPiece - 1) / kPiece;
    body->packed_.reserve(pieces);
    bool same = kept && kept->size_ == all.size() && kept->packed_.size() == pieces;
    std::string scratch;
    for (size_t k = 0; k < pieces; ++k) {
      const std::string_view piece = all.substr(k * kPiece, kPiece);
      if (kept && k < kept->packed_.size() && json::packed_text_equals(kept->packed_[k], piece, scratch)) {
        body->packed_.push_back(kept->packed_[k]);
      } else {
        same = false;
        body->packed_.push_back(json::pack_text(piece));
      }
    }
    if (same) return kept;
    return body;
  }

  size_t size() const { return size_; }
  // The bytes the text takes while nobody reads it.
  size_t kept_bytes() const {
    if (plain_) return plain_->size();
    size_t bytes = 0;
    for (const json::PackedText& piece : packed_) bytes += piece.bytes.size();
    return bytes;
  }

  // The whole text; decompressed for as long as someone holds it. Throws
  // std::runtime_error when a piece no longer decompresses (its memory was
  // damaged).
  std::shared_ptr<const std::string> text() const {
    if (plain_) return plain_;
    std::lock_guard lock(mutex_);
    if (auto held = decompressed_.lock()) return held;
    auto text = std::make_shared<std::string>();
    text->reserve(size_);
    for (const json::PackedText& piece : packed_) {
      if (!json::unpack_text_append(piece, *text)) throw std::runtime_error("a kept list text no longer decompresses");
    }
    decompressed_ = text;
    return text;
  }

  // Only through make().
  struct Made {};
  explicit ArrayBody(Made) {}

 private:
  size_t size_ = 0;
  std::shared_ptr<const std::string> plain_;  // a short text
  std::vector<json::PackedText> packed_;      // a long one, kPiece bytes a piece
  mutable std::mutex mutex_;
  mutable std::weak_ptr<const std::string> decompressed_;
};

// An array's text while a reader holds it: a string_view that keeps the text
// it views alive. Views taken from it are valid as long as it lives.
class ArrayJson : public std::string_view {
 public:
  explicit ArrayJson(std::string_view constant) : std::string_view(constant) {}
  explicit ArrayJson(std::shared_ptr<const std::string> text) : std::string_view(*text), text_(std::move(text)) {}

 private:
  std::shared_ptr<const std::string> text_;
};

// The finished compact JSON array of a list of T ("[...]"). Shared and never
// changed once made, so one text can sit in several snapshots at once and be
// handed to another thread after the locks are released. Empty (no text)
// writes as []. A text made here or by the cache knows where its elements
// end, which lets a frame send only the elements that changed.
template <class T>
class ArrayText {
 public:
  ArrayText() = default;
  explicit ArrayText(std::shared_ptr<const ArrayBody> body, std::shared_ptr<const ElementEnds> ends = nullptr)
      : body_(std::move(body)), ends_(std::move(ends)) {}

  // Serialises `items` now. Use the text cache instead on the publication
  // path. With `kept`, a text equal to it answers `kept` itself, and its
  // compressed pieces are taken over where they still match.
  static ArrayText of(const std::vector<T>& items, const ArrayText& kept = {}) {
    std::string text;
    auto ends = std::make_shared<ElementEnds>();
    ends->reserve(items.size());
    text.push_back('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text.push_back(',');
      json::Writer w(text, json::Style::Compact);
      json::write_value(w, items[i]);
      ends->push_back(static_cast<uint32_t>(text.size()));
    }
    text.push_back(']');
    auto body = ArrayBody::make(std::move(text), kept.body_);
    if (body == kept.body_ && kept.ends_) return kept;
    return ArrayText(std::move(body), std::move(ends));
  }

  // The text, held for as long as the answer lives: a long list is
  // decompressed for it, so take it once and only when the text is needed.
  ArrayJson json() const { return body_ ? ArrayJson(body_->text()) : ArrayJson(std::string_view("[]")); }
  // The text's length, without reading it.
  size_t size() const { return body_ ? body_->size() : 2; }
  // The shared body itself: the cache hands out the same one while nothing
  // changed, which tests and callers can observe.
  const std::shared_ptr<const ArrayBody>& shared() const { return body_; }
  const std::shared_ptr<const ElementEnds>& shared_ends() const { return ends_; }
  // Where the elements end; null when the text came without it.
  const ElementEnds* ends() const {
    static const ElementEnds kNone;
    if (!body_) return &kNone;
    return ends_.get();
  }

  // The cache hands out the same text while a list is unchanged, so equal
  // pointers settle it without reading a year of text.
  bool operator==(const ArrayText& other) const {
    return body_ == other.body_ || (size() == other.size() && json() == other.json());
  }

 private:
  std::shared_ptr<const ArrayBody> body_;
  std::shared_ptr<const ElementEnds> ends_;
};

// How one array becomes another: keep the first `head` and the last `tail`
// elements of the old one and put `items` (elements joined by commas, no
// brackets; empty for none) between them.
struct ListSplice {
  size_t head = 0;
  size_t tail = 0;
  std::string_view items;  // points into `text`
  ArrayJson text{std::string_view()};  // the new array's text, held while the splice lives
};

namespace array_text_detail {

// Bytes the two texts share from the front / from the back. Compared a block
// at a time, since a year of history usually matches up to its last days.
inline size_t common_prefix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

inline size_t common_suffix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + a.size() - i - kBlock, b.data() + b.size() - i - kBlock, kBlock) == 0)
    i += kBlock;
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

inline size_t element_start(const ElementEnds& ends, size_t i) { return i == 0 ? 1 : size_t{ends[i - 1]} + 1; }

}  // namespace array_text_detail

// The splice that takes `before` to `after`: the longest run of equal
// elements kept from the front, then the longest from the back of what is
// left. Appending, prepending, editing or removing a few elements of a long
// list names just those. Nullopt when either text does not know where its
// elements end.
template <class T>
std::optional<ListSplice> list_splice(const ArrayText<T>& before, const ArrayText<T>& after) {
  using namespace array_text_detail;
  const ElementEnds* ea = before.ends();
  const ElementEnds* eb = after.ends();
  if (ea == nullptr || eb == nullptr) return std::nullopt;
  const ArrayJson a = before.json();
  const ArrayJson b = after.json();
  const size_t n = ea->size();
  const size_t m = eb->size();
  const size_t both = std::min(n, m);

  // The texts agree byte for byte up to `front`, so an element ending there
  // or before, at the same place in both, is the same element.
  const size_t front = common_prefix(a, b);
  size_t head = 0;
  while (head < both && (*ea)[head] <= front && (*eb)[head] == (*ea)[head]) ++head;

  // From the back: an element and everything after it lie in the shared
  // tail, starting as far from the end in both.
  const size_t back = common_suffix(a, b);
  size_t tail = 0;
  while (tail < both - head) {
    const size_t from_end_a = a.size() - element_start(*ea, n - 1 - tail);
    const size_t from_end_b = b.size() - element_start(*eb, m - 1 - tail);
    if (from_end_a != from_end_b || from_end_a > back) break;
    ++tail;
  }

  ListSplice splice{.head = head, .tail = tail, .text = b};
  if (m > head + tail) {
    const size_t start = element_start(*eb, head);
    splice.items = b.substr(start, (*eb)[m - tail - 1] - start);
  }
  return splice;
}

// The text of one list of T, kept between builds.
template <class T>
class ListTextCache {
 public:
  // Elements per chunk: small enough that re-serialising one chunk is cheap,
  // large enough that joining the chunks is a few long copies.
  static constexpr size_t kChunk = 32;

  // The array text of `items`; the same shared text as the previous call when
  // the list carries the stamp it had then, without looking at an element.
  // No copy of a tracked list's elements is kept (at five years such copies
  // were as large as the history itself): when its stamp moved, the list is
  // written again and its text compared with the one kept, which is handed
  // out again when equal.
  ArrayText<T> text_of(const TrackedList<T>& items) {
    if (text_ && stamp_ == items.stamp()) return ArrayText<T>(text_, ends_);
    ++comparisons_;
    forget_elements();
    // Equal to the kept text, `of` answers the kept one itself.
    const ArrayText<T> fresh = ArrayText<T>::of(items.items(), ArrayText<T>(text_, ends_));
    text_ = fresh.shared();
    ends_ = fresh.shared_ends();
    stamp_ = items.stamp();
    return ArrayText<T>(text_, ends_);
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
    if (!elements_kept_) text_.reset();
    elements_kept_ = true;
    bool changed = !text_ || n != old_size;

    const size_t common = std::min(n, old_size);
    for (size_t i = 0; i < common; ++i) {
      if (!(items[i] == copy_[i])) {
        copy_[i] = items[i];
        dirty[i / kChunk] = true;
        changed = true;
      }
    }
    if (!changed) return ArrayText<T>(text_, ends_);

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
    chunk_ends_.resize(chunks);
    size_t total = 2;
    for (size_t k = 0; k < chunks; ++k) {
      if (dirty[k]) write_chunk(k);
      total += chunk_text_[k].size() + 1;
    }

    std::string text;
    auto ends = std::make_shared<ElementEnds>();
    text.reserve(total);
    ends->reserve(n);
    text.push_back('[');
    for (size_t k = 0; k < chunks; ++k) {
      if (k > 0) text.push_back(',');
      const auto offset = static_cast<uint32_t>(text.size());
      for (uint32_t end : chunk_ends_[k]) ends->push_back(offset + end);
      text.append(chunk_text_[k]);
    }
    text.push_back(']');
    text_ = ArrayBody::make(std::move(text), text_);
    ends_ = std::move(ends);
    return ArrayText<T>(text_, ends_);
  }

 private:
  // The elements of chunk k, comma-separated, without brackets.
  void write_chunk(size_t k) {
    std::string& out = chunk_text_[k];
    std::vector<uint32_t>& ends = chunk_ends_[k];
    out.clear();
    ends.clear();
    const size_t begin = k * kChunk;
    const size_t end = std::min(copy_.size(), begin + kChunk);
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) out.push_back(',');
      json::Writer w(out, json::Style::Compact);
      json::write_value(w, copy_[i]);
      ends.push_back(static_cast<uint32_t>(out.size()));
    }
  }

  // After a tracked list the elements and chunks are not kept, and a list
  // given as a vector is written whole again.
  void forget_elements() {
    elements_kept_ = false;
    copy_ = {};
    chunk_text_ = {};
    chunk_ends_ = {};
  }

  std::vector<T> copy_;                  // the list as last serialised, when it came as a vector
  bool elements_kept_ = true;
  uint64_t stamp_ = 0;                   // its stamp, when it came as a tracked list (never 0)
  size_t comparisons_ = 0;
  std::vector<std::string> chunk_text_;  // one per kChunk elements of copy_
  // Where each element of a chunk ends, counted from the chunk's start.
  std::vector<std::vector<uint32_t>> chunk_ends_;
  std::shared_ptr<const ArrayBody> text_;
  std::shared_ptr<const ElementEnds> ends_;
};

}  // namespace vemora
