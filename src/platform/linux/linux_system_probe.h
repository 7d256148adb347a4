#pragma once
// The system readings on a Linux desktop.
//
// Files under /proc and /sys give the processor times, processes, power,
// displays, microphone and camera. The idle time and the locked screen come
// first from the desktop session (D-Bus services and the Wayland
// compositor's idle notifications, see platform/linux/desktop_presence.h),
// then from the X server, which also gives the focused window; the probe
// opens libX11 and libXss at run time, so it works without a display and
// without the screen saver library (the desktop program itself links libX11
// to find an X tray). Under Wayland the X server is not asked:
// XWayland only sees the X programs' input and windows, so the focused
// program and full screen are unknown there. Theme and notification banners
// come from the desktop's GSettings through GIO, also opened at run time; a
// missing library, backend, schema or key gives unknown.
//
// The parsing is kept in plain functions over text so it can be checked
// without the real files.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop_presence.h"
#include "platform/linux/plasma_windows.h"
#include "platform/linux/sway_focus.h"
#include "platform/system_probe.h"

namespace vemora {

// The first "cpu " line of /proc/stat; none when it is missing or malformed.
std::optional<CpuTimes> parse_proc_stat_cpu(std::string_view text);

// The status file of one ALSA substream: true while it is running.
bool asound_status_running(std::string_view text);

// One /sys/class/power_supply/<name>/uevent.
struct PowerSupplyInfo {
  std::string type;                // "Mains", "Battery", "USB", ...
  std::optional<bool> online;      // adapters
  std::string status;              // batteries: "Discharging", "Charging", "Full", ...
  bool device_scope = false;       // a peripheral's own battery (a mouse), not the computer's
};
PowerSupplyInfo parse_power_supply_uevent(std::string_view text);

// The computer's power from its supplies and the firmware's platform
// profile (/sys/firmware/acpi/platform_profile, none when absent).
PowerReading power_from_supplies(const std::vector<PowerSupplyInfo>& supplies,
                                 std::optional<std::string_view> platform_profile);

// One display connector of /sys/class/drm ("card0-eDP-1").
struct DrmConnector {
  std::string name;
  std::string status;   // "connected", "disconnected"
  std::string enabled;  // "enabled", "disabled"
};
DisplayReading displays_from_connectors(const std::vector<DrmConnector>& connectors);

// The program's file name from the target of /proc/<pid>/exe.
std::string program_file_name(std::string_view exe_target);

// The contents of /proc/<pid>/comm without its line end.
std::string parse_comm(std::string_view text);

// Dark or light from org.gnome.desktop.interface: the colour scheme
// ("prefer-dark", "prefer-light", "default") where the desktop has one, else
// the GTK theme's name.
Tri theme_from_settings(std::optional<std::string_view> color_scheme, std::optional<std::string_view> gtk_theme);

class LinuxSystemProbe final : public SystemProbe {
 public:
  // `root` replaces "/" for the /proc, /sys and /dev reads (tests point it at
  // a fixture folder); `desktop` says where the session's buses and
  // compositor are (tests give private ones); the X server and GSettings are
  // the real ones.
  explicit LinuxSystemProbe(std::string root = "", DesktopAddresses desktop = DesktopAddresses::from_environment(),
                            DesktopTiming timing = {});
  ~LinuxSystemProbe() override;

  std::optional<uint64_t> idle_ms() override;
  Tri session_locked() override;
  std::optional<std::string> foreground_program() override;
  std::optional<std::vector<std::string>> process_names() override;
  PowerReading power() override;
  std::optional<CpuTimes> cpu_times() override;
  DisplayReading displays() override;
  Tri dark_theme() override;
  Tri notification_banners() override;
  Tri microphone_in_use() override;
  Tri camera_in_use() override;
  Tri camera_present() override;
  Tri foreground_fullscreen() override;
  // logind's announcement of a suspend, through the desktop's buses.
  void watch_sleep(std::function<void()> before_sleep) override;

 private:
  struct X11;
  struct Gio;
  // The file name of a process's program, else its name.
  std::optional<std::string> program_of_process(uint64_t pid) const;
  // The compositor's focused window, where sway's IPC or KWin's window
  // management tells it; nullopt when neither answers.
  std::optional<std::optional<FocusedWindow>> compositor_focus();
  std::string root_;
  std::unique_ptr<X11> x11_;
  std::unique_ptr<Gio> gio_;
  DesktopPresence desktop_;
  SwayFocus sway_;
  PlasmaWindows plasma_;
};

}  // namespace vemora
