#include "base/json/packed_text.h"

#include <zstd.h>

#include <memory>
#include <new>

namespace vemora::json {

namespace {

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

}  // namespace

PackedText pack_text(std::string_view text) {
  // A context per call: it is made in microseconds, and none stays resident
  // between the seldom packs.
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx(ZSTD_createCCtx());
  if (!cctx || ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1))) {
    throw std::bad_alloc();
  }
  std::string bytes(ZSTD_compressBound(text.size()), '\0');
  const size_t size = ZSTD_compress2(cctx.get(), bytes.data(), bytes.size(), text.data(), text.size());
  if (ZSTD_isError(size)) throw std::bad_alloc();
  PackedText out;
  out.bytes.assign(bytes.data(), size);
  out.size = text.size();
  return out;
}

bool unpack_text_append(const PackedText& packed, std::string& out) {
  const size_t from = out.size();
  out.resize(from + packed.size);
  const size_t size = ZSTD_decompress(out.data() + from, packed.size, packed.bytes.data(), packed.bytes.size());
  if (ZSTD_isError(size) || size != packed.size) {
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
