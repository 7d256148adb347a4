#pragma once
// Bringing the program up and taking it down: the set-up step that runs once
// before the event loop, the handlers of a second launch and of a window's
// close request, and the two lifecycle commands quit_app and
// complete_onboarding.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "host/store_warm_up.h"
#include "base/clock.h"
#include "platform/file_system.h"
#include "platform/shell.h"
#include "platform/system_probe.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"

namespace vemora {

class AsyncRuntime;

// The addresses this build was given by its packager (CMake's
// VEMORA_TELEMETRY_URL and VEMORA_UPDATE_MANIFEST_URL); empty when none.
// The project runs neither service, so a plain build sends no statistics
// and answers update checks with "unconfigured".
std::string_view built_in_telemetry_endpoint();
std::string_view built_in_update_manifest();

// The endpoint chosen by the two switches, given as the values of
// MORA_VI_TELEMETRY and MORA_VI_TELEMETRY_URL (none when unset), over the
// built-in address. A value that is not valid UTF-8 counts as unset. None
// means statistics are off for the run.
std::optional<std::string> telemetry_endpoint_from(std::optional<std::string_view> telemetry_switch,
                                                   std::optional<std::string_view> telemetry_url,
                                                   std::string_view built_in);

// The same from this process's environment and the build.
std::optional<std::string> telemetry_endpoint_from_environment();

// Work nobody waits for, on `runtime`'s blocking pool, which must outlive
// what is returned: the upload of each batch of usage events, so that a
// command or the monitor's tick never waits on the network; and the
// background jobs the host starts (false when the runtime refused one).
std::function<void(TelemetryBatch)> usage_uploads_on(AsyncRuntime& runtime);
std::function<bool(std::move_only_function<void()>)> background_work_on(AsyncRuntime& runtime);

// The one-time correction of elapsed times on an old store: a timer already
// within five minutes of its interval while far more time has passed since
// its last confirmation gets that time, at most a week. Runs once in the life
// of a store; returns nothing since it alone never causes a save.
void repair_elapsed_once(StoreData& data, int64_t now);

// How long a start by the login entry waits for the desktop's tray before it
// counts the desktop as having none, counted from the process's start (the
// panel comes up in the same stretch of the login as the program).
inline constexpr std::chrono::milliseconds kLoginTrayWait{15'000};

// What set-up runs on besides the shell.
struct SetupServices {
  const Clock* clock = nullptr;  // required; outlives the host
  FileSystem* fs = nullptr;      // required; outlives the store
  // The monitor's readings, used when `start_monitor` is empty.
  SystemProbe* probe = nullptr;
  // Replaces starting the monitor thread (the test build drives it itself).
  std::function<void(std::shared_ptr<Host>)> start_monitor;
  // The tray icon's PNG bytes.
  std::string tray_icon_png;
  // Uploads a batch of usage events without waiting for it; none drops
  // the batches that are taken.
  std::function<void(TelemetryBatch)> send_usage_batch;
  // Where background jobs run (a trip's story, the background AI job, the
  // update check); none starts without it. Outlives the host.
  AsyncRuntime* runtime = nullptr;
  // The store file as read ahead while the shell started, for the path
  // given (waits for the read to end); none reads it in set-up.
  std::function<StoreReadAhead(const std::filesystem::path&)> store_read_ahead;
  // How long after start the store's warm-up begins the save's text, and so
  // when the start's refresh is written (StoreWarmUp::Options::text_after).
  std::chrono::milliseconds warm_up_text_after = StoreWarmUp::kTextAfter;
  // Started by the login entry (--autostart), at this time: the desktop's
  // panel may still be coming up, so its tray is waited for until
  // kLoginTrayWait after it, and with none found the program stays in the
  // background once onboarding is done. None: started by the user, decided
  // at once, and with no tray the main window opens.
  std::optional<std::chrono::steady_clock::time_point> started_at_login;
  // The id the system gives this machine (platform/machine_id.h), read once
  // at start to find this machine's tag; none, or an empty function, where
  // the system offers none: the stored tag stays.
  std::function<std::optional<std::string>()> machine_id;
};

// The set-up step: loads and refreshes the store, prepares usage statistics,
// creates the host, the hidden windows, the first-run main window and the
// tray, and starts the monitor. Runs on the event-loop thread before the
// loop starts. An error (no data folder, no tray) stops start-up.
std::expected<std::shared_ptr<Host>, std::string> setup_app(Shell& shell, const SetupServices& services);

// A second copy of the program was started: bring the main window up.
void on_second_instance(Shell& shell);

// The close request of a window: the main window is hidden instead (the
// program lives on in the tray) and the request is taken; every other window
// closes. The shell's close handler.
bool on_close_requested(Shell& shell, const std::string& label);

// complete_onboarding: marks onboarding done, saves, records the usage event
// and publishes.
std::expected<Snapshot, std::string> complete_onboarding(Host& host);

// The rows quit_app and complete_onboarding.
void add_lifecycle_commands(CommandTable& table, Host& host);

}  // namespace vemora
