#pragma once
// The focused window and whether it is full screen, as sway tells them over
// its IPC socket ($SWAYSOCK; the JSON messages of sway-ipc(7)): one GET_TREE,
// the focused node's process, its app id (or its X11 class under XWayland)
// and its fullscreen_mode.
//
// Talking happens on a thread of its own, like the session's other readings:
// `latest()` never waits. It answers from the last tree and asks the thread
// for a fresh one at most once per refresh interval, so reading the program
// and the full screen in one tick costs one request. A socket that cannot be
// reached, or a request that fails or times out, drops the reading (unknown)
// and is tried again after the retry pause. The source's coming and going is
// logged once per change.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/desktop_presence.h"
#include "platform/system_probe.h"

namespace vemora {

// The focused window of a tree.
struct FocusedWindow {
  std::optional<uint64_t> pid;  // its process, when the compositor knows it
  std::string app_id;           // Wayland app id, else the X11 class; may be empty
  bool fullscreen = false;
};

// The focused window of a GET_TREE reply; nullopt when the text is not a
// tree, or when no window has the focus (an empty workspace: the focused
// node is a workspace or an output, not a window).
std::optional<FocusedWindow> parse_sway_tree(std::string_view json);

// One IPC message as sway frames it: "i3-ipc", the payload's length and the
// message type, both 32-bit in the machine's byte order, then the payload.
std::string sway_ipc_message(uint32_t type, std::string_view payload);

class SwayFocus {
 public:
  // An empty socket path: no source; every reading is unknown.
  SwayFocus(std::string socket_path, DesktopTiming timing = {});
  ~SwayFocus();
  SwayFocus(const SwayFocus&) = delete;
  SwayFocus& operator=(const SwayFocus&) = delete;

  // What the last request found: whether sway answered it (without an
  // answer the focused window is unknown) and its focused window (none on
  // an empty workspace). Asks for a fresh tree when the last is older than
  // the refresh interval; never waits.
  struct Reading {
    bool answering = false;
    std::optional<FocusedWindow> window;
  };
  Reading read();

  // For tests: waits (a few seconds at most) until the thread has answered
  // what was asked of it so far; how many requests it has sent.
  void settle();
  uint64_t requests_made() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vemora
