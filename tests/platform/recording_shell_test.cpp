/*
 * Checks a desktop kept in memory: jobs run when the loop is pumped or run, and window, tray,
 * dialog and event calls change recorded state instead of a real screen. Tests act through the
 * shell and compare through desktop(), which holds the state and the call log. Failures and dialog
 * answers are scripted there first and used up by later calls, so they must be set before the call
 * they are meant for. The small builders at the top supply the sizes from which the expected
 * rectangles follow.
 */
#include "platform/fakes/recording_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace vemora {
namespace {

using namespace std::chrono_literals;

// The work area starts 40 below the top edge, so a centred window reveals whether that offset was
// counted. The scale changes only the stored result: the work area is read in logical pixels.
MonitorInfo display(double scale) {
  MonitorInfo m;
  m.name = "DP-1";
  m.label = "DP-1（主显示器）";
  m.work_area = ScreenRect{0, 40, 1920, 1040};
  m.size = ScreenSize{1920, 1080};
  m.scale_factor = scale;
  m.primary = true;
  return m;
}

// Position and visibility are left to the defaults, so the tests can show that such a window is
// centred, visible and focused once created.
WindowOptions main_options() {
  return WindowOptions{.label = "main",
                       .fragment = "main",
                       .title = "Vemora",
                       .inner_size = {1200, 800},
                       .min_inner_size = ScreenSize{960, 640},
                       .centred = true};
}

// The bubble: hidden, never focusable, never taking the focus.
WindowOptions cloud_options() {
  return WindowOptions{.label = "cloud",
                       .fragment = "cloud",
                       .inner_size = {360, 260},
                       .visible = false,
                       .transparent = true,
                       .decorations = false,
                       .resizable = false,
                       .always_on_top = true,
                       .focused = false,
                       .focusable = false};
}

TEST(JobLoop, PumpedJobsRunInPostingOrderIncludingJobsPostedByJobs) {
  RecordingShell shell;
  std::vector<std::string> ran;
  // The inner job is posted while "a" runs, when "b" is already queued, so it goes behind it.
  shell.post([&] {
    ran.push_back("a");
    shell.post([&] { ran.push_back("c"); });
  });
  shell.post([&] { ran.push_back("b"); });
  EXPECT_TRUE(ran.empty()) << "nothing runs before the test pumps";

  // One pump goes on until the queue is empty, so the count includes the job added on the way: two
  // posted here and one by "a".
  EXPECT_EQ(shell.run_pending(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(shell.run_pending(), 0u);
}

TEST(JobLoop, RunServesJobsFromOtherThreadsUntilExit) {
  RecordingShell shell;
  std::vector<int> ran;  // touched by the loop thread only
  // The thread may post before or after run() begins; jobs that come early have to wait in the
  // queue.
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) shell.post([&ran, i] { ran.push_back(i); });
    // The exit is posted as a job of its own behind the other hundred, so all of them have run
    // before the loop ends.
    shell.post([&] { shell.exit(3); });
  });
  EXPECT_EQ(shell.run(), 3);
  // The thread uses the shell and the vector by reference and must be finished before either goes
  // away.
  poster.join();

  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_EQ(shell.exit_code(), 3);
  EXPECT_FALSE(shell.post([] {})) << "a loop that ended takes no more jobs";
}

TEST(RecordingShell, WindowsKeepStateRectanglesAndTheSingleFocus) {
  RecordingShell shell;
  // Set before any window is created, because centring needs the work area and the scale.
  shell.desktop().set_monitors({display(2.0)});

  ASSERT_TRUE(shell.create_window(main_options()));
  ASSERT_TRUE(shell.create_window(cloud_options()));

  // Centred on the work area in logical pixels, stored in physical ones.
  auto main = shell.desktop().window("main");
  ASSERT_TRUE(main);
  // Logical x is (1920 - 1200) / 2 = 360 and y is 40 + (1040 - 800) / 2 = 160. The scale of 2
  // doubles both and the size as well.
  EXPECT_EQ(main->rect, (ScreenRect{720, 320, 2400, 1600}));
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(shell.is_window_focused("main"), true);
  // Comparing with false checks the answer itself; a query that failed would not be equal to it.
  EXPECT_EQ(shell.is_window_visible("cloud"), false);

  // Showing the bubble never takes the focus from the main window, and the
  // bubble cannot be given it.
  ASSERT_TRUE(shell.set_window_position("cloud", {48, 228}));
  // Setters take physical pixels and store them unchanged: 720 by 520 is the 360 by 260 of the
  // options at scale 2.
  ASSERT_TRUE(shell.set_window_size("cloud", {720, 520}));
  ASSERT_TRUE(shell.show_window("cloud"));
  // The call reports success although the window cannot take the focus; only the state afterwards
  // shows that nothing moved.
  ASSERT_TRUE(shell.focus_window("cloud"));
  EXPECT_EQ(shell.is_window_focused("main"), true);
  EXPECT_EQ(shell.is_window_focused("cloud"), false);
  EXPECT_EQ(shell.desktop().window("cloud")->rect, (ScreenRect{48, 228, 720, 520}));

  // A hidden window loses the focus and gets it back when shown.
  ASSERT_TRUE(shell.hide_window("main"));
  EXPECT_EQ(shell.is_window_focused("main"), false);
  ASSERT_TRUE(shell.show_window("main"));
  EXPECT_EQ(shell.is_window_focused("main"), true);

  // Minimising goes through the desktop, as an act from outside the program, and the shell then
  // only reports it.
  ASSERT_TRUE(shell.desktop().set_window_minimized("main", true));
  EXPECT_EQ(shell.is_window_minimized("main"), true);

  ASSERT_TRUE(shell.set_window_always_on_bottom("cloud", false));
  ASSERT_TRUE(shell.set_window_click_through("cloud", false));
  EXPECT_FALSE(shell.desktop().window("cloud")->click_through);
}

TEST(RecordingShell, WindowErrorsAndScriptedFailuresChangeNothing) {
  RecordingShell shell;
  ASSERT_TRUE(shell.create_window(main_options()));

  EXPECT_FALSE(shell.create_window(main_options())) << "labels are unique";
  EXPECT_FALSE(shell.show_window("receipt"));
  // Here the result as a whole is tested, so this means the query failed for want of a window, not
  // that the window is hidden.
  EXPECT_FALSE(shell.is_window_visible("receipt"));
  EXPECT_FALSE(shell.window_exists("receipt"));

  // Two failures of the receipt window's build, then success.
  shell.desktop().fail(ShellCall::CreateWindow, "no display", 2, "receipt");
  WindowOptions receipt{.label = "receipt", .fragment = "receipt", .visible = false};
  // The count of 2 covers exactly these attempts, and a failed build must leave no window behind.
  // Otherwise the third attempt would be refused as a duplicate label.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto built = shell.create_window(receipt);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "no display");
    EXPECT_FALSE(shell.window_exists("receipt"));
  }
  EXPECT_TRUE(shell.create_window(receipt));

  // Without a count the failure applies once, and without a label it hits whichever window is
  // asked about next.
  shell.desktop().fail(ShellCall::IsWindowVisible, "gone");
  EXPECT_FALSE(shell.is_window_visible("main"));
  EXPECT_EQ(shell.is_window_visible("main"), true) << "a failure is used up";

  shell.desktop().fail(ShellCall::HideWindow, "busy");
  EXPECT_FALSE(shell.hide_window("main"));
  // The scripted failure comes before any change, so the window is still shown.
  EXPECT_EQ(shell.is_window_visible("main"), true);

  shell.desktop().fail(ShellCall::Monitors, "no screen");
  EXPECT_FALSE(shell.monitors());
  EXPECT_TRUE(shell.monitors());
}

TEST(RecordingShell, CallLogHoldsChangesNotQueries) {
  RecordingShell shell;
  ASSERT_TRUE(shell.create_window(cloud_options()));
  // Creating the window was logged too; clearing leaves only what follows.
  shell.desktop().clear_calls();

  (void)shell.is_window_visible("cloud");
  (void)shell.monitors();
  (void)shell.window_exists("cloud");
  EXPECT_TRUE(shell.desktop().calls().empty());

  (void)shell.set_window_position("cloud", {24, 114});
  (void)shell.show_window("cloud");
  (void)shell.set_tray_tooltip("Vemora · 🦦 在草地");
  // An entry holds the call, the window label and its details as text, so a position becomes
  // "24,114". The tray belongs to no window and has an empty label. The order is compared as well.
  EXPECT_EQ(shell.desktop().calls(),
            (std::vector<RecordedCall>{{ShellCall::SetWindowPosition, "cloud", "24,114"},
                                       {ShellCall::ShowWindow, "cloud", ""},
                                       {ShellCall::SetTrayTooltip, "", "Vemora · 🦦 在草地"}}));
}

TEST(RecordingShell, EventsReachTheWindowsThatExist) {
  RecordingShell shell;
  ASSERT_TRUE(shell.create_window(main_options()));
  ASSERT_TRUE(shell.create_window(cloud_options()));

  // emit goes to every window that exists at that moment, emit_to only to the named one. Main
  // therefore ends up with two events and cloud with one.
  ASSERT_TRUE(shell.emit("tova://snapshot", R"({"version":1})"));
  ASSERT_TRUE(shell.emit_to("main", "tova://navigate", R"({"page":"rest","param":null})"));
  ASSERT_TRUE(shell.emit_to("receipt", "tova://navigate", "null")) << "a missing window is no error";

  auto main = shell.events_for("main");
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0].name, "tova://snapshot");
  EXPECT_EQ(main[1].name, "tova://navigate");
  EXPECT_EQ(main[1].payload, R"({"page":"rest","param":null})");

  auto cloud = shell.events_for("cloud");
  ASSERT_EQ(cloud.size(), 1u);
  EXPECT_EQ(cloud[0].name, "tova://snapshot");
  // The event for the missing window stays in the overall log, with no receiver listed.
  EXPECT_TRUE(shell.events().back().delivered_to.empty());
}

TEST(RecordingShell, CommandsReachTheHandlerAndCountTheirAnswers) {
  RecordingShell shell;
  std::string seen_args;
  std::thread late;
  // The return value says whether the command is known, not whether it has been answered. The
  // reply is shared so that a handler can keep it and answer after returning.
  shell.set_command_handler([&](std::string name, std::string args, std::shared_ptr<CommandReply> reply) {
    if (name == "echo") {
      seen_args = args;
      reply->resolve(args);
      return true;
    }
    if (name == "twice") {
      reply->reject(R"("保存失败，未写入：disk full")");
      reply->resolve("null");
      return true;
    }
    if (name == "later") {
      // The copy captured by the thread keeps the reply alive once the handler's own is gone.
      late = std::thread([reply] { reply->resolve("42"); });
      return true;
    }
    return false;
  });

  auto echo = shell.invoke("echo", R"({"minutes":5})");
  ASSERT_TRUE(echo);
  EXPECT_EQ(seen_args, R"({"minutes":5})");
  EXPECT_EQ(echo->state(), ReplyState::Resolved);
  EXPECT_EQ(echo->text(), R"({"minutes":5})");

  // Names are compared with their case. The handler returns false for this one, and invoke then
  // hands back no reply at all.
  EXPECT_EQ(shell.invoke("Echo"), nullptr) << "unknown names are not handled";

  auto twice = shell.invoke("twice");
  EXPECT_EQ(twice->state(), ReplyState::Rejected) << "the first answer counts";
  EXPECT_EQ(twice->text(), R"("保存失败，未写入：disk full")");
  // The late resolve changes neither state nor text but is still counted, which is how a handler
  // that answers twice is caught.
  EXPECT_EQ(twice->answer_count(), 2) << "a second answer is visible to the test";

  auto later = shell.invoke("later");
  // The answer comes from another thread, so the text may be read only after this wait.
  ASSERT_TRUE(later->wait(5s));
  late.join();
  EXPECT_EQ(later->text(), "42");
  EXPECT_EQ(later->answer_count(), 1);
}

TEST(RecordingShell, TrayNotificationsLaunchAtLoginAndHandlers) {
  RecordingShell shell;
  EXPECT_FALSE(shell.click_tray_item("water")) << "no handler yet";

  std::vector<std::string> clicked;
  int second_launches = 0;
  shell.set_tray_menu_handler([&](const std::string& id) { clicked.push_back(id); });
  shell.set_second_instance_handler([&] { ++second_launches; });

  ASSERT_TRUE(shell.set_tray_icon(std::string("\x89PNG", 4)));
  ASSERT_TRUE(shell.set_tray_tooltip("Vemora · 💧 5m 没喝水"));
  ASSERT_TRUE(shell.set_tray_menu({TrayMenuItem::item("water", "💧 刚喝了一杯水（250 mL）"), TrayMenuItem::separator(),
                                   TrayMenuItem::item("quit", "退出")}));
  // Taken by value: this is the tray as it was now, and later calls do not alter it.
  RecordedTray tray = shell.desktop().tray();
  EXPECT_TRUE(tray.shown);
  EXPECT_EQ(tray.tooltip, "Vemora · 💧 5m 没喝水");
  ASSERT_EQ(tray.menu.size(), 3u);
  EXPECT_EQ(tray.menu[1].kind, TrayMenuItemKind::Separator);

  EXPECT_TRUE(shell.click_tray_item("quit"));
  EXPECT_TRUE(shell.start_second_instance());
  // The click only passes the id on. Even "quit" has no meaning to the shell, and the handler has
  // to act on it.
  EXPECT_EQ(clicked, std::vector<std::string>{"quit"});
  EXPECT_EQ(second_launches, 1);

  ASSERT_TRUE(shell.show_notification("该喝水啦", "起来倒杯水吧"));
  EXPECT_EQ(shell.desktop().notifications(),
            (std::vector<RecordedNotification>{{"该喝水啦", "起来倒杯水吧"}}));

  ASSERT_TRUE(shell.set_launch_at_login(true));
  EXPECT_EQ(shell.launch_at_login(), true);
  // The failure must leave the earlier setting in place, so the value is read again below and is
  // still true.
  shell.desktop().fail(ShellCall::SetLaunchAtLogin, "no autostart folder");
  auto failed = shell.set_launch_at_login(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no autostart folder");
  EXPECT_EQ(shell.launch_at_login(), true);
}

TEST(RecordingShell, DialogsTakeTheQueuedAnswersThenClose) {
  RecordingShell shell;
  DialogOptions backup{.filters = {{"Vemora 备份", {"json"}}}, .default_file_name = "vemora-backup.json"};
  // One answer for two dialogs: the first takes it and the second finds the queue empty.
  shell.desktop().queue_dialog_answer(std::filesystem::path("/tmp/out.json"));

  std::vector<std::optional<std::filesystem::path>> answers;
  shell.save_file_dialog(backup, [&](auto path) { answers.push_back(path); });
  shell.open_file_dialog(DialogOptions{.filters = backup.filters}, [&](auto path) { answers.push_back(path); });

  // The queue was never pumped, so both callbacks have run by the time the dialog calls return.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::filesystem::path("/tmp/out.json"));
  EXPECT_EQ(answers[1], std::nullopt) << "nothing queued: the user closed it";

  auto asked = shell.desktop().dialogs();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, DialogKind::Save);
  // The options are recorded whole, so a changed filter or default name would show up here.
  EXPECT_EQ(asked[0].options, backup);
  EXPECT_EQ(asked[1].kind, DialogKind::Open);
}

TEST(RecordedDesktop, JsonDescribesTheDesktop) {
  RecordedDesktop desktop;
  desktop.set_monitors({display(1.0)});
  ASSERT_TRUE(desktop.create_window(main_options()));
  ASSERT_TRUE(desktop.set_tray_menu({TrayMenuItem::item("main", "🏡 打开小家"), TrayMenuItem::separator()}));
  ASSERT_TRUE(desktop.set_launch_at_login(true));
  // An explicitly queued empty answer also stands for a closed dialog, and appears as null in the
  // JSON.
  desktop.queue_dialog_answer(std::nullopt);
  (void)desktop.answer_dialog(DialogKind::Save, DialogOptions{.default_file_name = "vemora-backup.json"});
  // A text that is not UTF-8 must not spoil the answer.
  ASSERT_TRUE(desktop.set_tray_tooltip(std::string("bad \xff byte")));

  // parse throws on malformed text, including bytes that are not UTF-8, so reaching the next line
  // already shows that the bad tooltip was made harmless.
  auto doc = nlohmann::json::parse(desktop.to_json());
  const auto& main = doc["windows"][0];
  EXPECT_EQ(main["label"], "main");
  // The address is the page plus "#" and the window's fragment.
  EXPECT_EQ(main["url"], "index.html#main");
  EXPECT_EQ(main["exists"], true);
  EXPECT_EQ(main["visible"], true);
  EXPECT_EQ(main["focused"], true);
  // The same centring as in the window test, but at scale 1, so logical and physical numbers
  // agree: 360 and 160.
  EXPECT_EQ(main["rect"], (nlohmann::json{{"x", 360}, {"y", 160}, {"width", 1200}, {"height", 800}}));
  EXPECT_EQ(doc["tray"]["menu"],
            (nlohmann::json::array({{{"id", "main"}, {"label", "🏡 打开小家"}}, {{"separator", true}}})));
  EXPECT_EQ(doc["autostart"], true);
  EXPECT_EQ(doc["dialogs"][0]["kind"], "save");
  EXPECT_EQ(doc["dialogs"][0]["defaultName"], "vemora-backup.json");
  EXPECT_TRUE(doc["dialogs"][0]["answer"].is_null());
  // None was shown, yet the key has to hold an empty array, so that a reader can loop over it
  // without a null check.
  EXPECT_TRUE(doc["notifications"].is_array());
}

}  // namespace
}  // namespace vemora
