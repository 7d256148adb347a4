#pragma once
// 64-bit FNV-1a: the program's one small non-cryptographic hash. It names the
// program in front (the environment sample) and picks the variant lines of
// printed receipts, so its value is part of what users see and must never
// change.

#include <cstdint>
#include <string_view>

namespace vemora {

inline constexpr std::uint64_t kFnv1aOffset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ULL;

// One byte into a running hash (for callers that transform bytes on the way).
constexpr std::uint64_t fnv1a_64_step(std::uint64_t hash, std::uint8_t byte) noexcept {
  return (hash ^ byte) * kFnv1aPrime;
}

constexpr std::uint64_t fnv1a_64(std::string_view bytes) noexcept {
  std::uint64_t hash = kFnv1aOffset;
  for (char c : bytes) hash = fnv1a_64_step(hash, static_cast<std::uint8_t>(c));
  return hash;
}

static_assert(fnv1a_64("") == kFnv1aOffset);
static_assert(fnv1a_64("a") == 0xaf63dc4c8601ec8cULL);

}  // namespace vemora
