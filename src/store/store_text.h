#pragma once
// The store file's text, kept between saves: the long lists of the document
// (care events, the reward ledger, trips and the rest) are held as finished,
// proven text in chunks, so that a save where a year of history did not
// change costs a comparison and a copy instead of writing and parsing
// megabytes again.
//
// What is written is byte for byte what json::to_pretty writes for the
// document. The read-back check that a save owes (the written text must load
// as a document) is kept in three parts that together cover every byte:
// - each chunk is proven once, when it is made: its text is parsed inside as
//   many arrays as enclose its list in the document (so the parser's depth
//   limit is met exactly as in the file) and read as a list of the element
//   record, the way the document reader reads that list;
// - the frame (the document with every cached list written as an empty
//   array whose closing bracket stands on its own line) is parsed and read
//   as a whole document at every save, schema included;
// - the joins are the single commas between consecutive chunks of a list.
//   A list's text in the file is the frame's "[", then the chunks joined by
//   those commas, then the frame's line break, indentation and "]": an array
//   of values each of which reads as an element, separated by commas, which
//   is what the document reader reads a list from, element by element with
//   no rule across elements.
// A chunk or a frame that fails its proof is not kept: the save checks the
// whole text the old way, which gives the reader's own error text, and the
// next save writes that chunk again.
//
// Change is found without any writer of the store having to remember it. A
// tracked list (base/tracked_list.h) whose stamp is the one its chunks were
// last proven for is unchanged; when its stamp moved, the list's log of
// writes names the elements set, inserted or erased since, and only the
// chunks holding them are written, packed and proven again (a chunk is a
// run of elements of no fixed length, so an insertion or removal shifts no
// other chunk). When the log does not reach back that far, or a write was
// not told element by element (`edit()`), every chunk is written again and
// compared with the text kept for it, and only a chunk whose text differs is
// kept anew and proven. No copy of a tracked list's elements is
// kept, since at five years that copy was as large as the history. A plain
// list keeps a copy of the elements it last wrote and is compared with it,
// element by element.
//
// The chunks are kept compressed (zstd): the text of a chunk is kept for
// years and read once a save, and at five years the pretty text of the
// lists took as much memory as the records themselves. A save decompresses
// them one at a time as it writes (Text::Stream through
// FileSystem::write_file_stream), so neither the whole text nor all of the
// decompressed chunks are ever in memory at once. A chunk is compared with a
// fresh write of its elements by decompressing it; the frame's own check sum would
// catch a kept chunk that was damaged in memory, and the save then fails
// before the rename.
//
// Once a save has put a text in place, the cache knows where each kept chunk
// lies in that file (mark_written). The next save takes every chunk that
// is still the same text from there (Stream, through
// FileSystem::write_file_kept): at five years a command changes a chunk or
// two, and copying the other 28 MB inside the kernel costs a fraction of
// decompressing them. Consecutive chunks of a list that lay one after
// another, with their comma between, are one copy. Only the file named by
// the number given is copied from; a chunk made since has no place yet and
// is decompressed and written as before.
//
// Not thread-safe: the store keeps it under the store lock.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/packed_text.h"
#include "platform/file_system.h"
#include "store/store_data.h"

namespace vemora {

// Writer faults for tests: each is applied to a text after it is written and
// before it is proven, as a faulty writer would leave it.
struct StoreTextFaults {
  std::function<void(std::string& chunk)> chunk;
  std::function<void(std::string& frame)> frame;
  // Applied to a chunk's compressed bytes once they are kept, as memory that
  // was damaged later would leave them.
  std::function<void(std::string& packed)> packed;
};

class StoreTextCache {
 public:
  // Elements per chunk of a list as a full write cuts it; a tracked list's
  // chunks then grow and shrink with its writes, up to twice as many.
  static constexpr size_t kChunk = 64;

  StoreTextCache();
  ~StoreTextCache();
  StoreTextCache(const StoreTextCache&) = delete;
  StoreTextCache& operator=(const StoreTextCache&) = delete;

  // A chunk's text, compressed.
  using Packed = json::PackedText;

  // The pretty text of a document, as the pieces that make it up in order:
  // stretches of the frame, the commas between chunks and the lists' kept
  // chunks. A save writes it stretch by stretch (Stream), so the whole text
  // is never put together in memory (at five years that is 29 MB made and
  // dropped at every save). The pieces point into the frame held here and
  // into the cache's chunks: they are valid until the cache's next write or
  // clear.
  struct Piece {
    std::string_view text;     // when not packed
    Packed* packed = nullptr;  // a kept chunk
  };
  struct Text {
    std::unique_ptr<const std::string> frame;
    std::vector<Piece> pieces;
    size_t size = 0;  // the bytes of all the pieces, decompressed
    // Every chunk and the frame passed their proofs and the frame's schema
    // is the one this program writes. When false the caller must check the
    // whole text itself.
    bool proven = false;

    // The pieces joined: the whole text, for a check that must read it.
    // Empty when a chunk did not decompress to its text.
    std::optional<std::string> joined() const;
  };

  // Hands out a text in order, in stretches of about kStretch bytes, each
  // valid until the next call; none once it is done, or once a chunk did
  // not decompress to the text it was made from (failed() tells which).
  class Stream {
   public:
    static constexpr size_t kStretch = size_t{256} << 10;
    // `copy_from` names the file a save put in place last (mark_written):
    // a run of its kept chunks that lie one after another there is handed
    // out as a copy from it. 0, or any other number, gives only text.
    explicit Stream(const Text& text, uint64_t copy_from = 0) : text_(text), copy_from_(copy_from) {}
    std::optional<WriteStretch> next();
    bool failed() const { return failed_; }

   private:
    const Text& text_;
    const uint64_t copy_from_;
    size_t at_ = 0;
    std::string buffer_;
    bool failed_ = false;
  };

  // After `text` was put in place, notes where each of its kept chunks lies
  // in that file, under a number never given to another file in this
  // process, and answers the number (for Stream's `copy_from`). `text` must
  // be the cache's last write.
  static uint64_t mark_written(const Text& text);

  // The pretty text of `data`. Throws what the writer throws.
  Text write(const StoreData& data);

  // Makes ahead, a part at a time, the chunks the next write() of `data`
  // would make (every chunk, the first time), until their text came to
  // `bytes` bytes (at least one chunk when any is left): says how much text
  // it made and whether nothing is left. The next write() then finds them
  // made; what changed in between it follows or compares as always, so what
  // it writes is the same. Throws what the writer throws.
  struct Prepared {
    size_t bytes = 0;
    bool done = false;
  };
  Prepared prepare(const StoreData& data, size_t bytes);

  // Drops every kept text, so the next write makes and proves all again.
  void clear();

  // How many chunk texts the lists kept now have packed since they were
  // made: what a save cost beyond its frame.
  size_t chunks_packed() const;

  StoreTextFaults faults;

  // One cached list; the element type is known only to the list itself.
  class List;

 private:
  std::vector<std::unique_ptr<List>> lists_;
};

}  // namespace vemora
