/*
 * Runs the program's desktop side on one GTK event loop: windows with web views, the tray,
 * notifications, file dialogs and the autostart entry. A window call checks and changes a
 * mutex-guarded mirror at once, then queues a job that the loop thread carries out on its own
 * slots in the order asked. Page commands go the other way, from a script message to the command
 * thread, with the reply queued back to the loop. Events reach a page through deliver, which holds
 * them while it loads and sends snapshots as differences where it can. start() must come first, on
 * the thread that then calls run(); after exit() no queued job is begun.
 */
#include "desktop/gtk_shell.h"
#include "desktop/snapshot_delta.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/instance_lock.h"
#include "platform/job_loop.h"

namespace vemora {

namespace {

constexpr const char* kScheme = "vemora";
constexpr const char* kOrigin = "vemora://app/";
// The signal detail in ensure_web_context spells this name out again, so the two have to change
// together.
constexpr const char* kHandlerName = "tova";
// deliver compares event names with this one: a match takes the path that holds only the newest
// and sends differences, other names go out as plain events.
constexpr const char* kSnapshotEvent = "tova://snapshot";
constexpr const char* kTrayId = "main-tray";
// Replies from this size on are followed by a trim of the allocator.
constexpr size_t kBigReplyBytes = 256 * 1024;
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

// Gives the text as a quoted JSON string. Bytes that are not valid UTF-8 are replaced, where the
// default handler would throw, so an error text from the system can be passed in as it is.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string errno_text(int error) { return std::generic_category().message(error); }

// Strings that GLib hands over come from its own allocator and go back through g_free, not delete.
template <class T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree<char>>;

// Takes over the error: the message is copied and the error freed, so the caller must not touch it
// afterwards. Null is allowed and gives "unknown error".
std::string gerror_text(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The folder the tray image is written to: private to the user, since a
// file name is all the indicator takes.
std::expected<std::filesystem::path, std::string> private_runtime_folder(const std::string& id) {
  const char* runtime = g_get_user_runtime_dir();
  std::filesystem::path folder = std::filesystem::path(runtime) / id;
  // Creating first and looking only on EEXIST leaves no gap between a test for the folder and its
  // making. A folder made here needs no further check; one that was there before has to pass those
  // below.
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno != EEXIST) return std::unexpected("cannot create " + folder.string() + ": " + errno_text(errno));
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected("cannot read " + folder.string());
    // A folder someone else made, or a link, could hand our files to them.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      return std::unexpected(folder.string() + " is not a folder of this user");
    // A folder of ours with wider rights, such as 0755, is narrowed to 0700; one that is already
    // 0700 is left alone.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
      return std::unexpected("cannot make " + folder.string() + " private");
  }
  return folder;
}

// Writes through a temporary file in the same folder, so a reader never
// sees half a file and a crash leaves the old one.
std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                  mode_t mode) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  // Created afresh: a file an earlier run left goes, and a link planted at
  // the name is neither followed nor removed (the create then fails).
  struct stat st{};
  if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected("cannot write " + temp.string() + ": " + errno_text(errno));
  size_t written = 0;
  // One write may take only part of the bytes, so the loop goes on from `written`. A call broken
  // off by a signal is simply repeated.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept before close and unlink run, since either may change errno.
      int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected("cannot write " + temp.string() + ": " + errno_text(error));
    }
    written += static_cast<size_t>(n);
  }
  // The bytes have to be on disk before the rename, or a crash could leave the final name on an
  // empty or partial file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temp.c_str());
    return std::unexpected("cannot write " + temp.string());
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected("cannot replace " + path.string() + ": " + errno_text(error));
  }
  // Syncing the folder makes the rename itself last through a power cut. The new file is already
  // in place here, so a failure to open the folder is not reported as one.
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Switching the autostart on, switching it off and asking for its state go through this path, so
// they agree on the file as long as the application id stays the same.
std::filesystem::path autostart_path(const std::string& id) {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (id + ".desktop");
}

// A value of the Exec key: quoted as the desktop entry rules ask when it
// holds anything a launcher would split or expand.
std::string exec_argument(const std::string& word) {
  // An empty word counts as not plain: left bare it would vanish from the command line, quoted it
  // stays as an empty argument.
  bool plain = !word.empty();
  for (char c : word)
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`%=", c) != nullptr) plain = false;
  if (plain) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A percent sign starts a field code in an Exec key, so a literal one is written twice: "50%"
    // becomes "50%%" inside the quotes.
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  quoted += '"';
  // The whole key is a string value, in which a backslash is escaped again.
  std::string escaped;
  // Two rounds of escaping meet here: /opt/a$b is first quoted as "/opt/a\$b", and this loop then
  // doubles the backslash, giving "/opt/a\\$b" in the file.
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Asks the kernel which file this process runs, so neither the working folder nor the way the
// program was called matters. Nothing comes back when the link cannot be read.
std::optional<std::filesystem::path> own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace

// Builds the text only; set_launch_at_login writes it. The path passes through exec_argument,
// because a space in it would otherwise split the command.
std::string autostart_entry(const std::filesystem::path& executable) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Vemora\n";
  text += "Comment=桌面自我照顾成长伙伴\n";
  text += "Exec=" + exec_argument(executable.string()) + "\n";
  text += "Icon=com.moravi.desktop\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// --- the shell's state --------------------------------------------------------

namespace {

// A window as the program last set it, readable from any thread.
struct WindowMirror {
  // The fields take the asked-for state at once, before the loop thread has carried it out. The
  // window-state and focus signals then correct `minimized` and `focused` when the window manager
  // or the user changes them.
  WindowOptions options;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool focusable = true;
};

// A window on the event-loop thread.
struct Slot {
  std::string label;
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // True from the end of a page load until the view is released or its web process ends. While it
  // is false nothing is sent to the page.
  bool loaded = false;
  // What the loop thread has carried out, as against `visible` in the mirror, which runs ahead of
  // it. It decides whether snapshots go out and whether the views may be released.
  bool shown = false;
  // Kept because it can be set before the window has a GdkWindow to apply it to; on_realize then
  // makes up for it.
  bool click_through = false;
  bool focusable = true;
  // Both stay 0 for a window the user may resize, and set_window_size tests the width for that.
  uint32_t fixed_width = 0;  // windows the user may not resize keep this size
  uint32_t fixed_height = 0;
  // The newest snapshot not yet given to the page (hidden, or still loading).
  std::shared_ptr<const std::string> held_snapshot;
  // Other events that came while the page was loading.
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> held_events;
  // The snapshot the page holds as window.__tovaSnapshot (sequence number
  // `page_seq`), with its members; empty when the page holds none.
  std::shared_ptr<const std::string> page_snapshot;
  // The split form of page_snapshot, kept so that the next difference need not split the old text
  // again. Text, members and page_seq are set together in send_snapshot and cleared together in
  // forget_page_snapshot.
  std::vector<desktop::JsonMember> page_members;
  int64_t page_seq = -1;
  // Only counts up, even across reloads, so a late answer to an old snapshot call cannot be taken
  // for one to a newer call.
  int64_t next_seq = 0;
};

}  // namespace

// Holds the state by the thread that may touch it: three groups guarded by a mutex each, and the
// rest for the event-loop thread. None of the three mutexes is taken while another of them is
// held, which rules out a deadlock between them; new code has to keep to that.
struct GtkShell::Impl {
  explicit Impl(GtkShellOptions o) : options(std::move(o)) {}

  GtkShellOptions options;
  std::thread::id loop_thread;
  bool started = false;
  bool trace = false;

  // --- the queue of the event loop (any thread) ---
  std::mutex queue_mutex;
  std::deque<std::function<void()>> jobs;
  // True while a drain is waiting to run, so that a burst of jobs shares one loop source.
  bool drain_scheduled = false;
  // Once set, enqueue refuses new jobs and drain drops those it has not begun.
  bool ended = false;
  std::optional<int> exit_code;
  GMainLoop* main_loop = nullptr;

  // --- handlers (any thread) ---
  std::mutex handlers_mutex;
  // The code that calls a handler copies it under the mutex and calls the copy after letting go,
  // so a handler may itself install another one without locking up.
  CommandChannelHandler command_handler;
  std::function<void()> second_instance_handler;
  std::function<void(const std::string&)> tray_menu_handler;
  std::function<bool(const std::string&)> close_handler;

  // --- mirrors (any thread) ---
  std::mutex mirror_mutex;
  // The std::less<> comparison lets look-ups take a string_view without building a string first.
  std::map<std::string, WindowMirror, std::less<>> mirrors;
  std::vector<MonitorInfo> displays;

  // --- commands ---
  JobLoop commands;
  // Runs `commands` from the end of start() on; the shell's destructor ends the loop and joins the
  // thread before these members go.
  std::thread command_thread;

  // --- event-loop thread only ---
  GtkApplication* app = nullptr;
  std::optional<InstanceLock> lock;
  std::map<std::string, std::unique_ptr<Slot>, std::less<>> slots;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  WebKitSettings* web_settings = nullptr;
  // 0 when no release is pending. A timer that has fired is gone from the loop, so release_views
  // clears this before anything else and cancel_release does not remove a source twice.
  guint release_timer = 0;
  AppIndicator* indicator = nullptr;
  GtkWidget* tray_menu = nullptr;
  std::optional<std::filesystem::path> tray_folder;
  // Empty until the first image is written. Notifications use the same file as their icon.
  std::string tray_icon_file;  // the current image, in tray_folder
  uint64_t tray_icon_serial = 0;
  // This and the title are kept even when no indicator exists yet; ensure_indicator applies them
  // when it makes one.
  std::string tray_tooltip;
  std::string tray_title;
  bool notify_ready = false;
  GIOChannel* control = nullptr;

  bool on_loop_thread() const { return started && std::this_thread::get_id() == loop_thread; }

  // Writes only when VEMORA_DESKTOP_TRACE was set at start(), as read into `trace` there.
  void trace_line(const std::string& text) const {
    if (trace) std::fprintf(stderr, "[tova] desktop: %s\n", text.c_str());
  }

  // --- the queue ---

  bool enqueue(std::function<void()> job) {
    std::lock_guard guard(queue_mutex);
    // False means the job will not run, so a caller with something to undo or answer must do it
    // itself: create_window takes its label back, and the dialogs answer with no path.
    if (ended) return false;
    jobs.push_back(std::move(job));
    if (!drain_scheduled) {
      drain_scheduled = true;
      // An idle source normally runs below redraws and input. Default priority puts the queued
      // jobs level with ordinary events, so a busy window does not hold them up.
      g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain, this, nullptr);
    }
    return true;
  }

  // Takes the whole queue in one swap and runs it without the lock, so jobs may enqueue more.
  // Those land in the next batch with a source of its own, which lets the loop handle other events
  // in between.
  static gboolean drain(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard guard(self->queue_mutex);
      batch.swap(self->jobs);
      // Cleared before the jobs run: a job that enqueues another must find it false, or no drain
      // would be scheduled for the new one.
      self->drain_scheduled = false;
    }
    for (auto& job : batch) {
      {
        std::lock_guard guard(self->queue_mutex);
        // The inner guard is released before the leftover batch is destroyed. That order matters,
        // because destroying a job can drop the last hold on a PageReply, whose destructor calls
        // enqueue and takes this mutex again.
        if (self->ended) return G_SOURCE_REMOVE;
      }
      // GLib calls drain from C code, which an exception must not pass through. Catching per job
      // also lets the rest of the batch run.
      try {
        job();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[tova] event-loop job failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "[tova] event-loop job failed\n");
      }
    }
    return G_SOURCE_REMOVE;
  }

  // --- mirrors ---

  template <class F>
  ShellResult change_mirror(std::string_view label, F&& change) {
    std::lock_guard guard(mirror_mutex);
    auto it = mirrors.find(label);
    if (it == mirrors.end()) return std::unexpected("no window labelled " + std::string(label));
    // Runs under mirror_mutex, so `change` must be short and must not call back into the shell's
    // window methods, which take the same mutex.
    change(it->second);
    return {};
  }

  template <class F>
  std::expected<bool, std::string> read_mirror(std::string_view label, F&& read) {
    std::lock_guard guard(mirror_mutex);
    auto it = mirrors.find(label);
    if (it == mirrors.end()) return std::unexpected("no window labelled " + std::string(label));
    return read(it->second);
  }

  // A window operation: checked against the mirror at once, carried out on
  // the event-loop thread in the order asked.
  template <class Mirror, class Work>
  ShellResult window_op(std::string_view label, Mirror&& mirror, Work&& work) {
    // An unknown label fails here, at the caller. The mirror is changed before the job is queued,
    // so a query made right after the call already sees the new state.
    if (auto changed = change_mirror(label, std::forward<Mirror>(mirror)); !changed) return changed;
    std::string name(label);
    enqueue([this, name, work = std::forward<Work>(work)]() mutable {
      // The window is looked up again by name when the job runs, as it may have been closed since
      // the call; the work is then skipped.
      if (Slot* slot = find_slot(name)) work(*slot);
    });
    return {};
  }

  // For the loop thread only, since `slots` has no lock. Null means the window is closed, or that
  // its build job has not run yet though the mirror already lists it.
  Slot* find_slot(std::string_view label) {
    auto it = slots.find(label);
    return it == slots.end() ? nullptr : it->second.get();
  }

  // --- the web side ---

  void ensure_web_context();
  void create_view(Slot& slot);
  void release_views();
  void schedule_release();
  void cancel_release();
  void deliver(Slot& slot, const std::string& name, const std::shared_ptr<const std::string>& payload);
  void send_event(Slot& slot, const std::string& name, const std::string& payload);
  void send_snapshot(Slot& slot, const std::shared_ptr<const std::string>& payload);
  void flush_held(Slot& slot);

  // --- windows on the loop thread ---

  void build_window(const WindowOptions& options);
  void show(Slot& slot);
  void hide(Slot& slot);
  void apply_functions(Slot& slot);
  void apply_click_through(Slot& slot);
  void forget_window(const std::string& label);

  // --- displays ---

  void refresh_displays();

  // --- tray ---

  void ensure_indicator();
  void write_tray_icon(const std::string& png);
  void rebuild_tray_menu(const std::vector<TrayMenuItem>& items);

  // --- dialogs ---

  void ask_file(DialogKind kind, const DialogOptions& options, DialogCallback done);

  // --- commands ---

  void receive_command(JSCValue* value, WebKitScriptMessageReply* reply);

  // --- memory ---

  // Building a reply as large as a whole snapshot (the page asks for one
  // when it loads) goes through a tree several times the text's size, and
  // glibc keeps the freed tree in its arenas for the life of the program:
  // tens of megabytes. Shortly after such a reply, the free memory goes
  // back to the system. Any thread.
  //
  // Not every such peak has a moment we can name (the view's own work on a
  // page load frees late), so the loop also trims every few seconds, which
  // costs little on a heap already trimmed.
  bool trim_pending = false;  // event-loop thread
  void trim() {
    malloc_trim(0);
    trace_line("memory trimmed");
  }
  void trim_regularly() {
    // Returns G_SOURCE_CONTINUE, so it runs as long as the loop does. It writes no trace line,
    // which would otherwise come every ten seconds.
    g_timeout_add_seconds(kTrimEverySeconds, [](gpointer) -> gboolean {
      malloc_trim(0);
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  void trim_soon() {
    (void)enqueue([this] {
      // One timer serves a burst: replies at 0, 0.5 and 1.5 seconds lead to a single trim about 2
      // seconds after the first. The flag belongs to the loop thread, which is why the test runs
      // as a queued job.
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

  // --- test control ---

  void open_control(const char* path);
  void run_control(const std::string& line);
};

// --- commands from the pages ---------------------------------------------------

namespace {

// The reply of one page command. The WebKit objects are only touched on the
// event-loop thread; resolve and reject may come from any thread.
class PageReply final : public CommandReply {
 public:
  // Takes a reference of its own on both WebKit objects, because the signal that brought them
  // returns long before the command is answered. It has to be built on the event-loop thread.
  PageReply(GtkShell::Impl* shell, std::string name, WebKitScriptMessageReply* reply, JSCContext* context)
      : shell_(shell), name_(std::move(name)), reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~PageReply() override {
    // A command dropped without an answer must not leave the page waiting.
    answer("err", json_string("Command " + name_ + " gave no answer"));
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    // Queued rather than done here, since the last holder may be on the command thread. The queue
    // keeps order, so the references are dropped after the answer's job, which uses the same two
    // pointers without references of its own.
    if (!shell_->enqueue([reply, context] {
          webkit_script_message_reply_unref(reply);
          g_object_unref(context);
        })) {
      // The loop has ended; the process is on its way out.
    }
  }

  void resolve(std::string json_text) override { answer("ok", std::move(json_text)); }
  void reject(std::string json_text) override { answer("err", std::move(json_text)); }

 private:
  void answer(const char* key, std::string json_text) {
    // The first answer wins, whichever thread it comes from; later ones, including the one from
    // the destructor, do nothing.
    if (answered_.exchange(true)) return;
    const bool big = json_text.size() >= kBigReplyBytes;
    // The text goes in as it is, so it must already be JSON: resolve("5") sends {"ok":5}. A plain
    // message has to pass through json_string first.
    std::string wrapped = std::string("{\"") + key + "\":" + json_text + "}";
    // Copied into locals so that the job captures the pointers and not `this`: the PageReply may
    // be gone by the time the loop runs it.
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    // Sent as the JSON text, parsed by the page: built as a value here, a
    // snapshot with a year of history would also live as objects in this
    // process's script heap.
    shell_->enqueue([reply, context, wrapped = std::move(wrapped)] {
      JSCValue* value = jsc_value_new_string(context, wrapped.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    });
    // Asked for after the reply's job is queued, so the delay begins once that job has run and its
    // copies can be freed.
    if (big) shell_->trim_soon();
  }

  GtkShell::Impl* shell_;
  std::string name_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// TRUE tells WebKit that the message is taken care of here; the answer follows through the reply
// object, possibly much later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  static_cast<GtkShell::Impl*>(data)->receive_command(value, reply);
  return TRUE;
}

}  // namespace

// Turns a page's message into a command on the command thread. The handler gets the reply object
// and may answer at once or keep it for later; if it lets go without answering, the PageReply
// destructor tells the page so.
void GtkShell::Impl::receive_command(JSCValue* value, WebKitScriptMessageReply* reply) {
  GString_ text(jsc_value_to_json(value, 0));
  // With exceptions off, text that does not parse gives a value that is not an object. The name
  // then stays empty and the message is refused below like any other of the wrong shape.
  nlohmann::json message =
      nlohmann::json::parse(text ? text.get() : "null", nullptr, /*allow_exceptions=*/false);
  std::string name;
  // Missing and null arguments both reach the handler as an empty object.
  std::string args = "{}";
  if (message.is_object() && message.contains("cmd") && message["cmd"].is_string()) {
    name = message["cmd"].get<std::string>();
    if (message.contains("args") && !message["args"].is_null())
      args = message["args"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // Made before the message is judged, so that a malformed one gets an answer too.
  auto page_reply = std::make_shared<PageReply>(this, name, reply, jsc_value_get_context(value));
  if (name.empty()) {
    page_reply->reject(json_string("a command is {cmd, args}"));
    return;
  }
  trace_line("command " + name);
  CommandChannelHandler handler;
  {
    std::lock_guard guard(handlers_mutex);
    handler = command_handler;
  }
  // Commands take the program's locks; they run off the event loop so that
  // a thread holding those locks never waits on a loop that waits on it.
  commands.post([handler, name, args = std::move(args), page_reply]() mutable {
    // Without a handler, or when the handler does not know the name, the page gets an error.
    // Should the handler have answered already, this reject has no effect.
    bool known = handler && handler(name, args, page_reply);
    if (!known) page_reply->reject(json_string("Command " + name + " not found"));
  });
}

// --- the custom scheme ------------------------------------------------------------

namespace {

// Answers one request for a page or one of its files. A foreign origin, a missing path and an
// asset the provider does not know all end in the same "Not Found" error.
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
  // The bytes move into a string on the heap that the GBytes owns and deletes through the function
  // given, so a large file is not copied again and outlives this call for as long as the stream
  // reads it.
  auto* held = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference, so ours can go; the same goes for the stream once the
  // response has it.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  // The response takes the headers over when they are set, so they are not freed here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // These two headers govern a document, so only HTML carries them. The content policy is left out
  // when the options hold none.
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
  // Response decisions are left to WebKit's default. The remaining kinds, navigation and new
  // window, are both navigation decisions, which is what makes the cast below valid.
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
  // TRUE says the decision has been made here, so WebKit does not apply its own on top.
  return TRUE;
}

}  // namespace

// Sets up what the views share, once, when the first view is needed; a program that stays in the
// tray without opening a window does not pay for it. Later calls return at once.
void GtkShell::Impl::ensure_web_context() {
  if (web_context != nullptr) return;
  // Page storage lives in the program's data folder, while the cache goes to the user's cache
  // folder, where it can be thrown away without losing anything the pages stored.
  std::filesystem::path data = options.data_folder / "webview";
  std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / options.application_id / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The model with the smallest caches; the pages come from memory in this process, so little is
  // gained by keeping them.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Secure and CORS-enabled: the pages' module scripts load, and the origin
  // keeps browser storage like an https one.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  content_manager = webkit_user_content_manager_new();
  // The variant with a reply gives the page's postMessage call a promise, which PageReply settles.
  // The null world name means the page's own scripts see the handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, kHandlerName, nullptr);
  g_signal_connect(content_manager, "script-message-with-reply-received::tova", G_CALLBACK(on_script_message),
                   this);

  web_settings = webkit_settings_new();
  // Being set is enough; the variable's value is not looked at.
  webkit_settings_set_enable_developer_extras(web_settings, g_getenv("VEMORA_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, trace);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  // The pages are documents with a few transitions, drawn well by the
  // software path; compositing through OpenGL kept a GL context and the
  // driver's threads in both processes (without a graphics card, eight of
  // Mesa's software renderer's).
  webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(web_settings, FALSE);
  webkit_settings_set_enable_page_cache(web_settings, FALSE);
}

namespace {

// Afterwards the shell takes the page to hold nothing, so the next snapshot goes out whole, with
// base -1. Needed whenever the page's script state is lost.
void forget_page_snapshot(Slot& slot) {
  slot.page_snapshot.reset();
  slot.page_members.clear();
  slot.page_seq = -1;
}

// Only the finished stage counts, as the page's scripts have then had the chance to define the
// event entry point. The signal brings just the view, so the window is found by comparing
// pointers.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* self = static_cast<GtkShell::Impl*>(data);
  for (auto& [label, slot] : self->slots) {
    if (slot->view != view) continue;
    // Has to be set before flush_held, which does nothing for a page that is not loaded. The old
    // snapshot is forgotten before that too, since the new page does not hold it.
    slot->loaded = true;
    forget_page_snapshot(*slot);
    self->trace_line("page " + label + " loaded");
    // Serving the page's files and starting its view leave much freed memory.
    self->trim_soon();
    self->flush_held(*slot);
  }
}

// The windows share one web process, so its end takes all their pages with it, and each view gets
// this signal for its own window.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  for (auto& [label, slot] : self->slots) {
    if (slot->view != view) continue;
    // From here on deliver holds events and snapshots; they go out when a new load finishes.
    slot->loaded = false;
    forget_page_snapshot(*slot);
    std::fprintf(stderr, "[tova] 窗口 %s 的页面进程意外结束（%d），重新载入\n", label.c_str(), static_cast<int>(reason));
    if (slot->shown) webkit_web_view_reload(view);
  }
}

}  // namespace

// Fills a window with its view and starts the page load; the page is ready only when
// on_load_changed reports it. A window that has a view keeps it.
void GtkShell::Impl::create_view(Slot& slot) {
  if (slot.view != nullptr) return;
  ensure_web_context();
  WebKitWebView* related = nullptr;
  for (auto& [label, other] : slots)
    if (other->view != nullptr) related = other->view;
  GtkWidget* widget;
  // One web process for every window.
  if (related != nullptr) {
    // A related view shares the web process and also takes over the first one's context, settings
    // and content manager, so the command channel works in it without being passed again.
    widget = webkit_web_view_new_with_related_view(related);
  } else {
    widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                     content_manager, "settings", web_settings, nullptr));
  }
  // Borrowed: the window owns the widget once it is added below. Whoever destroys the view must
  // also set this to null, as release_views does.
  slot.view = WEBKIT_WEB_VIEW(widget);
  slot.loaded = false;
  // The view paints its own background, so a transparent window needs this as well as the visual
  // chosen in build_window.
  if (slot.options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(slot.view, &clear);
  }
  // Connected before the load begins, so that no stage of it and no navigation decision is missed.
  g_signal_connect(widget, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(widget, "decide-policy", G_CALLBACK(on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(slot.window), widget);
  gtk_widget_show(widget);
  std::string uri = std::string(kOrigin) + window_page(slot.options.fragment);
  webkit_web_view_load_uri(slot.view, uri.c_str());
}

// Fires when no window has been shown for the set delay and destroys the views, which lets the web
// process end. The windows and slots stay; the next show creates a view and loads the page anew.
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
    // Waiting events were meant for the page that is going. A held snapshot stays, because the
    // next page will need the newest state.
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

// Called when a window is hidden or closed. It starts the countdown only if none is running and no
// window is shown, so the delay counts from the moment the last one went.
void GtkShell::Impl::schedule_release() {
  if (release_timer != 0) return;
  for (auto& [label, slot] : slots)
    if (slot->shown) return;
  release_timer = g_timeout_add(options.release_views_after_ms, [](gpointer data) -> gboolean {
    static_cast<Impl*>(data)->release_views();
    return G_SOURCE_REMOVE;
  }, this);
}

// Showing a window within the delay keeps its page: the view is still there, and no load is
// needed.
void GtkShell::Impl::cancel_release() {
  if (release_timer == 0) return;
  g_source_remove(release_timer);
  release_timer = 0;
}

// The dictionary's keys become the variables `name` and `payload` in kEmitBody, so the spelling
// has to match there. The payload must be JSON text, as the page parses it. No callback is given:
// a failed event is not sent again.
void GtkShell::Impl::send_event(Slot& slot, const std::string& name, const std::string& payload) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(slot.view, kEmitBody, -1, g_variant_builder_end(&builder),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Decides what happens to an event by the state of the page. Without a view a snapshot is held and
// other events are dropped; while loading both are held; on a hidden, loaded page only snapshots
// wait; otherwise the event goes out at once.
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
      // Overwrites an older one still waiting: only the newest state matters, whereas the other
      // events are all kept, in order.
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
    // Anything still held is older than the payload about to go out and must not follow it.
    slot.held_snapshot.reset();
    send_snapshot(slot, payload);
    return;
  }
  send_event(slot, name, *payload);
}

// Sends what waited, events first and in the order they came, then the newest snapshot. It is
// called when a load finishes and when a window is shown; a hidden page gets its events now and
// its snapshot on the next show.
void GtkShell::Impl::flush_held(Slot& slot) {
  if (slot.view == nullptr || !slot.loaded) return;
  auto events = std::move(slot.held_events);
  slot.held_events.clear();
  for (auto& [name, payload] : events) send_event(slot, name, *payload);
  if (slot.shown && slot.held_snapshot) {
    // Taken out of the slot first, so the same snapshot is not sent again by the next flush.
    auto payload = std::move(slot.held_snapshot);
    slot.held_snapshot.reset();
    send_snapshot(slot, payload);
  }
}

namespace {

// What a snapshot call needs once the page has answered.
struct SnapshotCall {
  // Names the window by label and not by pointer, as its slot may be gone when the page answers.
  GtkShell::Impl* shell;
  std::string label;
  int64_t seq;
};

}  // namespace

// Sends a snapshot as the members that changed, if the page holds an earlier one that could be
// split, and whole otherwise. The page checks the base number and answers whether it could use the
// call; the callback mends a miss.
void GtkShell::Impl::send_snapshot(Slot& slot, const std::shared_ptr<const std::string>& payload) {
  std::optional<std::vector<desktop::JsonMember>> members = desktop::top_level_members(*payload);
  std::optional<std::string> delta;
  if (members && slot.page_snapshot) {
    if (*slot.page_snapshot == *payload) return;  // the page holds this very text
    delta = desktop::changed_members(slot.page_members, *members);
  }
  // On a fresh slot the first snapshot goes out with base -1 and number 0, the second with base 0
  // and number 1. The page accepts the second only if the one it holds is number 0.
  const int64_t base = delta ? slot.page_seq : -1;
  const int64_t seq = slot.next_seq++;
  // Recorded as held before the page has answered, so that the next snapshot can build on this one
  // without waiting. If the page turns out not to have it, the callback below puts the record
  // right.
  if (members) {
    slot.page_snapshot = payload;
    slot.page_members = std::move(*members);
    slot.page_seq = seq;
  } else {
    // A payload that does not split into members cannot serve as a base, so the next one goes out
    // whole.
    forget_page_snapshot(slot);
  }

  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(kSnapshotEvent));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(delta ? delta->c_str() : payload->c_str()));
  g_variant_builder_add(&builder, "{sv}", "base", g_variant_new_int64(base));
  g_variant_builder_add(&builder, "{sv}", "seq", g_variant_new_int64(seq));
  // Handed to the callback, which owns and frees it.
  auto* call = new SnapshotCall{this, slot.label, seq};
  webkit_web_view_call_async_javascript_function(
      slot.view, kSnapshotBody, -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A script error leaves no value, and a missing base gives false; both count as not taken.
        const bool taken = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        if (taken) return;
        // The page missed a snapshot its next one builds on: unless a newer
        // one went out since, it gets the newest whole.
        Slot* slot = call->shell->find_slot(call->label);
        // Nothing to do if the window closed, its view was replaced, or a newer snapshot went out.
        // In the last case the newer call has its own answer: it built on the one missed here, so
        // the page refuses it and that callback sends the whole.
        if (slot == nullptr || slot->view != WEBKIT_WEB_VIEW(source) || slot->page_seq != call->seq) return;
        // Holds the text through the next line, which drops the slot's own pointer to it.
        std::shared_ptr<const std::string> newest = slot->page_snapshot;
        // Besides forcing a whole snapshot, this gets past the test for equal text in
        // send_snapshot, which would otherwise return without sending.
        forget_page_snapshot(*slot);
        if (newest && slot->loaded) call->shell->send_snapshot(*slot, newest);
      },
      call);
}

// --- windows ------------------------------------------------------------------------

namespace {

// build_window attaches the shell and the label to each window, so the signal handlers need no
// data of their own.
GtkShell::Impl* shell_of(GtkWidget* widget) {
  return static_cast<GtkShell::Impl*>(g_object_get_data(G_OBJECT(widget), "vemora-shell"));
}
std::string label_of(GtkWidget* widget) {
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vemora-label"));
  return label ? label : "";
}

// Runs when the user or a "close" control line asks to close a window. If the handler answers true
// the window stays, and hiding it is up to the handler; with false, or without a handler, GTK
// destroys it and on_destroy follows.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  std::string label = label_of(widget);
  std::function<bool(const std::string&)> handler;
  {
    std::lock_guard guard(self->handlers_mutex);
    handler = self->close_handler;
  }
  bool kept = handler && handler(label);
  return kept ? TRUE : FALSE;
}

void on_destroy(GtkWidget* widget, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  if (self != nullptr) self->forget_window(label_of(widget));
}

// The user or the window manager can minimize a window without the program asking. Only the
// iconified bit is taken over, and only when it is the one that changed; the window's other states
// are not mirrored.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    (void)self->change_mirror(label_of(widget), [&](WindowMirror& m) { m.minimized = iconified; });
  }
  return FALSE;
}

// Serves both focus signals and tells them apart by the event's `in` field. FALSE lets GTK go on
// with its own focus handling.
gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  bool in = event->in != 0;
  (void)self->change_mirror(label_of(widget), [&](WindowMirror& m) { m.focused = in; });
  return FALSE;
}

// The allowed functions and the input shape belong to the GdkWindow, which exists only from this
// point on. What was set earlier lies in the slot and is applied now.
void on_realize(GtkWidget* widget, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  if (Slot* slot = self->find_slot(label_of(widget))) {
    self->apply_functions(*slot);
    self->apply_click_through(*slot);
  }
}

// Equal minimum and maximum leave the window manager a single size to give.
void set_fixed_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The result is a divisor for positions and sizes, so it is kept at 1 or more.
int window_scale(Slot& slot) {
  int scale = gtk_widget_get_scale_factor(slot.window);
  return scale > 0 ? scale : 1;
}

}  // namespace

// Second half of create_window, run as a job on the event-loop thread. Hints, decoration and
// visual are set before the window is first shown, since the visual cannot change once the window
// is realized.
void GtkShell::Impl::build_window(const WindowOptions& o) {
  auto slot = std::make_unique<Slot>();
  slot->label = o.label;
  slot->options = o;
  slot->focusable = o.focusable;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  slot->window = widget;
  g_object_set_data(G_OBJECT(widget), "vemora-shell", this);
  // The copy belongs to the widget and is freed with it, so the label can still be read in the
  // destroy handler.
  g_object_set_data_full(G_OBJECT(widget), "vemora-label", g_strdup(o.label.c_str()), g_free);

  gtk_window_set_title(window, o.title ? o.title->c_str() : options.product_name.c_str());
  gtk_window_set_role(window, o.label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(o.inner_size.width), static_cast<int>(o.inner_size.height));
  if (!o.resizable) {
    // GTK sizes a window that may not be resized to what its content asks
    // for, which a web view leaves at nothing; fixed hints keep the size.
    slot->fixed_width = o.inner_size.width;
    slot->fixed_height = o.inner_size.height;
    set_fixed_size(window, static_cast<int>(o.inner_size.width), static_cast<int>(o.inner_size.height));
  } else if (o.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(o.min_inner_size->width);
    hints.min_height = static_cast<int>(o.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (o.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, o.decorations);
  gtk_window_set_keep_above(window, o.always_on_top);
  if (o.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, o.skip_taskbar);
  gtk_window_set_focus_on_map(window, o.focused && o.focusable);
  gtk_window_set_accept_focus(window, o.focusable);
  if (o.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
    // Null when the screen offers no visual with an alpha channel; the window then keeps the
    // default one.
    if (visual != nullptr) gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_change), nullptr);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_change), nullptr);
  g_signal_connect(widget, "realize", G_CALLBACK(on_realize), nullptr);
  if (app != nullptr) gtk_application_add_window(app, window);
  // The window is gone from the program's view only when it is destroyed.
  g_object_ref(widget);
  // Refers to the object on the heap, so it stays valid when the pointer moves into the map on the
  // next line. The slot must be in the map before show, because on_realize looks it up there.
  Slot& placed = *slot;
  slots[o.label] = std::move(slot);
  // A window created hidden gets no view yet; its page is loaded at the first show.
  if (o.visible) show(placed);
}

// Reached only when GTK destroys the window. With the mirror entry gone the label is free again,
// and a new window under it is built by a later job, after this slot has been removed.
void GtkShell::Impl::forget_window(const std::string& label) {
  {
    std::lock_guard guard(mirror_mutex);
    mirrors.erase(label);
  }
  auto it = slots.find(label);
  if (it == slots.end()) return;
  std::unique_ptr<Slot> slot = std::move(it->second);
  slots.erase(it);
  // Gives back the reference taken in build_window, which kept the pointer valid until now.
  g_object_unref(slot->window);
  trace_line("window " + label + " closed");
  // The closed window may have been the last one shown. Its slot has left the map already, so it
  // does not hold the release back.
  schedule_release();
}

// The release timer goes first, so it cannot destroy the view being shown. With a new view the
// held snapshot waits for the load to finish; with a loaded one flush_held sends it right away.
void GtkShell::Impl::show(Slot& slot) {
  cancel_release();
  bool first = slot.view == nullptr;
  slot.shown = true;
  if (first) create_view(slot);
  gtk_widget_show(slot.window);
  GdkWindow* gdk = gtk_widget_get_window(slot.window);
  if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0)
    gtk_window_deiconify(GTK_WINDOW(slot.window));
  trace_line("show " + slot.label);
  flush_held(slot);
}

// The page stays loaded behind the hidden window until the release timer fires, so showing it
// again soon after is quick.
void GtkShell::Impl::hide(Slot& slot) {
  slot.shown = false;
  gtk_widget_hide(slot.window);
  trace_line("hide " + slot.label);
  schedule_release();
}

void GtkShell::Impl::apply_functions(Slot& slot) {
  GdkWindow* gdk = gtk_widget_get_window(slot.window);
  const WindowOptions& o = slot.options;
  // With nothing to forbid, the window manager's own default stands. Otherwise the list below is
  // complete: a window that may only be minimized ends with move, close and minimize.
  if (gdk == nullptr || (o.resizable && o.minimizable && o.maximizable)) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (o.resizable) functions |= GDK_FUNC_RESIZE;
  if (o.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (o.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

void GtkShell::Impl::apply_click_through(Slot& slot) {
  GdkWindow* gdk = gtk_widget_get_window(slot.window);
  if (gdk == nullptr) return;
  // An empty input region lets clicks fall through to whatever lies below, while no region at all
  // gives the window its whole area back. The drawing does not change either way.
  if (slot.click_through) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

// --- displays ---------------------------------------------------------------------

void GtkShell::Impl::refresh_displays() {
  // Builds the new list in full before taking the lock, so a caller of monitors() sees either the
  // old list or the new one and waits only for the swap.
  GdkDisplay* display = gdk_display_get_default();
  std::vector<MonitorInfo> list;
  if (display != nullptr) {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int count = gdk_display_get_n_monitors(display);
    // An index into `list`, not the display's own number: a monitor that comes back null is
    // skipped, and the two would then differ.
    std::optional<size_t> primary_index;
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (monitor == nullptr) continue;
      MonitorInfo info;
      // GTK 3 reports the output's connector name ("HDMI-1") as the model.
      const char* model = gdk_monitor_get_model(monitor);
      info.name = model != nullptr && *model != '\0' ? model : "display-" + std::to_string(i);
      GdkRectangle geometry{};
      GdkRectangle work{};
      // GTK 3 already gives both in logical pixels: device pixels divided
      // by the monitor's scale.
      gdk_monitor_get_geometry(monitor, &geometry);
      gdk_monitor_get_workarea(monitor, &work);
      info.position = ScreenPoint{geometry.x, geometry.y};
      // A negative width or height becomes 0 first; cast as it is, -1 would turn into 4294967295.
      info.size = ScreenSize{static_cast<uint32_t>(std::max(geometry.width, 0)),
                             static_cast<uint32_t>(std::max(geometry.height, 0))};
      info.work_area = ScreenRect{work.x, work.y, static_cast<uint32_t>(std::max(work.width, 0)),
                                  static_cast<uint32_t>(std::max(work.height, 0))};
      info.scale_factor = std::max(gdk_monitor_get_scale_factor(monitor), 1);
      if (monitor == primary) primary_index = list.size();
      info.label = info.name;
      list.push_back(std::move(info));
    }
    // The display names a primary monitor that did not turn up in the loop, so the first one
    // listed stands in. When it names none, no entry is marked.
    if (!primary_index && primary != nullptr && !list.empty()) primary_index = 0;
    if (primary_index) {
      list[*primary_index].primary = true;
      list[*primary_index].label = list[*primary_index].name + "（主显示器）";
    }
  }
  std::lock_guard guard(mirror_mutex);
  displays = std::move(list);
}

namespace {

void on_monitor_changed(GObject*, GParamSpec*, gpointer data) { static_cast<GtkShell::Impl*>(data)->refresh_displays(); }

// Each of these properties leads to a full refresh. Moving a panel, for instance, changes only the
// work area.
void watch_monitor(GdkMonitor* monitor, GtkShell::Impl* self) {
  g_signal_connect(monitor, "notify::geometry", G_CALLBACK(on_monitor_changed), self);
  g_signal_connect(monitor, "notify::workarea", G_CALLBACK(on_monitor_changed), self);
  g_signal_connect(monitor, "notify::scale-factor", G_CALLBACK(on_monitor_changed), self);
}

void on_monitor_added(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  // start() watches the monitors present at that time, so one plugged in later has to be connected
  // here.
  watch_monitor(monitor, self);
  self->refresh_displays();
}

void on_monitor_removed(GdkDisplay*, GdkMonitor*, gpointer data) {
  static_cast<GtkShell::Impl*>(data)->refresh_displays();
}

}  // namespace

// --- tray ---------------------------------------------------------------------------

void GtkShell::Impl::ensure_indicator() {
  // Made only once there is an image to show. Tooltip, title and menu may have been set before
  // that; the lines below apply them to the new indicator.
  if (indicator != nullptr) return;
  indicator = app_indicator_new(options.application_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray_folder) app_indicator_set_icon_theme_path(indicator, tray_folder->c_str());
  // An indicator without a menu is never shown.
  if (tray_menu == nullptr) {
    tray_menu = gtk_menu_new();
    // Takes a real reference in place of the floating one, which rebuild_tray_menu gives back when
    // it replaces the menu.
    g_object_ref_sink(tray_menu);
  }
  app_indicator_set_menu(indicator, GTK_MENU(tray_menu));
  if (!tray_tooltip.empty()) app_indicator_set_title(indicator, tray_tooltip.c_str());
  if (!tray_title.empty()) app_indicator_set_label(indicator, tray_title.c_str(), tray_title.c_str());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

void GtkShell::Impl::write_tray_icon(const std::string& png) {
  // The folder is made for the first image and kept for later ones. If it cannot be made the image
  // is dropped, and the next call tries again.
  if (!tray_folder) {
    auto folder = private_runtime_folder(options.application_id);
    if (!folder) {
      std::fprintf(stderr, "[tova] 托盘图标无法写入: %s\n", folder.error().c_str());
      return;
    }
    tray_folder = *folder;
  }
  // A new name for every image: tray hosts cache icons by name.
  std::string name = "tray-" + std::to_string(::getpid()) + "-" + std::to_string(++tray_icon_serial);
  // For process 1234 the first image is tray-1234-1.png and the next tray-1234-2.png.
  std::filesystem::path file = *tray_folder / (name + ".png");
  if (auto written = write_atomically(file, png, 0600); !written) {
    std::fprintf(stderr, "[tova] 托盘图标无法写入: %s\n", written.error().c_str());
    return;
  }
  std::string previous = tray_icon_file;
  tray_icon_file = file.string();
  ensure_indicator();
  app_indicator_set_icon_theme_path(indicator, tray_folder->c_str());
  app_indicator_set_icon_full(indicator, name.c_str(), options.product_name.c_str());
  // The old file goes only after the indicator has been pointed at the new one, so its icon path
  // does not name a deleted file in between.
  if (!previous.empty()) ::unlink(previous.c_str());
  trace_line("tray icon " + tray_icon_file);

  // The same image is the windows' icon.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf; GTK takes its own reference for the default icon, so the loader
    // can be let go below.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

namespace {

void on_tray_item(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vemora-id"));
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard guard(self->handlers_mutex);
    handler = self->tray_menu_handler;
  }
  // The id is the one given in the TrayMenuItem and tells the handler which entry was chosen.
  if (handler && id != nullptr) handler(id);
}

}  // namespace

void GtkShell::Impl::rebuild_tray_menu(const std::vector<TrayMenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (const TrayMenuItem& entry : items) {
    GtkWidget* item;
    // A separator cannot be chosen, so it carries neither id nor signal.
    if (entry.kind == TrayMenuItemKind::Separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.label.c_str());
      g_object_set_data_full(G_OBJECT(item), "vemora-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_tray_item), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  GtkWidget* previous = tray_menu;
  tray_menu = menu;
  // The indicator gets the new menu before the old one is destroyed. As the rebuild is a queued
  // job, a tray handler may ask for a new menu from within its own click without destroying the
  // item being handled.
  if (indicator != nullptr) app_indicator_set_menu(indicator, GTK_MENU(menu));
  if (previous != nullptr) {
    gtk_widget_destroy(previous);
    g_object_unref(previous);
  }
}

// --- dialogs --------------------------------------------------------------------------

void GtkShell::Impl::ask_file(DialogKind kind, const DialogOptions& o, DialogCallback done) {
  GtkWindow* parent = nullptr;
  // The dialog is tied to the main window only while that is on screen; otherwise it stands alone.
  if (Slot* main = find_slot("main"); main != nullptr && main->shown) parent = GTK_WINDOW(main->window);
  bool save = kind == DialogKind::Save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      save ? "保存" : "打开", parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const FileFilter& filter : o.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    // Extensions come without a dot: "png" becomes the pattern "*.png".
    for (const std::string& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!o.default_file_name.empty()) gtk_file_chooser_set_current_name(chooser, o.default_file_name.c_str());
  }
  // Lives on the heap until the user answers. The response handler takes it into a unique_ptr and
  // so frees it.
  auto* callback = new DialogCallback(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<DialogCallback> answer(static_cast<DialogCallback*>(data));
                     std::optional<std::filesystem::path> path;
                     // Any response but accept, such as cancel or closing the dialog, leaves the
                     // path empty, and so does a choice that has no local file name.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GString_ name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                       if (name) path = std::filesystem::path(name.get());
                     }
                     g_object_unref(d);
                     if (*answer) (*answer)(std::move(path));
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// --- test control ------------------------------------------------------------------------

void GtkShell::Impl::open_control(const char* path) {
  // Read and write, so the FIFO never reports an end when a writer leaves.
  int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "[tova] desktop: cannot open %s: %s\n", path, errno_text(errno).c_str());
    return;
  }
  control = g_io_channel_unix_new(fd);
  // The channel owns the descriptor from here on.
  g_io_channel_set_close_on_unref(control, TRUE);
  g_io_add_watch(control, G_IO_IN, +[](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
    auto* self = static_cast<Impl*>(data);
    // Several lines can arrive in one wake-up, so it reads until no complete line is left; the
    // descriptor does not block, so the last read returns instead of waiting.
    for (;;) {
      gchar* line = nullptr;
      gsize length = 0;
      GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
      if (status != G_IO_STATUS_NORMAL || line == nullptr) {
        g_free(line);
        break;
      }
      std::string text(line, length);
      g_free(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      self->run_control(text);
    }
    return G_SOURCE_CONTINUE;
  }, this);
}

// A line is a verb, a window label and a body: "js main return 1" gives "js", "main" and "return
// 1". For "screenshot" everything after the verb is the file path, spaces included.
void GtkShell::Impl::run_control(const std::string& line) {
  auto space = line.find(' ');
  std::string verb = line.substr(0, space);
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "screenshot") {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    bool ok = pixbuf != nullptr && gdk_pixbuf_save(pixbuf, rest.c_str(), "png", nullptr, nullptr);
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    std::fprintf(stderr, "[tova] desktop: screenshot %s%s\n", rest.c_str(), ok ? "" : " failed");
    return;
  }
  auto second = rest.find(' ');
  std::string label = rest.substr(0, second);
  std::string body = second == std::string::npos ? "" : rest.substr(second + 1);
  Slot* slot = find_slot(label);
  if (slot == nullptr) {
    std::fprintf(stderr, "[tova] desktop: %s %s: no such window\n", verb.c_str(), label.c_str());
    return;
  }
  if (verb == "close") {
    // Takes the same way as the user's close button, so the close handler is asked and may keep
    // the window.
    gtk_window_close(GTK_WINDOW(slot->window));
  } else if (verb == "js" && slot->view != nullptr) {
    auto* tag = new std::string(label);
    webkit_web_view_call_async_javascript_function(
        slot->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::string> name(static_cast<std::string*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            std::fprintf(stderr, "[tova] desktop: js %s failed: %s\n", name->c_str(), gerror_text(error).c_str());
            return;
          }
          // Undefined has no JSON form, so it is printed as a word of its own.
          GString_ json(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
          std::fprintf(stderr, "[tova] desktop: js %s => %s\n", name->c_str(), json ? json.get() : "undefined");
          g_object_unref(value);
        },
        tag);
  } else {
    std::fprintf(stderr, "[tova] desktop: cannot %s %s\n", verb.c_str(), label.c_str());
  }
}

// --- GtkShell -------------------------------------------------------------------------------

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GtkShell::~GtkShell() {
  // The command thread uses the members of Impl, so it is ended and joined before they are
  // destroyed. It can be joined only if start() got as far as creating it.
  impl_->commands.exit(0);
  if (impl_->command_thread.joinable()) impl_->command_thread.join();
}

namespace {

// This copy does not activate itself, so the signal means that another one was started and handed
// over.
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

}  // namespace

// Opens the display, finds out over the session bus whether a copy is running, takes the data
// folder's lock, and only then sets up monitors, notifications and the command thread. The calling
// thread becomes the event-loop thread.
std::expected<GtkStart, std::string> GtkShell::start() {
  Impl& s = *impl_;
  if (s.started) return std::unexpected(std::string("already started"));
  s.loop_thread = std::this_thread::get_id();
  // Set before anything can fail, so one shell gets one attempt: a second call is refused even
  // after a failed first.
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
  if (!display_opened) return std::unexpected(std::string("cannot open the display"));
  g_set_application_name(s.options.product_name.c_str());

  s.app = gtk_application_new(s.options.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(s.app, "activate", G_CALLBACK(on_activate), &s);
  s.trim_regularly();
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(s.app), nullptr, &error))
    return std::unexpected("cannot register " + s.options.application_id + " on the session bus: " +
                           gerror_text(error));
  // Known only after registering: remote means another process already owns the application id on
  // the bus.
  if (g_application_get_is_remote(G_APPLICATION(s.app))) {
    // The running copy gets "activate" and opens its main window.
    g_application_activate(G_APPLICATION(s.app));
    // This process is about to end, and the activate message may still be waiting to be written,
    // so it is flushed before returning.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(s.app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return GtkStart::HandedToRunningCopy;
  }
  // The program already keeps one lock per data folder; a copy in another
  // session (or a loopback copy) on the same folder would write the same
  // store.
  auto acquired = InstanceLock::try_acquire(s.options.data_folder);
  // Three outcomes: an error, an empty result when another copy holds the lock, or the lock
  // itself, which the shell then keeps for as long as it exists.
  if (!acquired) return std::unexpected(acquired.error());
  if (!*acquired)
    return std::unexpected("another copy of the program uses " + s.options.data_folder.string());
  s.lock = std::move(**acquired);

  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) watch_monitor(gdk_display_get_monitor(display, i), &s);
  g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitor_added), &s);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor_removed), &s);
  s.refresh_displays();

  // Failing here does not stop the start; show_notification reports it to its callers.
  s.notify_ready = notify_init(s.options.product_name.c_str());

  // Started after the last step that can fail, so a refused start leaves no thread running.
  s.command_thread = std::thread([&s] { s.commands.run(); });

  if (const char* control = g_getenv("VEMORA_DESKTOP_CONTROL"); control != nullptr && *control != '\0')
    s.open_control(control);
  return GtkStart::Running;
}

int GtkShell::run() {
  Impl& s = *impl_;
  {
    std::lock_guard guard(s.queue_mutex);
    // An exit asked for before run() gives its code at once, and no loop is made.
    if (s.exit_code) return *s.exit_code;
    s.main_loop = g_main_loop_new(nullptr, FALSE);
  }
  g_main_loop_run(s.main_loop);
  std::lock_guard guard(s.queue_mutex);
  // Set here as well as in exit(), so jobs are refused however the loop came to end.
  s.ended = true;
  return s.exit_code.value_or(0);
}

bool GtkShell::post(std::function<void()> job) { return impl_->enqueue(std::move(job)); }

// May be called from any thread. The first code stands and later calls change nothing. Jobs still
// waiting are dropped, so work that must happen has to be done before this call.
void GtkShell::exit(int code) {
  Impl& s = *impl_;
  std::lock_guard guard(s.queue_mutex);
  if (s.exit_code) return;
  s.exit_code = code;
  s.ended = true;
  if (s.main_loop != nullptr) g_main_loop_quit(s.main_loop);
}

// Handlers may be replaced at any time. A command whose message came in earlier still runs with
// the handler copied then.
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

// Claims the label in the mirror right away, so two threads cannot both create it, and queues the
// building. Calls for the window made after this returns are queued behind the build job and find
// the slot ready.
ShellResult GtkShell::create_window(const WindowOptions& options) {
  Impl& s = *impl_;
  if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
  {
    std::lock_guard guard(s.mirror_mutex);
    if (s.mirrors.contains(options.label))
      return std::unexpected("a window labelled " + options.label + " exists already");
    WindowMirror mirror;
    mirror.options = options;
    mirror.visible = options.visible;
    mirror.focusable = options.focusable;
    // An assumption about what will happen when the window is shown; the focus signals correct it
    // later. The other windows lose their mark, so the mirror does not show two at once.
    mirror.focused = options.visible && options.focused && options.focusable;
    if (mirror.focused)
      for (auto& [label, other] : s.mirrors) other.focused = false;
    s.mirrors.emplace(options.label, std::move(mirror));
  }
  if (!s.enqueue([&s, options] { s.build_window(options); })) {
    // The window will not be built, so the label is given back.
    std::lock_guard guard(s.mirror_mutex);
    s.mirrors.erase(options.label);
    return std::unexpected(std::string("the event loop has ended"));
  }
  return {};
}

bool GtkShell::window_exists(std::string_view label) {
  std::lock_guard guard(impl_->mirror_mutex);
  return impl_->mirrors.contains(label);
}

ShellResult GtkShell::show_window(std::string_view label) {
  // Showing also brings a minimized window back, hence both fields.
  return impl_->window_op(label, [](WindowMirror& m) { m.visible = true; m.minimized = false; },
                          [s = impl_.get()](Slot& slot) { s->show(slot); });
}

ShellResult GtkShell::hide_window(std::string_view label) {
  return impl_->window_op(label, [](WindowMirror& m) { m.visible = false; m.focused = false; },
                          [s = impl_.get()](Slot& slot) { s->hide(slot); });
}

// A window that is hidden or refuses focus is left alone, and the call still succeeds; only an
// unknown label is an error.
ShellResult GtkShell::focus_window(std::string_view label) {
  Impl& s = *impl_;
  {
    std::lock_guard guard(s.mirror_mutex);
    auto it = s.mirrors.find(label);
    if (it == s.mirrors.end()) return std::unexpected("no window labelled " + std::string(label));
    if (it->second.visible && it->second.focusable) {
      for (auto& [name, other] : s.mirrors) other.focused = false;
      it->second.focused = true;
    }
  }
  std::string name(label);
  s.enqueue([&s, name] {
    Slot* slot = s.find_slot(name);
    // Asked again with the slot's own state, since jobs that ran in the meantime may have hidden
    // the window or changed its focus setting.
    if (slot == nullptr || !slot->shown || !slot->focusable) return;
    gtk_window_present_with_time(GTK_WINDOW(slot->window), GDK_CURRENT_TIME);
    s.trace_line("focus " + name);
  });
  return {};
}

ShellResult GtkShell::set_window_position(std::string_view label, ScreenPoint physical) {
  // The mirror has nothing to record here, but passing through it still makes an unknown label
  // fail at once.
  return impl_->window_op(label, [](WindowMirror&) {}, [physical](Slot& slot) {
    int scale = window_scale(slot);
    // The caller gives device pixels and GTK wants logical ones: (300, 200) at scale 2 moves the
    // window to (150, 100).
    gtk_window_move(GTK_WINDOW(slot.window), physical.x / scale, physical.y / scale);
  });
}

ShellResult GtkShell::set_window_size(std::string_view label, ScreenSize physical) {
  return impl_->window_op(label, [](WindowMirror&) {}, [physical](Slot& slot) {
    int scale = window_scale(slot);
    // At scale 2 a width of 801 becomes 400, and a width of 1 would become 0, which the lower
    // bound turns into 1.
    int width = std::max(1, static_cast<int>(physical.width / static_cast<uint32_t>(scale)));
    int height = std::max(1, static_cast<int>(physical.height / static_cast<uint32_t>(scale)));
    if (slot.fixed_width != 0) {
      slot.fixed_width = static_cast<uint32_t>(width);
      slot.fixed_height = static_cast<uint32_t>(height);
      // The equal size hints would hold the window at its old size, so they move to the new one
      // before the resize.
      set_fixed_size(GTK_WINDOW(slot.window), width, height);
    }
    gtk_window_resize(GTK_WINDOW(slot.window), width, height);
  });
}

ShellResult GtkShell::set_window_focusable(std::string_view label, bool focusable) {
  return impl_->window_op(
      label,
      [focusable](WindowMirror& m) {
        m.focusable = focusable;
        // A window that refuses focus cannot count as focused, so the mirror does not wait for the
        // focus signal.
        if (!focusable) m.focused = false;
      },
      [focusable](Slot& slot) {
        slot.focusable = focusable;
        gtk_window_set_accept_focus(GTK_WINDOW(slot.window), focusable);
        if (!focusable) gtk_window_set_focus_on_map(GTK_WINDOW(slot.window), FALSE);
      });
}

ShellResult GtkShell::set_window_always_on_bottom(std::string_view label, bool on) {
  return impl_->window_op(label, [](WindowMirror&) {},
                          [on](Slot& slot) { gtk_window_set_keep_below(GTK_WINDOW(slot.window), on); });
}

ShellResult GtkShell::set_window_click_through(std::string_view label, bool on) {
  return impl_->window_op(label, [](WindowMirror&) {}, [s = impl_.get(), on](Slot& slot) {
    // Stored first: without a GdkWindow the call below does nothing, and on_realize reads this
    // value later.
    slot.click_through = on;
    s->apply_click_through(slot);
  });
}

// The three queries read the mirror, so they answer from any thread without waiting for the loop.
// They may run ahead of the screen by the jobs still queued.
std::expected<bool, std::string> GtkShell::is_window_visible(std::string_view label) {
  return impl_->read_mirror(label, [](const WindowMirror& m) { return m.visible; });
}

std::expected<bool, std::string> GtkShell::is_window_minimized(std::string_view label) {
  return impl_->read_mirror(label, [](const WindowMirror& m) { return m.minimized; });
}

std::expected<bool, std::string> GtkShell::is_window_focused(std::string_view label) {
  return impl_->read_mirror(label, [](const WindowMirror& m) { return m.focused; });
}

std::expected<std::vector<MonitorInfo>, std::string> GtkShell::monitors() {
  std::lock_guard guard(impl_->mirror_mutex);
  // A copy, so the caller can keep it while displays change. It is empty until start() has read
  // the monitors.
  return impl_->displays;
}

ShellResult GtkShell::emit(std::string name, std::string payload_json) {
  Impl& s = *impl_;
  // One shared text serves all windows, including those that hold it for later, so a large
  // snapshot is not copied per window.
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
        // The label is looked up only on the loop thread, so an unknown one drops the event
        // without an error to the caller.
        if (Slot* slot = s.find_slot(label)) s.deliver(*slot, name, payload);
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

ShellResult GtkShell::set_tray_icon(std::string png) {
  Impl& s = *impl_;
  // Only an empty image is refused here. Trouble writing the file appears later, on the loop
  // thread, and goes to stderr.
  if (png.empty()) return std::unexpected(std::string("the tray icon has no image"));
  if (!s.enqueue([&s, png = std::move(png)] { s.write_tray_icon(png); }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

// AppIndicator has no tooltip: the tooltip text becomes the indicator's
// title, which tray hosts show on hover or read out.
ShellResult GtkShell::set_tray_tooltip(std::string text) {
  Impl& s = *impl_;
  if (!s.enqueue([&s, text = std::move(text)] {
        // Kept in any case, because the indicator does not exist until the first icon comes.
        s.tray_tooltip = text;
        if (s.indicator != nullptr) app_indicator_set_title(s.indicator, text.c_str());
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

// The text beside the icon is the indicator's label.
ShellResult GtkShell::set_tray_title(std::string text) {
  Impl& s = *impl_;
  if (!s.enqueue([&s, text = std::move(text)] {
        s.tray_title = text;
        // The text also serves as the guide, from which a tray host can judge how much room to
        // keep.
        if (s.indicator != nullptr) app_indicator_set_label(s.indicator, text.c_str(), text.c_str());
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

ShellResult GtkShell::set_tray_menu(std::vector<TrayMenuItem> items) {
  Impl& s = *impl_;
  if (!s.enqueue([&s, items = std::move(items)] { s.rebuild_tray_menu(items); }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

ShellResult GtkShell::show_notification(std::string title, std::string body) {
  Impl& s = *impl_;
  if (!s.notify_ready) return std::unexpected(std::string("notifications are not available"));
  if (!s.enqueue([&s, title = std::move(title), body = std::move(body)] {
        // The current tray image doubles as the notification's icon; before the first one there is
        // none.
        const char* icon = s.tray_icon_file.empty() ? nullptr : s.tray_icon_file.c_str();
        NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), icon);
        GError* error = nullptr;
        if (!notify_notification_show(note, &error))
          std::fprintf(stderr, "[tova] 系统通知发送失败: %s\n", gerror_text(error).c_str());
        g_object_unref(note);
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

void GtkShell::open_file_dialog(DialogOptions options, DialogCallback done) {
  Impl& s = *impl_;
  // Shared between the job and this call, so that if the loop has ended the callback is still at
  // hand to be answered with no path. When the job was queued it alone uses the callback.
  auto shared = std::make_shared<DialogCallback>(std::move(done));
  if (!s.enqueue([&s, options, shared] { s.ask_file(DialogKind::Open, options, std::move(*shared)); }) && *shared)
    (*shared)(std::nullopt);
}

void GtkShell::save_file_dialog(DialogOptions options, DialogCallback done) {
  Impl& s = *impl_;
  auto shared = std::make_shared<DialogCallback>(std::move(done));
  if (!s.enqueue([&s, options, shared] { s.ask_file(DialogKind::Save, options, std::move(*shared)); }) && *shared)
    (*shared)(std::nullopt);
}

// Works on files only, in the calling thread and without the event loop, so it does not depend on
// the loop running.
ShellResult GtkShell::set_launch_at_login(bool enabled) {
  Impl& s = *impl_;
  std::filesystem::path path = autostart_path(s.options.application_id);
  if (!enabled) {
    // A missing entry counts as success, as autostart is then already off.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return std::unexpected("cannot remove " + path.string() + ": " + errno_text(errno));
    return {};
  }
  auto executable = own_executable();
  if (!executable) return std::unexpected(std::string("cannot find the program's own file"));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + path.parent_path().string() + ": " + ec.message());
  // Written afresh on each enable, so the entry names the program where it lies now.
  if (auto written = write_atomically(path, autostart_entry(*executable), 0644); !written)
    return std::unexpected(written.error());
  return {};
}

std::expected<bool, std::string> GtkShell::launch_at_login() {
  std::error_code ec;
  // Tells only whether the entry file is there, not what it says. An error while looking reads as
  // off.
  bool exists = std::filesystem::is_regular_file(autostart_path(impl_->options.application_id), ec);
  return exists;
}

std::expected<std::filesystem::path, std::string> GtkShell::data_folder() { return impl_->options.data_folder; }

}  // namespace vemora
