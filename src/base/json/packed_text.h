#pragma once
// Text kept compressed (zstd) in memory: long JSON texts that are kept for a
// long time and read seldom (the store's saved text, the snapshot's history
// lists) shrink to about a tenth.

#include <cstddef>
#include <string>
#include <string_view>

namespace vemora::json {

struct PackedText {
  std::string bytes;  // a zstd frame, with its check sum
  size_t size = 0;    // the text's length
  bool operator==(const PackedText&) const = default;
};

// Compresses `text` at zstd's level 1, with no spare capacity kept.
// Throws std::bad_alloc when zstd cannot.
PackedText pack_text(std::string_view text);

// Appends the text of `packed` to `out`; false, with `out` as it was, when
// it does not decompress to exactly the length it was made from (the bytes
// were damaged since).
bool unpack_text_append(const PackedText& packed, std::string& out);

// Whether `packed` holds exactly `text`; `scratch` is reused between calls.
bool packed_text_equals(const PackedText& packed, std::string_view text, std::string& scratch);

}  // namespace vemora::json
