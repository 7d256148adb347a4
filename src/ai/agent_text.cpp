#include "ai/agent_text.h"

#include <array>
#include <cstdint>

namespace vemora {
namespace {

constexpr std::array<std::string_view, 8> kLoginPhrases = {
    "authentication required", "please use /login", "not logged in", "login required",
    "sign in to your account", "please login",      "please sign in", "not authenticated",
};
constexpr std::array<std::string_view, 2> kChineseLoginPhrases = {"请先登录", "尚未登录"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string agent_prompt_text(std::string_view system_prompt, std::string_view user_prompt) {
  std::string text;
  text.reserve(system_prompt.size() + user_prompt.size() + kAgentReadOnlyLine.size() + 4);
  text += system_prompt;
  text += "\n\n";
  text += user_prompt;
  text += "\n\n";
  text += kAgentReadOnlyLine;
  return text;
}

bool looks_logged_out(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view phrase : kLoginPhrases) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  for (std::string_view phrase : kChineseLoginPhrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !is_ascii_letter(text[end])) ++end;
      if (end == text.size()) break;
      i = end;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace vemora
