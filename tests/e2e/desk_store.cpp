/*
 * Builds the store a program starts on, runs the test build as a separate process on a scripted
 * clock, and reads back what it leaves. StoreData goes through write_store_file into a data
 * folder, then start_test_build launches the program there and waits until it takes a probe
 * reading. Computer and FolderDesk each own one folder and one process, and turn presence into
 * probe posts followed by clock jumps and ticks. Methods that talk to the program need a start
 * that succeeded, since app_ is null until then. A failed ASSERT leaves just the function it
 * stands in, so callers still run on.
 */
#include "e2e/desk_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <system_error>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "backup/backup_file.h"
#include "base/json/parser.h"
#include "base/json/record.h"
#include "core/care_levels.h"
#include "platform/file_system.h"
#include "realistic_history.h"
#include "store/store_file.h"

namespace vemora::e2e {

int64_t real_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string zone_showing_at(int64_t at, int64_t minute_of_day) {
  const int64_t utc_minute = at / kMinute % 1440;
  // The second modulo wraps a negative difference into the day. At 09:00 UTC (540), a wanted 01:00
  // (60) gives -480, which becomes 960: sixteen hours east, where it is already 01:00 the next
  // day.
  const int64_t east = ((minute_of_day - utc_minute) % 1440 + 1440) % 1440;
  char zone[32];
  // POSIX writes offsets as what must be added to reach UTC, so the minus sign means east.
  // wall_in_zone parses this same form back.
  std::snprintf(zone, sizeof zone, "TZ=VTZ-%02d:%02d", static_cast<int>(east / 60), static_cast<int>(east % 60));
  return zone;
}

int64_t wall_in_zone(const std::string& zone, int64_t at) {
  int hours = 0;
  int minutes = 0;
  // A zone in another form, such as "TZ=UTC", adds a failure and leaves the unread parts at zero,
  // so the time comes back unshifted.
  EXPECT_EQ(std::sscanf(zone.c_str(), "TZ=VTZ-%d:%d", &hours, &minutes), 2) << zone;
  return at + (int64_t{hours} * 60 + minutes) * kMinute;
}

// Whole-day steps keep the time of day because the zone's offset is fixed. A Saturday moves on two
// days, a Sunday one. For kTuesday in UTC the day count is 20515, and (20515 + 4) % 7 is 2, a
// Tuesday.
int64_t weekday_in_zone(const std::string& zone, int64_t at) {
  // 1970-01-01 was a Thursday: the day count plus four is the weekday, Sunday 0.
  const auto weekday = [&](int64_t t) { return (wall_in_zone(zone, t) / kDeskDay + 4) % 7; };
  while (weekday(at) == 0 || weekday(at) == 6) at += kDeskDay;
  return at;
}

StoreData due_desk(int64_t now) { return all_due(fresh_store_data(now - kHour)); }

StoreData all_due(StoreData data) {
  data.onboarding_done = true;
  data.settings.work.mode = WorkMode::Unlimited;
  // Counted time equal to the whole interval is what makes an item due: a 30-minute interval gets
  // 1,800,000 ms. Widening first keeps the product in 64 bits.
  for (auto& [type, item] : data.care.items) item.elapsed_ms = int64_t{item.interval_min} * kMinute;
  return data;
}

StoreData quiet_desk(StoreData data) {
  data.onboarding_done = true;
  data.settings.work.mode = WorkMode::Unlimited;
  for (auto& [type, item] : data.care.items) {
    item.interval_min = 240;
    item.elapsed_ms = 0;
  }
  return data;
}

StoreData onboarded(int64_t created) {
  StoreData data = fresh_store_data(created);
  data.onboarding_done = true;
  return data;
}

void write_store_file(const std::filesystem::path& data_home, const StoreData& data) {
  // The Computer constructor that copies a data folder spells the same folder name, so the two
  // must change together.
  const std::filesystem::path folder = data_home / "com.moravi.desktop";
  std::filesystem::create_directories(folder);
  RealFileSystem fs;
  Store store(folder / "mora-vi.json", clone_store_data(data), fs);
  ASSERT_TRUE(save_store(store, data));
}

nlohmann::json read_store_file(const ServeProcess& app) {
  std::ifstream in(app.data_folder() / "mora-vi.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

namespace {

nlohmann::json read_large(const std::string& text) {
  std::expected<json::Node, json::ParseError> tree = json::parse(text);
  // A parse error becomes a discarded value rather than an exception, so an is_object check
  // downstream turns it away.
  if (!tree) return nlohmann::json(nlohmann::json::value_t::discarded);
  return json::to_dynamic(*tree);
}

}  // namespace

// Takes a reply in either of two shapes: the state itself, or an envelope with "snapshotFrame" and
// "seq". An envelope that is not "whole" does not carry the full state, so that is fetched with a
// second command. No answer or a status other than 200 gives null, which import_backup's is_object
// checks catch.
nlohmann::json large_reply_state(const ServeProcess& app, const httplib::Result& res) {
  if (!res || res->status != 200) return nullptr;
  nlohmann::json value = read_large(res->body);
  if (value.is_object() && value.contains("snapshotFrame") && value.contains("seq")) {
    if (value["snapshotFrame"] == "whole") return std::move(value["snapshot"]);
    auto whole = app.invoke("get_snapshot_frame");
    if (!whole || whole->status != 200) return nullptr;
    return std::move(read_large(whole->body)["snapshot"]);
  }
  return value;
}

json::Node stored_tree(const ServeProcess& app) {
  const std::filesystem::path file = app.data_folder() / "mora-vi.json";
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(file, error);
  // On an error file_size returns the largest uintmax_t, so the size is used just when the call
  // succeeded; otherwise the text stays empty.
  std::string text(error ? 0 : size, '\0');
  std::ifstream in(file, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  std::expected<json::Node, json::ParseError> tree = json::parse(text);
  if (!tree) {
    ADD_FAILURE() << file << " is not JSON: " << tree.error().describe();
    return json::Node::null();
  }
  return std::move(*tree);
}

// A binary search to the millisecond, which relies on the level never rising as counted time
// grows. `care` is a copy, so the trial values written into it do not reach the caller.
int64_t elapsed_at_low(CareState care, CareType type) {
  int64_t lo = 0;
  int64_t hi = int64_t{care.items.at(type).interval_min} * kMinute;
  while (lo < hi) {
    // Times below `lo` read above low, and `hi` either reads low or is still the full interval.
    // With a 60-minute interval the first probe is at 1,800,000 ms; if that is still above low,
    // the search goes on from 1,800,001.
    const int64_t mid = lo + (hi - lo) / 2;
    care.items.at(type).elapsed_ms = mid;
    if (care_level(care.items, type) > kCareLevelLow) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void write_backup_file(const std::filesystem::path& file, const StoreData& data, int64_t exported_at) {
  std::string text;
  // The text is made before the file is opened, so a failure here leaves an existing file
  // untouched.
  ASSERT_TRUE(write_backup_of(data, exported_at, text));
  std::ofstream out(file, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << file;
}

std::unique_ptr<ServeProcess> start_test_build(const std::filesystem::path& data_home, int64_t start_ms,
                                               const std::string& zone, const std::vector<std::string>& args,
                                               const std::vector<std::string>& env) {
  const auto binary = vemora_test_binary();
  if (!binary) {
    ADD_FAILURE() << "the build has no vemora-test";
    return nullptr;
  }
  std::vector<std::string> serve_args{"--serve"};
  serve_args.insert(serve_args.end(), args.begin(), args.end());
  std::vector<std::string> variables{"MORA_VI_TELEMETRY=off", zone, "VEMORA_TEST_START_MS=" + std::to_string(start_ms)};
  variables.insert(variables.end(), env.begin(), env.end());
  auto app = std::make_unique<ServeProcess>(ServeOptions{
      .binary = *binary, .data_home = data_home, .args = std::move(serve_args), .env = std::move(variables)});
  if (!app->serving()) {
    ADD_FAILURE() << "first line: " << app->line();
    return nullptr;
  }
  // The user's input fresh: the first tick finds them at the desk.
  const bool probed = wait_until([&] {
    // Repeated until it is answered with 200; no answer and any other status both count as not
    // yet.
    auto res = app->post_test("/test/probe", R"({"idleMs": 0})");
    return res && res->status == 200;
  });
  if (!probed) {
    ADD_FAILURE() << "the probe's readings were not taken";
    return nullptr;
  }
  return app;
}

void quit_from_menu(ServeProcess& app) {
  auto quit = app.invoke("quit_app");
  ASSERT_TRUE(quit && quit->status == 200);
  // Waiting for the exit matters as much as the code: a restart opens the same data folder next.
  ASSERT_EQ(app.wait_exit(), 0);
}

Computer::Computer(const StoreData& data, int64_t start_ms, FirstTick first, std::vector<std::string> env)
    : env_(std::move(env)) {
  // The store must be on disk before the program starts, as the start reads it. env_ is already
  // set by then, and start passes it on.
  write_store_file(home_.path(), data);
  start(start_ms, first);
}

Computer::Computer(const Computer& from, int64_t start_ms, std::vector<std::string> env) : env_(std::move(env)) {
  std::error_code error;
  std::filesystem::copy(from.app().data_folder(), home_ / "com.moravi.desktop",
                        std::filesystem::copy_options::recursive, error);
  // The return leaves app_ null, so running() tells a test that this computer never started.
  if (error) {
    ADD_FAILURE() << "the data folder was not copied: " << error.message();
    return;
  }
  start(start_ms);
}

void Computer::start(int64_t start_ms, FirstTick first) {
  app_ = start_test_build(home_.path(), start_ms, "TZ=UTC", {}, env_);
  if (!app_) return;
  // start_test_build has already reported fresh input, so the lock has to be posted before the
  // first tick or that tick would find the user at the desk.
  if (first == FirstTick::Locked) EXPECT_TRUE(probe(R"({"sessionLocked": true})"));
  // The first tick sees the user at once.
  advance(*app_, kSecond);
}

void Computer::restart(int64_t start_ms) {
  ASSERT_TRUE(running());
  quit_from_menu(*app_);
  // Destroys the old process object before the new one is made. Assigning over it would launch the
  // second program first, with the old object still alive.
  app_.reset();
  start(start_ms);
}

bool Computer::probe(const std::string& body) const {
  auto res = app_->post_test("/test/probe", body);
  return res && res->status == 200;
}

void Computer::at_desk(int minutes) const {
  // Both readings are sent so that this ends a lock as well as an idle spell. The settling tick
  // comes on top of the minutes: at_desk(5) takes 5 min 1 s, away(5) takes 5 min 6 s.
  EXPECT_TRUE(probe(R"({"sessionLocked": false, "idleMs": 0})"));
  advance(*app_, kSecond);
  minutes_pass(minutes);
}

void Computer::away(int minutes) const {
  EXPECT_TRUE(probe(R"({"idleMs": 400000})"));
  advance(*app_, 6 * kSecond);
  minutes_pass(minutes);
}

void Computer::locked(int minutes) const {
  EXPECT_TRUE(probe(R"({"sessionLocked": true})"));
  advance(*app_, kSecond);
  minutes_pass(minutes);
}

void Computer::set_clock(int64_t ms) const {
  auto moved = app_->post_test("/test/clock", nlohmann::json{{"setMs", ms}}.dump());
  ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
}

void Computer::step_clock_forward(int64_t ms) const { step_forward(*app_, ms); }

void Computer::answer_dialog(const std::filesystem::path& path) const {
  auto res = app_->post_test("/shell/dialog", nlohmann::json{{"path", path.string()}}.dump());
  ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
}

void Computer::minutes_pass(int minutes) const {
  for (int i = 0; i < minutes; ++i) {
    jump(kMinute - kSecond);
    advance(*app_, kSecond);
  }
}

// The qualifier is needed because the member named jump hides the free function.
void Computer::jump(int64_t ms) const { e2e::jump(*app_, ms); }

void export_backup(const Computer& from, const std::filesystem::path& file) {
  // The answer is queued before the command that opens the dialog, and import_backup keeps the
  // same order.
  from.answer_dialog(file);
  EXPECT_EQ(from.app().call("export_data"), file.filename().string());
}

std::chrono::milliseconds import_backup(const Computer& into, const std::filesystem::path& file,
                                        std::string_view mode) {
  // A steady clock, so a change to the machine's time cannot distort the result. The span also
  // covers parsing the replies and any second fetch large_reply_state makes.
  const auto began = std::chrono::steady_clock::now();
  into.answer_dialog(file);
  // The commit below sends the mode but no file, so the preview has to come first.
  const nlohmann::json preview = large_reply_state(into.app(), into.app().invoke("import_preview"));
  EXPECT_TRUE(preview.is_object()) << preview.dump();
  const nlohmann::json committed =
      large_reply_state(into.app(), into.app().invoke("import_commit", nlohmann::json{{"mode", mode}}.dump()));
  EXPECT_TRUE(committed.is_object()) << "the import failed";
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
}

void FolderDesk::start(int64_t clock, const std::optional<StoreData>& data, const std::vector<std::string>& env) {
  start_before_first_tick(clock, data, env);
  // A fatal failure in the call above returns from that call alone, so app_ is checked again
  // before it is used.
  ASSERT_TRUE(app_);
  advance(*app_, kSecond);
}

void FolderDesk::start_before_first_tick(int64_t clock, const std::optional<StoreData>& data,
                                         const std::vector<std::string>& env) {
  // Without `data` the folder stays as the last run left it, which is how a test starts the
  // program again on its own store.
  if (data) write_store_file(home_.path(), *data);
  app_.reset();
  app_ = start_test_build(home_.path(), clock, "TZ=UTC", {}, env);
  ASSERT_TRUE(app_);
}

// Neither this nor kill clears app_; the object stays until the next start replaces it.
void FolderDesk::quit() { quit_from_menu(*app_); }

void FolderDesk::kill() { app_->kill(); }

int64_t FolderDesk::now() const { return snapshot().at("now").get<int64_t>(); }

void FolderDesk::at_desk(int64_t minutes) const {
  ASSERT_TRUE(probe(R"({"sessionLocked": false, "idleMs": 0})"));
  // No settling tick here, unlike Computer: the change is first seen 59 seconds into the first
  // minute, and the clock moves by exactly `minutes`.
  minutes_pass(minutes);
}

void FolderDesk::locked(int64_t minutes) const {
  ASSERT_TRUE(probe(R"({"sessionLocked": true})"));
  minutes_pass(minutes);
}

nlohmann::json FolderDesk::until_prompt(int64_t limit) const {
  // `limit` is in milliseconds and inclusive: two minutes means looks at 0, 1 and 2 minutes.
  // Looking comes before advancing, so a prompt already showing is returned with no time passed.
  for (int64_t spent = 0; spent <= limit && !::testing::Test::HasFatalFailure(); spent += kMinute) {
    const nlohmann::json prompt = snapshot().at("prompt");
    if (prompt.is_object() && !prompt.at("types").empty()) return prompt;
    advance(*app_, kMinute);
  }
  return nullptr;
}

void FolderDesk::call(std::string_view command, const nlohmann::json& args) const {
  ASSERT_TRUE(app_->call(command, args.dump()).is_object()) << command;
}

void FolderDesk::answer_dialog(const std::filesystem::path& path) const {
  auto res = app_->post_test("/shell/dialog", nlohmann::json{{"path", path.string()}}.dump());
  ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
}

bool FolderDesk::probe(const std::string& body) const {
  auto res = app_->post_test("/test/probe", body);
  return res && res->status == 200;
}

void FolderDesk::minutes_pass(int64_t minutes) const {
  // Checking for a fatal failure each round stops a long stretch from driving a program that no
  // longer answers.
  for (int64_t i = 0; i < minutes && !::testing::Test::HasFatalFailure(); ++i) {
    auto moved = app_->post_test("/test/clock", nlohmann::json{{"jumpMs", kMinute - kSecond}}.dump());
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
    advance(*app_, kSecond);
  }
}

const StoreData& history_before_tuesday(int days) {
  // A std::map keeps its nodes in place when others are added, so references handed out earlier
  // stay valid for the whole run.
  static std::map<int, StoreData> made;
  auto found = made.find(days);
  if (found == made.end()) {
    // With 0 days the store is made on the Monday before and holds no generated history; with 365
    // the history begins on 2025-03-03.
    found = made.emplace(days, days == 0 ? onboarded(kTuesday - kDeskDay)
                                         : bench_history::history(days, kTuesday - int64_t{days} * kDeskDay))
                .first;
  }
  return found->second;
}

const char* name_of(ClockSetBy by) {
  // With no default case, compilers can warn when a new enumerator lacks a name.
  switch (by) {
    case ClockSetBy::RightClock: return "the right clock";
    case ClockSetBy::TimeService: return "set right by the time service";
    case ClockSetBy::TimeServiceLate: return "set right by a time service that reports it seconds later";
    case ClockSetBy::Hand: return "set right by hand";
  }
  return "";
}

}  // namespace vemora::e2e
