#pragma once
// The text of an HTTP answer's body, whatever its encoding: the charset of
// its content type (UTF-8 when there is none or the label names no encoding
// we know), overridden by a byte-order mark at its start. Bytes that do not
// decode become U+FFFD, so the result is always valid UTF-8.

#include <string>
#include <string_view>

namespace vemora {

std::string decode_response_text(std::string_view body, std::string_view content_type);

// The charset parameter of a content type, lower-cased and unquoted; empty
// when there is none.
std::string charset_of(std::string_view content_type);

}  // namespace vemora
