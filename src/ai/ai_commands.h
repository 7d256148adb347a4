#pragma once
// The AI commands of the settings page: ai_preview_context, which shows the
// prompt context exactly as a request would carry it now, and
// ai_test_connection, which tries the provider being set up.

#include "host/dispatcher.h"
#include "host/host.h"
#include "ai/connection_test.h"
#include "store/ai_settings.h"

#include <nlohmann/json.hpp>

namespace vemora {

// The prompt context for now, with the monitor's live load vector. Takes
// the HostState lock only to copy the vector, and the store lock after it
// is released. Changes nothing.
nlohmann::json ai_preview_context(Host& host);

// Tests `settings`, or the stored AI settings when there are none, greeting
// the stored nickname. Holds the store lock only to copy them, and nothing
// while it waits on the provider. Saves, publishes and records nothing.
ConnectionTestResult ai_test_connection(Host& host, const std::optional<AiSettings>& settings);

// The rows ai_preview_context {} and ai_test_connection {settings?}.
void add_ai_commands(CommandTable& table, Host& host);

}  // namespace vemora
