#include "platform/memory_trim.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace vemora {

std::optional<size_t> resident_anonymous_bytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "re");
  if (file == nullptr) return std::nullopt;
  unsigned long size = 0, resident = 0, shared = 0;
  const int read = std::fscanf(file, "%lu %lu %lu", &size, &resident, &shared);
  std::fclose(file);
  if (read != 3 || shared > resident) return std::nullopt;
  return static_cast<size_t>(resident - shared) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

MemoryTrim::Trimmer MemoryTrim::default_trimmer() {
  return [] { malloc_trim(0); };
}

MemoryTrim::MemoryTrim(Reading resident, Trimmer trimmer)
    : resident_(std::move(resident)), trimmer_(std::move(trimmer)) {}

void MemoryTrim::trim() {
  trimmer_();
  left_ = resident_();
}

bool MemoryTrim::trim_if_grown() {
  const std::optional<size_t> now = resident_();
  if (now && !left_) {
    left_ = now;
    return false;
  }
  if (now && *now <= *left_ + kGrowthBytes) {
    // Memory given back by other means (a large block unmapped on free)
    // lowers the mark, so a later growth is measured from there.
    if (*now < *left_) left_ = now;
    return false;
  }
  trim();
  return true;
}

}  // namespace vemora
