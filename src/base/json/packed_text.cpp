#include "base/json/packed_text.h"

#include <zlib.h>

#include <new>

namespace vemora::json {

PackedText pack_text(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string bytes(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(bytes.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), Z_BEST_SPEED) != Z_OK) {
    throw std::bad_alloc();
  }
  PackedText out;
  out.bytes.assign(bytes.data(), size);
  out.size = text.size();
  return out;
}

bool unpack_text_append(const PackedText& packed, std::string& out) {
  const size_t from = out.size();
  out.resize(from + packed.size);
  auto size = static_cast<uLongf>(packed.size);
  const int done =
      uncompress(reinterpret_cast<Bytef*>(out.data() + from), &size,
                 reinterpret_cast<const Bytef*>(packed.bytes.data()), static_cast<uLong>(packed.bytes.size()));
  if (done != Z_OK || size != packed.size) {
    out.resize(from);
    return false;
  }
  return true;
}

bool packed_text_equals(const PackedText& packed, std::string_view text, std::string& scratch) {
  if (packed.size != text.size()) return false;
  scratch.clear();
  return unpack_text_append(packed, scratch) && std::string_view(scratch) == text;
}

}  // namespace vemora::json
