#include "app/commands.h"

#include "ai/ai_commands.h"
#include "app/care_commands.h"
#include "app/cloud_commands.h"
#include "app/guide_commands.h"
#include "app/navigation.h"
#include "app/quiet_modes.h"
#include "app/rest_mode.h"
#include "app/settings_commands.h"
#include "app/setup.h"

namespace vemora {

CommandTable make_command_table(Host& host) {
  CommandTable table;
  add_window_commands(table, host);
  add_care_commands(table, host);
  add_cloud_commands(table, host);
  add_guide_commands(table, host);
  add_quiet_commands(table, host);
  add_rest_commands(table, host);
  add_settings_commands(table, host);
  add_lifecycle_commands(table, host);
  add_ai_commands(table, host);
  return table;
}

}  // namespace vemora
