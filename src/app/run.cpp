#include "app/run.h"

#include <cstdio>
#include <string_view>

namespace vemora {

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::puts("vemora 0.1.0");
      return 0;
    }
  }
  std::fputs("[tova] the desktop shell is not part of this build yet; nothing to show\n", stderr);
  return 0;
}

}  // namespace vemora
