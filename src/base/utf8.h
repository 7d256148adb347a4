#pragma once
// The one check that text from outside (names from a service, an agent's
// output, a file the user picked, the environment) is UTF-8 before it enters
// a record or a reply.

#include <cstddef>
#include <string>
#include <string_view>

namespace vemora {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// How many characters (code points) `text` holds: every byte that is not a
// continuation byte counts one.
size_t count_chars(std::string_view text);

// The bytes of the first `chars` characters of `text`; all of it when it is
// shorter. Never cuts inside a character.
std::string_view first_chars(std::string_view text, size_t chars);

// `text` in at most `chars` characters (at least 1): whole when it fits,
// otherwise its first `chars - 1` characters and "…", which marks the cut.
std::string cut_to_chars(std::string_view text, size_t chars);

// `bytes` as valid UTF-8: valid text is kept as it is, and every ill-formed
// part (the longest start of a sequence that cannot go on, or a lone byte)
// becomes one U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);

}  // namespace vemora
