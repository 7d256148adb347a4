// The web views: the custom scheme that serves the embedded pages, one web
// process for every window, events and the snapshot (sent as a delta of
// its top-level members) to the pages, letting the views go while every
// window is hidden, and giving freed memory back to the system.

#include <malloc.h>

#include <cstring>
#include <utility>

#include "platform/gtk/shell_impl.h"

namespace vemora {

using gtk::Slot;

namespace {

constexpr const char* kScheme = "vemora";
constexpr const char* kOrigin = "vemora://app/";
constexpr const char* kHandlerName = "tova";
constexpr const char* kSnapshotEvent = "tova://snapshot";
// Long enough for the transient copies of a reply or a page load to have
// been freed.
constexpr guint kTrimDelayMs = 2000;
// How often the loop gives the allocator's free memory back regardless.
constexpr guint kTrimEverySeconds = 10;

// The page's event entry point gets the name and the parsed payload; both
// travel as arguments, never as script text.
constexpr const char* kEmitBody =
    "const emit = window.__tovaEmit;\n"
    "if (typeof emit === 'function') emit(name, JSON.parse(payload));";

// The snapshot's entry: `base` -1 brings a whole snapshot; otherwise
// `payload` holds only the members that changed since snapshot `base`, and
// the rest are taken from it. Answers false when the page does not hold
// `base` (it was reloaded, or a call went missing): the shell then sends the
// newest snapshot whole.
constexpr const char* kSnapshotBody =
    "let value;\n"
    "if (base < 0) {\n"
    "  value = JSON.parse(payload);\n"
    "} else {\n"
    "  const last = window.__tovaSnapshot;\n"
    "  if (!last || last.seq !== base) return false;\n"
    "  const changed = JSON.parse(payload);\n"
    "  value = {};\n"
    "  for (const key of Object.keys(last.value))\n"
    "    value[key] = Object.prototype.hasOwnProperty.call(changed, key) ? changed[key] : last.value[key];\n"
    "}\n"
    "window.__tovaSnapshot = { seq, value };\n"
    "const emit = window.__tovaEmit;\n"
    "if (typeof emit === 'function') emit(name, value);\n"
    "return true;";

}  // namespace

// --- the custom scheme ------------------------------------------------------------

namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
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

void GtkShell::Impl::ensure_web_context() {
  if (web_context != nullptr) return;
  std::filesystem::path data = options.data_folder / "webview";
  std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / options.application_id / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(manager);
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
  g_signal_connect(content_manager, "script-message-with-reply-received::tova", G_CALLBACK(gtk::on_script_message),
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
  // The pages are documents with a few transitions, drawn well by the
  // software path; compositing through OpenGL kept a GL context and the
  // driver's threads in both processes (without a graphics card, eight of
  // Mesa's software renderer's).
  webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(web_settings, FALSE);
  webkit_settings_set_enable_page_cache(web_settings, FALSE);
}

namespace {

void forget_page_snapshot(Slot& slot) {
  slot.page_snapshot.reset();
  slot.page_members.clear();
  slot.page_seq = -1;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* self = static_cast<GtkShell::Impl*>(data);
  for (auto& [label, slot] : self->slots) {
    if (slot->view != view) continue;
    slot->loaded = true;
    forget_page_snapshot(*slot);
    self->trace_line("page " + label + " loaded");
    // Serving the page's files and starting its view leave much freed memory.
    self->trim_soon();
    self->flush_held(*slot);
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  for (auto& [label, slot] : self->slots) {
    if (slot->view != view) continue;
    slot->loaded = false;
    forget_page_snapshot(*slot);
    std::fprintf(stderr, "[tova] 窗口 %s 的页面进程意外结束（%d），重新载入\n", label.c_str(), static_cast<int>(reason));
    if (slot->shown) webkit_web_view_reload(view);
  }
}

}  // namespace

void GtkShell::Impl::create_view(Slot& slot) {
  if (slot.view != nullptr) return;
  ensure_web_context();
  WebKitWebView* related = nullptr;
  for (auto& [label, other] : slots)
    if (other->view != nullptr) related = other->view;
  GtkWidget* widget;
  // One web process for every window.
  if (related != nullptr) {
    widget = webkit_web_view_new_with_related_view(related);
  } else {
    widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                     content_manager, "settings", web_settings, nullptr));
  }
  slot.view = WEBKIT_WEB_VIEW(widget);
  slot.loaded = false;
  if (slot.options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(slot.view, &clear);
  }
  g_signal_connect(widget, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(widget, "decide-policy", G_CALLBACK(on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(slot.window), widget);
  gtk_widget_show(widget);
  std::string uri = std::string(kOrigin) + window_page(slot.options.fragment);
  webkit_web_view_load_uri(slot.view, uri.c_str());
}

void GtkShell::Impl::release_views() {
  release_timer = 0;
  for (auto& [label, slot] : slots)
    if (slot->shown) return;
  bool released = false;
  for (auto& [label, slot] : slots) {
    if (slot->view == nullptr) continue;
    gtk_widget_destroy(GTK_WIDGET(slot->view));
    slot->view = nullptr;
    slot->loaded = false;
    slot->held_events.clear();
    forget_page_snapshot(*slot);
    released = true;
  }
  if (released) {
    trace_line("views released");
    // The pages' replies and the views' own allocations are gone now.
    trim_soon();
  }
}

void GtkShell::Impl::schedule_release() {
  if (release_timer != 0) return;
  for (auto& [label, slot] : slots)
    if (slot->shown) return;
  release_timer = g_timeout_add(options.release_views_after_ms, [](gpointer data) -> gboolean {
    static_cast<Impl*>(data)->release_views();
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkShell::Impl::cancel_release() {
  if (release_timer == 0) return;
  g_source_remove(release_timer);
  release_timer = 0;
}

void GtkShell::Impl::send_event(Slot& slot, const std::string& name, const std::string& payload) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(slot.view, kEmitBody, -1, g_variant_builder_end(&builder),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::Impl::deliver(Slot& slot, const std::string& name, const std::shared_ptr<const std::string>& payload) {
  bool snapshot = name == kSnapshotEvent;
  if (slot.view == nullptr) {
    // No page yet: it asks for the state itself once it loads; the newest
    // snapshot goes to it then.
    if (snapshot) slot.held_snapshot = payload;
    return;
  }
  if (!slot.loaded) {
    if (snapshot) {
      slot.held_snapshot = payload;
    } else {
      slot.held_events.emplace_back(name, payload);
    }
    return;
  }
  if (snapshot && !slot.shown) {
    // A hidden page would only parse it to draw nothing; it gets the newest
    // when shown.
    slot.held_snapshot = payload;
    return;
  }
  if (snapshot) {
    slot.held_snapshot.reset();
    send_snapshot(slot, payload);
    return;
  }
  send_event(slot, name, *payload);
}

void GtkShell::Impl::flush_held(Slot& slot) {
  if (slot.view == nullptr || !slot.loaded) return;
  auto events = std::move(slot.held_events);
  slot.held_events.clear();
  for (auto& [name, payload] : events) send_event(slot, name, *payload);
  if (slot.shown && slot.held_snapshot) {
    auto payload = std::move(slot.held_snapshot);
    slot.held_snapshot.reset();
    send_snapshot(slot, payload);
  }
}

namespace {

// What a snapshot call needs once the page has answered.
struct SnapshotCall {
  GtkShell::Impl* shell;
  std::string label;
  int64_t seq;
};

}  // namespace

void GtkShell::Impl::send_snapshot(Slot& slot, const std::shared_ptr<const std::string>& payload) {
  std::optional<std::vector<desktop::JsonMember>> members = desktop::top_level_members(*payload);
  std::optional<std::string> delta;
  if (members && slot.page_snapshot) {
    if (*slot.page_snapshot == *payload) return;  // the page holds this very text
    delta = desktop::changed_members(slot.page_members, *members);
  }
  const int64_t base = delta ? slot.page_seq : -1;
  const int64_t seq = slot.next_seq++;
  if (members) {
    slot.page_snapshot = payload;
    slot.page_members = std::move(*members);
    slot.page_seq = seq;
  } else {
    forget_page_snapshot(slot);
  }

  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(kSnapshotEvent));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(delta ? delta->c_str() : payload->c_str()));
  g_variant_builder_add(&builder, "{sv}", "base", g_variant_new_int64(base));
  g_variant_builder_add(&builder, "{sv}", "seq", g_variant_new_int64(seq));
  auto* call = new SnapshotCall{this, slot.label, seq};
  webkit_web_view_call_async_javascript_function(
      slot.view, kSnapshotBody, -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool taken = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        if (taken) return;
        // The page missed a snapshot its next one builds on: unless a newer
        // one went out since, it gets the newest whole.
        Slot* slot = call->shell->find_slot(call->label);
        if (slot == nullptr || slot->view != WEBKIT_WEB_VIEW(source) || slot->page_seq != call->seq) return;
        std::shared_ptr<const std::string> newest = slot->page_snapshot;
        forget_page_snapshot(*slot);
        if (newest && slot->loaded) call->shell->send_snapshot(*slot, newest);
      },
      call);
}

// --- events -----------------------------------------------------------------------------

ShellResult GtkShell::emit(std::string name, std::string payload_json) {
  Impl& s = *impl_;
  auto payload = std::make_shared<const std::string>(std::move(payload_json));
  if (!s.enqueue([&s, name = std::move(name), payload] {
        for (auto& [label, slot] : s.slots) s.deliver(*slot, name, payload);
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

ShellResult GtkShell::emit_to(std::string label, std::string name, std::string payload_json) {
  Impl& s = *impl_;
  auto payload = std::make_shared<const std::string>(std::move(payload_json));
  if (!s.enqueue([&s, label = std::move(label), name = std::move(name), payload] {
        if (Slot* slot = s.find_slot(label)) s.deliver(*slot, name, payload);
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

// Any window on screen holds a page. While none is, publications send no
// snapshot, so what the hidden pages hold grows old: it is dropped rather
// than handed to a page when it is shown again, which the next publication
// then brings up to date.
bool GtkShell::page_shown() {
  Impl& s = *impl_;
  // The drop is queued under the mirrors' lock, so a show asked after this
  // answer runs after the drop.
  std::lock_guard guard(s.mirror_mutex);
  for (const auto& [label, mirror] : s.mirrors) {
    if (mirror.visible) {
      s.held_dropped = false;
      return true;
    }
  }
  if (!std::exchange(s.held_dropped, true)) {
    (void)s.enqueue([&s] {
      for (auto& [label, slot] : s.slots) {
        if (!slot->shown) slot->held_snapshot.reset();
      }
    });
  }
  return false;
}

// --- memory ---------------------------------------------------------------------------

void GtkShell::Impl::trim() {
  malloc_trim(0);
  trace_line("memory trimmed");
}

void GtkShell::Impl::trim_regularly() {
  g_timeout_add_seconds(kTrimEverySeconds, [](gpointer) -> gboolean {
    malloc_trim(0);
    return G_SOURCE_CONTINUE;
  }, nullptr);
}

void GtkShell::Impl::trim_soon() {
  (void)enqueue([this] {
    if (trim_pending) return;
    trim_pending = true;
    g_timeout_add(kTrimDelayMs, [](gpointer data) -> gboolean {
      auto* self = static_cast<Impl*>(data);
      self->trim_pending = false;
      self->trim();
      return G_SOURCE_REMOVE;
    }, this);
  });
}

}  // namespace vemora
