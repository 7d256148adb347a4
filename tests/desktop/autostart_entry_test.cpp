// The autostart entry must start this very program wherever it is installed:
// read back the way the desktop reads it, its command names the executable
// whatever characters the path holds.

#include <gtest/gtest.h>

#include <glib.h>

#include <string>

#include "platform/gtk/autostart.h"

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

// The executable a launcher would start from `entry`: the Exec value read
// as a string (its escapes undone), split into words by shell quoting, field
// codes expanded; "" unless that gives exactly one word.
std::string started_program(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  std::string program;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* line = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)) {
      gchar** argv = nullptr;
      if (g_shell_parse_argv(line, nullptr, &argv, nullptr)) {
        if (argv[0] != nullptr && argv[1] == nullptr) program = expand_percent(argv[0]);
        g_strfreev(argv);
      }
      g_free(line);
    }
  }
  g_key_file_free(file);
  return program;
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
    EXPECT_EQ(started_program(autostart_entry(path)), path);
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

}  // namespace
}  // namespace vemora
