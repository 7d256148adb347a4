#pragma once
// The WebKit side of the desktop shell, built into libvemora_web.so: the
// views' object the module's entry point makes. Internal to the module; the
// program reaches it only through web_views.h.

#include <webkit2/webkit2.h>

#include "platform/gtk/web_views.h"

namespace vemora::gtk {

class WebKitViews final : public WebViews {
 public:
  WebKitViews(WebHost& host, WebViewsOptions options) : host(host), options(std::move(options)) {
    trace = this->options.trace;
  }

  GtkWidget* create_view(GtkWidget* window, const std::string& page, bool transparent, GtkWidget* related) override;
  void reload(GtkWidget* view) override;
  void send_event(GtkWidget* view, const std::string& name, const std::string& payload) override;
  void run_script(GtkWidget* view, const std::string& body, std::function<void(ScriptResult)> done) override;

  WebHost& host;
  WebViewsOptions options;
  bool trace = false;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  WebKitSettings* web_settings = nullptr;

 private:
  void ensure_web_context();
};

// The content manager's handler of the pages' commands; `data` is the
// WebKitViews.
gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data);

}  // namespace vemora::gtk
