#include "app/run.h"

#include <cstdio>
#include <string_view>

#include "web/app_context.h"

namespace vemora {

int run(int argc, char** argv, RunServices) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("%.*s %.*s\n", static_cast<int>(kProductName.size()), kProductName.data(),
                  static_cast<int>(kVersion.size()), kVersion.data());
      return 0;
    }
  }
  std::fputs("[tova] the desktop shell is not part of this build yet; nothing to show\n", stderr);
  return 0;
}

}  // namespace vemora
