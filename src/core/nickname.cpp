#include "core/nickname.h"

#include <utf8proc.h>

#include <string>

#include "base/utf8.h"
#include "base/white_space.h"
#include "store/text_limits.h"

namespace vemora {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kTextPresentation = 0xFE0E;

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

bool is_skin_tone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

bool is_emoji(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

// What an emoji before a joiner may carry without ceasing to be that emoji.
bool decorates_emoji(char32_t c) {
  return is_skin_tone(c) || c == kEmojiPresentation || c == kTextPresentation;
}

}  // namespace

bool is_non_spacing_char(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || is_skin_tone(c);
}

size_t count_visible_chars(std::string_view text) {
  size_t count = 0;
  size_t run = 0;  // regional indicators in the current run
  char32_t prev = 0;
  // The last code point that is not a skin tone or variation selector, and
  // whether the joiner just seen came after an emoji.
  char32_t base = 0;
  bool joiner_after_emoji = false;
  bool first = true;

  auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t decoded = 0;
    utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &decoded);
    // Texts arrive as JSON strings and are valid UTF-8; should a stray byte
    // get here it is one visible replacement character.
    if (used <= 0) {
      decoded = 0xFFFD;
      used = 1;
    }
    bytes += used;
    left -= used;
    const char32_t c = static_cast<char32_t>(decoded);

    if (first) {
      first = false;
      count = 1;
      run = is_regional_indicator(c) ? 1 : 0;
    } else if (c == kZeroWidthJoiner || c == kEmojiPresentation || c == kTextPresentation ||
               is_non_spacing_char(c)) {
      // Not counted; the run of regional indicators stays as it is.
    } else if (prev == kZeroWidthJoiner && joiner_after_emoji && is_emoji(c)) {
      // Part of the emoji sequence already counted.
    } else if (is_regional_indicator(c) && is_regional_indicator(prev) && run % 2 == 1) {
      ++run;  // completes a flag
    } else {
      ++count;
      run = is_regional_indicator(c) ? 1 : 0;
    }

    if (c == kZeroWidthJoiner) joiner_after_emoji = is_emoji(base);
    if (!decorates_emoji(c)) base = c;
    prev = c;
  }
  return count;
}

std::expected<std::string, std::string> checked_nickname(std::string_view typed) {
  const std::string_view trimmed = trim_white_space(typed);
  if (trimmed.empty()) return std::string(kDefaultNickname);
  const size_t n = count_visible_chars(trimmed);
  if (n > kMaxNicknameChars) return std::unexpected("昵称最多 16 个可见字符，当前 " + std::to_string(n) + " 个");
  // Marks and joiners draw onto the character before them and count for
  // nothing above, so a short name could otherwise hide any length.
  if (const size_t all = count_chars(trimmed); all > kMaxNicknameCodePoints) {
    return std::unexpected("昵称含过多组合符号或连接符：最多 " + std::to_string(kMaxNicknameCodePoints) +
                           " 个字符，当前 " + std::to_string(all) + " 个");
  }
  return std::string(trimmed);
}

}  // namespace vemora
