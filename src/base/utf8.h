#pragma once
// The one check that text from outside (names from a service, an agent's
// output, a file the user picked, the environment) is UTF-8 before it enters
// a record or a reply.

#include <string_view>

namespace vemora {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace vemora
