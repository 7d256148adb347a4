#include "platform/linux/linux_system_probe.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Types and constants only: the functions are looked up at run time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vemora {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool starts_with_digit(const char* name) { return name[0] >= '0' && name[0] <= '9'; }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Small files of /proc and /sys only; a read error or a missing file is none.
// Plain system calls: the process scan reads one of these per process every
// few seconds, and a stream's set-up costs more than the read itself.
std::optional<std::string> read_small_file_at(int folder, const char* path, size_t limit) {
  const int fd = ::openat(folder, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  bool failed = false;
  while (text.size() < limit) {
    const size_t want = std::min(sizeof buffer, limit - text.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return text;
}

std::optional<std::string> read_small_file(const std::string& path, size_t limit = 64 * 1024) {
  return read_small_file_at(AT_FDCWD, path.c_str(), limit);
}

// The names in a folder; none when it cannot be opened.
std::optional<std::vector<std::string>> list_folder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

std::optional<std::string> read_link(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

// Past this many open files across all processes the camera scan gives up,
// so a machine with huge descriptor tables never stalls a tick.
constexpr size_t kMaxFdsScanned = 65536;

// The X server is asked again at most this often after it could not be
// reached, since a dead display would otherwise be retried every tick.
constexpr auto kDisplayRetry = std::chrono::seconds(30);

// ---------------------------------------------------------------- X errors
//
// Xlib's default error handler ends the process; a focused window that
// closes between two requests gives exactly such an error. Errors on our own
// connection are swallowed; any other connection's go to the handler that
// was installed before ours (the toolkit's).
std::atomic<Display*> g_probe_display{nullptr};
std::atomic<XErrorHandler> g_previous_handler{nullptr};

int on_x_error(Display* display, XErrorEvent* event) {
  if (display == g_probe_display.load()) return 0;
  XErrorHandler previous = g_previous_handler.load();
  return previous != nullptr ? previous(display, event) : 0;
}

bool under_wayland() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (session != nullptr && std::string_view(session) == "wayland") || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

// ------------------------------------------------------------- parsing

std::optional<CpuTimes> parse_proc_stat_cpu(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with("cpu ")) continue;
    line.remove_prefix(4);
    // user nice system idle iowait irq softirq steal guest guest_nice; the
    // guest times are already inside user and nice, so they are not added.
    uint64_t values[8] = {};
    size_t count = 0;
    while (count < 8) {
      line = trim(line);
      if (line.empty()) break;
      const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), values[count]);
      if (ec != std::errc() || (ptr != line.data() + line.size() && *ptr != ' ' && *ptr != '\t')) return std::nullopt;
      line.remove_prefix(static_cast<size_t>(ptr - line.data()));
      ++count;
    }
    if (count < 4) return std::nullopt;
    CpuTimes times;
    for (size_t i = 0; i < count; ++i) {
      if (__builtin_add_overflow(times.total, values[i], &times.total)) times.total = UINT64_MAX;
    }
    times.idle = values[3];
    if (count > 4 && __builtin_add_overflow(times.idle, values[4], &times.idle)) times.idle = UINT64_MAX;
    return times;
  }
  return std::nullopt;
}

bool asound_status_running(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with("state:")) continue;
    return trim(line.substr(6)) == "RUNNING";
  }
  return false;
}

PowerSupplyInfo parse_power_supply_uevent(std::string_view text) {
  PowerSupplyInfo info;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "POWER_SUPPLY_TYPE") {
      info.type = value;
    } else if (key == "POWER_SUPPLY_ONLINE") {
      if (value == "0" || value == "1" || value == "2") info.online = value != "0";
    } else if (key == "POWER_SUPPLY_STATUS") {
      info.status = value;
    } else if (key == "POWER_SUPPLY_SCOPE") {
      info.device_scope = value == "Device";
    }
  }
  return info;
}

PowerReading power_from_supplies(const std::vector<PowerSupplyInfo>& supplies,
                                 std::optional<std::string_view> platform_profile) {
  PowerReading reading;
  bool any_adapter = false, adapter_online = false, any_battery = false, discharging = false;
  for (const PowerSupplyInfo& s : supplies) {
    if (s.device_scope) continue;
    if (s.type == "Battery") {
      any_battery = true;
      if (s.status == "Discharging") discharging = true;
    } else if (s.type != "UPS" && s.online) {
      any_adapter = true;
      if (*s.online) adapter_online = true;
    }
  }
  if (adapter_online) {
    reading.on_battery = Tri::No;
  } else if (discharging || (any_adapter && any_battery)) {
    reading.on_battery = Tri::Yes;
  } else if (any_battery) {
    reading.on_battery = Tri::No;  // charging, full or held at a charge limit
  }
  if (platform_profile) reading.battery_saver = tri_of(trim(*platform_profile) == "low-power");
  return reading;
}

DisplayReading displays_from_connectors(const std::vector<DrmConnector>& connectors) {
  DisplayReading reading;
  uint32_t active = 0;
  bool all_builtin = true;
  for (const DrmConnector& c : connectors) {
    if (trim(c.enabled) != "enabled" || trim(c.status) != "connected") continue;
    ++active;
    // "card0-eDP-1": the connector type sits between the card and the index.
    std::string_view type = c.name;
    if (const size_t dash = type.find('-'); dash != std::string_view::npos) type.remove_prefix(dash + 1);
    const bool builtin = type.starts_with("eDP") || type.starts_with("LVDS") || type.starts_with("DSI");
    if (!builtin) all_builtin = false;
  }
  if (active == 0) return reading;
  reading.count = std::min(active, kMaxDisplayCount);
  reading.builtin_only = tri_of(all_builtin);
  return reading;
}

std::string program_file_name(std::string_view exe_target) {
  // A program replaced on disk while running shows as "/usr/bin/x (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe_target.ends_with(kDeleted)) exe_target.remove_suffix(kDeleted.size());
  if (const size_t slash = exe_target.find_last_of('/'); slash != std::string_view::npos) {
    exe_target.remove_prefix(slash + 1);
  }
  return std::string(exe_target);
}

std::string parse_comm(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return std::string(text);
}

Tri theme_from_settings(std::optional<std::string_view> color_scheme, std::optional<std::string_view> gtk_theme) {
  if (color_scheme) {
    if (*color_scheme == "prefer-dark") return Tri::Yes;
    if (*color_scheme == "prefer-light") return Tri::No;
  }
  // "default" leaves the choice to the theme, as does a desktop too old to
  // have a colour scheme: dark themes say so in their name ("Adwaita-dark").
  if (gtk_theme) {
    std::string lower(*gtk_theme);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return tri_of(lower.ends_with("-dark") || lower.ends_with(":dark") || lower.ends_with("_dark"));
  }
  if (color_scheme && *color_scheme == "default") return Tri::No;
  return Tri::Unknown;
}

// ------------------------------------------------------------- X server

struct LinuxSystemProbe::X11 {
  std::mutex mutex;
  void* xlib = nullptr;
  void* xss = nullptr;
  bool loaded = false;
  Display* display = nullptr;
  bool has_screensaver = false;
  std::chrono::steady_clock::time_point next_try{};
  Atom active_window = 0, wm_pid = 0, wm_state = 0, wm_state_fullscreen = 0;

  decltype(&::XOpenDisplay) open_display = nullptr;
  decltype(&::XCloseDisplay) close_display = nullptr;
  decltype(&::XDefaultRootWindow) default_root = nullptr;
  decltype(&::XInternAtom) intern_atom = nullptr;
  decltype(&::XGetWindowProperty) get_property = nullptr;
  decltype(&::XFree) free = nullptr;
  decltype(&::XSetErrorHandler) set_error_handler = nullptr;
  decltype(&::XScreenSaverQueryExtension) ss_query_extension = nullptr;
  decltype(&::XScreenSaverQueryInfo) ss_query_info = nullptr;

  ~X11() {
    if (display != nullptr) {
      close_display(display);
      g_probe_display.store(nullptr);
    }
    // The libraries stay loaded: the toolkit may share them, and our error
    // handler may still be installed.
  }

  bool load() {
    if (loaded) return true;
    xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr) return false;
    auto sym = [](void* lib, const char* name) { return lib == nullptr ? nullptr : dlsym(lib, name); };
    open_display = reinterpret_cast<decltype(open_display)>(sym(xlib, "XOpenDisplay"));
    close_display = reinterpret_cast<decltype(close_display)>(sym(xlib, "XCloseDisplay"));
    default_root = reinterpret_cast<decltype(default_root)>(sym(xlib, "XDefaultRootWindow"));
    intern_atom = reinterpret_cast<decltype(intern_atom)>(sym(xlib, "XInternAtom"));
    get_property = reinterpret_cast<decltype(get_property)>(sym(xlib, "XGetWindowProperty"));
    free = reinterpret_cast<decltype(free)>(sym(xlib, "XFree"));
    set_error_handler = reinterpret_cast<decltype(set_error_handler)>(sym(xlib, "XSetErrorHandler"));
    if (!open_display || !close_display || !default_root || !intern_atom || !get_property || !free ||
        !set_error_handler) {
      return false;
    }
    // Without the screen saver library the focused window can still be read.
    xss = dlopen("libXss.so.1", RTLD_LAZY | RTLD_LOCAL);
    ss_query_extension = reinterpret_cast<decltype(ss_query_extension)>(sym(xss, "XScreenSaverQueryExtension"));
    ss_query_info = reinterpret_cast<decltype(ss_query_info)>(sym(xss, "XScreenSaverQueryInfo"));
    loaded = true;
    return true;
  }

  // The connection, opened on first use; none without a reachable X server.
  Display* connection() {
    if (display != nullptr) return display;
    if (under_wayland()) return nullptr;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_try) return nullptr;
    next_try = now + kDisplayRetry;
    if (!load()) return nullptr;
    display = open_display(nullptr);
    if (display == nullptr) return nullptr;
    g_probe_display.store(display);
    XErrorHandler previous = set_error_handler(on_x_error);
    if (previous != on_x_error) g_previous_handler.store(previous);
    int event_base = 0, error_base = 0;
    has_screensaver = ss_query_extension != nullptr && ss_query_info != nullptr &&
                      ss_query_extension(display, &event_base, &error_base) != 0;
    active_window = intern_atom(display, "_NET_ACTIVE_WINDOW", False);
    wm_pid = intern_atom(display, "_NET_WM_PID", False);
    wm_state = intern_atom(display, "_NET_WM_STATE", False);
    wm_state_fullscreen = intern_atom(display, "_NET_WM_STATE_FULLSCREEN", False);
    return display;
  }

  // The 32-bit items of a window property; none when it is missing.
  std::optional<std::vector<unsigned long>> property(Window window, Atom name, Atom type) {
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = get_property(display, window, name, 0, 1024, False, type, &actual_type, &actual_format,
                                    &count, &after, &data);
    if (status != Success || data == nullptr) {
      if (data != nullptr) free(data);
      return std::nullopt;
    }
    std::optional<std::vector<unsigned long>> items;
    if (actual_type == type && actual_format == 32) {
      // Xlib hands 32-bit items over as longs.
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      items.emplace(longs, longs + count);
    }
    free(data);
    return items;
  }

  std::optional<Window> focused_window() {
    if (connection() == nullptr) return std::nullopt;
    const auto items = property(default_root(display), active_window, XA_WINDOW);
    if (!items || items->empty() || (*items)[0] == 0) return std::nullopt;
    return static_cast<Window>((*items)[0]);
  }

  std::optional<XScreenSaverInfo> screensaver() {
    if (connection() == nullptr || !has_screensaver) return std::nullopt;
    XScreenSaverInfo info{};
    if (ss_query_info(display, default_root(display), &info) == 0) return std::nullopt;
    return info;
  }
};

// ------------------------------------------------------------- GSettings
//
// GIO is declared by hand with opaque pointers so the build needs no GLib
// headers; the calls used take and return only pointers, ints and strings.

struct LinuxSystemProbe::Gio {
  using SchemaSource = void;
  using Schema = void;
  using Settings = void;

  std::mutex mutex;
  bool tried = false;
  bool usable = false;
  Settings* interface = nullptr;      // org.gnome.desktop.interface
  Settings* notifications = nullptr;  // org.gnome.desktop.notifications
  bool interface_has_color_scheme = false;
  bool interface_has_gtk_theme = false;
  bool notifications_has_banners = false;

  SchemaSource* (*source_get_default)() = nullptr;
  Schema* (*source_lookup)(SchemaSource*, const char*, int) = nullptr;
  int (*schema_has_key)(Schema*, const char*) = nullptr;
  void (*schema_unref)(Schema*) = nullptr;
  Settings* (*settings_new)(const char*) = nullptr;
  char* (*get_string)(Settings*, const char*) = nullptr;
  int (*get_boolean)(Settings*, const char*) = nullptr;
  void* (*backend_get_default)() = nullptr;
  const char* (*type_name_from_instance)(void*) = nullptr;
  void (*object_unref)(void*) = nullptr;
  void (*g_free)(void*) = nullptr;

  ~Gio() {
    if (interface != nullptr) object_unref(interface);
    if (notifications != nullptr) object_unref(notifications);
  }

  // A settings object for `id` when its schema is installed, with which of
  // `keys` it has; calling g_settings_new on a missing schema would abort.
  Settings* open(const char* id, std::initializer_list<std::pair<const char*, bool*>> keys) {
    SchemaSource* source = source_get_default();
    if (source == nullptr) return nullptr;
    Schema* schema = source_lookup(source, id, 1);
    if (schema == nullptr) return nullptr;
    bool any = false;
    for (const auto& [key, has] : keys) {
      *has = schema_has_key(schema, key) != 0;
      any = any || *has;
    }
    schema_unref(schema);
    return any ? settings_new(id) : nullptr;
  }

  bool start() {
    if (tried) return usable;
    tried = true;
    void* gio = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (gio == nullptr) return false;
    // dlsym on the GIO handle also finds GObject's and GLib's symbols, which
    // GIO depends on.
    auto sym = [gio](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(gio, name)); return fn != nullptr; };
    if (!sym(source_get_default, "g_settings_schema_source_get_default") ||
        !sym(source_lookup, "g_settings_schema_source_lookup") || !sym(schema_has_key, "g_settings_schema_has_key") ||
        !sym(schema_unref, "g_settings_schema_unref") || !sym(settings_new, "g_settings_new") ||
        !sym(get_string, "g_settings_get_string") || !sym(get_boolean, "g_settings_get_boolean") ||
        !sym(backend_get_default, "g_settings_backend_get_default") ||
        !sym(type_name_from_instance, "g_type_name_from_instance") || !sym(object_unref, "g_object_unref") ||
        !sym(g_free, "g_free")) {
      return false;
    }
    // Without a real backend (dconf) GIO falls back to one in memory that
    // only knows the schema defaults, which say nothing about this desktop.
    void* backend = backend_get_default();
    if (backend == nullptr) return false;
    const std::string_view backend_type = type_name_from_instance(backend);
    object_unref(backend);
    if (backend_type == "GMemorySettingsBackend" || backend_type == "GNullSettingsBackend") return false;
    interface = open("org.gnome.desktop.interface",
                     {{"color-scheme", &interface_has_color_scheme}, {"gtk-theme", &interface_has_gtk_theme}});
    notifications = open("org.gnome.desktop.notifications", {{"show-banners", &notifications_has_banners}});
    usable = true;
    return true;
  }

  std::optional<std::string> string_key(Settings* settings, const char* key) {
    char* value = get_string(settings, key);
    if (value == nullptr) return std::nullopt;
    std::string out(value);
    g_free(value);
    return out;
  }
};

// ------------------------------------------------------------- the probe

LinuxSystemProbe::LinuxSystemProbe(std::string root, DesktopAddresses desktop, DesktopTiming timing)
    : root_(std::move(root)),
      x11_(std::make_unique<X11>()),
      gio_(std::make_unique<Gio>()),
      desktop_(desktop, timing),
      sway_(desktop.sway_socket, timing),
      plasma_(desktop.sway_socket.empty() ? desktop.wayland_socket : std::string(), timing) {}

LinuxSystemProbe::~LinuxSystemProbe() = default;

std::optional<uint64_t> LinuxSystemProbe::idle_ms() {
  // The session's answer is already at hand (its calls run on a thread of
  // their own); the X server is asked only without one.
  if (const auto idle = desktop_.idle_ms()) return idle;
  std::lock_guard lock(x11_->mutex);
  const auto info = x11_->screensaver();
  if (!info) return std::nullopt;
  return static_cast<uint64_t>(info->idle);
}

Tri LinuxSystemProbe::session_locked() {
  // Any source that sees the screen locked wins: lockers tell logind, the
  // screen saver services or the X server, not always all of them.
  const Tri session = desktop_.locked();
  if (session == Tri::Yes) return Tri::Yes;
  Tri x = Tri::Unknown;
  {
    std::lock_guard lock(x11_->mutex);
    // A disabled screen saver says nothing about another locker.
    if (const auto info = x11_->screensaver()) {
      if (info->state == ScreenSaverOn) x = Tri::Yes;
      if (info->state == ScreenSaverOff) x = Tri::No;
    }
  }
  if (x != Tri::Unknown) return x;
  return session;
}

std::optional<std::string> LinuxSystemProbe::program_of_process(uint64_t pid) const {
  const std::string folder = root_ + "/proc/" + std::to_string(pid);
  if (const auto exe = read_link(folder + "/exe")) {
    std::string name = program_file_name(*exe);
    if (!name.empty()) return name;
  }
  // Another user's program (a root-owned one) hides its executable, not its name.
  if (const auto comm = read_small_file(folder + "/comm", 256)) {
    std::string name = parse_comm(*comm);
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

std::optional<std::optional<FocusedWindow>> LinuxSystemProbe::compositor_focus() {
  if (SwayFocus::Reading sway = sway_.read(); sway.answering) return std::move(sway.window);
  if (PlasmaWindows::Reading plasma = plasma_.read(); plasma.answering) return std::move(plasma.window);
  return std::nullopt;
}

std::optional<std::string> LinuxSystemProbe::foreground_program() {
  // On Wayland the compositor knows the focused window, X programs included.
  if (const auto focus = compositor_focus()) {
    const std::optional<FocusedWindow>& window = *focus;
    if (!window) return std::nullopt;
    // Its process names the program as on X11; without one, the desktop
    // entry its app id names, else the app id itself.
    if (window->pid) {
      if (auto name = program_of_process(*window->pid)) return name;
    }
    if (window->app_id.empty()) return std::nullopt;
    if (auto name = program_of_desktop_id(window->app_id, desktop_data_dirs())) return name;
    return window->app_id;
  }
  std::optional<unsigned long> pid;
  {
    std::lock_guard lock(x11_->mutex);
    const auto window = x11_->focused_window();
    if (!window) return std::nullopt;
    const auto items = x11_->property(*window, x11_->wm_pid, XA_CARDINAL);
    if (!items || items->empty() || (*items)[0] == 0) return std::nullopt;
    pid = (*items)[0];
  }
  return program_of_process(*pid);
}

std::optional<std::vector<std::string>> LinuxSystemProbe::process_names() {
  DIR* dir = opendir((root_ + "/proc").c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  // Each "<pid>/comm" is opened relative to the listed folder, so the kernel
  // does not walk the path from the root for every process.
  const int folder = dirfd(dir);
  std::string path;
  while (const dirent* entry = readdir(dir)) {
    if (!all_digits(entry->d_name)) continue;
    path.assign(entry->d_name);
    path += "/comm";
    // A process that ended since the listing is simply left out.
    if (const auto comm = read_small_file_at(folder, path.c_str(), 256)) names.push_back(parse_comm(*comm));
  }
  closedir(dir);
  return names;
}

PowerReading LinuxSystemProbe::power() {
  std::vector<PowerSupplyInfo> supplies;
  const std::string folder = root_ + "/sys/class/power_supply";
  if (const auto entries = list_folder(folder)) {
    for (const std::string& entry : *entries) {
      if (const auto uevent = read_small_file(folder + "/" + entry + "/uevent", 4096)) {
        supplies.push_back(parse_power_supply_uevent(*uevent));
      }
    }
  }
  const auto profile = read_small_file(root_ + "/sys/firmware/acpi/platform_profile", 256);
  return power_from_supplies(supplies, profile ? std::optional<std::string_view>(*profile) : std::nullopt);
}

std::optional<CpuTimes> LinuxSystemProbe::cpu_times() {
  // The "cpu " line comes first, so the start of the file is enough.
  const auto text = read_small_file(root_ + "/proc/stat", 4096);
  if (!text) return std::nullopt;
  return parse_proc_stat_cpu(*text);
}

DisplayReading LinuxSystemProbe::displays() {
  const std::string folder = root_ + "/sys/class/drm";
  const auto entries = list_folder(folder);
  if (!entries) return {};
  std::vector<DrmConnector> connectors;
  for (const std::string& entry : *entries) {
    if (!entry.starts_with("card") || entry.find('-') == std::string::npos) continue;
    const auto status = read_small_file(folder + "/" + entry + "/status", 64);
    const auto enabled = read_small_file(folder + "/" + entry + "/enabled", 64);
    if (!status || !enabled) continue;
    connectors.push_back({entry, *status, *enabled});
  }
  return displays_from_connectors(connectors);
}

Tri LinuxSystemProbe::dark_theme() {
  std::lock_guard lock(gio_->mutex);
  if (!gio_->start() || gio_->interface == nullptr) return Tri::Unknown;
  std::optional<std::string> scheme, theme;
  if (gio_->interface_has_color_scheme) scheme = gio_->string_key(gio_->interface, "color-scheme");
  if (gio_->interface_has_gtk_theme) theme = gio_->string_key(gio_->interface, "gtk-theme");
  return theme_from_settings(scheme ? std::optional<std::string_view>(*scheme) : std::nullopt,
                             theme ? std::optional<std::string_view>(*theme) : std::nullopt);
}

Tri LinuxSystemProbe::notification_banners() {
  std::lock_guard lock(gio_->mutex);
  if (!gio_->start() || gio_->notifications == nullptr || !gio_->notifications_has_banners) return Tri::Unknown;
  return tri_of(gio_->get_boolean(gio_->notifications, "show-banners") != 0);
}

Tri LinuxSystemProbe::microphone_in_use() {
  const std::string asound = root_ + "/proc/asound";
  const auto cards = list_folder(asound);
  if (!cards) return Tri::Unknown;  // no sound support in the kernel
  for (const std::string& card : *cards) {
    if (!card.starts_with("card") || !all_digits(std::string_view(card).substr(4))) continue;
    const auto pcms = list_folder(asound + "/" + card);
    if (!pcms) continue;
    for (const std::string& pcm : *pcms) {
      // Capture streams are the "pcmNc" folders; "pcmNp" plays.
      if (!pcm.starts_with("pcm") || !pcm.ends_with("c")) continue;
      const std::string pcm_folder = asound + "/" + card + "/" + pcm;
      const auto subs = list_folder(pcm_folder);
      if (!subs) continue;
      for (const std::string& sub : *subs) {
        if (!sub.starts_with("sub")) continue;
        const auto status = read_small_file(pcm_folder + "/" + sub + "/status", 4096);
        if (status && asound_status_running(*status)) return Tri::Yes;
      }
    }
  }
  return Tri::No;
}

Tri LinuxSystemProbe::camera_present() {
  const auto devices = list_folder(root_ + "/dev");
  if (!devices) return Tri::Unknown;
  return tri_of(std::any_of(devices->begin(), devices->end(), [](const std::string& d) { return d.starts_with("video"); }));
}

Tri LinuxSystemProbe::camera_in_use() {
  const std::string dev = root_ + "/dev";
  const auto devices = list_folder(dev);
  if (!devices) return Tri::Unknown;
  if (std::none_of(devices->begin(), devices->end(), [](const std::string& d) { return d.starts_with("video"); })) {
    return Tri::No;  // no camera to be open
  }
  const std::string video_prefix = "/dev/video";
  const auto processes = list_folder(root_ + "/proc");
  if (!processes) return Tri::Unknown;
  size_t scanned = 0;
  for (const std::string& pid : *processes) {
    if (!all_digits(pid)) continue;
    // Other users' descriptor tables are closed to us, which is as it should
    // be: only this user's programs count.
    const std::string fd_folder = root_ + "/proc/" + pid + "/fd";
    DIR* dir = opendir(fd_folder.c_str());
    if (dir == nullptr) continue;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
      if (!starts_with_digit(entry->d_name)) continue;
      if (++scanned > kMaxFdsScanned) {
        closedir(dir);
        return Tri::Unknown;
      }
      const auto target = read_link(fd_folder + "/" + entry->d_name);
      if (target && target->starts_with(video_prefix)) {
        found = true;
        break;
      }
    }
    closedir(dir);
    if (found) return Tri::Yes;
  }
  return Tri::No;
}

Tri LinuxSystemProbe::foreground_fullscreen() {
  if (const auto focus = compositor_focus()) {
    // No window has the focus (an empty workspace): nothing is full screen.
    return tri_of(*focus && (*focus)->fullscreen);
  }
  std::lock_guard lock(x11_->mutex);
  const auto window = x11_->focused_window();
  if (!window) return Tri::Unknown;
  const auto states = x11_->property(*window, x11_->wm_state, XA_ATOM);
  if (!states) return Tri::No;  // a window without states is not full screen
  return tri_of(std::find(states->begin(), states->end(), x11_->wm_state_fullscreen) != states->end());
}

void LinuxSystemProbe::watch_sleep(std::function<void()> before_sleep) {
  desktop_.watch_sleep(std::move(before_sleep));
}

}  // namespace vemora
