#pragma once
// The focused window and whether it is full screen under KDE Plasma's
// compositor, from its window management protocol
// (org_kde_plasma_window_management): every window's app id, process and
// state flags, of which one carries "active".
//
// KWin offers the protocol only to programs whose desktop entry names it in
// X-KDE-Wayland-Interfaces (the installed entry does). Elsewhere, or while
// it is withheld, the reading is unknown.
//
// The connection is served on a thread of its own: the compositor sends
// changes as they happen, so reading never asks and never waits. A
// compositor that goes away, or that does not offer the protocol, is tried
// again after the retry pause; the source's coming and going is logged once
// per change.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/desktop_presence.h"
#include "platform/linux/sway_focus.h"

namespace vemora {

class PlasmaWindows {
 public:
  // An empty socket path: no source; every reading is unknown.
  PlasmaWindows(std::string wayland_socket, DesktopTiming timing = {});
  ~PlasmaWindows();
  PlasmaWindows(const PlasmaWindows&) = delete;
  PlasmaWindows& operator=(const PlasmaWindows&) = delete;

  struct Reading {
    bool answering = false;                // the protocol is bound and listed
    std::optional<FocusedWindow> window;   // the active window, if any
  };
  Reading read() const;

  struct Shared;  // the connection and what it has learnt, shared with the thread

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// The program a desktop file id names: the file name of the first word of
// the Exec line of "<id>.desktop" in the applications folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS (`data_dirs`, most important first);
// nullopt when there is no such entry or its Exec names nothing.
std::optional<std::string> program_of_desktop_id(const std::string& id, const std::vector<std::string>& data_dirs);
// Those folders, from the environment.
std::vector<std::string> desktop_data_dirs();

}  // namespace vemora
