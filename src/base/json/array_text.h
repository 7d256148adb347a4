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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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
// year of care events is megabytes) is kept compressed in pieces of about
// kPiece bytes, cut where an element starts: it is read only when a page
// needs the whole list (a whole frame) or the list changed, and at five
// years the plain texts took a third of the back end's memory. Reading it
// whole decompresses it for as long as the reader holds the text (ArrayJson);
// readers at the same time share one decompression.
//
// A text made from a kept one takes over, as the same shared objects, the
// kept pieces whose bytes it still holds from its front and from its back,
// and packs only the stretch between them: an append, an edit or a removal
// packs again the piece or two it falls in, whatever the length of the
// list, and a change of length shifts no piece after it. Whether a kept
// piece still holds the bytes is told from its length and a hash of its
// text, kept beside it, so nothing kept is decompressed to find out. Two
// texts that share pieces are compared and spliced by decompressing only
// the pieces they do not share.
class ArrayBody {
 public:
  // Texts shorter than this stay plain.
  static constexpr size_t kPackFrom = size_t{64} << 10;
  // A piece holds at most this much unless one element is longer.
  static constexpr size_t kPiece = size_t{256} << 10;

  struct Piece {
    json::PackedText packed;
    uint64_t hash = 0;  // of its text
  };

  // The body of `text`, whose elements end at `ends` (null when unknown:
  // pieces are then cut anywhere). When `kept` is given, its pieces that
  // hold the same bytes are taken over, and when the whole text is the
  // same, `kept` itself is the answer.
  static std::shared_ptr<const ArrayBody> make(std::string text, const ElementEnds* ends = nullptr,
                                               const std::shared_ptr<const ArrayBody>& kept = nullptr) {
    if (kept && kept->size_ == text.size() && kept->plain_ && *kept->plain_ == text) return kept;
    auto body = std::make_shared<ArrayBody>(Made{});
    body->size_ = text.size();
    if (text.size() < kPackFrom) {
      body->plain_ = std::make_shared<const std::string>(std::move(text));
      return body;
    }
    const std::string_view all = text;
    const std::vector<std::shared_ptr<const Piece>> none;
    const auto& old = kept ? kept->pieces_ : none;

    // The kept pieces still in place from the front, then from the back.
    size_t front = 0;
    size_t at = 0;
    while (front < old.size() && holds(*old[front], all, at)) at += old[front++]->packed.size;
    size_t back = 0;
    size_t until = all.size();
    while (back < old.size() - front) {
      const Piece& piece = *old[old.size() - 1 - back];
      if (piece.packed.size > until - at || !holds(piece, all, until - piece.packed.size)) break;
      until -= piece.packed.size;
      ++back;
    }
    if (front == old.size() && at == all.size()) return kept;
    // A short new stretch joins the piece before it rather than stand alone.
    if (front > 0 && until > at && until - at < kPiece / 4 && old[front - 1]->packed.size + (until - at) <= kPiece) {
      --front;
      at -= old[front]->packed.size;
    }

    body->pieces_.reserve(front + back + (until - at) / kPiece + 1);
    body->pieces_.insert(body->pieces_.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(front));
    while (at < until) {
      const size_t cut = next_cut(ends, at, until);
      body->pieces_.push_back(pack(all.substr(at, cut - at)));
      at = cut;
    }
    body->pieces_.insert(body->pieces_.end(), old.end() - static_cast<std::ptrdiff_t>(back), old.end());
    body->index();
    return body;
  }

  size_t size() const { return size_; }
  // The bytes the text takes while nobody reads it.
  size_t kept_bytes() const {
    if (plain_) return plain_->size();
    size_t bytes = 0;
    for (const auto& piece : pieces_) bytes += piece->packed.bytes.size();
    return bytes;
  }
  // The compressed pieces, in order; none for a short text.
  const std::vector<std::shared_ptr<const Piece>>& pieces() const { return pieces_; }

  // The whole text; decompressed for as long as someone holds it. Throws
  // std::runtime_error when a piece no longer decompresses (its memory was
  // damaged).
  std::shared_ptr<const std::string> text() const {
    if (plain_) return plain_;
    std::lock_guard lock(mutex_);
    if (auto held = decompressed_.lock()) return held;
    auto text = std::make_shared<std::string>();
    text->reserve(size_);
    for (const auto& piece : pieces_) unpack(*piece, *text);
    decompressed_ = text;
    return text;
  }

  // The bytes [from, to) of the text, decompressing only the pieces they
  // lie in (none when a reader holds the whole text now).
  std::string bytes(size_t from, size_t to) const {
    std::string out;
    if (from >= to) return out;
    if (plain_) return plain_->substr(from, to - from);
    std::shared_ptr<const std::string> whole;
    {
      std::lock_guard lock(mutex_);
      whole = decompressed_.lock();
    }
    if (whole) return whole->substr(from, to - from);
    out.reserve(to - from);
    std::string piece_text;
    size_t k = piece_at(from);
    for (; k < pieces_.size() && starts_[k] < to; ++k) {
      piece_text.clear();
      unpack(*pieces_[k], piece_text);
      const size_t begin = std::max(from, starts_[k]) - starts_[k];
      const size_t end = std::min(to, starts_[k] + piece_text.size()) - starts_[k];
      out.append(piece_text, begin, end - begin);
    }
    return out;
  }

  // How many bytes `a` and `b` share as the same pieces, from the front and
  // from the back: known equal without reading them. The two never overlap
  // in either text.
  static std::pair<size_t, size_t> shared_ends(const ArrayBody& a, const ArrayBody& b) {
    if (&a == &b || (a.plain_ && a.plain_ == b.plain_)) return {a.size_, 0};
    if (a.plain_ || b.plain_) return {0, 0};
    const size_t n = a.pieces_.size();
    const size_t m = b.pieces_.size();
    size_t front = 0;
    while (front < n && front < m && a.pieces_[front] == b.pieces_[front]) ++front;
    size_t back = 0;
    while (back < n - front && back < m - front && a.pieces_[n - 1 - back] == b.pieces_[m - 1 - back]) ++back;
    const size_t front_bytes = front < n ? a.starts_[front] : a.size_;
    const size_t back_bytes = back > 0 ? a.size_ - a.starts_[n - back] : 0;
    return {front_bytes, back_bytes};
  }

  // Only through make().
  struct Made {};
  explicit ArrayBody(Made) {}

 private:
  static uint64_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

  static std::shared_ptr<const Piece> pack(std::string_view text) {
    return std::make_shared<const Piece>(Piece{json::pack_text(text), hash_of(text)});
  }

  // Whether `piece` holds the bytes of `all` from `at`.
  static bool holds(const Piece& piece, std::string_view all, size_t at) {
    return piece.packed.size <= all.size() - at && hash_of(all.substr(at, piece.packed.size)) == piece.hash;
  }

  // Where the piece that starts at `at` ends: at the start of the last
  // element that keeps it within kPiece bytes, or of the first one after
  // `at` when one element is longer; anywhere without `ends`.
  static size_t next_cut(const ElementEnds* ends, size_t at, size_t until) {
    if (until - at <= kPiece) return until;
    if (ends == nullptr || ends->empty()) return at + kPiece;
    // An element starts one past each end; the last end is the ']'.
    auto after = [](uint32_t end) { return size_t{end} + 1; };
    auto it = std::upper_bound(ends->begin(), ends->end() - 1, at + kPiece,
                               [&](size_t limit, uint32_t end) { return limit < after(end); });
    if (it != ends->begin() && after(*(it - 1)) > at) return after(*(it - 1));
    it = std::upper_bound(ends->begin(), ends->end() - 1, at, [&](size_t limit, uint32_t end) { return limit < after(end); });
    return it != ends->end() - 1 && after(*it) < until ? after(*it) : until;
  }

  static void unpack(const Piece& piece, std::string& out) {
    if (!json::unpack_text_append(piece.packed, out)) throw std::runtime_error("a kept list text no longer decompresses");
  }

  void index() {
    starts_.clear();
    starts_.reserve(pieces_.size());
    size_t at = 0;
    for (const auto& piece : pieces_) {
      starts_.push_back(at);
      at += piece->packed.size;
    }
  }

  // The piece that holds byte `at`.
  size_t piece_at(size_t at) const {
    return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
  }

  size_t size_ = 0;
  std::shared_ptr<const std::string> plain_;      // a short text
  std::vector<std::shared_ptr<const Piece>> pieces_;  // a long one
  std::vector<size_t> starts_;                        // where each piece starts in the text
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
    auto body = ArrayBody::make(std::move(text), ends.get(), kept.body_);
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
  // Texts that share pieces compare only the pieces they do not share.
  bool operator==(const ArrayText& other) const {
    if (body_ == other.body_) return true;
    if (size() != other.size()) return false;
    if (!body_ || !other.body_) return json() == other.json();
    const auto [front, back] = ArrayBody::shared_ends(*body_, *other.body_);
    if (front + back >= size()) return true;
    return body_->bytes(front, size() - back) == other.body_->bytes(front, size() - back);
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
  std::string items;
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
// list names just those. Only the pieces the two texts do not share are
// decompressed, and of the new text only the stretch the items lie in.
// Nullopt when either text does not know where its elements end.
template <class T>
std::optional<ListSplice> list_splice(const ArrayText<T>& before, const ArrayText<T>& after) {
  using namespace array_text_detail;
  const ElementEnds* ea = before.ends();
  const ElementEnds* eb = after.ends();
  if (ea == nullptr || eb == nullptr) return std::nullopt;
  static const std::shared_ptr<const ArrayBody> kEmpty = ArrayBody::make("[]");
  const ArrayBody& a = before.shared() ? *before.shared() : *kEmpty;
  const ArrayBody& b = after.shared() ? *after.shared() : *kEmpty;
  const size_t n = ea->size();
  const size_t m = eb->size();
  const size_t both = std::min(n, m);

  // The bytes of the pieces both hold are equal; past them, the stretches
  // that differ are read and compared.
  const auto [shared_front, shared_back] = ArrayBody::shared_ends(a, b);
  const std::string a_middle = a.bytes(shared_front, a.size() - shared_back);
  const std::string b_middle = b.bytes(shared_front, b.size() - shared_back);
  const size_t front = shared_front + common_prefix(a_middle, b_middle);
  const size_t back = shared_back + common_suffix(a_middle, b_middle);

  // The texts agree byte for byte up to `front`, so an element ending there
  // or before, at the same place in both, is the same element.
  size_t head = 0;
  while (head < both && (*ea)[head] <= front && (*eb)[head] == (*ea)[head]) ++head;

  // From the back: an element and everything after it lie in the shared
  // tail, starting as far from the end in both.
  size_t tail = 0;
  while (tail < both - head) {
    const size_t from_end_a = a.size() - element_start(*ea, n - 1 - tail);
    const size_t from_end_b = b.size() - element_start(*eb, m - 1 - tail);
    if (from_end_a != from_end_b || from_end_a > back) break;
    ++tail;
  }

  ListSplice splice{.head = head, .tail = tail};
  if (m > head + tail) {
    const size_t start = element_start(*eb, head);
    const size_t end = (*eb)[m - tail - 1];
    if (start >= shared_front && end <= b.size() - shared_back) {
      splice.items = b_middle.substr(start - shared_front, end - start);
    } else {
      splice.items = b.bytes(start, end);
    }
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
    text_ = ArrayBody::make(std::move(text), ends.get(), text_);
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
