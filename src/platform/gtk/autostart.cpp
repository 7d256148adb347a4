#include "platform/gtk/autostart.h"

#include <cstring>
#include <optional>
#include <system_error>

#include "platform/gtk/shell_impl.h"

namespace vemora {

namespace {

std::filesystem::path autostart_path(const std::string& id) {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (id + ".desktop");
}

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

std::optional<std::filesystem::path> own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace

std::string autostart_entry(const std::filesystem::path& executable) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Vemora\n";
  text += "Comment=桌面自我照顾成长伙伴\n";
  text += "Exec=" + exec_argument(executable.string()) + "\n";
  text += "Icon=com.moravi.desktop\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

ShellResult GtkShell::set_launch_at_login(bool enabled) {
  Impl& s = *impl_;
  std::filesystem::path path = autostart_path(s.options.application_id);
  if (!enabled) {
    if (auto removed = s.files.remove(path); !removed && !is_not_found(removed.error()))
      return std::unexpected("cannot remove " + path.string() + ": " + removed.error().message());
    return {};
  }
  auto executable = own_executable();
  if (!executable) return std::unexpected(std::string("cannot find the program's own file"));
  if (auto made = s.files.create_folders(path.parent_path()); !made)
    return std::unexpected("cannot create " + path.parent_path().string() + ": " + made.error().message());
  if (auto written = gtk::write_atomically(s.files, path, autostart_entry(*executable)); !written)
    return std::unexpected(written.error());
  return {};
}

std::expected<bool, std::string> GtkShell::launch_at_login() {
  std::error_code ec;
  bool exists = std::filesystem::is_regular_file(autostart_path(impl_->options.application_id), ec);
  return exists;
}

}  // namespace vemora
