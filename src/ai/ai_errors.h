#pragma once
// What the user is told when an AI request fails, and where the last such
// text is kept.

#include <string>
#include <string_view>

namespace vemora {

class Store;

// The user text for a raw AI error (from a request, a local agent or a
// configuration check): one of six fixed texts, or the raw text itself when
// it is a configuration message that names the setting to fix.
std::string friendly_ai_error(std::string_view raw);

// Records friendly_ai_error(raw) as the stored AI state's lastError and
// saves the store. A failed save is not reported: the text stays in memory
// and reaches the file with the next save. Publishes nothing. Takes the
// store lock itself: call it without holding it.
void set_ai_last_error(Store& store, std::string_view raw);

}  // namespace vemora
