#pragma once
// A store path in a private folder of its own, removed with everything in it
// when the benchmark is done.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vemora {

class TempStore {
 public:
  TempStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~TempStore() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;
  std::filesystem::path path() const { return folder_ / "com.moravi.desktop" / "mora-vi.json"; }

 private:
  std::filesystem::path folder_;
};

}  // namespace vemora
