#include "platform/curl_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace vemora {
namespace {

// The soname the program was built against: its functions and their types
// are the ones curl.h declared.
constexpr const char* kCurlSoname = "libcurl.so.4";

template <class Function>
bool find(void* handle, Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

const CurlLibrary* open_curl() {
  void* handle = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "[tova] cannot open %s: %s\n", kCurlSoname, dlerror());
    return nullptr;
  }
  // Never closed: curl's own threads and handles may outlive any one client.
  static CurlLibrary lib;
  const bool complete =
      find(handle, lib.global_init, "curl_global_init") && find(handle, lib.easy_init, "curl_easy_init") &&
      find(handle, lib.easy_cleanup, "curl_easy_cleanup") && find(handle, lib.easy_setopt, "curl_easy_setopt") &&
      find(handle, lib.easy_getinfo, "curl_easy_getinfo") && find(handle, lib.easy_perform, "curl_easy_perform") &&
      find(handle, lib.easy_strerror, "curl_easy_strerror") && find(handle, lib.share_init, "curl_share_init") &&
      find(handle, lib.share_setopt, "curl_share_setopt") && find(handle, lib.share_cleanup, "curl_share_cleanup") &&
      find(handle, lib.slist_append, "curl_slist_append") &&
      find(handle, lib.slist_free_all, "curl_slist_free_all") && find(handle, lib.url, "curl_url") &&
      find(handle, lib.url_set, "curl_url_set") && find(handle, lib.url_get, "curl_url_get") &&
      find(handle, lib.url_cleanup, "curl_url_cleanup") && find(handle, lib.free, "curl_free");
  if (!complete) {
    std::fprintf(stderr, "[tova] %s lacks a function the program needs\n", kCurlSoname);
    return nullptr;
  }
  if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "[tova] %s could not be initialised\n", kCurlSoname);
    return nullptr;
  }
  return &lib;
}

}  // namespace

const CurlLibrary* curl_library() {
  // A function-local static: opened once, by whichever thread comes first,
  // while the others wait for it.
  static const CurlLibrary* const lib = open_curl();
  return lib;
}

}  // namespace vemora
