#pragma once
// Text kept compressed (zstd) in memory: long JSON texts that are kept for a
// long time and read seldom (the store's saved text, the snapshot's history
// lists) shrink to about a tenth.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vemora::json {

struct PackedText {
  std::string bytes;  // a zstd frame, with its check sum
  size_t size = 0;    // the text's length
  // Where this very text was last written out whole, for whoever keeps it
  // to take it from there instead of decompressing it: a number naming the
  // file (0: nowhere) and the offset in it. A new text has none; a copy of
  // the value carries it, since its text is the same.
  uint64_t written_in = 0;
  uint64_t written_at = 0;
  // The same text, wherever it was written.
  bool operator==(const PackedText& other) const { return size == other.size && bytes == other.bytes; }
};

// Compresses `text` at zstd's level 1, with no spare capacity kept.
// Throws std::bad_alloc when zstd cannot.
PackedText pack_text(std::string_view text);

// While one lives, pack_text on its thread reuses one compression context
// and one output buffer instead of making and freeing them for each text.
// For a thread that packs a long run of texts (the warm-up packs a store's
// whole text, hundreds of chunks): each context is a fresh workspace of a
// few hundred kilobytes, and making and dropping it for every chunk cost
// processor time and page faults that slowed the rest of the program. Other
// threads pack seldom and keep nothing resident between packs. One made
// while another lives on the thread adds nothing.
class PackerOnThisThread {
 public:
  PackerOnThisThread();
  ~PackerOnThisThread();
  PackerOnThisThread(const PackerOnThisThread&) = delete;
  PackerOnThisThread& operator=(const PackerOnThisThread&) = delete;

 private:
  bool owns_ = false;
};

// Appends the text of `packed` to `out`; false, with `out` as it was, when
// it does not decompress to exactly the length it was made from (the bytes
// were damaged since).
bool unpack_text_append(const PackedText& packed, std::string& out);

// Whether `packed` holds exactly `text`; `scratch` is reused between calls.
bool packed_text_equals(const PackedText& packed, std::string_view text, std::string& scratch);

}  // namespace vemora::json
