#pragma once
// What the tray menu's items do, and the toast: a short confirmation that
// takes the tooltip's status line for 3.5 s after a tray action.
//
// The items run the same operations as the page's commands (care
// confirmation, guides, quiet modes, the main window), whose publication
// nobody reads (Publish::unread): while no page is on screen a click builds
// only what the tray and the bubble read. The toast comes with that same
// publication (kToastMs in desktop_ui_runtime.h); the publications of the
// next 3.5 s keep it and the first one after clears it. A failed operation
// publishes nothing, so shows no toast, and reports nothing: the tray has no
// place to show an error, and the store is unchanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "desktop_ui/no_tray_commands.h"
#include "host/host.h"
#include "platform/shell.h"

namespace vemora {

// Runs the item with this id, on the event-loop thread, holding no lock. An
// id that names no action does nothing.
void on_tray_menu_event(Host& host, const std::string& id);

// The shell's tray menu handler. It holds the host weakly: the shell keeps
// its handlers for its whole life, and a click that comes before the host
// exists, or after it is gone, does nothing.
std::function<void(const std::string& id)> tray_menu_handler(std::weak_ptr<Host> host);

// What the desktop says about its tray (Shell::watch_tray_host), on the
// event-loop thread: kept for the pages, which offer a way to quit and stop
// pointing at the tray while there is none. With no tray the main window
// opens unless a start at login stays in the background
// (keep_within_reach_without_tray), and the log says which; a tray that
// comes up later counts from then on, and the log says so once.
void on_tray_host(Host& host, TrayHost found, StartedBy started_by);

}  // namespace vemora
