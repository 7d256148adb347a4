#pragma once

namespace vemora {

// Starts the companion and returns the process exit status.
int run(int argc, char** argv);

}  // namespace vemora
