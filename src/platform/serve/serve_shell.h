#pragma once
// The headless shell: the web interface served over loopback HTTP to a
// browser, each window a browser tab at /index.html#<label>.
//
// The protocol (tests and tools outside the program rely on it):
// - Bound to 127.0.0.1 only. `start` prints exactly one line and flushes it:
//   "serving http://127.0.0.1:PORT/index.html?token=TOKEN", TOKEN being 128
//   random bits in hex, new on every launch. The token is written nowhere
//   else but the lock file.
// - Single instance per data folder through its lock file "vemora.lock"
//   (0600, holding port and token). A second copy that finds a live first
//   one asks it to open its main window (POST /shell/second-instance), prints
//   nothing and `start` tells the caller to end with status 0.
// - Every request whose Host header is not 127.0.0.1:PORT or localhost:PORT
//   is refused with 403, so a web page on another name that resolves to
//   this machine cannot talk to us. No CORS headers, ever.
// - POST /ipc/<command>, header X-Tova-Token, body the JSON object of named
//   arguments (or empty): 200 with the result, 422 with the error value, 404
//   with the JSON string "Command <name> not found", 401 without the right
//   token, 500 when the command failed without an answer. A command still
//   unanswered when the event loop ends gets 503 with the JSON string
//   "shutting down"; one answered before keeps its answer, so quit_app
//   answers 200 with null and the process then ends with status 0.
// - Every request but a GET or HEAD needs the token header, and is refused
//   with 401 before a byte of its body is read. A body is at most 32 MiB
//   (413), of a declared length (411 for a chunked one) and not compressed
//   (415); each such refusal closes the connection. A request's head must
//   arrive within 10 s of the connection (or of the previous answer on it),
//   its body within 10 s of its head. Bodies are read apart from the
//   workers that answer, so slow ones do not delay other requests. Bodies
//   over 64 KiB together take at most 256 MiB, counting three bytes for each
//   byte of body (its parse and what a command decodes from it); one that
//   does not fit waits for room, unread, up to 10 s, then gets 503 with a
//   JSON string and the connection closes. Once let in, its body has 10 s.
// - GET /events?window=<label>&token=TOKEN: server-sent events, "event:
//   <name>" and "data: <json>" per event, for the events sent to every
//   window and to that label. The stream opens with a comment line. At most
//   4 streams per label and 32 in all stay open; a new one past either bound
//   ends the oldest (a browser's event source reconnects by itself). A
//   "tova://navigate" sent to a label with no stream open is kept, the
//   newest only, and is the first event of the next stream of that label.
// - GET /shell?token=TOKEN: the recorded desktop as JSON (see
//   RecordedDesktop::to_json). POST /shell/dialog (token header) with
//   {"path": "..."} (or {"path": null}, a JSON string or null) queues the
//   answer of the next file dialog; a dialog with nothing queued is closed.
// - POST /shell/tray (token header) with {"id": "<menu item id>"} clicks
//   that item: the tray menu handler runs on the event-loop thread as a
//   click's would, and the answer, 200 with null, comes once it has returned,
//   also for an item that ends the program. 404 with a JSON string
//   when the menu shown has no such item, 400 for another body.
// - Every other GET is looked up in the asset table, answered with
//   "X-Content-Type-Options: nosniff"; HTML also carries the content
//   security policy and "Referrer-Policy: no-referrer" (its address holds
//   the token). A client that takes brotli gets a file's stored stream as it
//   is ("Content-Encoding: br"); /favicon.ico is the program's icon (PNG).
// - Answers made for the request (commands, the shell's state, events) are
//   never compressed: on loopback that costs far more than it saves.
//
// Windows, tray, notifications and launch at login are recorded state only:
// a browser cannot be told to move a tab, and a headless run must not change
// the user's login items.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/job_loop.h"
#include "platform/fakes/recorded_desktop_shell.h"
#include "platform/static_asset.h"

namespace vemora {


// The one display a browser-hosted desktop reports, so that floating windows
// are still placed: 1440 x 900 at scale 1 with a 25-pixel top panel.
MonitorInfo serve_display();

// A further token-guarded POST endpoint (the test build's /test/...): the
// handler gets the request body and answers with a status and a JSON body.
struct ServeRouteAnswer {
  int status = 200;
  std::string json;
};
struct ServeRoute {
  std::string path;  // exact, e.g. "/test/clock"
  std::function<ServeRouteAnswer(const std::string& body)> handler;
};

struct ServeShellOptions {
  std::filesystem::path data_folder;
  uint16_t port = 0;  // 0 picks a free one
  std::string content_security_policy;
  AssetLookup assets;
  // The same files as stored, sent as they are to a browser that takes
  // brotli; none leaves every file to `assets`.
  StoredAssetLookup stored_assets;
  // The asset answered for /favicon.ico, which a browser asks for on its
  // own; empty answers 404.
  std::string favicon_path;
  std::vector<MonitorInfo> monitors{serve_display()};
  std::vector<ServeRoute> routes;
  // The test build's seam: a command this names has its answer written only
  // once the server has begun to close (the event loop has ended), or 10 s
  // after the command returned: the order a loaded machine may give the
  // quit. None in the real program.
  std::function<bool(std::string_view command)> answer_after_close;
};

enum class ServeStart : uint8_t {
  Serving,
  // Another live copy holds the data folder and was asked to show its main
  // window; this one should end with status 0.
  HandedToRunningCopy,
};

class ServeShell final : public RecordedDesktopShell {
 public:
  // `out` receives the "serving ..." line.
  ServeShell(ServeShellOptions options, std::ostream& out);
  ~ServeShell() override;
  ServeShell(const ServeShell&) = delete;
  ServeShell& operator=(const ServeShell&) = delete;

  // Takes the data folder's lock and starts serving, or hands over to the
  // copy that holds it. Call once.
  std::expected<ServeStart, std::string> start();
  // The port served on; 0 before `start`.
  uint16_t port() const;
  // Ends the event streams, waits for the server's workers and lets go of
  // the lock. Commands not answered yet get 503; answers already given are
  // still written. Safe to call twice.
  void stop();
  // Open /events connections; a closed tab is noticed at the next write.
  size_t open_event_streams() const;

  int run() override { return loop_.run(); }
  bool post(std::function<void()> job) override;
  void exit(int code) override { loop_.exit(code); }

  ShellResult emit(std::string name, std::string payload_json) override;
  ShellResult emit_to(std::string label, std::string name, std::string payload_json) override;

  // The answer queued through POST /shell/dialog comes back on the
  // event-loop thread, as a desktop dialog's would.
  void open_file_dialog(DialogOptions options, DialogCallback done) override;
  void save_file_dialog(DialogOptions options, DialogCallback done) override;

  std::expected<std::filesystem::path, std::string> data_folder() override;

 private:
  struct Server;

  ShellResult send_event(std::optional<std::string> label, const std::string& name, const std::string& payload);
  void answer_dialog(DialogKind kind, const DialogOptions& options, DialogCallback done);

  ServeShellOptions options_;
  std::ostream& out_;
  JobLoop loop_;
  std::unique_ptr<Server> server_;
};

}  // namespace vemora
