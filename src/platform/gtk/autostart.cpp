#include "platform/gtk/autostart.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/gtk/shell_impl.h"

namespace vemora {

namespace {

// An autostart entry is a few hundred bytes; anything much larger is not ours.
constexpr uint64_t kEntryMaxBytes = 64 * 1024;

// A value of the Exec key: quoted as the desktop entry rules ask when it
// holds anything a launcher would split or expand.
std::string exec_argument(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word)
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`%=", c) != nullptr) plain = false;
  if (plain) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  quoted += '"';
  // The whole key is a string value, in which a backslash is escaped again.
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A plain string value (TryExec is not split into words): only the string
// escapes, and a leading space kept as "\s" so it is not trimmed away.
std::string string_value(const std::string& text) {
  std::string escaped;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == ' ' && i == 0) {
      escaped += "\\s";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::optional<std::filesystem::path> own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // A program replaced while it runs (a package upgrade) reads as
  // "<path> (deleted)"; the entry should name the new file at that path.
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = path.string();
  if (text.ends_with(kDeleted) && !std::filesystem::exists(path, ec)) {
    text.resize(text.size() - kDeleted.size());
    return std::filesystem::path(text);
  }
  return path;
}

}  // namespace

std::string autostart_entry(const std::filesystem::path& executable) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Vemora\n";
  text += "Comment=桌面自我照顾成长伙伴\n";
  text += "TryExec=" + string_value(executable.string()) + "\n";
  text += "Exec=" + exec_argument(executable.string()) + " " + std::string(kAutostartWord) + "\n";
  text += "Icon=com.moravi.desktop\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::optional<std::filesystem::path> autostart_entry_path(std::string_view application_id) {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    config = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return config / "autostart" / (std::string(application_id) + ".desktop");
}

bool autostart_entry_is_current(std::string_view entry, const std::filesystem::path& executable) {
  GKeyFile* file = g_key_file_new();
  bool current = false;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* try_exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr);
    gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    gchar** words = nullptr;
    if (try_exec != nullptr && exec != nullptr && executable.string() == try_exec &&
        g_shell_parse_argv(exec, nullptr, &words, nullptr)) {
      // Entries from before the start at login said so start like any other.
      for (gchar** word = words + (words[0] != nullptr ? 1 : 0); *word != nullptr; ++word)
        if (kAutostartWord == *word) current = true;
      g_strfreev(words);
    }
    g_free(try_exec);
    g_free(exec);
  }
  g_key_file_free(file);
  return current;
}

ShellResult GtkShell::set_launch_at_login(bool enabled) {
  Impl& s = *impl_;
  const auto path = autostart_entry_path(s.options.application_id);
  if (!path) return std::unexpected(std::string("no home folder for the autostart entry"));
  if (!enabled) {
    if (auto removed = s.files.remove(*path); !removed && !is_not_found(removed.error()))
      return std::unexpected("cannot remove " + path->string() + ": " + removed.error().message());
    return {};
  }
  auto executable = own_executable();
  if (!executable) return std::unexpected(std::string("cannot find the program's own file"));
  if (auto made = s.files.create_folders(path->parent_path()); !made)
    return std::unexpected("cannot create " + path->parent_path().string() + ": " + made.error().message());
  if (auto written = gtk::write_atomically(s.files, *path, autostart_entry(*executable)); !written)
    return std::unexpected(written.error());
  return {};
}

std::expected<bool, std::string> GtkShell::launch_at_login() {
  const auto path = autostart_entry_path(impl_->options.application_id);
  if (!path) return false;
  std::error_code ec;
  bool exists = std::filesystem::is_regular_file(*path, ec);
  return exists;
}

ShellResult GtkShell::renew_launch_at_login() {
  Impl& s = *impl_;
  const auto path = autostart_entry_path(s.options.application_id);
  if (!path) return {};
  auto entry = s.files.read_file(*path, kEntryMaxBytes);
  if (!entry) {
    // Taken away by the user or the session's settings: that stands.
    if (is_not_found(entry.error())) return {};
    return std::unexpected("cannot read " + path->string() + ": " + entry.error().message());
  }
  auto executable = own_executable();
  if (!executable) return std::unexpected(std::string("cannot find the program's own file"));
  if (autostart_entry_is_current(*entry, *executable)) return {};
  if (auto written = gtk::write_atomically(s.files, *path, autostart_entry(*executable)); !written)
    return std::unexpected(written.error());
  return {};
}

}  // namespace vemora
