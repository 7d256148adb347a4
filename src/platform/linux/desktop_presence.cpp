#include "platform/linux/desktop_presence.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/linux/wayland_idle.h"

namespace vemora {
namespace {

using Clock = std::chrono::steady_clock;

enum class BusKind { Session, System };

// The services asked, one call each in flight at most.
enum SourceId : size_t { kMutterIdle, kScreenSaverIdle, kLogindLocked, kGnomeActive, kScreenSaverActive, kSourceCount };

struct SourceSpec {
  BusKind bus;
  const char* name;  // the well-known name whose owner answers
  const char* path;
  const char* interface;
  const char* member;
  const char* label;  // for diagnostics
};

constexpr std::array<SourceSpec, kSourceCount> kSpecs = {{
    {BusKind::Session, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
     "org.gnome.Mutter.IdleMonitor", "GetIdletime", "org.gnome.Mutter.IdleMonitor"},
    {BusKind::Session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "GetSessionIdleTime", "org.freedesktop.ScreenSaver"},
    // The path and member depend on the step (see Login1Step).
    {BusKind::System, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", nullptr,
     "logind"},
    {BusKind::Session, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "GetActive",
     "org.gnome.ScreenSaver"},
    {BusKind::Session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "GetActive", "org.freedesktop.ScreenSaver"},
}};

// Where a source stands; kept on the worker thread.
enum class SourceState {
  Untried,  // not asked yet, or its name has gained an owner since
  Working,  // its last call was answered
  Absent,   // nobody owns its name: asked again when someone does
  Broken,   // its call failed or timed out: asked again after a pause
};

// logind is asked in steps: which session is ours, then whether it is locked.
enum class Login1Step {
  SessionOfProcess,  // Manager.GetSessionByPID(our pid)
  User,              // Manager.GetUser(our uid), when the process is in no session
  DisplayOfUser,     // the user's graphical session ("Display")
  LockedHint,        // Session.LockedHint
};

bool is_absent_error(const sd_bus_error* error) {
  return error != nullptr && error->name != nullptr &&
         (sd_bus_error_has_name(error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
          sd_bus_error_has_name(error, "org.freedesktop.DBus.Error.NameHasNoOwner"));
}

// D-Bus addresses escape every byte but a few as %XX.
std::string escape_address_value(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool is_socket(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

const char* idle_source_label(IdleSource source) {
  switch (source) {
    case IdleSource::MutterIdleMonitor: return "org.gnome.Mutter.IdleMonitor";
    case IdleSource::ExtIdleNotify: return "the compositor's ext-idle-notify-v1";
    case IdleSource::KdeIdle: return "the compositor's org_kde_kwin_idle";
    case IdleSource::ScreenSaver: return "org.freedesktop.ScreenSaver";
    case IdleSource::None: break;
  }
  return "nowhere";
}

}  // namespace

DesktopAddresses DesktopAddresses::from_environment() {
  DesktopAddresses addresses;
  const std::string runtime = non_empty_env("XDG_RUNTIME_DIR");
  addresses.session_bus = non_empty_env("DBUS_SESSION_BUS_ADDRESS");
  if (addresses.session_bus.empty() && !runtime.empty() && is_socket(runtime + "/bus")) {
    addresses.session_bus = "unix:path=" + escape_address_value(runtime + "/bus");
  }
  addresses.system_bus = non_empty_env("DBUS_SYSTEM_BUS_ADDRESS");
  if (addresses.system_bus.empty()) addresses.system_bus = "unix:path=/run/dbus/system_bus_socket";
  const std::string wayland = non_empty_env("WAYLAND_DISPLAY");
  if (!wayland.empty()) {
    if (wayland.front() == '/') {
      addresses.wayland_socket = wayland;
    } else if (!runtime.empty()) {
      addresses.wayland_socket = runtime + "/" + wayland;
    }
  }
  addresses.sway_socket = non_empty_env("SWAYSOCK");
  return addresses;
}

// ------------------------------------------------------------- shared state
//
// What the readers and the worker share, under one small lock that is never
// held across a call.

struct DesktopPresence::Shared {
  struct Answer {
    uint64_t value = 0;
    Clock::time_point at{};
  };

  explicit Shared(DesktopTiming t)
      : timing(t), stale_after(t.call_timeout + 2 * t.refresh_interval) {}

  const DesktopTiming timing;
  // An answer older than this is not used: no fresh one was asked for (the
  // readers paused) or its call is still out.
  const std::chrono::milliseconds stale_after;

  std::mutex mutex;
  std::array<std::optional<Answer>, kSourceCount> answers;
  WaylandIdleProtocol wayland_protocol = WaylandIdleProtocol::None;
  std::optional<Clock::time_point> wayland_idled_at;
  std::optional<Clock::time_point> last_round_asked;
  bool round_wanted = false;
  bool stop = false;
  uint64_t settle_asked = 0;
  uint64_t settle_done = 0;
  size_t calls_out = 0;
  std::condition_variable settled;
  std::function<void()> before_sleep;
  int wake_fd = -1;
  std::atomic<uint64_t> calls{0};

  void wake() const {
    if (wake_fd < 0) return;
    const uint64_t one = 1;
    // A full counter already wakes the worker.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  // Asks for fresh answers unless they were asked for within the interval.
  void ask_round(Clock::time_point now) {
    if (wake_fd < 0) return;
    if (last_round_asked && now - *last_round_asked < timing.refresh_interval) return;
    last_round_asked = now;
    round_wanted = true;
    wake();
  }

  std::optional<uint64_t> fresh(SourceId id, Clock::time_point now) const {
    const auto& answer = answers[id];
    if (!answer || now - answer->at > stale_after) return std::nullopt;
    return answer->value;
  }

  std::pair<std::optional<uint64_t>, IdleSource> idle(Clock::time_point now) const {
    if (const auto v = fresh(kMutterIdle, now)) return {v, IdleSource::MutterIdleMonitor};
    if (wayland_protocol != WaylandIdleProtocol::None) {
      const IdleSource source = wayland_protocol == WaylandIdleProtocol::ExtIdleNotify ? IdleSource::ExtIdleNotify
                                                                                       : IdleSource::KdeIdle;
      if (!wayland_idled_at) return {0, source};
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - *wayland_idled_at);
      return {static_cast<uint64_t>((timing.wayland_idle_threshold + std::max(since, std::chrono::milliseconds(0))).count()),
              source};
    }
    if (const auto v = fresh(kScreenSaverIdle, now)) return {v, IdleSource::ScreenSaver};
    return {std::nullopt, IdleSource::None};
  }

  Tri locked(Clock::time_point now) const {
    bool answered = false;
    for (const SourceId id : {kLogindLocked, kGnomeActive, kScreenSaverActive}) {
      if (const auto v = fresh(id, now)) {
        if (*v != 0) return Tri::Yes;
        answered = true;
      }
    }
    return answered ? Tri::No : Tri::Unknown;
  }
};

// ------------------------------------------------------------- the worker

struct DesktopPresence::Worker {
  struct Bus {
    BusKind kind;
    std::string address;
    sd_bus* bus = nullptr;
    Clock::time_point next_try{};
  };
  struct Source {
    SourceState state = SourceState::Untried;
    Clock::time_point failed_at{};
    bool in_flight = false;
    bool renewed = false;  // its name gained an owner while a call was out
  };
  struct CallContext {
    Worker* worker = nullptr;
    SourceId id = kMutterIdle;
  };

  Worker(std::shared_ptr<Shared> shared, DesktopAddresses addresses)
      : shared_(std::move(shared)),
        timing_(shared_->timing),
        session_{BusKind::Session, std::move(addresses.session_bus)},
        system_{BusKind::System, std::move(addresses.system_bus)},
        wayland_socket_(std::move(addresses.wayland_socket)),
        wayland_(timing_.wayland_idle_threshold) {
    for (size_t i = 0; i < kSourceCount; ++i) contexts_[i] = {this, static_cast<SourceId>(i)};
  }

  ~Worker() {
    release_sleep_lock();
    close_bus(session_, Clock::now());
    close_bus(system_, Clock::now());
    wayland_.disconnect();
  }

  void run() {
    bool round = true;  // the first answers are asked for at once: they choose the sources
    for (;;) {
      Clock::time_point now = Clock::now();
      uint64_t settle_seen = 0;
      {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stop) return;
        round = round || shared_->round_wanted;
        shared_->round_wanted = false;
        settle_seen = shared_->settle_asked;
      }
      // A bus (re)opened gets its answers at once rather than a tick later.
      round = open_bus(session_, now) || round;
      round = open_bus(system_, now) || round;
      if (!wayland_.connected() && !wayland_socket_.empty() && now >= wayland_next_try_) {
        wayland_next_try_ = now + timing_.retry_after;
        wayland_.connect(wayland_socket_);
      }
      if (round) ask_all(now);
      round = false;
      process_bus(session_);
      process_bus(system_);

      std::vector<pollfd> fds;
      fds.push_back({shared_->wake_fd, POLLIN, 0});
      const bool wayland_was_connected = wayland_.connected();
      const short wayland_events = wayland_.prepare();
      const size_t wayland_index = fds.size();
      if (wayland_events != 0) fds.push_back({wayland_.fd(), wayland_events, 0});
      add_bus_fd(session_, fds);
      add_bus_fd(system_, fds);

      publish(settle_seen);

      const int n = ::poll(fds.data(), fds.size(), poll_timeout(now));
      now = Clock::now();
      if (wayland_events != 0) wayland_.finish(n > 0 ? fds[wayland_index].revents : 0);
      if (wayland_was_connected && !wayland_.connected()) {
        // The compositor went away: asked again after the pause.
        wayland_next_try_ = now + timing_.retry_after;
      }
      if (n > 0 && (fds[0].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(shared_->wake_fd, &count, sizeof count);
      }
      // The buses' replies, signals and the calls' time-outs are handled by
      // sd_bus_process at the top of the loop.
    }
  }

  // ----------------------------------------------------------- buses

  bool open_bus(Bus& b, Clock::time_point now) {
    if (b.bus != nullptr || b.address.empty() || now < b.next_try) return false;
    b.next_try = now + timing_.retry_after;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    // Connecting to a local socket does not wait; the greeting and the
    // calls below go out as the loop writes.
    if (sd_bus_set_address(bus, b.address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
      sd_bus_close_unref(bus);
      return false;
    }
    // The names are watched before they are first asked, so an owner that
    // comes between the two is not missed.
    for (size_t i = 0; i < kSourceCount; ++i) {
      if (kSpecs[i].bus != b.kind) continue;
      if (i == kScreenSaverActive) continue;  // the same name as kScreenSaverIdle
      const std::string match = std::string(
                                    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                                kSpecs[i].name + "'";
      if (sd_bus_add_match_async(bus, nullptr, match.c_str(), &Worker::on_owner_changed, &Worker::on_match_installed,
                                 this) < 0) {
        sd_bus_close_unref(bus);
        return false;
      }
    }
    if (b.kind == BusKind::System &&
        sd_bus_add_match_async(bus, nullptr,
                               "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
                               "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
                               &Worker::on_prepare_for_sleep, &Worker::on_match_installed, this) < 0) {
      sd_bus_close_unref(bus);
      return false;
    }
    b.bus = bus;
    reset_sources(b.kind);
    if (b.kind == BusKind::System) take_sleep_lock();
    return true;
  }

  void close_bus(Bus& b, Clock::time_point now) {
    if (b.bus == nullptr) return;
    if (b.kind == BusKind::System) {
      release_sleep_lock();
      sleep_lock_asked_ = false;  // its reply goes with the connection
    }
    // Calls still out are dropped with the connection, unanswered.
    sd_bus_close_unref(b.bus);
    b.bus = nullptr;
    b.next_try = now + timing_.retry_after;
    reset_sources(b.kind);
  }

  void reset_sources(BusKind kind) {
    std::lock_guard lock(shared_->mutex);
    for (size_t i = 0; i < kSourceCount; ++i) {
      if (kSpecs[i].bus != kind) continue;
      sources_[i] = Source{};
      shared_->answers[i].reset();
      if (i == kLogindLocked) session_path_.clear();
    }
  }

  void process_bus(Bus& b) {
    if (b.bus == nullptr) return;
    for (;;) {
      const int r = sd_bus_process(b.bus, nullptr);
      if (r < 0) {
        // The bus went away: its sources are gone until it comes back.
        close_bus(b, Clock::now());
        return;
      }
      if (r == 0) return;
    }
  }

  static void add_bus_fd(Bus& b, std::vector<pollfd>& fds) {
    if (b.bus == nullptr) return;
    const int fd = sd_bus_get_fd(b.bus);
    const int events = sd_bus_get_events(b.bus);
    if (fd < 0 || events < 0) return;
    fds.push_back({fd, static_cast<short>(events), 0});
  }

  int poll_timeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    for (const Bus* b : {&session_, &system_}) {
      if (b->bus == nullptr) {
        if (!b->address.empty()) consider(b->next_try);
        continue;
      }
      uint64_t usec = 0;
      if (sd_bus_get_timeout(b->bus, &usec) >= 0 && usec != UINT64_MAX) {
        // An absolute time on the monotonic clock, as steady_clock is on Linux.
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t now_usec = static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
        consider(now + std::chrono::microseconds(usec > now_usec ? usec - now_usec : 0));
      }
    }
    if (!wayland_.connected() && !wayland_socket_.empty()) consider(wayland_next_try_);
    if (!next) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<int64_t>(wait, 0, 60000));
  }

  Bus* bus_of(SourceId id) { return kSpecs[id].bus == BusKind::Session ? &session_ : &system_; }

  // ----------------------------------------------------------- asking

  // One round: the idle time from the first source that works (others not
  // tried yet are asked too, so that a better one can take over), and every
  // source of the lock state that may answer.
  void ask_all(Clock::time_point now) {
    bool covered = false;
    auto ask_idle = [&](SourceId id) {
      if (!covered || sources_[id].state == SourceState::Untried) ask(id, now);
      if (sources_[id].state == SourceState::Working) covered = true;
    };
    ask_idle(kMutterIdle);
    if (wayland_.protocol() != WaylandIdleProtocol::None) covered = true;
    ask_idle(kScreenSaverIdle);
    for (const SourceId id : {kLogindLocked, kGnomeActive, kScreenSaverActive}) ask(id, now);
  }

  void ask(SourceId id, Clock::time_point now) {
    Source& s = sources_[id];
    Bus& b = *bus_of(id);
    if (s.in_flight || b.bus == nullptr) return;
    if (s.state == SourceState::Absent) return;
    if (s.state == SourceState::Broken && now - s.failed_at < timing_.retry_after) return;
    if (id != kLogindLocked) {
      const SourceSpec& spec = kSpecs[id];
      send(id, spec.path, spec.interface, spec.member, nullptr);
      return;
    }
    if (session_path_.empty()) {
      login1_step_ = Login1Step::SessionOfProcess;
      send(id, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID", "u",
           static_cast<uint32_t>(::getpid()));
    } else {
      login1_step_ = Login1Step::LockedHint;
      send(id, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get", "ss", "org.freedesktop.login1.Session",
           "LockedHint");
    }
  }

  // Sends one call of `id` with the arguments of `types` (none when null).
  template <typename... Args>
  void send(SourceId id, const char* path, const char* interface, const char* member, const char* types, Args... args) {
    Source& s = sources_[id];
    sd_bus* bus = bus_of(id)->bus;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, kSpecs[id].name, path, interface, member);
    // A service that is not running is not started for us.
    if (r >= 0) r = sd_bus_message_set_auto_start(m, 0);
    if (r >= 0 && types != nullptr) r = sd_bus_message_append(m, types, args...);
    if (r >= 0) {
      const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timing_.call_timeout).count();
      r = sd_bus_call_async(bus, nullptr, m, &Worker::on_reply, &contexts_[id], static_cast<uint64_t>(usec));
    }
    sd_bus_message_unref(m);
    if (r < 0) {
      fail(id, SourceState::Broken);
      return;
    }
    s.in_flight = true;
    s.renewed = false;
    shared_->calls.fetch_add(1, std::memory_order_relaxed);
  }

  static int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* context = static_cast<CallContext*>(userdata);
    context->worker->answered(context->id, m);
    return 0;
  }

  void answered(SourceId id, sd_bus_message* m) {
    sources_[id].in_flight = false;
    if (sd_bus_message_is_method_error(m, nullptr) != 0) {
      const sd_bus_error* error = sd_bus_message_get_error(m);
      if (id == kLogindLocked && login1_step_ == Login1Step::SessionOfProcess && !is_absent_error(error)) {
        // Programs started by the user's service manager (as desktops start
        // autostart programs now) are in no session: the user's graphical
        // session is the one that locks.
        login1_step_ = Login1Step::User;
        send(id, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetUser", "u",
             static_cast<uint32_t>(::getuid()));
        return;
      }
      fail(id, is_absent_error(error) ? SourceState::Absent : SourceState::Broken);
      return;
    }
    std::optional<uint64_t> value;
    switch (id) {
      case kMutterIdle:
        if (uint64_t ms = 0; sd_bus_message_read(m, "t", &ms) >= 0) value = ms;
        break;
      case kScreenSaverIdle:
        if (uint32_t ms = 0; sd_bus_message_read(m, "u", &ms) >= 0) value = ms;
        break;
      case kGnomeActive:
      case kScreenSaverActive:
        if (int active = 0; sd_bus_message_read(m, "b", &active) >= 0) value = active != 0 ? 1 : 0;
        break;
      case kLogindLocked:
        if (login1_step_ != Login1Step::LockedHint) {
          next_login1_step(m);
          return;
        }
        if (int locked = 0; sd_bus_message_read(m, "v", "b", &locked) >= 0) value = locked != 0 ? 1 : 0;
        break;
      case kSourceCount:
        break;
    }
    if (!value) {
      fail(id, SourceState::Broken);  // an answer of another shape
      return;
    }
    sources_[id].state = SourceState::Working;
    std::lock_guard lock(shared_->mutex);
    shared_->answers[id] = Shared::Answer{*value, Clock::now()};
  }

  // logind has told which session (or user) is ours: ask the next step.
  void next_login1_step(sd_bus_message* m) {
    const char* path = nullptr;
    int r = -1;
    if (login1_step_ == Login1Step::User) {
      r = sd_bus_message_read(m, "o", &path);
      if (r >= 0 && path != nullptr) {
        login1_step_ = Login1Step::DisplayOfUser;
        send(kLogindLocked, path, "org.freedesktop.DBus.Properties", "Get", "ss", "org.freedesktop.login1.User",
             "Display");
        return;
      }
    } else {
      if (login1_step_ == Login1Step::SessionOfProcess) {
        r = sd_bus_message_read(m, "o", &path);
      } else {
        const char* session_id = nullptr;
        r = sd_bus_message_read(m, "v", "(so)", &session_id, &path);
      }
      // "/" is logind's way of saying the user has no graphical session.
      if (r >= 0 && path != nullptr && std::string_view(path) != "/") {
        session_path_ = path;
        login1_step_ = Login1Step::LockedHint;
        send(kLogindLocked, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get", "ss",
             "org.freedesktop.login1.Session", "LockedHint");
        return;
      }
    }
    fail(kLogindLocked, SourceState::Broken);
  }

  void fail(SourceId id, SourceState state) {
    Source& s = sources_[id];
    s.in_flight = false;
    // A name that gained a new owner while the call was out is asked afresh.
    s.state = state == SourceState::Broken && s.renewed ? SourceState::Untried : state;
    s.renewed = false;
    s.failed_at = Clock::now();
    if (id == kLogindLocked) session_path_.clear();  // found again on the next try
    std::lock_guard lock(shared_->mutex);
    shared_->answers[id].reset();
  }

  static int on_match_installed(sd_bus_message*, void*, sd_bus_error*) {
    // A bus that refuses to watch names still answers calls; the sources are
    // then only tried again after a failure's pause.
    return 0;
  }

  static int on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Worker*>(userdata);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || name == nullptr || new_owner == nullptr) {
      return 0;
    }
    sd_bus* bus = sd_bus_message_get_bus(m);
    const BusKind kind = bus == self->system_.bus ? BusKind::System : BusKind::Session;
    for (size_t i = 0; i < kSourceCount; ++i) {
      if (kSpecs[i].bus != kind || std::string_view(kSpecs[i].name) != name) continue;
      if (i == kLogindLocked) {
        // A logind started anew knows nothing of the lock taken from the
        // old one.
        self->release_sleep_lock();
        if (*new_owner != '\0') self->take_sleep_lock();
      }
      if (*new_owner == '\0') {
        self->fail(static_cast<SourceId>(i), SourceState::Absent);
      } else if (self->sources_[i].in_flight) {
        self->sources_[i].renewed = true;
      } else {
        // A new owner (perhaps the same service started again) is asked on
        // the next round, whatever the last one said.
        self->sources_[i].state = SourceState::Untried;
        if (i == kLogindLocked) self->session_path_.clear();
      }
    }
    return 0;
  }

  // ----------------------------------------------------------- sleep

  // Asks logind for a delay lock on sleep, unless one is held or asked for.
  // Without logind there is none, and the watcher still runs on the signal.
  void take_sleep_lock() {
    if (sleep_lock_fd_ >= 0 || sleep_lock_asked_ || system_.bus == nullptr) return;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(system_.bus, &m, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
    if (r >= 0) r = sd_bus_message_set_auto_start(m, 0);
    if (r >= 0) r = sd_bus_message_append(m, "ssss", "sleep", "Vemora", "保存数据", "delay");
    if (r >= 0) {
      const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timing_.call_timeout).count();
      r = sd_bus_call_async(system_.bus, nullptr, m, &Worker::on_sleep_lock, this, static_cast<uint64_t>(usec));
    }
    sd_bus_message_unref(m);
    sleep_lock_asked_ = r >= 0;
  }

  void release_sleep_lock() {
    if (sleep_lock_fd_ >= 0) ::close(sleep_lock_fd_);
    sleep_lock_fd_ = -1;
  }

  static int on_sleep_lock(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Worker*>(userdata);
    self->sleep_lock_asked_ = false;
    int fd = -1;
    if (sd_bus_message_is_method_error(m, nullptr) != 0 || sd_bus_message_read(m, "h", &fd) < 0 || fd < 0) return 0;
    // The message owns its descriptor: keep a copy of our own.
    self->release_sleep_lock();
    self->sleep_lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return 0;
  }

  static int on_prepare_for_sleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Worker*>(userdata);
    int going = 0;
    if (sd_bus_message_read(m, "b", &going) < 0) return 0;
    if (going == 0) {
      self->take_sleep_lock();  // awake again: hold the next suspend too
      return 0;
    }
    std::function<void()> before_sleep;
    {
      std::lock_guard lock(self->shared_->mutex);
      before_sleep = self->shared_->before_sleep;
    }
    if (before_sleep) before_sleep();
    self->release_sleep_lock();
    return 0;
  }

  // ----------------------------------------------------------- publishing

  void publish(uint64_t settle_seen) {
    IdleSource chosen = IdleSource::None;
    if (sources_[kMutterIdle].state == SourceState::Working) {
      chosen = IdleSource::MutterIdleMonitor;
    } else if (wayland_.protocol() == WaylandIdleProtocol::ExtIdleNotify) {
      chosen = IdleSource::ExtIdleNotify;
    } else if (wayland_.protocol() == WaylandIdleProtocol::KdeIdle) {
      chosen = IdleSource::KdeIdle;
    } else if (sources_[kScreenSaverIdle].state == SourceState::Working) {
      chosen = IdleSource::ScreenSaver;
    }
    if (chosen != logged_idle_source_) {
      if (chosen != IdleSource::None) {
        std::fprintf(stderr, "[tova] idle time from %s\n", idle_source_label(chosen));
      } else {
        std::fprintf(stderr, "[tova] idle time: %s stopped answering\n", idle_source_label(logged_idle_source_));
      }
      logged_idle_source_ = chosen;
    }
    {
      std::lock_guard lock(shared_->mutex);
      shared_->wayland_protocol = wayland_.protocol();
      shared_->wayland_idled_at = wayland_.idled_at();
      shared_->settle_done = std::max(shared_->settle_done, settle_seen);
      shared_->calls_out = static_cast<size_t>(
          std::count_if(sources_.begin(), sources_.end(), [](const Source& s) { return s.in_flight; }));
    }
    shared_->settled.notify_all();
  }

  std::shared_ptr<Shared> shared_;
  const DesktopTiming timing_;
  Bus session_;
  Bus system_;
  std::string wayland_socket_;
  WaylandIdle wayland_;
  Clock::time_point wayland_next_try_{};
  std::array<Source, kSourceCount> sources_{};
  std::array<CallContext, kSourceCount> contexts_{};
  Login1Step login1_step_ = Login1Step::SessionOfProcess;
  std::string session_path_;
  int sleep_lock_fd_ = -1;  // the delay lock on sleep, while held
  bool sleep_lock_asked_ = false;
  IdleSource logged_idle_source_ = IdleSource::None;
};

// ------------------------------------------------------------- the face

DesktopPresence::DesktopPresence(DesktopAddresses addresses, DesktopTiming timing)
    : shared_(std::make_shared<Shared>(timing)) {
  if (addresses.session_bus.empty() && addresses.system_bus.empty() && addresses.wayland_socket.empty()) return;
  shared_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wake_fd < 0) {
    std::fprintf(stderr, "[tova] the desktop's idle and lock readings are off: no event descriptor\n");
    return;
  }
  worker_ = std::make_unique<Worker>(shared_, std::move(addresses));
  thread_ = std::thread([worker = worker_.get()] { worker->run(); });
}

DesktopPresence::~DesktopPresence() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stop = true;
    }
    shared_->wake();
    thread_.join();
  }
  worker_.reset();
  if (shared_->wake_fd >= 0) ::close(shared_->wake_fd);
}

std::optional<uint64_t> DesktopPresence::idle_ms() {
  const auto now = Clock::now();
  std::lock_guard lock(shared_->mutex);
  shared_->ask_round(now);
  return shared_->idle(now).first;
}

Tri DesktopPresence::locked() {
  const auto now = Clock::now();
  std::lock_guard lock(shared_->mutex);
  shared_->ask_round(now);
  return shared_->locked(now);
}

void DesktopPresence::watch_sleep(std::function<void()> before_sleep) {
  std::lock_guard lock(shared_->mutex);
  shared_->before_sleep = std::move(before_sleep);
}

IdleSource DesktopPresence::idle_source() {
  const auto now = Clock::now();
  std::lock_guard lock(shared_->mutex);
  return shared_->idle(now).second;
}

void DesktopPresence::settle() {
  std::unique_lock lock(shared_->mutex);
  if (shared_->wake_fd < 0) return;
  const uint64_t wanted = ++shared_->settle_asked;
  shared_->wake();
  shared_->settled.wait_for(lock, std::chrono::seconds(5),
                            [&] { return shared_->settle_done >= wanted && shared_->calls_out == 0; });
}

uint64_t DesktopPresence::calls_made() const { return shared_->calls.load(std::memory_order_relaxed); }

}  // namespace vemora
