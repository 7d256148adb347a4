#include "store/store_text.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/json/packed_text.h"
#include "base/json/parser.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/list_blocks.h"

namespace vemora {

class StoreTextCache::List {
 public:
  virtual ~List() = default;
  // The per-type tag of the list's element, so a slot is never read as
  // another type.
  virtual const void* tag() const = 0;
  // The chunk texts, compressed, in order; valid until the next update.
  virtual size_t chunk_count() const = 0;
  virtual StoreTextCache::Packed& chunk(size_t k) = 0;
  // How many chunk texts it has packed.
  virtual size_t packs() const = 0;
};

namespace {

using Packed = StoreTextCache::Packed;
using Prepared = StoreTextCache::Prepared;
using json::pack_text;
using json::packed_text_equals;
using json::unpack_text_append;

template <class T>
inline constexpr bool kCachedElement = json::RecordType<T> || std::is_same_v<T, std::string>;

template <class M>
struct CachedList : std::false_type {};
template <class T>
struct CachedList<std::vector<T>> : std::bool_constant<kCachedElement<T>> {};
template <class T>
struct CachedList<TrackedList<T>> : std::bool_constant<kCachedElement<T>> {};

// Lists this deep (counted in the containers around the list's array) are
// cached: the root's lists and those of its records.
constexpr size_t kDeepestList = 2;

template <class T>
class ListOf final : public StoreTextCache::List {
  // A chunk's text, compressed, and whether it passed its proof.
  struct Slot {
    Packed text;
    bool proven = false;
  };

 public:
  static const void* type_tag() {
    static const char tag = 0;
    return &tag;
  }
  const void* tag() const override { return type_tag(); }
  size_t chunk_count() const override { return chunks_.blocks().size(); }
  Packed& chunk(size_t k) override { return chunks_.blocks()[k].value.text; }
  size_t packs() const override { return packs_; }

  // The same for a tracked list: while its stamp is the one the chunks were
  // last made and proven for, its contents are too, so nothing is compared.
  // When it moved, the list's log tells which elements were set, inserted or
  // erased since (ListChange): only the chunks holding them are written,
  // packed and proven again, whatever the length of the list. A chunk is a
  // run of elements of no fixed length, so an insertion or a removal shifts
  // no chunk after it; one grown past twice kChunk is cut again. When the
  // log does not reach back (a whole rewrite, or many writes since), every
  // chunk is written again and compared with the text kept for it, and only
  // a chunk whose text differs is kept anew and proven. No copy of a tracked
  // list's elements is kept (at five years that copy was as large as the
  // history itself).
  bool update(const TrackedList<T>& items, size_t level, const StoreTextFaults& faults) {
    if (proven_stamp_ == items.stamp() && level == level_) return true;
    copy_.clear();
    copy_.shrink_to_fit();
    known_ = kNotKept;
    if (level == level_ && logged_from_ && !chunks_.blocks().empty()) {
      if (auto changes = items.changes_since(*logged_from_)) {
        if (chunks_.follow(*changes, items.size())) return remake_dirty(items, faults);
      }
    }
    return remake_all(items, level, faults);
  }

  // Brings the chunks up to `items`, written `level` containers deep; false
  // when a chunk made now failed its proof.
  bool update(const std::vector<T>& items, size_t level, const StoreTextFaults& faults) {
    proven_stamp_.reset();
    logged_from_.reset();
    constexpr size_t k_chunk = StoreTextCache::kChunk;
    if (level != level_ || copy_.size() != known_) {
      // The chunks were made for another level, or for a tracked list whose
      // elements were not kept: none of them can be matched to elements.
      copy_.clear();
      chunks_.blocks().clear();
      level_ = level;
    }
    const size_t n = items.size();
    const size_t old_size = copy_.size();
    const size_t chunks = (n + k_chunk - 1) / k_chunk;
    std::vector<char> dirty(chunks, 0);
    const size_t common = std::min(n, old_size);
    for (size_t i = 0; i < common; ++i) {
      if (!(items[i] == copy_[i])) {
        copy_[i] = items[i];
        dirty[i / k_chunk] = 1;
      }
    }
    if (n != old_size) {
      // The chunk where the lists part ways changes length, and every chunk
      // after it is new or gone.
      for (size_t k = common / k_chunk; k < chunks; ++k) dirty[k] = 1;
      if (n > old_size) {
        copy_.insert(copy_.end(), items.begin() + static_cast<std::ptrdiff_t>(old_size), items.end());
      } else {
        copy_.resize(n);
      }
    }
    known_ = copy_.size();
    chunks_.cut(n);
    bool ok = true;
    std::string buf;
    for (size_t k = 0; k < chunks; ++k) {
      Slot& slot = chunks_.blocks()[k].value;
      if (dirty[k] || !slot.proven) {
        const auto [from, to] = write_chunk(copy_, k, buf);
        slot.proven = take_chunk(slot, buf, from, to, faults);
      }
      ok = ok && slot.proven;
    }
    return ok;
  }

  // Makes ahead, a part at a time, the chunks the next update() of a
  // tracked list would make: those its writes since the chunks were last
  // made fell in, or every chunk when none was made yet, until their text
  // came to `bytes` bytes (at least one chunk when any is left). The writes
  // made between two calls are followed as update() follows them, and
  // update() makes whatever is left. A chunk that failed its proof is left
  // to update(), which makes it again.
  Prepared prepare(const TrackedList<T>& items, size_t level, const StoreTextFaults& faults, size_t bytes) {
    if (proven_stamp_ == items.stamp() && level == level_) return {.bytes = 0, .done = true};
    copy_.clear();
    copy_.shrink_to_fit();
    known_ = kNotKept;
    bool followed = false;
    if (level == level_ && logged_from_) {
      if (logged_from_ == items.stamp()) {
        followed = true;
      } else if (auto changes = items.changes_since(*logged_from_)) {
        followed = chunks_.follow(*changes, items.size());
      }
    }
    if (!followed) {
      if (level != level_) chunks_.blocks().clear();
      level_ = level;
      chunks_.cut(items.size());
    }
    logged_from_ = items.stamp();
    const std::vector<T>& list = items.items();
    Prepared made;
    bool ok = true;
    std::string buf;
    size_t begin = 0;
    for (auto& chunk : chunks_.blocks()) {
      Slot& slot = chunk.value;
      if (chunk.dirty) {
        if (made.bytes >= bytes && made.bytes > 0) return made;
        const auto [from, to] = write_chunk(list, begin, begin + chunk.count, buf);
        slot.proven = take_chunk(slot, buf, from, to, faults);
        chunk.dirty = false;
        made.bytes += to - from;
      }
      ok = ok && slot.proven;
      begin += chunk.count;
    }
    settle(items, ok);
    made.done = true;
    return made;
  }

  // The same for a plain list: its elements are taken into the kept copy
  // and their chunks made a chunk at a time, from where the copy ends.
  // update() compares the copy with the list as always, so elements changed
  // in between are written again there.
  Prepared prepare(const std::vector<T>& items, size_t level, const StoreTextFaults& faults, size_t bytes) {
    constexpr size_t k_chunk = StoreTextCache::kChunk;
    proven_stamp_.reset();
    logged_from_.reset();
    if (level != level_ || copy_.size() != known_) {
      // As update() starts over: nothing kept matches elements.
      copy_.clear();
      chunks_.blocks().clear();
      level_ = level;
      known_ = 0;
    }
    Prepared made;
    std::string buf;
    while (copy_.size() < items.size()) {
      if (made.bytes >= bytes && made.bytes > 0) return made;
      // The chunk where the copy ends, a short one filled up.
      const size_t k = copy_.size() / k_chunk;
      const size_t end = std::min(items.size(), (k + 1) * k_chunk);
      copy_.insert(copy_.end(), items.begin() + static_cast<std::ptrdiff_t>(copy_.size()),
                   items.begin() + static_cast<std::ptrdiff_t>(end));
      known_ = copy_.size();
      chunks_.cut(copy_.size());
      Slot& slot = chunks_.blocks()[k].value;
      const auto [from, to] = write_chunk(copy_, k, buf);
      slot.proven = take_chunk(slot, buf, from, to, faults);
      made.bytes += to - from;
    }
    made.done = true;
    return made;
  }

 private:
  // Every chunk written again, kChunk elements each, and compared with the
  // text kept at its place.
  bool remake_all(const TrackedList<T>& items, size_t level, const StoreTextFaults& faults) {
    if (level != level_) {
      chunks_.blocks().clear();
      level_ = level;
    }
    const std::vector<T>& list = items.items();
    chunks_.cut(list.size());
    bool ok = true;
    std::string buf;
    std::string scratch;
    size_t begin = 0;
    for (auto& chunk : chunks_.blocks()) {
      Slot& slot = chunk.value;
      const auto [from, to] = write_chunk(list, begin, begin + chunk.count, buf);
      if (!slot.proven || !packed_text_equals(slot.text, std::string_view(buf).substr(from, to - from), scratch)) {
        slot.proven = take_chunk(slot, buf, from, to, faults);
      }
      chunk.dirty = false;
      ok = ok && slot.proven;
      begin += chunk.count;
    }
    settle(items, ok);
    return ok;
  }

  // Writes, packs and proves the chunks the followed writes marked.
  bool remake_dirty(const TrackedList<T>& items, const StoreTextFaults& faults) {
    const std::vector<T>& list = items.items();
    bool ok = true;
    std::string buf;
    size_t begin = 0;
    for (auto& chunk : chunks_.blocks()) {
      Slot& slot = chunk.value;
      if (chunk.dirty || !slot.proven) {
        const auto [from, to] = write_chunk(list, begin, begin + chunk.count, buf);
        slot.proven = take_chunk(slot, buf, from, to, faults);
      }
      chunk.dirty = false;
      ok = ok && slot.proven;
      begin += chunk.count;
    }
    settle(items, ok);
    return ok;
  }

  // The stamp the chunks now stand for: proven, and where the log is followed
  // from next time (also when a chunk failed its proof, which the next save
  // makes again since it stays unproven).
  void settle(const TrackedList<T>& items, bool ok) {
    proven_stamp_ = ok ? std::optional<uint64_t>(items.stamp()) : std::nullopt;
    logged_from_ = items.stamp();
  }

  // Writes elements [begin, end) of `items` into `buf` as they stand in the
  // file, each on its own line at the list's indentation, comma-separated,
  // inside the arrays that stand in for the document's containers (so the
  // elements get their indentation and their depth; the innermost one is the
  // list itself). Answers where the chunk's own text lies in `buf`.
  std::pair<size_t, size_t> write_chunk(const std::vector<T>& items, size_t begin, size_t end,
                                        std::string& buf) const {
    buf.clear();
    json::Writer w(buf, json::Style::Pretty);
    for (size_t i = 0; i <= level_; ++i) w.begin_array();
    const size_t from = buf.size();
    end = std::min(items.size(), end);
    for (size_t i = begin; i < end; ++i) json::write_value(w, items[i]);
    const size_t to = buf.size();
    for (size_t i = 0; i <= level_; ++i) w.end_array();
    return {from, to};
  }

  // Chunk k of a plain list, whose chunks all hold kChunk elements.
  std::pair<size_t, size_t> write_chunk(const std::vector<T>& items, size_t k, std::string& buf) const {
    return write_chunk(items, k * StoreTextCache::kChunk, (k + 1) * StoreTextCache::kChunk, buf);
  }

  // Keeps the chunk written into `buf` in `slot`, compressed, and proves it.
  bool take_chunk(Slot& slot, std::string& buf, size_t from, size_t to, const StoreTextFaults& faults) {
    std::string text(buf, from, to - from);
    if (faults.chunk) {
      faults.chunk(text);
      buf = buf.substr(0, from) + text + buf.substr(to);
    }
    slot.text = pack_text(text);
    ++packs_;
    if (faults.packed) faults.packed(slot.text.bytes);
    return prove(buf);
  }

  // The chunk, inside its arrays, parses and reads as a list of T.
  bool prove(std::string_view buf) const {
    auto tree = json::parse(buf);
    if (!tree) return false;
    const json::Node* node = &*tree;
    for (size_t i = 0; i < level_; ++i) {
      if (node->kind != json::Kind::Array || node->items.size() != 1) return false;
      node = &node->items[0];
    }
    return json::read_node<std::vector<T>>(*node, json::Mode::Text).has_value();
  }

  size_t level_ = 0;
  std::vector<T> copy_;              // the list as last written, for a list that is not tracked
  // How many elements copy_ held when the chunks were last made from it;
  // kNotKept after a tracked list, whose elements are not kept.
  static constexpr size_t kNotKept = static_cast<size_t>(-1);
  size_t known_ = 0;
  // The chunks: of a plain list, kChunk elements each; of a tracked list,
  // runs followed through its log.
  ListBlocks<Slot> chunks_{StoreTextCache::kChunk};
  std::optional<uint64_t> proven_stamp_;  // the tracked list the chunks were last proven for
  // For a tracked list: the stamp the chunks were last made for (proven or
  // not).
  std::optional<uint64_t> logged_from_;
  size_t packs_ = 0;
};

// A cached list's elements.
template <class T>
const std::vector<T>& items_of(const TrackedList<T>& items) {
  return items.items();
}
template <class T>
const std::vector<T>& items_of(const std::vector<T>& items) {
  return items;
}

// The cache of the next list met in the document. The lists are met in the
// same order at every walk, so a slot always holds the same list.
template <class T>
ListOf<T>& list_slot(std::vector<std::unique_ptr<StoreTextCache::List>>& lists, size_t& next_slot) {
  const size_t slot = next_slot++;
  if (slot == lists.size()) lists.push_back(nullptr);
  auto& held = lists[slot];
  if (!held || held->tag() != ListOf<T>::type_tag()) held = std::make_unique<ListOf<T>>();
  return static_cast<ListOf<T>&>(*held);
}

// Where a list's chunks go: just after the "[" at `at` in the frame.
struct Splice {
  size_t at;
  StoreTextCache::List* list;
};

class FrameWriter {
 public:
  FrameWriter(std::string& out, std::vector<std::unique_ptr<StoreTextCache::List>>& lists,
              const StoreTextFaults& faults)
      : out_(out), w_(out, json::Style::Pretty), lists_(lists), faults_(faults) {}

  template <class R>
  void record(const R& v, size_t level) {
    w_.begin_object();
    json::apply_fields(
        [&](const auto&... f) {
          ((json::is_written(f, v.*(f.member)) ? (w_.key(f.key), member(v.*(f.member), level)) : void()), ...);
        },
        json::Record<R>::fields);
    w_.end_object();
  }

  bool proven() const { return proven_; }
  const std::vector<Splice>& splices() const { return splices_; }

 private:
  template <class M>
  void member(const M& v, size_t level) {
    if constexpr (CachedList<M>::value) {
      list(v, level);
    } else if constexpr (json::RecordType<M>) {
      if (level < kDeepestList) {
        record(v, level + 1);
      } else {
        json::write_value(w_, v);
      }
    } else {
      json::write_value(w_, v);
    }
  }

  // `source` is what the cache is brought up to (a tracked list answers by
  // its stamp).
  template <class Source>
  void list(const Source& source, size_t level) {
    const auto& items = items_of(source);
    auto& cached = list_slot<typename std::remove_cvref_t<decltype(items)>::value_type>(lists_, next_slot_);
    if (!cached.update(source, level, faults_)) proven_ = false;
    if (items.empty()) {
      w_.raw("[]");
      return;
    }
    // The empty array the frame is proven with: its closing bracket already
    // on the line and at the indentation the full list ends with.
    std::string empty = "[\n";
    empty.append(2 * level, ' ');
    empty.push_back(']');
    w_.raw(empty);
    splices_.push_back({out_.size() - empty.size() + 1, &cached});
  }

  std::string& out_;
  json::Writer w_;
  std::vector<std::unique_ptr<StoreTextCache::List>>& lists_;
  const StoreTextFaults& faults_;
  std::vector<Splice> splices_;
  size_t next_slot_ = 0;
  bool proven_ = true;
};

// Walks the document's cached lists in the order FrameWriter meets them
// (so each list finds its own slot) and makes their chunks ahead, until
// their text came to the bytes given.
class ListPreparer {
 public:
  ListPreparer(std::vector<std::unique_ptr<StoreTextCache::List>>& lists, const StoreTextFaults& faults,
               size_t bytes)
      : lists_(lists), faults_(faults), bytes_(bytes) {}

  template <class R>
  void record(const R& v, size_t level) {
    json::apply_fields([&](const auto&... f) { (member(v.*(f.member), level), ...); }, json::Record<R>::fields);
  }

  const StoreTextCache::Prepared& made() const { return made_; }

 private:
  template <class M>
  void member(const M& v, size_t level) {
    if constexpr (CachedList<M>::value) {
      list(v, level);
    } else if constexpr (json::RecordType<M>) {
      if (level < kDeepestList) record(v, level + 1);
    }
  }

  template <class Source>
  void list(const Source& source, size_t level) {
    auto& cached = list_slot<typename std::remove_cvref_t<decltype(items_of(source))>::value_type>(lists_, next_slot_);
    if (!made_.done) return;  // this slice is spent
    if (made_.bytes >= bytes_ && made_.bytes > 0) {
      made_.done = false;
      return;
    }
    const StoreTextCache::Prepared made =
        cached.prepare(source, level, faults_, bytes_ - std::min(bytes_, made_.bytes));
    made_.bytes += made.bytes;
    made_.done = made.done;
  }

  std::vector<std::unique_ptr<StoreTextCache::List>>& lists_;
  const StoreTextFaults& faults_;
  const size_t bytes_;
  size_t next_slot_ = 0;
  StoreTextCache::Prepared made_{.bytes = 0, .done = true};
};

}  // namespace

StoreTextCache::StoreTextCache() = default;
StoreTextCache::~StoreTextCache() = default;

void StoreTextCache::clear() { lists_.clear(); }

size_t StoreTextCache::chunks_packed() const {
  size_t packs = 0;
  for (const auto& list : lists_) packs += list ? list->packs() : 0;
  return packs;
}

StoreTextCache::Prepared StoreTextCache::prepare(const StoreData& data, size_t bytes) {
  ListPreparer preparer(lists_, faults, bytes);
  preparer.record(data, 1);
  return preparer.made();
}

StoreTextCache::Text StoreTextCache::write(const StoreData& data) {
  auto frame = std::make_unique<std::string>();
  FrameWriter fw(*frame, lists_, faults);
  fw.record(data, 1);
  if (faults.frame) faults.frame(*frame);

  Text result;
  result.proven = fw.proven();
  if (result.proven) {
    auto back = read_store_data(*frame);
    result.proven = back.has_value() && back->schema == kStoreSchema;
  }

  static constexpr std::string_view kComma = ",";
  const std::string_view whole = *frame;
  std::vector<Piece>& pieces = result.pieces;
  size_t done = 0;
  for (const Splice& s : fw.splices()) {
    pieces.push_back({.text = whole.substr(done, s.at - done)});
    done = s.at;
    bool first = true;
    for (size_t k = 0; k < s.list->chunk_count(); ++k) {
      if (!first) pieces.push_back({.text = kComma});
      first = false;
      pieces.push_back({.packed = &s.list->chunk(k)});
    }
  }
  pieces.push_back({.text = whole.substr(done)});
  for (const Piece& p : pieces) result.size += p.packed != nullptr ? p.packed->size : p.text.size();
  result.frame = std::move(frame);
  return result;
}

std::optional<WriteStretch> StoreTextCache::Stream::next() {
  buffer_.clear();
  if (failed_) return std::nullopt;
  const std::vector<Piece>& pieces = text_.pieces;
  auto placed = [&](const Piece& p) {
    return copy_from_ != 0 && p.packed != nullptr && p.packed->written_in == copy_from_;
  };
  while (at_ < pieces.size() && buffer_.size() < kStretch) {
    const Piece& p = pieces[at_];
    if (placed(p)) {
      // The text gathered so far goes first.
      if (!buffer_.empty()) break;
      const uint64_t from = p.packed->written_at;
      uint64_t end = from + p.packed->size;
      ++at_;
      // A comma and the next chunk of the list, one byte on in the file:
      // that byte is the comma written between them there, since anything
      // else between two chunks is the frame around a list, never a single
      // byte.
      while (at_ + 1 < pieces.size() && pieces[at_].packed == nullptr && pieces[at_].text == "," &&
             placed(pieces[at_ + 1]) && pieces[at_ + 1].packed->written_at == end + 1) {
        end = pieces[at_ + 1].packed->written_at + pieces[at_ + 1].packed->size;
        at_ += 2;
      }
      return WriteStretch{.copy_offset = from, .copy_length = end - from};
    }
    ++at_;
    if (p.packed == nullptr) {
      buffer_.append(p.text);
    } else if (!unpack_text_append(*p.packed, buffer_)) {
      failed_ = true;
      return std::nullopt;
    }
  }
  if (buffer_.empty()) return std::nullopt;
  return WriteStretch{.text = buffer_};
}

uint64_t StoreTextCache::mark_written(const Text& text) {
  static std::atomic<uint64_t> last{0};
  const uint64_t file = ++last;
  uint64_t at = 0;
  for (const Piece& p : text.pieces) {
    if (p.packed != nullptr) {
      p.packed->written_in = file;
      p.packed->written_at = at;
      at += p.packed->size;
    } else {
      at += p.text.size();
    }
  }
  return file;
}

std::optional<std::string> StoreTextCache::Text::joined() const {
  std::string out;
  out.reserve(size);
  Stream stream(*this);
  while (std::optional<WriteStretch> stretch = stream.next()) out.append(stretch->text);
  if (stream.failed()) return std::nullopt;
  return out;
}

}  // namespace vemora
