// The autostart entry must start this very program wherever it is installed,
// saying it starts at login: read back the way the desktop reads it, its
// command and its TryExec name the executable whatever characters the path
// holds, and the command passes --autostart. An entry left by an older copy
// (without the word, or without TryExec), or naming a program since moved,
// is written again.

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gtk/autostart.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/scoped_env.h"
#include "platform/temp_folder.h"

namespace vemora {
namespace {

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
       }) {
    SCOPED_TRACE(path);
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
  GtkShell shell_{GtkShellOptions{}};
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

  ASSERT_TRUE(shell_.set_launch_at_login(false));
  EXPECT_FALSE(std::filesystem::exists(entry_));
  EXPECT_EQ(shell_.launch_at_login(), false);
}

TEST_F(LaunchAtLogin, RenewingRewritesAnEntryThatNoLongerNamesThisProgram) {
  const std::string old_form = "[Desktop Entry]\nType=Application\nName=Vemora\nExec=" + program_.string() +
                               "\nX-GNOME-Autostart-enabled=true\n";
  // As the version before the start at login said so wrote it.
  const std::string without_word = "[Desktop Entry]\nType=Application\nName=Vemora\nTryExec=" + program_.string() +
                                   "\nExec=" + program_.string() + "\nTerminal=false\n";
  for (const std::string& stale : std::vector<std::string>{
           old_form,
           without_word,
           "[Desktop Entry]\nType=Application\nTryExec=" + program_.string() + "\nExec=" + program_.string() +
               " --autostart-x\n",
           "[Desktop Entry]\nType=Application\nName=Vemora\nTryExec=/opt/vemora/bin/vemora\n"
           "Exec=/opt/vemora/bin/vemora\n",
           "[Desktop Entry]\nType=Application\nTryExec=" + program_.string() + "-old\nExec=vemora\n",
           std::string("not an entry at all"),
       }) {
    SCOPED_TRACE(stale);
    write_text(entry_, stale);
    ASSERT_TRUE(shell_.renew_launch_at_login());
    EXPECT_EQ(read_text(entry_), autostart_entry(program_));
  }
}

TEST_F(LaunchAtLogin, RenewingLeavesACurrentEntryAndAMissingOneAsTheyAre) {
  // What the user added to a current entry stays.
  const std::string current = autostart_entry(program_) + "X-KDE-autostart-phase=2\n";
  write_text(entry_, current);
  ASSERT_TRUE(shell_.renew_launch_at_login());
  EXPECT_EQ(read_text(entry_), current);

  // Taken away through the session's settings: renewing does not bring it back.
  std::filesystem::remove(entry_);
  ASSERT_TRUE(shell_.renew_launch_at_login());
  EXPECT_FALSE(std::filesystem::exists(entry_));
}

}  // namespace
}  // namespace vemora
