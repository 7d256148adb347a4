// The web views (built into the web views' module): the custom scheme that
// serves the embedded pages, one web process for every window, and the
// calls that carry events (the snapshot's frames among them) to the pages.

#include <cstring>
#include <utility>

#include "platform/gtk/web_module.h"

namespace vemora::gtk {

namespace {

constexpr const char* kScheme = "vemora";
constexpr const char* kOrigin = "vemora://app/";
constexpr const char* kHandlerName = "tova";

// The page process's memory budget: it releases what it can spare above
// 1024 MB x 1/16 = 64 MB, and what it must keep only above 90 % of it.
constexpr unsigned kPageMemoryLimitMb = 1024;
constexpr double kPageReleaseFraction = 1.0 / 16;
constexpr double kPageStrictFraction = 0.9;

// The page's event entry point gets the name and the parsed payload; both
// travel as arguments, never as script text.
constexpr const char* kEmitBody =
    "const emit = window.__tovaEmit;\n"
    "if (typeof emit === 'function') emit(name, JSON.parse(payload));";

}  // namespace

// --- the custom scheme ------------------------------------------------------------

namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebKitViews*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<StaticAsset> asset;
  // Only the one origin the windows load from serves anything.
  if (uri != nullptr && std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0 && path != nullptr &&
      self->options.assets)
    asset = self->options.assets(path);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not Found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = asset->bytes.size();
  auto* held = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (asset->is_html) {
    soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
    if (!self->options.content_security_policy.empty())
      soup_message_headers_append(headers, "Content-Security-Policy", self->options.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The views show our pages only: a link or script that tries to take a view
// elsewhere would hand that site the command channel.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri != nullptr && std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

}  // namespace

void WebKitViews::ensure_web_context() {
  if (web_context != nullptr) return;
  std::filesystem::path data = options.data_folder / "webview";
  std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / options.application_id / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The page process gives back what it can spare (caches of fonts and
  // resources no longer used, collected script objects, the allocators'
  // free pages) every half minute once it holds more than 64 MB, which a
  // shown page always does. What it must keep (compiled script, the shown
  // pictures' decoded pixels) is dropped only close to 1 GB, so the page
  // never decodes its pictures again just to be measured; no size ends it.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kPageReleaseFraction);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kPageStrictFraction);
  web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Secure and CORS-enabled: the pages' module scripts load, and the origin
  // keeps browser storage like an https one.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  content_manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, kHandlerName, nullptr);
  g_signal_connect(content_manager, "script-message-with-reply-received::tova", G_CALLBACK(on_script_message),
                   this);

  web_settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(web_settings, g_getenv("VEMORA_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, trace);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  // The home scene and the rest nook bring back a chosen nature sound when
  // they open, before the user has touched the window.
  webkit_settings_set_enable_webaudio(web_settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(web_settings, FALSE);
  // On a graphics card whose driver draws well the pages composite on it
  // (the rest nook's moving scene costs a fraction of the software path);
  // elsewhere OpenGL would be Mesa's software renderer, a GL context and
  // eight of its threads in both processes, slower than the software path
  // (platform/linux/gpu_compositing.h).
  webkit_settings_set_hardware_acceleration_policy(web_settings, options.gpu_compositing
                                                                     ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                     : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(web_settings, FALSE);
  webkit_settings_set_enable_page_cache(web_settings, FALSE);
}

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  static_cast<WebKitViews*>(data)->host.page_loaded(GTK_WIDGET(view));
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  static_cast<WebKitViews*>(data)->host.page_process_ended(GTK_WIDGET(view), static_cast<int>(reason));
}

}  // namespace

GtkWidget* WebKitViews::create_view(GtkWidget* window, const std::string& page, bool transparent,
                                    GtkWidget* related) {
  ensure_web_context();
  GtkWidget* widget;
  // One web process for every window.
  if (related != nullptr) {
    widget = webkit_web_view_new_with_related_view(WEBKIT_WEB_VIEW(related));
  } else {
    widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                     content_manager, "settings", web_settings, nullptr));
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(widget, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(widget, "decide-policy", G_CALLBACK(on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(window), widget);
  gtk_widget_show(widget);
  std::string uri = std::string(kOrigin) + page;
  webkit_web_view_load_uri(view, uri.c_str());
  return widget;
}

void WebKitViews::reload(GtkWidget* view) { webkit_web_view_reload(WEBKIT_WEB_VIEW(view)); }

void WebKitViews::send_event(GtkWidget* view, const std::string& name, const std::string& payload) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kEmitBody, -1, g_variant_builder_end(&builder),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// A script call's answer: its value as JSON, nothing for undefined.
ScriptResult script_result(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  if (error != nullptr) g_error_free(error);
  std::optional<std::string> json;
  if (!jsc_value_is_undefined(value)) {
    if (char* text = jsc_value_to_json(value, 0)) {
      json = text;
      g_free(text);
    }
  }
  g_object_unref(value);
  return json;
}

void call_function(GtkWidget* view, const char* body, GVariant* arguments, std::function<void(ScriptResult)> done) {
  auto* call = new std::function<void(ScriptResult)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view), body, -1, arguments, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(ScriptResult)>> done(static_cast<std::function<void(ScriptResult)>*>(data));
        (*done)(script_result(source, result));
      },
      call);
}

}  // namespace

void WebKitViews::run_script(GtkWidget* view, const std::string& body, std::function<void(ScriptResult)> done) {
  call_function(view, body.c_str(), nullptr, std::move(done));
}

}  // namespace vemora::gtk

// The module's one entry point.
extern "C" __attribute__((visibility("default"))) vemora::gtk::WebViews* vemora_web_views(
    int version, vemora::gtk::WebHost* host, const vemora::gtk::WebViewsOptions* options) {
  if (version != vemora::gtk::kWebViewsVersion || host == nullptr || options == nullptr) return nullptr;
  return new vemora::gtk::WebKitViews(*host, *options);
}
