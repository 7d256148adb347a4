// The shell's event loop and start-up: the queue of jobs for the loop, the
// single-instance guard, and the handlers the program sets.

#include "platform/gtk/gtk_shell.h"

#include <dlfcn.h>
#include <unistd.h>

#include <exception>

#include "platform/gtk/shell_impl.h"

namespace vemora {

std::expected<void, std::string> gtk::write_atomically(FileSystem& files, const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  // The bits are set on the file as it is written and go with it into its
  // place; nothing planted at the temporary name meanwhile gets them.
  if (auto written = files.write_file(temp, bytes, Durability::Flushed, mode); !written) {
    (void)files.remove(temp);
    return std::unexpected("cannot write " + temp.string() + ": " + written.error().message());
  }
  if (auto replaced = files.rename(temp, path); !replaced) {
    (void)files.remove(temp);
    return std::unexpected("cannot replace " + path.string() + ": " + replaced.error().message());
  }
  (void)files.sync_folder(path.parent_path());
  return {};
}

// --- the queue ----------------------------------------------------------------------------

bool GtkShell::Impl::enqueue(std::function<void()> job) {
  std::lock_guard guard(queue_mutex);
  if (ended) return false;
  jobs.push_back(std::move(job));
  if (!drain_scheduled) {
    drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain, this, nullptr);
  }
  return true;
}

gboolean GtkShell::Impl::drain(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard guard(self->queue_mutex);
    batch.swap(self->jobs);
    self->drain_scheduled = false;
  }
  for (auto& job : batch) {
    {
      std::lock_guard guard(self->queue_mutex);
      if (self->ended) return G_SOURCE_REMOVE;
    }
    try {
      job();
    } catch (const std::exception& e) {
      gtk::log_line("[tova] event-loop job failed: %s\n", e.what());
    } catch (...) {
      gtk::log_line("[tova] event-loop job failed\n");
    }
  }
  return G_SOURCE_REMOVE;
}

// --- GtkShell -------------------------------------------------------------------------------

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GtkShell::~GtkShell() {
  impl_->commands.exit(0);
  if (impl_->command_thread.joinable()) impl_->command_thread.join();
  // A notice still on its way answers into nothing.
  if (impl_->notice_cancel != nullptr) {
    g_cancellable_cancel(impl_->notice_cancel);
    g_object_unref(impl_->notice_cancel);
  }
  if (impl_->notice_bus != nullptr) g_object_unref(impl_->notice_bus);
}

namespace {

void on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  self->trace_line("second instance");
  std::function<void()> handler;
  {
    std::lock_guard guard(self->handlers_mutex);
    handler = self->second_instance_handler;
  }
  if (handler) handler();
}

// WebKit opens an EGL display in this process when its web context is made,
// only to learn which graphics device and frame transport the page process
// could use: with its drawing done in software (hardware acceleration off)
// it never draws with it, yet the display loads the system's OpenGL driver
// (with Mesa, all of LLVM: some 15 MB of the shown window's). The EGL
// loader reads its list of drivers once, on the first EGL call: made here
// with an empty list, this process keeps no driver, while the page process,
// which does need its display (it ends without one), is started later with
// the environment as it was and loads its own. A user's own choice of
// drivers wins, and programs we start inherit nothing. The loader stays
// open: closed, it would read the list again.
void keep_gl_drivers_out() {
  if (g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") != nullptr || g_getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr)
    return;
  void* loader = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (loader == nullptr) return;
  using QueryString = const char* (*)(void*, int);
  auto query = reinterpret_cast<QueryString>(dlsym(loader, "eglQueryString"));
  if (query == nullptr) return;
  constexpr int kEglExtensions = 0x3055;
  g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "", TRUE);
  query(nullptr, kEglExtensions);
  g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
}

}  // namespace

std::expected<GtkStart, std::string> GtkShell::start() {
  Impl& s = *impl_;
  if (s.started) return std::unexpected(std::string("already started"));
  s.loop_thread = std::this_thread::get_id();
  s.started = true;
  s.trace = g_getenv("VEMORA_DESKTOP_TRACE") != nullptr;

  // The window class and the desktop entry's name match the application id.
  g_set_prgname(s.options.application_id.c_str());
  // GDK would load the system's OpenGL driver (with Mesa, all of LLVM) at
  // start-up just to pick window visuals, though no window of ours draws
  // with GDK's OpenGL: the web views render in their own process. That was
  // a tenth of the tray's memory. A user's own setting wins, and programs
  // we start (a browser, a helper) do not inherit ours: GDK reads it once.
  const bool own_gl_setting = g_getenv("GDK_GL") == nullptr;
  if (own_gl_setting) g_setenv("GDK_GL", "disable", TRUE);
  const bool display_opened = gtk_init_check(nullptr, nullptr);
  if (own_gl_setting) g_unsetenv("GDK_GL");
  if (display_opened) keep_gl_drivers_out();
  if (!display_opened) return std::unexpected(std::string("cannot open the display"));
  g_set_application_name(s.options.product_name.c_str());

  s.app = gtk_application_new(s.options.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(s.app, "activate", G_CALLBACK(on_activate), &s);
  s.trim_regularly();
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(s.app), nullptr, &error))
    return std::unexpected("cannot register " + s.options.application_id + " on the session bus: " +
                           gtk::gerror_text(error));
  if (g_application_get_is_remote(G_APPLICATION(s.app))) {
    // The running copy gets "activate" and opens its main window.
    g_application_activate(G_APPLICATION(s.app));
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(s.app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return GtkStart::HandedToRunningCopy;
  }
  // The program already keeps one lock per data folder; a copy in another
  // session (or a loopback copy) on the same folder would write the same
  // store.
  auto acquired = InstanceLock::try_acquire(s.options.data_folder);
  if (!acquired) return std::unexpected(acquired.error());
  if (!*acquired)
    return std::unexpected("another copy of the program uses " + s.options.data_folder.string());
  s.lock = std::move(**acquired);

  s.watch_displays();

  // The bus the application registered on, shared by the process.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(s.app))) {
    s.notice_bus = G_DBUS_CONNECTION(g_object_ref(bus));
    s.notice_cancel = g_cancellable_new();
  }

  s.command_thread = std::thread([&s] { s.commands.run(); });

  if (const char* control = g_getenv("VEMORA_DESKTOP_CONTROL"); control != nullptr && *control != '\0')
    s.open_control(control);
  return GtkStart::Running;
}

int GtkShell::run() {
  Impl& s = *impl_;
  {
    std::lock_guard guard(s.queue_mutex);
    if (s.exit_code) return *s.exit_code;
    s.main_loop = g_main_loop_new(nullptr, FALSE);
  }
  g_main_loop_run(s.main_loop);
  std::lock_guard guard(s.queue_mutex);
  s.ended = true;
  return s.exit_code.value_or(0);
}

bool GtkShell::post(std::function<void()> job) {
#if VEMORA_DELAY_POSTED_WINDOW_JOBS_MS > 0
  // Built only into a test build configured with
  // VEMORA_DELAY_POSTED_WINDOW_JOBS_MS: each posted job joins the loop's
  // queue that long after it was posted. Timeouts of one length fire in the
  // order they were added, so the jobs still run in the order posted.
  Impl& s = *impl_;
  {
    std::lock_guard guard(s.queue_mutex);
    if (s.ended) return false;
  }
  using Late = std::pair<Impl*, std::function<void()>>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, VEMORA_DELAY_POSTED_WINDOW_JOBS_MS,
      +[](gpointer data) -> gboolean {
        auto* late = static_cast<Late*>(data);
        (void)late->first->enqueue(std::move(late->second));  // dropped once the loop has ended
        return G_SOURCE_REMOVE;
      },
      new Late(&s, std::move(job)), +[](gpointer data) { delete static_cast<Late*>(data); });
  return true;
#else
  return impl_->enqueue(std::move(job));
#endif
}

void GtkShell::exit(int code) {
  Impl& s = *impl_;
  std::lock_guard guard(s.queue_mutex);
  if (s.exit_code) return;
  s.exit_code = code;
  s.ended = true;
  if (s.main_loop != nullptr) g_main_loop_quit(s.main_loop);
}

void GtkShell::set_command_handler(CommandChannelHandler handler) {
  std::lock_guard guard(impl_->handlers_mutex);
  impl_->command_handler = std::move(handler);
}
void GtkShell::set_second_instance_handler(std::function<void()> handler) {
  std::lock_guard guard(impl_->handlers_mutex);
  impl_->second_instance_handler = std::move(handler);
}
void GtkShell::set_tray_menu_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard guard(impl_->handlers_mutex);
  impl_->tray_menu_handler = std::move(handler);
}
void GtkShell::set_window_close_handler(std::function<bool(const std::string& label)> handler) {
  std::lock_guard guard(impl_->handlers_mutex);
  impl_->close_handler = std::move(handler);
}

std::expected<std::filesystem::path, std::string> GtkShell::data_folder() { return impl_->options.data_folder; }

}  // namespace vemora
