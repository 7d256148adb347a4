#pragma once
// The program's command table: every command module adds its rows here.

#include "host/dispatcher.h"
#include "host/host.h"

namespace vemora {

// Every command of the program, its rows reaching `host`, which must outlive
// the table.
CommandTable make_command_table(Host& host);

}  // namespace vemora
