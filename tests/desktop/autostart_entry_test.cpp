// The autostart entry must start this very program wherever it is installed,
// saying it starts at login: read back the way the desktop reads it, its
// command and its TryExec name the executable whatever characters the path
// holds, and the command passes --autostart. An entry left by an older copy
// (without the word, or without TryExec), or naming a program since moved,
// has its command renewed and keeps everything else, the desktop's own
// switch among it.

#include <gtest/gtest.h>

#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "care/settings_commands.h"
#include "host/host.h"
#include "host/host_state.h"
#include "platform/faulty_file_system.h"
#include "platform/gtk/autostart.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/scoped_env.h"
#include "platform/temp_folder.h"
#include "store/store_file.h"

namespace vemora {
namespace {

constexpr int64_t kNow = 1'741'600'000'000;

// A launcher expands field codes in each word after splitting the command;
// "%%" is a literal percent sign.
std::string expand_percent(const std::string& word) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    out += word[i];
    if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') ++i;
  }
  return out;
}

// The words a launcher would start from `entry`: the Exec value read as a
// string (its escapes undone), split into words by shell quoting, field
// codes expanded; none when it cannot be read.
std::vector<std::string> started_command(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> command;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* line = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)) {
      gchar** argv = nullptr;
      if (g_shell_parse_argv(line, nullptr, &argv, nullptr)) {
        for (gchar** word = argv; *word != nullptr; ++word) command.push_back(expand_percent(*word));
        g_strfreev(argv);
      }
      g_free(line);
    }
  }
  g_key_file_free(file);
  return command;
}

// The entry's TryExec as a session reads it; "" when it has none.
std::string try_exec(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* text = g_key_file_get_string(file, "Desktop Entry", "TryExec", nullptr)) {
      value = text;
      g_free(text);
    }
  }
  g_key_file_free(file);
  return value;
}

TEST(AutostartEntry, StartsTheProgramAtAnyPath) {
  for (const std::string path : {
           "/usr/bin/vemora",
           "/opt/Vemora App/vemora",
           "/home/user/it's/vemora",
           R"(/tmp/say "hi"/vemora)",
           R"(/tmp/back\slash/vemora)",
           "/tmp/$HOME/`id`/vemora",
           "/tmp/100%/vemora",
           "/tmp/a=b;c&d|e/vemora",
           "/home/用户/程序/vemora",
           "/tmp/new\nline/vemora",
           "/tmp/tab\tstop/vemora",
           "/tmp/carriage\rreturn/vemora",
           "/tmp/all \"of\" them\n\t\r\\n$x%/vemora\n",
       }) {
    SCOPED_TRACE(path);
    // Every key on one line, with no tab or carriage return a reader could
    // take for a line's end or a blank.
    EXPECT_EQ(autostart_entry(path).find_first_of("\t\r"), std::string::npos) << autostart_entry(path);
    EXPECT_EQ(started_command(autostart_entry(path)), (std::vector<std::string>{path, "--autostart"}));
    EXPECT_EQ(try_exec(autostart_entry(path)), path);
    EXPECT_TRUE(autostart_entry_is_current(autostart_entry(path), path));
  }
}

TEST(AutostartEntry, IsAVisibleApplicationNamedVemora) {
  const std::string entry = autostart_entry("/usr/bin/vemora");
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
  gchar* name = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
  EXPECT_STREQ(type, "Application");
  EXPECT_STREQ(name, "Vemora");
  EXPECT_FALSE(g_key_file_get_boolean(file, "Desktop Entry", "Terminal", nullptr));
  EXPECT_TRUE(g_key_file_get_boolean(file, "Desktop Entry", "X-GNOME-Autostart-enabled", nullptr));
  g_free(type);
  g_free(name);
  g_key_file_free(file);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The desktop shell's launch at login in a configuration folder of its own.
class LaunchAtLogin : public ::testing::Test {
 protected:
  testing::TempFolder config_;
  testing::ScopedEnv xdg_config_{"XDG_CONFIG_HOME", config_.path().string()};
  std::shared_ptr<testing::FaultyFileSystem> files_ = std::make_shared<testing::FaultyFileSystem>();
  GtkShell shell_{GtkShellOptions{.files = files_}};
  const std::filesystem::path entry_ = config_ / "autostart" / "com.moravi.desktop.desktop";
  const std::filesystem::path program_ = std::filesystem::read_symlink("/proc/self/exe");
};

TEST_F(LaunchAtLogin, TheEntryWrittenNamesTheProgramInTryExec) {
  ASSERT_TRUE(program_.is_absolute());
  ASSERT_TRUE(shell_.set_launch_at_login(true));
  const std::string text = read_text(entry_);
  EXPECT_NE(text.find("\nTryExec=" + program_.string() + "\n"), std::string::npos) << text;
  EXPECT_EQ(started_command(text), (std::vector<std::string>{program_.string(), "--autostart"}));
  EXPECT_EQ(shell_.launch_at_login(), true);
  EXPECT_EQ(std::filesystem::status(entry_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  ASSERT_TRUE(shell_.set_launch_at_login(false));
  EXPECT_FALSE(std::filesystem::exists(entry_));
  EXPECT_EQ(shell_.launch_at_login(), false);
}

// What start-up (renewing the entry) and switching launch at login on in the
// settings leave of an entry found on disk: only the [Desktop Entry] group's
// Exec and TryExec are renewed, everything else the user or the desktop wrote
// stays in its place, and an entry switched off in the desktop's own start-up
// settings stays off until it is switched on here.
TEST_F(LaunchAtLogin, AnEntryOnDiskKeepsTheUsersLinesAndSwitch) {
  enum class Act { StartUp, SwitchedOn };
  const std::string p = program_.string();
  ASSERT_EQ(started_command("[Desktop Entry]\nExec=" + p + "\n"), std::vector<std::string>{p}) << "a plain path";
  const std::string exec_key = "Exec=" + p + " --autostart\n";
  const std::string try_exec_key = "TryExec=" + p + "\n";
  struct Case {
    const char* what;
    Act act;
    std::string before;
    std::optional<std::string> after;  // none: left untouched
    bool on_after;
    std::filesystem::perms mode = std::filesystem::perms(0644);  // the user's, kept
  };
  const std::vector<Case> cases = {
      {"an older copy's entry, on", Act::StartUp,
       "[Desktop Entry]\nType=Application\nName=Vemora\nExec=" + p + "\nX-GNOME-Autostart-enabled=true\n",
       "[Desktop Entry]\nType=Application\nName=Vemora\n" + exec_key + "X-GNOME-Autostart-enabled=true\n" + try_exec_key, true},
      {"switched off the Xfce way", Act::StartUp,
       "[Desktop Entry]\nType=Application\nName=Vemora\nTryExec=" + p + "\nExec=" + p + "\nTerminal=false\nHidden=true\n",
       "[Desktop Entry]\nType=Application\nName=Vemora\n" + try_exec_key + exec_key + "Terminal=false\nHidden=true\n", false},
      {"switched off the GNOME way", Act::StartUp,
       "[Desktop Entry]\nType=Application\nTryExec=" + p + "\nExec=" + p +
           "\nX-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=30\n",
       "[Desktop Entry]\nType=Application\n" + try_exec_key + exec_key +
           "X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=30\n",
       false},
      {"the user's keys, comments and other groups", Act::StartUp,
       "# started with the session\n[Desktop Entry]\nType=Application\nName=Vemora\nName[zh_CN]=小獭\n\n"
       "# after the panel\nX-GNOME-Autostart-Delay=30\nExec = /opt/vemora/vemora\nExec[de]=/opt/vemora/vemora\n"
       "Icon=vemora\n\n[Desktop Action quiet]\nName=Quiet\nExec=/opt/vemora/vemora --quiet\nHidden=true\n",
       "# started with the session\n[Desktop Entry]\nType=Application\nName=Vemora\nName[zh_CN]=小獭\n\n"
       "# after the panel\nX-GNOME-Autostart-Delay=30\n" + exec_key + "Exec[de]=/opt/vemora/vemora\nIcon=vemora\n" +
           try_exec_key + "\n[Desktop Action quiet]\nName=Quiet\nExec=/opt/vemora/vemora --quiet\nHidden=true\n",
       true},
      {"another copy's entry, lines ending in CR LF, the last without an end", Act::StartUp,
       "[Desktop Entry]\r\nTryExec=/opt/vemora/bin/vemora\r\nExec=/opt/vemora/bin/vemora\r\nHidden=true",
       "[Desktop Entry]\r\nTryExec=" + p + "\r\nExec=" + p + " --autostart\r\nHidden=true", false},
      {"an older copy's entry in CR LF gets its TryExec in CR LF", Act::StartUp,
       "[Desktop Entry]\r\nName=Vemora\r\nExec=" + p + "\r\n\r\n[Desktop Action quiet]\r\nName=Quiet\r\n",
       "[Desktop Entry]\r\nName=Vemora\r\nExec=" + p + " --autostart\r\nTryExec=" + p +
           "\r\n\r\n[Desktop Action quiet]\r\nName=Quiet\r\n",
       true, std::filesystem::perms(0640)},
      {"CR LF, the group's last line without an end", Act::SwitchedOn,
       "[Desktop Entry]\r\nExec=/opt/vemora/bin/vemora\r\nX-GNOME-Autostart-enabled=0",
       "[Desktop Entry]\r\nExec=" + p + " --autostart\r\nX-GNOME-Autostart-enabled=true\r\nTryExec=" + p + "\r\n",
       true},
      {"indented, and off as GLib reads it", Act::StartUp,
       "[Desktop Entry] \n  Type=Application\n  Exec=/opt/vemora/bin/vemora\n  Hidden=true \n",
       "[Desktop Entry] \n  Type=Application\n" + exec_key + "  Hidden=true \n" + try_exec_key, false,
       std::filesystem::perms(0600)},
      {"off as GLib reads it, then on in the settings", Act::SwitchedOn,
       "[Desktop Entry]\nType=Application\n" + try_exec_key + exec_key + "Hidden=true \nX-GNOME-Autostart-enabled=0\n",
       "[Desktop Entry]\nType=Application\n" + try_exec_key + exec_key + "X-GNOME-Autostart-enabled=true\n", true},
      {"the word mistaken", Act::StartUp, "[Desktop Entry]\nTryExec=" + p + "\nExec=" + p + " --autostart-x\n",
       "[Desktop Entry]\n" + try_exec_key + exec_key, true},
      {"no entry at all", Act::StartUp, "not an entry at all", autostart_entry(program_), true},
      {"a key before any group is no entry", Act::StartUp, "Hidden=true\n[Desktop Entry]\nExec=" + p + "\n",
       autostart_entry(program_), true},
      {"current, and switched off", Act::StartUp,
       "# mine\n" + autostart_entry(program_) + "Hidden=true\nX-KDE-autostart-phase=2\n", std::nullopt, false},
      {"switched off, then on in the settings", Act::SwitchedOn,
       "[Desktop Entry]\nType=Application\nHidden=true\n" + try_exec_key + exec_key +
           "X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=30\n# mine\n",
       "[Desktop Entry]\nType=Application\n" + try_exec_key + exec_key +
           "X-GNOME-Autostart-enabled=true\nX-GNOME-Autostart-Delay=30\n# mine\n",
       true},
      {"an older copy's, switched off, then on in the settings", Act::SwitchedOn,
       "[Desktop Entry]\nName=Vemora\nExec=" + p + "\nHidden=false\nX-GNOME-Autostart-enabled=false\n",
       "[Desktop Entry]\nName=Vemora\n" + exec_key + "Hidden=false\nX-GNOME-Autostart-enabled=true\n" + try_exec_key, true},
      {"current and on, switched on in the settings", Act::SwitchedOn, autostart_entry(program_) + "# mine\n",
       std::nullopt, true},
  };
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(entry_, c.before);
    std::filesystem::permissions(entry_, c.mode);
    std::filesystem::last_write_time(entry_, an_hour_ago);
    EXPECT_EQ(shell_.launch_at_login(), !autostart_entry_switched_off(c.before));

    ASSERT_TRUE(c.act == Act::StartUp ? shell_.renew_launch_at_login().has_value()
                                      : shell_.set_launch_at_login(true).has_value());
    const std::string after = read_text(entry_);
    if (c.after) {
      EXPECT_EQ(after, *c.after);
    } else {
      EXPECT_EQ(after, c.before);
      EXPECT_EQ(std::filesystem::last_write_time(entry_), an_hour_ago) << "not written again";
    }
    EXPECT_EQ(std::filesystem::status(entry_).permissions(), c.mode);
    EXPECT_EQ(started_command(after), (std::vector<std::string>{p, "--autostart"}));
    EXPECT_EQ(try_exec(after), p);
    EXPECT_EQ(shell_.launch_at_login(), c.on_after);
    EXPECT_EQ(shell_.launch_at_login_off_in_desktop(), !c.on_after);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry_.parent_path()), {}), 1) << "no file left over";
}

TEST_F(LaunchAtLogin, AnEntryTakenAwayStaysAwayAndShowsOff) {
  // Taken away through the session's settings: renewing does not bring it
  // back, and the desktop keeps the program from starting at login.
  ASSERT_TRUE(shell_.renew_launch_at_login());
  EXPECT_FALSE(std::filesystem::exists(entry_));
  EXPECT_EQ(shell_.launch_at_login(), false);
  EXPECT_TRUE(shell_.launch_at_login_off_in_desktop());
}

// The entry is asked about by every whole snapshot, and what was read of a
// settled file is kept: every change to it, even one in place keeping its
// length, is seen at the next question.
TEST_F(LaunchAtLogin, EveryChangeToTheEntryIsSeen) {
  const auto age = [&](std::chrono::seconds ago) {
    std::filesystem::last_write_time(entry_, std::filesystem::file_time_type::clock::now() - ago);
  };
  const std::string on = "[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true \n";
  const std::string off = "[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=false\n";
  ASSERT_EQ(on.size(), off.size());
  write_text(entry_, on);
  age(std::chrono::minutes(10));
  EXPECT_EQ(shell_.launch_at_login(), true);

  // Rewritten in place, as an editor that keeps the file does.
  write_text(entry_, off);
  EXPECT_EQ(shell_.launch_at_login(), false);
  age(std::chrono::minutes(5));
  EXPECT_EQ(shell_.launch_at_login(), false);
  EXPECT_TRUE(shell_.launch_at_login_off_in_desktop());

  write_text(entry_, on);
  age(std::chrono::minutes(1));
  EXPECT_EQ(shell_.launch_at_login(), true);
  std::filesystem::remove(entry_);
  EXPECT_EQ(shell_.launch_at_login(), false);
}

// The desktop's switch as GLib (and so the session) reads it: booleans are
// "true", "false", "1" and "0", blanks around them do not count, the last of
// a key counts, and only the [Desktop Entry] group's keys do.
TEST(AutostartEntry, ReadsTheDesktopsSwitch) {
  struct Case {
    const char* text;
    bool off;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nExec=vemora\nHidden=true\n", true},
      {"[Desktop Entry]\nExec=vemora\nX-GNOME-Autostart-enabled=false\n", true},
      {"[Desktop Entry]\nHidden = true\n", true},
      {"[Desktop Entry]\r\nHidden=true\r\n", true},
      {"# Hidden=true\n[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", false},
      {"[Desktop Entry]\nHidden=True\nX-GNOME-Autostart-enabled=no\n", false},
      {"[Desktop Entry]\nHidden=true \n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=0\n", true},
      {"[Desktop Entry]\nHidden=1\nX-GNOME-Autostart-enabled=1\n", true},
      {"[Desktop Entry]\nHidden=0\nX-GNOME-Autostart-enabled=1\n", false},
      {"  [Desktop Entry]\n  Hidden=true\n", true},
      {"[Desktop Entry]\nHidden=true\nHidden=false\n", false},
      {"[Desktop Entry]\nHidden[de]=true\nX-GNOME-Autostart-enabled[de]=false\n", false},
      {"[Desktop Entry]\nExec=vemora\n[Desktop Action quiet]\nHidden=true\nX-GNOME-Autostart-enabled=false\n",
       false},
      {"[Desktop Action quiet]\nName=Quiet\n[Desktop Entry]\nHidden=true\n", true},
      {"[desktop entry]\nHidden=true\n", false},
      {"[Desktop Entry] \nHidden=true\n", true},
      {"[Desktop Entry]\nHidden=true\nnot a line of an entry\n", false},
      {"Hidden=true\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(autostart_entry_switched_off(c.text), c.off) << c.text;
}

// What stands at a path, read without following a link: what a switch that
// could not be stored must leave exactly as it found it.
struct OnDisk {
  std::string kind;  // "none", "file", "link", "other"
  std::string link;  // a link's own text
  std::string bytes;
  std::filesystem::perms mode{};
  bool operator==(const OnDisk&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OnDisk& d) {
  return out << d.kind << " " << d.link << " " << std::oct << static_cast<unsigned>(d.mode) << std::dec << " «"
             << d.bytes << "»";
}

OnDisk on_disk(const std::filesystem::path& path) {
  const auto status = std::filesystem::symlink_status(path);
  if (!std::filesystem::exists(status)) return {"none"};
  if (std::filesystem::is_symlink(status)) return {"link", std::filesystem::read_symlink(path).string()};
  if (!std::filesystem::is_regular_file(status)) return {"other"};
  return {"file", "", read_text(path), status.permissions()};
}

// The name a write of the login entry's file (or a linked entry's target)
// goes through before it takes the file's place.
std::string temporary_name(const std::filesystem::path& file) {
  return file.filename().string() + ".tmp-" + std::to_string(::getpid());
}

// An entry kept in a dotfiles folder is a link to it, and stays one: start-up
// and switching on write the file its link names, in that file's own folder
// (any link among the folders on the way followed) and with its mode, when
// that is no link itself but a plain file of the user's own with no other
// name, in a folder of the user's, holding a desktop entry, and still the
// file read when it is replaced; otherwise start-up leaves it as it is and
// switching on is refused. Switching off takes the link away and leaves the
// file it names.
TEST_F(LaunchAtLogin, AnEntryThatIsALinkStaysALink) {
  const std::string p = program_.string();
  const std::string older = "[Desktop Entry]\nName=Vemora\nExec=/opt/vemora/vemora\nHidden=true\n# mine\n";
  const std::string renewed = "[Desktop Entry]\nName=Vemora\nExec=" + p + " --autostart\nHidden=true\nTryExec=" + p + "\n# mine\n";
  const std::string switched_on = "[Desktop Entry]\nName=Vemora\nExec=" + p + " --autostart\nTryExec=" + p + "\n# mine\n";
  const std::filesystem::path dotfiles = config_ / "dotfiles" / "desktop";
  const std::filesystem::path target = dotfiles / "vemora.desktop";
  const std::filesystem::path elsewhere = config_ / "dotfiles" / "elsewhere.txt";
  struct Case {
    const char* what;
    std::string link;  // the entry's link text
    std::function<void()> make;  // what the link ends at
    bool written_through;
    // What happens to the target while its new text is written, before it
    // would take the target's place.
    std::function<void()> meanwhile = nullptr;
  };
  const auto plain_file = [&] {
    write_text(target, older);
    std::filesystem::permissions(target, std::filesystem::perms(0644));
  };
  std::vector<Case> cases = {
      {"to the user's own file", target.string(), plain_file, true},
      {"relative, through a linked folder", "../dotfiles-link/vemora.desktop",
       [&] {
         plain_file();
         std::filesystem::create_directory_symlink(dotfiles, config_ / "dotfiles-link");
       },
       true},
      {"to a file with another name", target.string(),
       [&] {
         plain_file();
         std::filesystem::create_hard_link(target, dotfiles / "second-name.desktop");
       },
       false},
      {"to a folder", target.string(), [&] { std::filesystem::create_directories(target); }, false},
      {"to nothing", target.string(), [] {}, false},
      {"through a chain of links", (dotfiles / "chain.desktop").string(),
       [&] {
         plain_file();
         std::filesystem::create_symlink(target, dotfiles / "chain.desktop");
       },
       false},
      {"to a file that is no desktop entry", target.string(),
       [&] { write_text(target, "#!/bin/sh\nexec /opt/vemora/vemora\n"); }, false},
      {"swapped for another file while written", target.string(), plain_file, false,
       [&] {
         write_text(dotfiles / "swapped.desktop", "[Desktop Entry]\nName=Swapped\n");
         std::filesystem::rename(dotfiles / "swapped.desktop", target);
       }},
      {"swapped for a link while written", target.string(), plain_file, false,
       [&] {
         write_text(elsewhere, "someone's");
         std::filesystem::remove(target);
         std::filesystem::create_symlink(elsewhere, target);
       }},
  };
  if (::geteuid() == 0) {
    cases.push_back({"to another user's file", target.string(),
                     [&] {
                       plain_file();
                       ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
                     },
                     false});
    cases.push_back({"to a file in another user's folder", target.string(),
                     [&] {
                       plain_file();
                       ASSERT_EQ(::chown(dotfiles.c_str(), 65534, 65534), 0);
                     },
                     false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enum class Act { StartUp, SwitchOn, SwitchOff };
    for (const Act act : {Act::StartUp, Act::SwitchOn, Act::SwitchOff}) {
      files_->heal_all();
      std::filesystem::remove_all(config_ / "dotfiles");
      std::filesystem::remove(config_ / "dotfiles-link");
      std::filesystem::remove(entry_);
      std::filesystem::create_directories(entry_.parent_path());
      std::filesystem::create_directories(dotfiles);
      c.make();
      std::filesystem::create_symlink(c.link, entry_);
      OnDisk target_after = on_disk(target);
      bool swapped = false;
      if (c.meanwhile) {
        files_->after_write(temporary_name(target), [&] {
          c.meanwhile();
          target_after = on_disk(target);
          swapped = true;
        });
      }

      if (act == Act::SwitchOff) {
        EXPECT_TRUE(shell_.set_launch_at_login(false));
        EXPECT_EQ(on_disk(entry_), OnDisk{"none"});
        EXPECT_EQ(on_disk(target), target_after);
        continue;
      }
      std::optional<std::string> refused;
      if (act == Act::StartUp) {
        if (auto renewed_now = shell_.renew_launch_at_login(); !renewed_now) refused = renewed_now.error();
      } else if (auto switched = shell_.set_launch_at_login(true); !switched) {
        refused = switched.error();
      }
      EXPECT_EQ(!refused.has_value(), c.written_through) << refused.value_or("");
      if (refused && act == Act::StartUp) EXPECT_TRUE(refused->ends_with("; left as it is")) << *refused;
      EXPECT_EQ(swapped, c.meanwhile != nullptr);
      EXPECT_EQ(on_disk(entry_), (OnDisk{"link", c.link})) << "still the same link";
      if (c.written_through) {
        EXPECT_EQ(on_disk(target), (OnDisk{"file", "", act == Act::StartUp ? renewed : switched_on,
                                           std::filesystem::perms(0644)}));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles), {}), 1) << "no file left over";
      } else {
        EXPECT_EQ(on_disk(target), target_after) << "left as it is";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dotfiles / temporary_name(target))))
            << "no file left over";
      }
    }
  }
}

// A file written to take the login entry's place gets the entry's mode as it
// is written: a link planted at the temporary name before the file moves into
// place never lends that mode to the file it names.
TEST_F(LaunchAtLogin, ALinkPlantedAtTheTemporaryNameNeverGetsTheEntrysMode) {
  const std::filesystem::path victim = config_ / "private" / "secrets.txt";
  const std::filesystem::path dotfiles = config_ / "dotfiles";
  const std::string older = "[Desktop Entry]\nName=Vemora\nExec=/opt/vemora/vemora\n";
  struct Case {
    const char* what;
    bool linked;  // the entry is a link to a file in the dotfiles folder
  };
  for (const Case c : {Case{"the user's entry", false}, Case{"a linked entry's target", true}}) {
    SCOPED_TRACE(c.what);
    files_->heal_all();
    std::filesystem::remove_all(entry_.parent_path());
    std::filesystem::remove_all(dotfiles);
    write_text(victim, "not for anyone else");
    std::filesystem::permissions(victim, std::filesystem::perms(0600));
    const std::filesystem::path file = c.linked ? dotfiles / "vemora.desktop" : entry_;
    write_text(file, older);
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    if (c.linked) {
      std::filesystem::create_directories(entry_.parent_path());
      std::filesystem::create_symlink(file, entry_);
    }
    const std::filesystem::path temp = file.parent_path() / temporary_name(file);
    bool planted = false;
    files_->after_write(temp.filename().string(), [&] {
      std::filesystem::remove(temp);
      std::filesystem::create_symlink(victim, temp);
      planted = true;
    });

    (void)shell_.renew_launch_at_login();
    EXPECT_TRUE(planted);
    EXPECT_EQ(on_disk(victim), (OnDisk{"file", "", "not for anyone else", std::filesystem::perms(0600)}));
  }
}

// Putting back what a failed save switched writes only into the file the
// switch itself wrote, checked as the switch checked the file it replaced:
// a linked entry's target swapped since is left as it is.
TEST_F(LaunchAtLogin, PuttingBackALinkedEntryWritesOnlyIntoTheFileTheSwitchWrote) {
  const std::string off = "[Desktop Entry]\nName=Vemora\nExec=/opt/vemora/vemora\nHidden=true\n";
  const std::filesystem::path dotfiles = config_ / "dotfiles";
  const std::filesystem::path target = dotfiles / "vemora.desktop";
  const std::filesystem::path elsewhere = dotfiles / "elsewhere.txt";
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    bool put_back;
  };
  const Case cases[] = {
      {"left alone", [] {}, true},
      {"swapped for another file", [&] {
         write_text(dotfiles / "swapped.desktop", "[Desktop Entry]\nName=Swapped\n");
         std::filesystem::rename(dotfiles / "swapped.desktop", target);
       }, false},
      {"swapped for a link", [&] {
         write_text(elsewhere, "someone's");
         std::filesystem::remove(target);
         std::filesystem::create_symlink(elsewhere, target);
       }, false},
      {"its folder swapped for a link", [&] {
         std::filesystem::rename(dotfiles, config_ / "dotfiles-moved");
         std::filesystem::create_directories(config_ / "other");
         write_text(config_ / "other" / "vemora.desktop", "[Desktop Entry]\nName=Other\n");
         std::filesystem::create_directory_symlink(config_ / "other", dotfiles);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(entry_.parent_path());
    std::filesystem::remove_all(dotfiles);
    std::filesystem::remove_all(config_ / "dotfiles-moved");
    std::filesystem::remove_all(config_ / "other");
    write_text(target, off);
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    std::filesystem::create_directories(entry_.parent_path());
    std::filesystem::create_symlink(target, entry_);

    auto before = shell_.set_launch_at_login(true);
    ASSERT_TRUE(before) << before.error();
    ASSERT_NE(read_text(target), off);
    c.meanwhile();
    const OnDisk swapped = on_disk(target);

    const auto put = shell_.restore_launch_at_login(std::move(*before));
    EXPECT_EQ(put.has_value(), c.put_back);
    EXPECT_EQ(on_disk(entry_), (OnDisk{"link", target.string()}));
    if (c.put_back) {
      EXPECT_EQ(on_disk(target), (OnDisk{"file", "", off, std::filesystem::perms(0640)}));
    } else {
      EXPECT_EQ(on_disk(target), swapped) << "left as it is";
    }
  }
}

// A linked entry whose file is no desktop entry (a script kept in the same
// dotfiles folder, say) is not made into one: the settings' switch is refused
// with why, and the rest of the settings is saved.
TEST_F(LaunchAtLogin, ALinkedFileThatIsNoEntryIsNotSwitchedOn) {
  const std::filesystem::path target = config_ / "dotfiles" / "vemora.desktop";
  const std::string script = "#!/bin/sh\nexec /opt/vemora/vemora\n";
  write_text(target, script);
  std::filesystem::create_directories(entry_.parent_path());
  std::filesystem::create_symlink(target, entry_);

  testing::TempFolder data;
  testing::FaultyFileSystem fs;
  FakeClock clock{kNow};
  Host host(&shell_, load_store(data / "mora-vi.json", clock, fs), nullptr, make_host_state(kNow), clock);
  Settings settings = default_settings();
  settings.desktop.launch_at_login = true;
  settings.guide_seconds = 45;
  const auto saved = save_settings(host, settings);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0].path, "desktop.launchAtLogin");
  EXPECT_EQ((*saved)[0].message,
            "开机启动设置失败：" + entry_.string() + " links to " + target.string() + ", which is no desktop entry");
  EXPECT_FALSE(host.store->lock()->settings.desktop.launch_at_login);
  EXPECT_EQ(host.store->lock()->settings.guide_seconds, 45u);
  EXPECT_EQ(on_disk(target), (OnDisk{"file", "", script, std::filesystem::status(target).permissions()}));
  EXPECT_EQ(on_disk(entry_), (OnDisk{"link", target.string()}));
}

// A switch that the store then fails to save puts the login entry back
// exactly as it stood: the user's own file byte for byte and with its mode,
// a link with its target's text, or no entry at all.
TEST_F(LaunchAtLogin, AFailedSavePutsTheEntryBackAsItStood) {
  const std::string p = program_.string();
  const std::string users_on = "# mine\n[Desktop Entry]\r\nName=Vemora\r\nExec=/opt/vemora/vemora\r\nX-GNOME-Autostart-Delay=30\r\n";
  const std::string users_off = "[Desktop Entry]\nName=小獭\nTryExec=" + p + "\nExec=" + p +
                                " --autostart\nHidden=true\nX-GNOME-Autostart-enabled=false\n";
  const std::filesystem::path target = config_ / "dotfiles" / "vemora.desktop";
  struct Case {
    const char* what;
    bool stored;  // what the store says the program set
    bool wanted;  // what the page saves
    std::optional<std::string> entry;  // the user's file; none: no entry
    bool as_link = false;              // the entry is a link to that file, kept elsewhere
    std::filesystem::perms mode = std::filesystem::perms(0644);
  };
  const Case cases[] = {
      {"no entry, switched on", false, true, std::nullopt},
      {"the user's entry, switched off", true, false, users_on},
      {"the user's entry off in the desktop, switched on", true, true, users_off, false, std::filesystem::perms(0640)},
      {"the user's switched-off entry, switched on", false, true, users_off},
      {"a linked entry, switched off", true, false, users_on, true},
      {"a linked entry off in the desktop, switched on", true, true, users_off, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(config_ / "dotfiles");
    std::filesystem::remove_all(entry_.parent_path());
    std::filesystem::create_directories(entry_.parent_path());
    if (c.entry) {
      const std::filesystem::path file = c.as_link ? target : entry_;
      write_text(file, *c.entry);
      std::filesystem::permissions(file, c.mode);
      if (c.as_link) std::filesystem::create_symlink(target, entry_);
    }
    const OnDisk entry_before = on_disk(entry_);
    const OnDisk target_before = on_disk(target);

    testing::TempFolder data;
    testing::FaultyFileSystem fs;
    FakeClock clock{kNow};
    Host host(&shell_, load_store(data / "mora-vi.json", clock, fs), nullptr, make_host_state(kNow), clock);
    {
      auto store = host.store->lock();
      store->settings.desktop.launch_at_login = c.stored;
    }
    Settings settings = default_settings();
    settings.desktop.launch_at_login = c.wanted;
    fs.fail(testing::FsOp::Rename);
    const auto saved = save_settings(host, settings);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("保存失败，未写入：")) << saved.error();

    EXPECT_EQ(on_disk(entry_), entry_before);
    EXPECT_EQ(on_disk(target), target_before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry_.parent_path()), {}), c.entry ? 1 : 0)
        << "no file left over";
  }
}

}  // namespace
}  // namespace vemora
