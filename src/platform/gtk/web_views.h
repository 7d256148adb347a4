#pragma once
// The web views as the rest of the desktop shell sees them. Everything that
// touches WebKit (views.cpp, page_channel.cpp) is built into a module of its
// own, libvemora_web.so, which the shell opens the first time a window needs
// a view: a program that only sits in the tray never loads WebKit, its
// script engine and the libraries they pull in (a large share of the tray's
// memory and of the start's time). This header names no WebKit type, so the
// program itself does not link WebKit.
//
// The module exports one C entry point, `vemora_web_views`, that makes the
// views' object for a host; nothing else crosses the boundary.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "platform/command_channel.h"
#include "platform/static_asset.h"

namespace vemora::gtk {

// The event that carries the snapshot to the pages.
constexpr const char* kSnapshotEvent = "tova://snapshot";

// Raised whenever the interface below changes, so a module left from another
// build is refused rather than called through a different layout.
constexpr int kWebViewsVersion = 3;

// The file name of the module, looked for beside the running program and in
// the folder it was installed to.
constexpr const char* kWebViewsModule = "libvemora_web.so";

// What the views are made with.
struct WebViewsOptions {
  std::string application_id;
  std::filesystem::path data_folder;
  std::string content_security_policy;
  AssetLookup assets;
  bool trace = false;
  // Composite the pages on the graphics card (platform/linux/gpu_compositing.h).
  bool gpu_compositing = false;
};

// What the views ask of the shell. On the event-loop thread unless said.
class WebHost {
 public:
  // A view's page finished loading.
  virtual void page_loaded(GtkWidget* view) = 0;
  // A view's web process ended; `reason` as WebKit gives it.
  virtual void page_process_ended(GtkWidget* view, int reason) = 0;
  // A command from a page, by name (never empty), with its named arguments
  // as the text of a JSON object, answered through `reply` from any thread.
  virtual void page_command(std::string name, std::string args_json, std::shared_ptr<CommandReply> reply) = 0;
  // Any thread: runs `job` on the event-loop thread; false once it has ended.
  virtual bool post(std::function<void()> job) = 0;
  // Any thread: gives the allocator's free memory back a little later.
  virtual void trim_soon() = 0;

 protected:
  ~WebHost() = default;
};

// A script's answer: its value as JSON (nothing when it is undefined or has
// no JSON form), or why it failed.
using ScriptResult = std::expected<std::optional<std::string>, std::string>;

// The views. Event-loop thread only.
class WebViews {
 public:
  virtual ~WebViews() = default;

  // A view of `page` (a path of the pages' origin) added to `window` and
  // shown; `related`, when given, is a view whose web process it shares.
  virtual GtkWidget* create_view(GtkWidget* window, const std::string& page, bool transparent,
                                 GtkWidget* related) = 0;
  virtual void reload(GtkWidget* view) = 0;
  // An event for the page's own entry point.
  virtual void send_event(GtkWidget* view, const std::string& name, const std::string& payload) = 0;
  // Runs `body` as an async function in the page (the test hooks).
  virtual void run_script(GtkWidget* view, const std::string& body, std::function<void(ScriptResult)> done) = 0;
};

}  // namespace vemora::gtk

// The module's entry point: the views for `host`, or null when the module
// was built for another version of this interface.
extern "C" {
using VemoraWebViewsEntry = vemora::gtk::WebViews* (*)(int version, vemora::gtk::WebHost* host,
                                                       const vemora::gtk::WebViewsOptions* options);
}
