#include "app/run.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/async_runtime.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/setup.h"
#include "platform/file_system.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/linux/linux_system_probe.h"
#include "platform/machine_id.h"
#include "store/store_file.h"
#include "web/app_context.h"
#include "web/asset_table.h"

namespace vemora {

namespace {

int fail_to_build(std::string_view error) {
  std::fprintf(stderr, "error while building mora-vi: %.*s\n", static_cast<int>(error.size()), error.data());
  return 1;
}

// The data folder beside the store file, made private to the user when it
// is new.
std::expected<std::filesystem::path, std::string> resolve_data_folder() {
  std::optional<std::filesystem::path> store_path = store_file_path();
  if (!store_path) return std::unexpected(std::string("no home folder to keep the data in"));
  std::filesystem::path folder = store_path->parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("cannot create " + folder.string() + ": " + std::generic_category().message(errno));
  return folder;
}

// Commands may arrive as soon as the shell listens, which is before set-up
// has made the host; they wait here until the table is ready, so no page
// sees a command reported unknown because it came early.
class CommandGate {
 public:
  void open(CommandTable table, AsyncRuntime& runtime) {
    std::lock_guard lock(mutex_);
    table_ = std::move(table);
    runtime_ = &runtime;
    ready_.notify_all();
  }
  // Set-up failed: nothing will ever be known.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

  bool dispatch(std::string name, const std::string& args_json, std::shared_ptr<CommandReply> reply) {
    const CommandTable* table = nullptr;
    AsyncRuntime* runtime = nullptr;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return table_.has_value() || closed_; });
      if (!table_) return false;
      table = &*table_;  // never replaced once set
      runtime = runtime_;
    }
    return dispatch_command_text(*table, *runtime, std::move(name), args_json, std::move(reply));
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<CommandTable> table_;
  AsyncRuntime* runtime_ = nullptr;
  bool closed_ = false;
};

// Everything the program needs that lives as long as the process: the
// monitor thread and the runtime's tasks are never joined, so none of it is
// ever destroyed.
struct ProcessServices {
  const Clock* clock;
  SystemProbe* probe;
  FileSystem* fs;
  AsyncRuntime* runtime;
};

ProcessServices process_services(const RunServices& services) {
  ProcessServices made{};
  made.clock = services.clock != nullptr ? services.clock : new SystemClock();
  made.probe = services.probe;
  if (made.probe == nullptr && !services.start_monitor) made.probe = new LinuxSystemProbe();
  made.fs = new RealFileSystem();
  made.runtime = new AsyncRuntime();
  made.runtime->start();
  return made;
}

// The tray icon, the otter's head, comes with the web interface's files.
std::string tray_icon_png() {
  std::optional<Asset> icon = AssetTable::embedded().find("/tray-icon.png");
  return icon ? std::move(icon->bytes) : std::string();
}

// The store file read on a thread of its own while the shell starts: the
// toolkit's start and a year of history's parse take about as long, and
// neither needs the other. Only the reading happens early; what to do with
// a file that cannot be used is decided by set-up, once this copy holds the
// data folder. The thread is joined before the object goes, also when the
// program hands over to a running copy and ends at once.
class StoreReader {
 public:
  explicit StoreReader(std::filesystem::path path) : path_(std::move(path)) {
    auto ahead = std::make_shared<std::promise<StoreReadAhead>>();
    result_ = ahead->get_future();
    try {
      thread_ = std::thread([path = path_, ahead] {
        RealFileSystem fs;
        ahead->set_value(read_store_ahead(path, fs));
      });
    } catch (const std::system_error&) {
      ahead->set_value(StoreReadAhead{});  // no thread: set-up reads the file itself
    }
  }
  ~StoreReader() {
    if (thread_.joinable()) thread_.join();
  }
  StoreReader(const StoreReader&) = delete;
  StoreReader& operator=(const StoreReader&) = delete;

  // What was read, once, for the path it was read from.
  StoreReadAhead take(const std::filesystem::path& path) {
    if (!result_.valid()) return {};
    StoreReadAhead ahead = result_.get();
    // Its stack and its heap's spare room go back now, not at exit.
    if (thread_.joinable()) thread_.join();
    if (path != path_) return {};
    return ahead;
  }

 private:
  std::filesystem::path path_;
  std::future<StoreReadAhead> result_;
  std::thread thread_;
};

// How a shell takes over the program's launch: it starts serving, or finds
// another copy running and hands over to it (false: end with status 0).
using StartShell = std::function<std::expected<bool, std::string>()>;

// The part of a run every shell shares: the handlers (set before the shell
// starts, so that nothing arrives without one), set-up, then the event loop.
// Returns the exit status, or an error when start-up failed.
std::expected<int, std::string> run_in_shell(Shell& shell, const RunServices& services, const StartShell& start,
                                             const std::filesystem::path& data_folder,
                                             std::optional<std::chrono::steady_clock::time_point> started_at_login = {}) {
  StoreReader reader(data_folder / kStoreFileName);
  auto gate = std::make_shared<CommandGate>();
  shell.set_command_handler([gate](std::string name, std::string args_json, std::shared_ptr<CommandReply> reply) {
    return gate->dispatch(std::move(name), args_json, std::move(reply));
  });
  shell.set_second_instance_handler([&shell] { on_second_instance(shell); });
  shell.set_window_close_handler([&shell](const std::string& label) { return on_close_requested(shell, label); });

  auto started = start();
  if (!started || !*started) {
    gate->close();
    if (!started) return std::unexpected(std::move(started.error()));
    return 0;
  }

  ProcessServices made = process_services(services);
  SetupServices setup{made.clock, made.fs, made.probe, services.start_monitor, tray_icon_png()};
  // Uploads wait on the network: in the statistics lane, never on the event
  // loop or the monitor, and nobody waits for them.
  setup.send_usage_batch = usage_uploads_on(*made.runtime);
  setup.runtime = made.runtime;
  setup.started_at_login = started_at_login;
  setup.machine_id = services.machine_id;
  if (!setup.machine_id) setup.machine_id = [fs = made.fs] { return read_machine_id(*fs); };
  setup.store_read_ahead = [&reader](const std::filesystem::path& path) { return reader.take(path); };
  auto host = setup_app(shell, setup);
  if (!host) {
    gate->close();
    return std::unexpected(std::move(host.error()));
  }
  // The host lives as long as the process (the monitor holds it too), and
  // the table's rows point at it.
  auto* kept = new std::shared_ptr<Host>(*host);
  gate->open(make_command_table(**kept), *made.runtime);
  // Reading the store and the first snapshot used several times the memory
  // that stays in use; give the freed part back rather than keep it for the
  // life of the program. The loop does it after the tray jobs set-up queued,
  // so the tray does not wait for it.
  if (!shell.post([] { malloc_trim(0); })) malloc_trim(0);
  return shell.run();
}

AssetLookup embedded_asset_lookup(const AssetTable& table) {
  return [&table](std::string_view path) -> std::optional<StaticAsset> {
    std::optional<Asset> found = table.find(path);
    if (!found) return std::nullopt;
    return StaticAsset{std::string(found->content_type), std::move(found->bytes), found->is_html};
  };
}

StoredAssetLookup embedded_stored_asset_lookup(const AssetTable& table) {
  return [&table](std::string_view path) -> std::optional<StoredAsset> {
    const EmbeddedAsset* found = table.find_stored(path);
    if (found == nullptr) return std::nullopt;
    return StoredAsset{std::string(found->content_type), found->compressed, is_html_asset(*found)};
  };
}

// The loopback shell: the web interface for a browser on this machine.
int run_loopback(const Launch& launch, const RunServices& services) {
  auto folder = resolve_data_folder();
  if (!folder) return fail_to_build(folder.error());

  const AppContext context = build_app_context();
  ServeShellOptions options;
  options.data_folder = *folder;
  options.port = launch.port;
  options.content_security_policy = std::string(context.content_security_policy);
  options.assets = embedded_asset_lookup(*context.assets);
  options.stored_assets = embedded_stored_asset_lookup(*context.assets);
  // The otter the tray shows, for the browser's tab.
  options.favicon_path = "/tray-icon.png";
  options.routes = services.serve_routes;
  options.answer_after_close = services.answer_after_close;

  ServeShell shell(std::move(options), std::cout);
  bool serving = false;
  auto status = run_in_shell(shell, services, [&]() -> std::expected<bool, std::string> {
    auto started = shell.start();
    if (!started) return std::unexpected(std::move(started.error()));
    serving = *started == ServeStart::Serving;
    return serving;
  }, *folder);
  if (!status) return fail_to_build(status.error());
  if (!serving) return *status;  // handed over to the running copy, printing nothing

  shell.stop();
  std::fflush(nullptr);
  // The monitor thread and the runtime's tasks still run and hold the host;
  // ending here keeps them from meeting objects being destroyed on the way
  // out of main.
  std::_Exit(*status);
}

// A desktop session to show windows in.
bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The desktop shell: windows, tray and notifications of the user's session.
int run_desktop(const Launch& launch, const RunServices& services, std::chrono::steady_clock::time_point started) {
  auto folder = resolve_data_folder();
  if (!folder) return fail_to_build(folder.error());

  const AppContext context = build_app_context();
  GtkShellOptions options;
  options.application_id = std::string(context.identifier);
  options.product_name = std::string(context.product_name);
  options.data_folder = *folder;
  options.content_security_policy = std::string(context.content_security_policy);
  options.assets = embedded_asset_lookup(*context.assets);

  GtkShell shell(std::move(options));
  bool running = false;
  auto status = run_in_shell(shell, services, [&]() -> std::expected<bool, std::string> {
    auto started = shell.start();
    if (!started) return std::unexpected(std::move(started.error()));
    running = *started == GtkStart::Running;
    return running;
  }, *folder, launch.autostart ? std::optional(started) : std::nullopt);
  if (!status) return fail_to_build(status.error());
  if (!running) return *status;  // handed over to the running copy

  std::fflush(nullptr);
  // As in the loopback shell: the monitor and the runtime still hold the
  // host, and the web views' processes end with ours.
  std::_Exit(*status);
}

// The program idles for hours with a few threads that each allocate a
// little (the monitor, the runtime's workers, the shell's), and glibc would
// give each its own arena, most of it free but kept. Two arenas are plenty
// for this much concurrency.
//
// Buffers of a megabyte and more (a file read at start, the whole frame a
// page starts from, a history list's text written again) always get their
// own mapping, given back whole when freed. Left to itself the allocator
// raises that bound to the largest buffer freed so far (the 29 MB store file
// of five years, read at start), and every later buffer below it lands in
// an arena, where what it leaves free among the history's records is kept:
// at five years that was over half the back end's memory.
void tune_allocator() {
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace

int run(int argc, char** argv, RunServices services) {
  const auto started = std::chrono::steady_clock::now();
  tune_allocator();
  const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto launch = read_command_line(words, services.program);
  if (!launch) {
    std::fprintf(stderr, "%s\n\n%s", launch.error().c_str(), usage_text(services.program).c_str());
    return 2;
  }
  if (launch->action == LaunchAction::PrintHelp) {
    std::fputs(usage_text(services.program).c_str(), stdout);
    return 0;
  }
  if (launch->action == LaunchAction::PrintVersion) {
    std::printf("%.*s %.*s\n", static_cast<int>(kProductName.size()), kProductName.data(),
                static_cast<int>(kAppVersion.size()), kAppVersion.data());
    return 0;
  }
  // The desktop shell with a display and without --serve; otherwise the
  // pages are served over loopback to a browser.
  if (!launch->serve && display_available()) return run_desktop(*launch, services, started);
  return run_loopback(*launch, services);
}

}  // namespace vemora
