// Stand-ins for a desktop session's services, for the system probe's tests:
// on a private session bus org.gnome.Mutter.IdleMonitor, org.gnome.ScreenSaver
// and org.freedesktop.ScreenSaver, on a private system bus
// org.freedesktop.login1 (a manager, one user and one session with
// LockedHint), each with the real names, paths, interfaces and signatures.
//
//   desktop_services SESSION_BUS_ADDRESS SYSTEM_BUS_ADDRESS   ("-" for none)
//
// It owns no name at first. Commands, one per line on stdin, each answered
// with "ok" (or "error ...") on stdout once in force:
//   own NAME | release NAME        take or give up a well-known name
//   idle mutter|screensaver MS     what GetIdletime / GetSessionIdleTime answer
//   active gnome|screensaver 0|1   what GetActive answers
//   locked 0|1                     the session's LockedHint
//   in-session 0|1                 whether GetSessionByPID finds the caller's
//                                  session (else NoSessionForPID, as for a
//                                  program started by the user's service manager)
//   hold 0|1                       while 1, method calls wait unanswered;
//                                  0 answers the waiting ones
//   held                           answers "held N": how many calls wait
//   sleep 0|1                      logind's PrepareForSleep signal: 1 before a
//                                  suspend, 0 after the wake
//   inhibitors                     answers "inhibitors N": how many delay locks
//                                  taken with Manager.Inhibit are still held
// End of input ends it.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

namespace {

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_32";
constexpr const char* kUserPath = "/org/freedesktop/login1/user/_30";

struct State {
  sd_bus* session = nullptr;
  sd_bus* system = nullptr;
  uint64_t mutter_idle = 0;
  uint32_t screensaver_idle = 0;
  bool gnome_active = false;
  bool screensaver_active = false;
  bool locked = false;
  bool in_session = true;
  bool hold = false;
  std::vector<sd_bus_message*> held;
  // Our ends of the delay locks handed out; a lock is held while its
  // taker keeps the other end open.
  std::vector<int> inhibitors;
};

State g;

int answer(sd_bus_message* m) {
  const std::string_view member = sd_bus_message_get_member(m);
  const std::string_view interface = sd_bus_message_get_interface(m);
  if (member == "GetIdletime") return sd_bus_reply_method_return(m, "t", g.mutter_idle);
  if (member == "GetSessionIdleTime") return sd_bus_reply_method_return(m, "u", g.screensaver_idle);
  if (member == "GetActive") {
    const bool active = interface == "org.gnome.ScreenSaver" ? g.gnome_active : g.screensaver_active;
    return sd_bus_reply_method_return(m, "b", static_cast<int>(active));
  }
  if (member == "GetSessionByPID") {
    uint32_t pid = 0;
    const int r = sd_bus_message_read(m, "u", &pid);
    if (r < 0) return r;
    if (!g.in_session) {
      return sd_bus_reply_method_errorf(m, "org.freedesktop.login1.NoSessionForPID",
                                        "PID %u does not belong to any known session", pid);
    }
    return sd_bus_reply_method_return(m, "o", kSessionPath);
  }
  if (member == "GetUser") return sd_bus_reply_method_return(m, "o", kUserPath);
  if (member == "Inhibit") {
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    const int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
    if (r < 0) return r;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -errno;
    g.inhibitors.push_back(ends[0]);
    const int replied = sd_bus_reply_method_return(m, "h", ends[1]);  // sent as a copy
    ::close(ends[1]);
    return replied;
  }
  return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
}

int on_method(sd_bus_message* m, void*, sd_bus_error*) {
  if (g.hold) {
    g.held.push_back(sd_bus_message_ref(m));
    return 1;
  }
  return answer(m);
}

int get_locked_hint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", static_cast<int>(g.locked));
}

int get_display(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "(so)", "2", kSessionPath);
}

const sd_bus_vtable kMutterVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetIdletime", "", "t", on_method, 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable kGnomeScreenSaverVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetActive", "", "b", on_method, 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable kScreenSaverVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetActive", "", "b", on_method, 0),
    SD_BUS_METHOD("GetSessionIdleTime", "", "u", on_method, 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", on_method, 0),
    SD_BUS_METHOD("GetUser", "u", "o", on_method, 0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", on_method, 0),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable kSessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", get_locked_hint, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable kUserVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Display", "(so)", get_display, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

sd_bus* connect(const char* address) {
  if (std::strcmp(address, "-") == 0) return nullptr;
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    std::fprintf(stderr, "desktop_services: cannot connect to %s\n", address);
    std::exit(1);
  }
  return bus;
}

void add(sd_bus* bus, const char* path, const char* interface, const sd_bus_vtable* vtable) {
  if (bus == nullptr) return;
  if (sd_bus_add_object_vtable(bus, nullptr, path, interface, vtable, nullptr) < 0) {
    std::fprintf(stderr, "desktop_services: cannot export %s\n", interface);
    std::exit(1);
  }
}

sd_bus* bus_of(const std::string& name) { return name == "org.freedesktop.login1" ? g.system : g.session; }

std::string run(const std::string& line) {
  std::istringstream in(line);
  std::string command, a, b;
  in >> command >> a >> b;
  if (command == "own" || command == "release") {
    sd_bus* bus = bus_of(a);
    if (bus == nullptr) return "error no bus for " + a;
    const int r = command == "own" ? sd_bus_request_name(bus, a.c_str(), 0) : sd_bus_release_name(bus, a.c_str());
    return r < 0 ? "error " + std::string(std::strerror(-r)) : "ok";
  }
  if (command == "idle") {
    const uint64_t ms = std::stoull(b);
    if (a == "mutter") g.mutter_idle = ms;
    else if (a == "screensaver") g.screensaver_idle = static_cast<uint32_t>(ms);
    else return "error idle of what";
    return "ok";
  }
  if (command == "active") {
    if (a == "gnome") g.gnome_active = b == "1";
    else if (a == "screensaver") g.screensaver_active = b == "1";
    else return "error active of what";
    return "ok";
  }
  if (command == "locked") {
    g.locked = a == "1";
    if (g.system != nullptr) {
      sd_bus_emit_properties_changed(g.system, kSessionPath, "org.freedesktop.login1.Session", "LockedHint", nullptr);
    }
    return "ok";
  }
  if (command == "in-session") {
    g.in_session = a == "1";
    return "ok";
  }
  if (command == "hold") {
    g.hold = a == "1";
    if (!g.hold) {
      for (sd_bus_message* m : g.held) {
        answer(m);
        sd_bus_message_unref(m);
      }
      g.held.clear();
    }
    return "ok";
  }
  if (command == "held") return "held " + std::to_string(g.held.size());
  if (command == "sleep") {
    if (g.system == nullptr) return "error no system bus";
    const int r = sd_bus_emit_signal(g.system, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "b", static_cast<int>(a == "1"));
    if (r < 0) return "error " + std::string(std::strerror(-r));
    sd_bus_flush(g.system);
    return "ok";
  }
  if (command == "inhibitors") {
    size_t held_open = 0;
    for (const int fd : g.inhibitors) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) ++held_open;  // no hang-up: the taker still holds it
    }
    return "inhibitors " + std::to_string(held_open);
  }
  return "error unknown command " + command;
}

void process(sd_bus* bus) {
  if (bus == nullptr) return;
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) {
      std::fprintf(stderr, "desktop_services: bus lost\n");
      std::exit(1);
    }
    if (r == 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: desktop_services SESSION_BUS_ADDRESS|- SYSTEM_BUS_ADDRESS|-\n");
    return 2;
  }
  g.session = connect(argv[1]);
  g.system = connect(argv[2]);
  add(g.session, "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", kMutterVtable);
  add(g.session, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", kGnomeScreenSaverVtable);
  add(g.session, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", kScreenSaverVtable);
  add(g.system, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kManagerVtable);
  add(g.system, kSessionPath, "org.freedesktop.login1.Session", kSessionVtable);
  add(g.system, kUserPath, "org.freedesktop.login1.User", kUserVtable);

  std::string pending;
  for (;;) {
    process(g.session);
    process(g.system);
    std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
    for (sd_bus* bus : {g.session, g.system}) {
      if (bus != nullptr) fds.push_back({sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return 0;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::string reply = run(line);
      std::cout << reply << std::endl;
    }
  }
}
