#pragma once
// Giving the allocator's free memory back to the system, only when there is
// some to give. glibc keeps what a program frees for its next allocations;
// a program that idles for days after reading a large store (or after a
// page sent it a large reply) would hold that memory for nothing. Trimming
// walks every free block of every arena, though, so doing it on a timer
// whether or not anything was freed costs more than it gives back.

#include <cstddef>
#include <functional>
#include <optional>

namespace vemora {

// The process's resident anonymous memory in bytes (resident less what is
// shared with files), from /proc/self/statm; none when it cannot be read.
std::optional<size_t> resident_anonymous_bytes();

class MemoryTrim {
 public:
  // Growth of the resident anonymous memory, since the last trim left it,
  // that makes the regular look trim.
  static constexpr size_t kGrowthBytes = size_t{2} << 20;

  using Reading = std::function<std::optional<size_t>()>;
  using Trimmer = std::function<void()>;
  explicit MemoryTrim(Reading resident = resident_anonymous_bytes, Trimmer trimmer = default_trimmer());

  // Trims now (a large free just happened, a window was hidden) and notes
  // what it left.
  void trim();

  // The regular look: trims only when the resident memory grew by more than
  // kGrowthBytes since the last trim (or since the first look). Returns
  // whether it trimmed. A reading that fails trims, as the timer used to.
  bool trim_if_grown();

 private:
  static Trimmer default_trimmer();

  Reading resident_;
  Trimmer trimmer_;
  std::optional<size_t> left_;  // what the last trim left, or the first look found
};

}  // namespace vemora
