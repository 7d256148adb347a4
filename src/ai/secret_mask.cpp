#include "ai/secret_mask.h"

#include <cstddef>

#include "base/white_space.h"

namespace vemora {
namespace {

constexpr std::string_view kMask = "***";
// Shorter secrets are too likely to be ordinary letters of the text.
constexpr size_t kMinSecretLength = 8;

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Where a credential given after a label ends: at white space, at the next
// parameter or at a quote or bracket around it.
bool ends_credential(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '&' || c == '"' || c == '\'' || c == ',' ||
         c == ';' || c == ')' || c == ']' || c == '}' || c == '<' || c == '>';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view text, size_t at, std::string_view label) {
  if (text.size() - at < label.size()) return false;
  for (size_t i = 0; i < label.size(); ++i) {
    if (lower(text[at + i]) != label[i]) return false;
  }
  return true;
}

// Masks the value after every `label` (lower case) that starts a word.
void mask_after_label(std::string& text, std::string_view label) {
  for (size_t at = 0; at < text.size(); ++at) {
    if (!starts_with_folded(text, at, label)) continue;
    // "key=" counts after "_" ("api_key=", "x_api_key="), never inside a
    // longer word ("monkey=").
    if (at > 0 && is_word_byte(text[at - 1]) && text[at - 1] != '_') continue;
    const size_t value = at + label.size();
    size_t end = value;
    while (end < text.size() && !ends_credential(text[end])) ++end;
    if (end == value) continue;
    if (std::string_view(text).substr(value, end - value) == kMask) continue;
    text.replace(value, end - value, kMask);
    at = value + kMask.size() - 1;
  }
}

}  // namespace

std::string mask_secret(std::string text, std::optional<std::string_view> secret) {
  mask_after_label(text, "bearer ");
  mask_after_label(text, "key=");
  if (!secret) return text;
  const std::string_view key = trim_white_space(*secret);
  if (key.size() < kMinSecretLength) return text;
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    const size_t end = at + key.size();
    const bool whole = (at == 0 || !is_word_byte(text[at - 1])) && (end == text.size() || !is_word_byte(text[end]));
    if (!whole) {
      ++at;
      continue;
    }
    text.replace(at, key.size(), kMask);
    at += kMask.size();
  }
  return text;
}

}  // namespace vemora
