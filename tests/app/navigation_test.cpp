/*
 * Calls the window commands by name, as a page would, and checks the answers, the windows and the
 * events on a recording shell. open_main brings the main window up and, when given a page, keeps
 * the route in the host state and emits a navigate event to that window. take_pending_route hands
 * the kept route over and empties the slot, so a page that missed the event can still ask for it.
 * Window work may be queued on the shell's loop, so tests call run_pending before looking at a
 * window, or run the loop on a thread of its own.
 */
#include "desktop_ui/navigation_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/async_runtime.h"
#include "host/host_state.h"
#include "desktop_ui/windows.h"
#include "base/clock.h"
#include "platform/file_system.h"
#include "platform/fakes/recording_shell.h"
#include "base/json/parser.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "page_calls.h"

namespace vemora {
namespace navigation_test {

using testing::route_commands;

constexpr int64_t kNow = 1'741'760'000'000;

// A host on a recording shell whose command handler runs the window rows
// through the dispatcher, as the page's calls arrive.
class NavigationTest : public ::testing::Test {
 protected:
  // The store gets its data ready made in memory, and its path is only a placeholder in a folder
  // not expected to exist. Store, host state and clock all start from the same kNow.
  NavigationTest()
      : store_(std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"), fresh_store_data(kNow),
                                       fs_)),
        host_(&shell_, store_, nullptr, make_host_state(kNow), clock_) {
    add_window_commands(table_, host_);
    route_commands(shell_, table_, runtime_);
  }

  // The command's answer; the test fails when it was rejected or never came.
  std::string resolved(std::string name, std::string args = "{}") {
    auto reply = shell_.invoke(name, std::move(args));
    // No reply at all means that no handler took the name, which is a different failure from a
    // rejected call.
    if (!reply) {
      ADD_FAILURE() << name << " was not handled";
      return {};
    }
    EXPECT_EQ(reply->state(), ReplyState::Resolved) << name << ": " << reply->text();
    return reply->text();
  }

  // The counterpart of resolved for calls that must fail. The text is JSON here too, so an error
  // message comes back with its quotes around it.
  std::string rejected(std::string name, std::string args) {
    auto reply = shell_.invoke(name, std::move(args));
    if (!reply) {
      ADD_FAILURE() << name << " was not handled";
      return {};
    }
    EXPECT_EQ(reply->state(), ReplyState::Rejected) << name << ": " << reply->text();
    return reply->text();
  }

  // Copies of the navigate events in the order they were sent, counted since the last
  // clear_events.
  std::vector<EmittedEvent> navigations() const {
    std::vector<EmittedEvent> found;
    for (const EmittedEvent& e : shell_.events())
      if (e.name == kNavigateEvent) found.push_back(e);
    return found;
  }

  // Members are built in this order and destroyed in reverse: the file system, shell and clock
  // come first because the store and the host are constructed from them.
  RealFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::shared_ptr<Store> store_;
  Host host_;
  CommandTable table_;
  AsyncRuntime runtime_;
};

// Runs the shell's event loop on its own thread for as long as it lives.
class RunningLoop {
 public:
  explicit RunningLoop(RecordingShell& shell) : shell_(shell), thread_([&shell] { shell.run(); }) {}
  // The exit has to come before the join: run() returns only once the loop is told to end, and the
  // join would otherwise wait forever.
  ~RunningLoop() {
    shell_.exit(0);
    thread_.join();
  }

 private:
  RecordingShell& shell_;
  std::thread thread_;
};

TEST_F(NavigationTest, OpenMainWithoutAPageOnlyBringsTheWindowUp) {
  // No page comes in three forms: no members, an explicit null (the param alone makes no route),
  // and an empty argument text.
  for (const char* args : {"{}", R"({"page":null,"param":"ignored"})", ""}) {
    EXPECT_EQ(resolved("open_main", args), "null") << args;
    shell_.run_pending();
    auto main = shell_.desktop().window("main");
    ASSERT_TRUE(main) << args;
    EXPECT_TRUE(main->visible) << args;
    // Hidden again so that the next round has to show an existing window, where the first had to
    // create it.
    ASSERT_TRUE(shell_.desktop().hide_window("main"));
  }
  EXPECT_TRUE(navigations().empty());
  EXPECT_EQ(resolved("take_pending_route"), "null");
}

TEST_F(NavigationTest, TheRouteWaitsForTheMainPageWhateverTheWindowsStateAndIsTakenOnce) {
  struct Case {
    const char* what;
    std::function<void()> before;
  };
  const std::vector<Case> cases = {
      {"no main window yet", [] {}},
      {"main window hidden",
       [this] {
         ASSERT_TRUE(build_main_window(shell_));
         ASSERT_TRUE(shell_.desktop().hide_window("main"));
       }},
      {"main window on screen", [this] { ASSERT_TRUE(build_main_window(shell_)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)shell_.desktop().destroy_window("main");
    // A second window that could hear the event, without which the delivered_to check below would
    // prove nothing.
    ASSERT_TRUE(ensure_receipt_window(shell_));
    // Drops what earlier rounds sent, so that the count of one below covers this case alone.
    shell_.clear_events();
    c.before();

    EXPECT_EQ(resolved("open_main", R"({"page":"settings","param":"about"})"), "null");
    shell_.run_pending();

    auto main = shell_.desktop().window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);
    // The route is kept even when the window was already on screen and the event reached it, since
    // delivery does not prove that the page was listening.
    EXPECT_EQ(host_.lock_state()->desktop.pending_route, (PendingRoute{"settings", "about"}));
    // The event only says that a route waits; a page that misses it (still
    // loading, its view let go, no tab open) asks once it listens.
    auto sent = navigations();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "main");
    EXPECT_EQ(sent[0].payload, R"({"page":"settings","param":"about"})");
    EXPECT_EQ(sent[0].delivered_to, std::vector<std::string>{"main"}) << "the receipt window must not navigate";

    EXPECT_EQ(resolved("take_pending_route"), R"({"page":"settings","param":"about"})");
    EXPECT_EQ(resolved("take_pending_route"), "null");
  }
}

TEST_F(NavigationTest, AnEmptyParamIsKeptAndSentAsNone) {
  EXPECT_EQ(resolved("open_main", R"({"page":"rest","param":""})"), "null");
  // The state keeps the empty string as it came; only the JSON, in the event and in the answer
  // alike, turns it into null.
  EXPECT_EQ(host_.lock_state()->desktop.pending_route, (PendingRoute{"rest", ""}));
  auto sent = navigations();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, R"({"page":"rest","param":null})");
  EXPECT_EQ(resolved("take_pending_route"), R"({"page":"rest","param":null})");
}

TEST_F(NavigationTest, TheNewestRouteWinsOverOneStillWaiting) {
  EXPECT_EQ(resolved("open_main", R"({"page":"rest"})"), "null");
  EXPECT_EQ(resolved("open_main", R"({"page":"settings","param":"notify"})"), "null");
  shell_.run_pending();
  // Both events went out, but there is a single slot: the second route replaced the first, so one
  // take empties it.
  EXPECT_EQ(navigations().size(), 2u);
  EXPECT_EQ(resolved("take_pending_route"), R"({"page":"settings","param":"notify"})");
  EXPECT_EQ(resolved("take_pending_route"), "null");

  // Taken, then a newer one: it waits again, however long the window has
  // been open.
  EXPECT_EQ(resolved("open_main", R"({"page":"travel"})"), "null");
  EXPECT_EQ(resolved("take_pending_route"), R"({"page":"travel","param":null})");
}

TEST_F(NavigationTest, ABadArgumentRejectsTheCallBeforeAnythingHappens) {
  struct Case {
    // The prefixes stop after the colon, leaving the parser's own wording free. In the last case
    // both arguments are wrong and page is the one named, so it is checked before param.
    const char* args;
    const char* prefix;
  };
  const std::vector<Case> cases = {
      {R"({"page":5})", "\"invalid args `page` for command `open_main`: "},
      {R"({"page":"rest","param":true})", "\"invalid args `param` for command `open_main`: "},
      {R"({"page":["rest"],"param":1})", "\"invalid args `page` for command `open_main`: "},
  };
  for (const Case& c : cases) {
    std::string text = rejected("open_main", c.args);
    EXPECT_TRUE(text.starts_with(c.prefix)) << c.args << " -> " << text;
  }
  // An empty call list shows that the arguments are read before any window work starts, so a bad
  // call has nothing to undo.
  EXPECT_TRUE(shell_.desktop().calls().empty()) << "no window was touched";
  EXPECT_FALSE(host_.lock_state()->desktop.pending_route);
}

TEST_F(NavigationTest, AMainWindowThatCannotBeBuiltFailsTheCallWithTheShellsError) {
  // Two failures are lined up because creation is tried a second time after the first one fails;
  // the answer carries the error of the last try.
  shell_.desktop().fail(ShellCall::CreateWindow, "first");
  shell_.desktop().fail(ShellCall::CreateWindow, "no display");
  // With the loop live on another thread, the window is attempted while the call is still going,
  // so its error can become the answer.
  RunningLoop loop(shell_);

  ::testing::internal::CaptureStderr();
  std::string text = rejected("open_main", R"({"page":"rest"})");
  ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(text, R"("no display")");
  // A failed call must leave no route behind, or a page opened later would jump to it.
  EXPECT_FALSE(host_.lock_state()->desktop.pending_route);
  EXPECT_TRUE(navigations().empty());
}

TEST_F(NavigationTest, GetSnapshotAnswersWithoutPublishing) {
  // The clock stands still, so two reads can match to the letter; a version raised by reading
  // would show up as a difference.
  std::string first = resolved("get_snapshot");
  std::string second = resolved("get_snapshot");

  auto parsed = json::parse(first);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->kind, json::Kind::Object);
  EXPECT_NE(json::find_member(*parsed, "version"), nullptr);
  EXPECT_EQ(first, second) << "the publication counter must not move";
  EXPECT_TRUE(shell_.events().empty()) << "no window hears of a read";
  // Reading the snapshot must not create the bubble's window as a side effect either.
  EXPECT_FALSE(shell_.desktop().window_exists("cloud"));
}

TEST_F(NavigationTest, TheRowsAreSyncAndTakeNoRequiredArguments) {
  for (const char* name : {"get_snapshot", "get_snapshot_frame", "open_main", "take_pending_route"}) {
    auto row = table_.find(name);
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->runs, Runs::Sync) << name;
  }
  // The exact count makes a row added to add_window_commands fail here until it is listed above.
  EXPECT_EQ(table_.size(), 4u);
  EXPECT_EQ(resolved("take_pending_route", ""), "null");
}

}  // namespace
}  // namespace vemora
