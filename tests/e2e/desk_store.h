#pragma once
// What the end-to-end tests set up before a start and read back after it:
// a time zone that puts the wall clock where a test needs it, a store file
// of a user past onboarding, a backup file of another computer, and the
// store file as the program left it; and one computer's program kept at a
// desk a minute at a time, its backups exported and imported.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/node.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {

// The desk's day, shared by the scenarios that keep a `Computer` at it:
// Tuesday 2026-03-03, its midnight in UTC (the zone of every `Computer`) and
// nine o'clock that morning.
inline constexpr int64_t kDeskDay = 24 * kHour;
inline constexpr int64_t kTuesday = 1'772'496'000'000;
inline constexpr int64_t kNine = kTuesday + 9 * kHour;

// That Tuesday at hour:minute, and a length in whole minutes as the rows
// print it.
inline int64_t at(int64_t hour, int64_t minute) { return kTuesday + hour * kHour + minute * kMinute; }
inline std::string minutes(int64_t ms) { return std::to_string(ms / kMinute) + " min"; }

// What the day's figures may differ from the desk time by: the tick that
// first sees the user and the seconds a presence change takes to settle.
inline constexpr int64_t kSlack = kMinute;

// The real wall clock, in ms.
int64_t real_now_ms();

// A zone ("TZ=VTZ-hh:mm") whose wall clock shows `minute_of_day` (local) at
// `at`.
std::string zone_showing_at(int64_t at, int64_t minute_of_day);

// The same for the real clock now.
inline std::string zone_showing_now(int64_t minute_of_day) { return zone_showing_at(real_now_ms(), minute_of_day); }

// What the wall clock of such a zone shows at `at`, as a time read in UTC.
int64_t wall_in_zone(const std::string& zone, int64_t at);

// `at`, or the first later day at the same time that `zone` shows as a
// weekday: a start at a weekend brings the week's receipt up first, and it
// takes the bubble from the prompts a row waits for.
int64_t weekday_in_zone(const std::string& zone, int64_t at);

// A user past onboarding, at work whatever the hour, every care type due:
// what the next start finds.
StoreData due_desk(int64_t now);
// The same for `data`, whatever history it holds.
StoreData all_due(StoreData data);

// A user past onboarding, the store made at `created`.
StoreData onboarded(int64_t created);

// `data` as a user past onboarding, at work whatever the hour, whose care
// falls due only hours from now (every interval four hours, none counted
// yet): nothing but the stretch may speak.
StoreData quiet_desk(StoreData data);

// A user past onboarding whose history (none, or `days` days of a steady
// user's) ends the day before kTuesday. Made once for every row of the
// test program that reads that much history; rows take copies.
const StoreData& history_before_tuesday(int days);

// Who sets a wrong clock right in a row run beside the right clock: the
// time service, reporting the clock synchronised with its step or seconds
// after it, or the user by hand.
enum class ClockSetBy { RightClock, TimeService, TimeServiceLate, Hand };
const char* name_of(ClockSetBy by);

// Writes `data` as the store file of the data folder under `data_home`, as
// the program itself would. Adds a test failure when it cannot.
void write_store_file(const std::filesystem::path& data_home, const StoreData& data);

// The store file of `app`'s data folder, parsed; a discarded value when it
// is not JSON.
nlohmann::json read_store_file(const ServeProcess& app);

// The state `res` led to, as ServeProcess::reply_state reads it, but read
// by the program's own parser, built optimised: a reply of tens of
// megabytes (a page's window holding a hundred thousand records) takes the
// test's parser, built for debugging, seconds.
nlohmann::json large_reply_state(const ServeProcess& app, const httplib::Result& res);

// The store file of `app`'s data folder as a JSON tree, read by the
// program's own parser as above. A null tree, with a failure added, when it
// is not JSON.
vemora::json::Node stored_tree(const ServeProcess& app);

// The counted time at which `type` first reads low.
int64_t elapsed_at_low(CareState care, CareType type);

// Writes the backup another computer would have exported at `exported_at`
// holding `data` to `file`, as export writes it. Adds a test failure when it
// cannot.
void write_backup_file(const std::filesystem::path& file, const StoreData& data, int64_t exported_at);

// The test build on the data folder under `data_home`, its scripted clock
// starting at `start_ms`, in `zone` ("TZ=..."), with `args` after "--serve":
// returned once it serves and takes the probe's readings. Null, with a
// failure added, when it does not.
// `env` adds variables ("VEMORA_TEST_BOOT=b1").
std::unique_ptr<ServeProcess> start_test_build(const std::filesystem::path& data_home, int64_t start_ms,
                                               const std::string& zone, const std::vector<std::string>& args = {},
                                               const std::vector<std::string>& env = {});

// Quits `app` from its menu and waits for it to end well. Adds a fatal
// failure when it does not.
void quit_from_menu(ServeProcess& app);

// One computer: the test build on a data folder of its own, in UTC, its
// store written beforehand, its scripted clock starting at `start`, the user
// at the desk.
//
// The desk is kept a minute at a time by a jump of the clock and one tick,
// so an hour takes sixty ticks; presence changes get a few ticks a second
// apart to settle.
class Computer {
 public:
  // What the first tick finds: the user at the desk, or the session locked.
  enum class FirstTick { AtDesk, Locked };

  // `env` is added to every start's environment ("VEMORA_TEST_MACHINE_ID=...").
  Computer(const StoreData& data, int64_t start, FirstTick first = FirstTick::AtDesk,
           std::vector<std::string> env = {});
  // Started on a copy of `from`'s data folder as it lies on disk now, the
  // way a user copies it to another computer while the program runs.
  Computer(const Computer& from, int64_t start, std::vector<std::string> env);

  bool running() const { return app_ != nullptr; }
  const ServeProcess& app() const { return *app_; }

  bool probe(const std::string& body) const;

  // `minutes` at the desk, the return seen by a tick at once.
  void at_desk(int minutes) const;
  // `minutes` away from the desk, the absence seen within the few ticks an
  // away reading takes to settle.
  void away(int minutes) const;
  // `minutes` with the session locked, seen by a tick at once.
  void locked(int minutes) const;

  // The scripted clock set to `ms` with no tick; the next falls due a
  // second later. Set back, it is the wall clock alone that moves.
  void set_clock(int64_t ms) const;
  // The wall clock set `ms` forward with no tick, the boot clock staying:
  // the next tick, a second later, sees a step, not a sleep.
  void step_clock_forward(int64_t ms) const;

  // The program quit from its menu and started again on the same data
  // folder, its clock at `start`, the user at the desk.
  void restart(int64_t start);

  // The state as a page starting now gets it: the care events only as
  // their count and the window a page shows.
  nlohmann::json snapshot() const { return app_->call("get_snapshot_frame"); }

  // The dialog's next answer: `path`.
  void answer_dialog(const std::filesystem::path& path) const;

 private:
  void start(int64_t start, FirstTick first = FirstTick::AtDesk);
  // Each minute: the clock jumps to its last second and one tick runs there.
  void minutes_pass(int minutes) const;
  // Moves the clock on with no tick, as a busy second between two would.
  void jump(int64_t ms) const;

  vemora::testing::TempFolder home_;
  std::vector<std::string> env_;
  std::unique_ptr<ServeProcess> app_;
};

// One data folder, run by one program after another on the scripted clock
// in UTC: started on a store written first, kept at the desk a minute at a
// time (the clock jumps to each minute's last second and one tick runs
// there), quit from its menu or killed, and started again.
class FolderDesk {
 public:
  // Starts the test build on the store in the data folder (`data`, written
  // first, when given) with its clock at `clock`, `env` added to its
  // environment; the first tick sees the user at the desk.
  void start(int64_t clock, const std::optional<StoreData>& data = std::nullopt,
             const std::vector<std::string>& env = {});
  // The same with no tick yet: what the test does next comes between the
  // start's reading of the clocks and the first tick.
  void start_before_first_tick(int64_t clock, const std::optional<StoreData>& data = std::nullopt,
                               const std::vector<std::string>& env = {});
  void quit();
  // Ended by SIGKILL, as a crash or a power cut would end it.
  void kill();

  const ServeProcess& app() const { return *app_; }
  nlohmann::json snapshot() const { return app_->call("get_snapshot_frame"); }
  int64_t now() const;

  // `minutes` at the desk.
  void at_desk(int64_t minutes) const;
  // `minutes` with the session locked, seen by the next tick.
  void locked(int64_t minutes) const;
  // At the desk until the clock reads `at`.
  void at_desk_until(int64_t at) const { at_desk((at - now()) / kMinute); }
  // Minutes at the desk, one at a time, until a care prompt shows: that
  // prompt, or null within `limit`.
  nlohmann::json until_prompt(int64_t limit) const;

  void call(std::string_view command, const nlohmann::json& args) const;
  // The dialog's next answer: `path`.
  void answer_dialog(const std::filesystem::path& path) const;

 private:
  bool probe(const std::string& body) const;
  void minutes_pass(int64_t minutes) const;

  vemora::testing::TempFolder home_;
  std::unique_ptr<ServeProcess> app_;
};

// Exports from `from` into `file`.
void export_backup(const Computer& from, const std::filesystem::path& file);

// Previews and commits `file` into `into` in `mode`; the wall-clock time the
// two commands took.
std::chrono::milliseconds import_backup(const Computer& into, const std::filesystem::path& file,
                                        std::string_view mode);

}  // namespace vemora::e2e
