#pragma once
// A text from outside (a word of the command line, a service's error) as an
// error or a log line quotes it: in double quotes, valid UTF-8 (a stray byte
// shows as U+FFFD), short enough to read, and with no control character
// reaching the terminal or the log. Each control shows as its escape ("\n",
// "\x1b", "\x7f", and "\u009b" for the C1 controls), and so do the
// characters that reorder or break the line (the bidirectional overrides and
// isolates, "\u202e", and the line and paragraph separators, "\u2028"); a
// backslash shows as "\\" so an escape is never mistaken for the text's own
// characters. So the text stays on the one line that quotes it, as written:
// a newline in it cannot start a forged log line, an ESC or CSI sequence
// recolour or retitle the terminal, nor an override turn the rest around.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace vemora {

// How much of a text `quoted` shows; "…" marks a cut.
struct QuoteLimit {
  // The text's own characters shown, "…" among them: 199 and "…" of a
  // longer one at the default.
  size_t chars = 200;
  // The whole quoted form's bytes, the quotes, the escapes and "…" counted
  // (at least 5): a cut never splits an escape or a character.
  size_t bytes = std::numeric_limits<size_t>::max();
};

std::string quoted(std::string_view text, QuoteLimit limit = {});

}  // namespace vemora
