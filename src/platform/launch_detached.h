#pragma once
// Starts a program of the desktop's (a file manager, xdg-open, a package
// installer) and lets it go: the program gets the argument vector as given
// (never a shell), a session of its own, stdin, stdout and stderr on
// /dev/null, default signal handling and an empty signal mask, and our
// environment; it is searched along PATH. The child is reaped in the
// background, so it never lingers as a zombie. Only a failure to start it
// (no such program, not executable) is an error; what it does afterwards is
// its own business.

#include <expected>
#include <string>
#include <vector>

namespace vemora {

std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv);

}  // namespace vemora
