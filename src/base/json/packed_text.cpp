#include "base/json/packed_text.h"

#include <zstd.h>

#include <memory>
#include <new>
#include <string>

namespace vemora::json {

namespace {

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

using Context = std::unique_ptr<ZSTD_CCtx, FreeCCtx>;

// A context set for level 1 with check sums.
Context new_context() {
  Context cctx(ZSTD_createCCtx());
  if (!cctx || ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1))) {
    throw std::bad_alloc();
  }
  return cctx;
}

// What a PackerOnThisThread keeps for its thread.
struct Kept {
  Context cctx;
  std::string bytes;
};
thread_local Kept* kept_here = nullptr;

PackedText compress_with(ZSTD_CCtx* cctx, std::string& bytes, std::string_view text) {
  bytes.resize(ZSTD_compressBound(text.size()));
  const size_t size = ZSTD_compress2(cctx, bytes.data(), bytes.size(), text.data(), text.size());
  if (ZSTD_isError(size)) throw std::bad_alloc();
  PackedText out;
  out.bytes.assign(bytes.data(), size);
  out.size = text.size();
  return out;
}

}  // namespace

PackerOnThisThread::PackerOnThisThread() {
  if (kept_here != nullptr) return;
  kept_here = new Kept;
  owns_ = true;
}

PackerOnThisThread::~PackerOnThisThread() {
  if (!owns_) return;
  delete kept_here;
  kept_here = nullptr;
}

PackedText pack_text(std::string_view text) {
  if (kept_here != nullptr) {
    if (!kept_here->cctx) kept_here->cctx = new_context();
    return compress_with(kept_here->cctx.get(), kept_here->bytes, text);
  }
  // A context per call: none stays resident between the seldom packs.
  const Context cctx = new_context();
  std::string bytes;
  return compress_with(cctx.get(), bytes, text);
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
