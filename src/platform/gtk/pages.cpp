// The pages as the shell keeps them: the web views' module opened when the
// first view is needed, events and the snapshot's frames to the pages, the pages' commands handed to the
// program, letting the views go while every window is hidden, and giving
// freed memory back to the system.

#include <dlfcn.h>

#include <cstdio>
#include <utility>

#include "platform/gtk/shell_impl.h"
#include "platform/linux/gpu_compositing.h"

namespace vemora {

using gtk::Slot;
using gtk::json_string;

namespace {

// Long enough for the transient copies of a reply or a page load to have
// been freed.
constexpr guint kTrimDelayMs = 2000;
// How often the loop looks whether there is free memory to give back.
constexpr guint kTrimEverySeconds = 10;

// Where the web views' module may be: beside the running program (a build
// folder) and where the build installs it, found from the program's own
// folder. Fixed places only: never the working folder, the loader's search
// path or anything from the environment.
std::vector<std::filesystem::path> module_places() {
  std::vector<std::filesystem::path> places;
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.is_absolute()) return places;
  std::filesystem::path folder = self.parent_path();
  places.push_back(folder / gtk::kWebViewsModule);
#ifdef VEMORA_WEB_MODULE_FROM_BIN
  places.push_back((folder / VEMORA_WEB_MODULE_FROM_BIN / gtk::kWebViewsModule).lexically_normal());
#endif
  return places;
}

}  // namespace

bool GtkShell::Impl::ensure_web_views() {
  if (web) return true;
  if (web_failed) return false;
  std::string why;
  for (const std::filesystem::path& place : module_places()) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(place, error)) {
      why += (why.empty() ? "" : "; ") + place.string() + " is missing";
      continue;
    }
    // Kept open for the life of the process: the views and their callbacks
    // live in it.
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* text = dlerror();
      why = text != nullptr ? text : place.string();
      break;
    }
    auto entry = reinterpret_cast<VemoraWebViewsEntry>(dlsym(module, "vemora_web_views"));
    const GpuChoice gpu = gpu_compositing_here();
    gtk::WebViewsOptions setup{options.application_id, options.data_folder, options.content_security_policy,
                               options.assets, trace, gpu.on};
    gtk::WebViews* made = entry != nullptr ? entry(gtk::kWebViewsVersion, this, &setup) : nullptr;
    if (made == nullptr) {
      dlclose(module);
      why = place.string() + " is not this program's web views module";
      break;
    }
    web.reset(made);
    trace_line("web views loaded from " + place.string());
    gtk::log_line("[tova] desktop: the windows are drawn %s (%s)\n",
                 gpu.on ? "on the graphics card" : "in software", gpu.reason.c_str());
    return true;
  }
  web_failed = true;
  if (why.empty()) why = "the program's own folder is unknown";
  gtk::log_line("[tova] desktop: cannot load the web views, windows stay empty: %s\n", why.c_str());
  return false;
}

void GtkShell::Impl::create_view(Slot& slot) {
  if (slot.view != nullptr || !ensure_web_views()) return;
  GtkWidget* related = nullptr;
  for (auto& [label, other] : slots)
    if (other->view != nullptr) related = other->view;
  // One web process for every window.
  slot.view = web->create_view(slot.window, window_page(slot.options.fragment), slot.options.transparent, related);
  slot.loaded = false;
}

namespace {

void forget_held_frames(Slot& slot) {
  slot.held_whole.reset();
  slot.held_delta.reset();
}

bool is_whole_frame(std::string_view text) { return text.starts_with(R"({"snapshotFrame":"whole")"); }

}  // namespace

void GtkShell::Impl::page_loaded(GtkWidget* view) {
  for (auto& [label, slot] : slots) {
    if (slot->view != view) continue;
    slot->loaded = true;
    trace_line("page " + label + " loaded");
    // Serving the page's files and starting its view leave much freed memory.
    trim_soon();
    flush_held(*slot);
    await_paint(*slot);
  }
}

void GtkShell::Impl::page_process_ended(GtkWidget* view, int reason) {
  for (auto& [label, slot] : slots) {
    if (slot->view != view) continue;
    slot->loaded = false;
    // The reloaded page starts again from the whole state, which it asks for.
    forget_held_frames(*slot);
    gtk::log_line("[tova] 窗口 %s 的页面进程意外结束（%d），重新载入\n", label.c_str(), reason);
    if (slot->shown || slot->hidden_page_live) web->reload(view);
  }
}

void GtkShell::Impl::release_views() {
  release_timer = 0;
  for (auto& [label, slot] : slots)
    if (slot->shown || slot->hidden_page_live) return;
  bool released = false;
  for (auto& [label, slot] : slots) {
    if (slot->view == nullptr) continue;
    gtk_widget_destroy(slot->view);
    slot->view = nullptr;
    slot->loaded = false;
    slot->held_events.clear();
    forget_held_frames(*slot);
    // A new view starts with no picture of its own.
    slot->kept_picture.clear();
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
    if (slot->shown || slot->hidden_page_live) return;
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

void GtkShell::Impl::deliver(Slot& slot, const std::string& name, const std::shared_ptr<const std::string>& payload) {
  // No page yet: it asks for the whole state once it starts.
  if (slot.view == nullptr) return;
  const bool snapshot = name == gtk::kSnapshotEvent;
  if (snapshot && (!slot.loaded || !(slot.shown || slot.hidden_page_live))) {
    // A page not on screen (or still loading) would apply every second's
    // delta to draw nothing: it gets them folded into one when shown.
    hold_frame(slot, payload);
    return;
  }
  if (!slot.loaded) {
    slot.held_events.emplace_back(name, payload);
    return;
  }
  web->send_event(slot.view, name, *payload);
}

void GtkShell::Impl::hold_frame(Slot& slot, const std::shared_ptr<const std::string>& frame) {
  if (is_whole_frame(*frame)) {
    slot.held_whole = frame;
    slot.held_delta.reset();
    return;
  }
  if (slot.held_delta) {
    if (std::optional<std::string> folded = desktop::fold_deltas(*slot.held_delta, *frame)) {
      slot.held_delta = std::make_shared<const std::string>(std::move(*folded));
      return;
    }
  }
  // The first held delta, or one that does not follow the held one: the
  // page finds the gap by its number and asks for the whole state.
  slot.held_delta = frame;
}

void GtkShell::Impl::flush_held(Slot& slot) {
  if (slot.view == nullptr || !slot.loaded) return;
  auto events = std::move(slot.held_events);
  slot.held_events.clear();
  for (auto& [name, payload] : events) web->send_event(slot.view, name, *payload);
  if (!slot.shown && !slot.hidden_page_live) return;
  if (slot.held_whole) web->send_event(slot.view, gtk::kSnapshotEvent, *slot.held_whole);
  if (slot.held_delta) web->send_event(slot.view, gtk::kSnapshotEvent, *slot.held_delta);
  forget_held_frames(slot);
}

// --- commands from the pages ------------------------------------------------------------

void GtkShell::Impl::page_command(std::string name, std::string args, std::shared_ptr<CommandReply> page_reply) {
  trace_line("command " + name);
  CommandChannelHandler handler;
  {
    std::lock_guard guard(handlers_mutex);
    handler = command_handler;
  }
  // Commands take the program's locks; they run off the event loop so that
  // a thread holding those locks never waits on a loop that waits on it.
  commands.post([handler, name, args = std::move(args), page_reply]() mutable {
    bool known = handler && handler(name, args, page_reply);
    if (!known) page_reply->reject(json_string("Command " + name + " not found"));
  });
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

// Any window on screen holds a page, and so does a hidden one whose page is
// kept current to draw before it comes up. While none is, publications send
// no frame; the next one to a page shown again holds everything that changed
// meanwhile.
bool GtkShell::page_shown() {
  Impl& s = *impl_;
  std::lock_guard guard(s.mirror_mutex);
  for (const auto& [label, mirror] : s.mirrors)
    if (mirror.visible || mirror.hidden_page_live) return true;
  return false;
}

// --- memory ---------------------------------------------------------------------------

void GtkShell::Impl::trim() {
  memory_trim.trim();
  trace_line("memory trimmed");
}

void GtkShell::Impl::trim_regularly() {
  g_timeout_add_seconds(kTrimEverySeconds, [](gpointer data) -> gboolean {
    auto* self = static_cast<Impl*>(data);
    if (self->memory_trim.trim_if_grown()) self->trace_line("memory trimmed, it had grown");
    return G_SOURCE_CONTINUE;
  }, this);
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
