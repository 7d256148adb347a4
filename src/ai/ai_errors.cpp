#include "ai/ai_errors.h"

#include <array>

#include "ai/ai_messages.h"
#include "store/store_file.h"
#include "base/white_space.h"

namespace vemora {
namespace {

struct FriendlyRow {
  std::array<std::string_view, 6> pieces;  // unused places stay empty
  std::string_view text;                   // empty: the trimmed raw text itself
};

// Tried in order; the first row with a piece in the text decides, so a
// time-out that names Ollama still reads as a time-out.
constexpr std::array<FriendlyRow, 6> kFriendlyRows{{
    {{{"尚未完成登录", "未登录", "Authentication required", "/login"}}, ai_text::kFriendlyLogin},
    {{{"超时"}}, ai_text::kFriendlyTimeout},
    {{{"401", "403", "密钥", "Key 未"}}, ai_text::kFriendlyKey},
    {{{"连不上", "请求失败", "连接", "dns"}}, ai_text::kFriendlyOffline},
    {{{"JSON", "读懂", "内容"}}, ai_text::kFriendlyUnreadable},
    {{{"API Key", "接口地址", "模型", "命令", "网关", "Ollama"}}, {}},
}};

}  // namespace

std::string friendly_ai_error(std::string_view raw) {
  const std::string_view text = trim_white_space(raw);
  if (text.empty()) return std::string(ai_text::kFriendlyFallback);
  for (const FriendlyRow& row : kFriendlyRows) {
    for (std::string_view piece : row.pieces) {
      if (!piece.empty() && text.find(piece) != std::string_view::npos) {
        return row.text.empty() ? std::string(text) : std::string(row.text);
      }
    }
  }
  return std::string(ai_text::kFriendlyFallback);
}

void set_ai_last_error(Store& store, std::string_view raw) {
  StoreLock locked = store.lock();
  locked->ai.last_error = friendly_ai_error(raw);
  // The failure is the news here; a store that cannot be written keeps the
  // text in memory until the next save that works.
  (void)save_store(store, *locked);
}

}  // namespace vemora
