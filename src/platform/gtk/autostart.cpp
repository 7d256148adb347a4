#include "platform/gtk/autostart.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/gtk/shell_impl.h"

namespace vemora {

namespace {

// An autostart entry is a few hundred bytes; anything much larger is not ours.
constexpr uint64_t kEntryMaxBytes = 64 * 1024;
// How long after its last change the login entry's file is taken as settled.
constexpr int64_t kEntrySettledNs = 2'000'000'000;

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

std::string try_exec_line(const std::filesystem::path& executable) {
  return "TryExec=" + string_value(executable.string());
}

std::string exec_line(const std::filesystem::path& executable) {
  return "Exec=" + exec_argument(executable.string()) + " " + std::string(kAutostartWord);
}

constexpr std::string_view kEntryGroup = "Desktop Entry";
constexpr std::string_view kHiddenKey = "Hidden";
constexpr std::string_view kEnabledKey = "X-GNOME-Autostart-enabled";
constexpr std::string_view kEnabledLine = "X-GNOME-Autostart-enabled=true";

// One line of an entry as the desktop entry rules read it.
struct EntryLine {
  enum class Kind { Comment, Group, Key };
  std::string_view text;  // without its line end
  std::string_view end;   // "\n", "\r\n", or "" for a last line without one
  Kind kind = Kind::Comment;
  bool in_entry_group = false;  // the [Desktop Entry] header or one of its keys
  std::string_view key;         // a key's name, a locale ("Name[zh_CN]") part of it
  std::string_view value;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A group header is "[name]" on a line of its own, the name free of brackets
// and control characters.
std::optional<std::string_view> group_name(std::string_view line) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  const std::string_view name = line.substr(1, line.size() - 2);
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '[' || c == ']' || byte < 0x20 || byte == 0x7f) return std::nullopt;
  }
  return name;
}

// The entry's lines; none when it is no entry a desktop can read: a line that
// is neither blank, a comment, a group header nor a key, a key before the
// first group, or no [Desktop Entry] group at all.
std::optional<std::vector<EntryLine>> entry_lines(std::string_view text) {
  std::vector<EntryLine> lines;
  bool in_group = false;
  bool in_entry_group = false;
  bool has_entry_group = false;
  while (!text.empty()) {
    EntryLine line;
    const size_t newline = text.find('\n');
    line.text = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (newline != std::string_view::npos) line.end = "\n";
    // Files saved on another system end their lines with "\r\n".
    if (!line.end.empty() && line.text.ends_with('\r')) {
      line.text.remove_suffix(1);
      line.end = "\r\n";
    }
    const size_t first = line.text.find_first_not_of(" \t");
    if (first == std::string_view::npos || line.text[first] == '#') {
      line.kind = EntryLine::Kind::Comment;
    } else if (const auto group = group_name(line.text)) {
      line.kind = EntryLine::Kind::Group;
      in_group = true;
      in_entry_group = *group == kEntryGroup;
      has_entry_group = has_entry_group || in_entry_group;
    } else if (const size_t equals = line.text.find('='); equals != std::string_view::npos && in_group) {
      line.kind = EntryLine::Kind::Key;
      line.key = without_blanks(line.text.substr(0, equals));
      line.value = line.text.substr(equals + 1);
      while (!line.value.empty() && is_blank(line.value.front())) line.value.remove_prefix(1);
      if (line.key.empty()) return std::nullopt;
    } else {
      return std::nullopt;
    }
    line.in_entry_group = line.kind != EntryLine::Kind::Comment && in_entry_group;
    lines.push_back(line);
  }
  if (!has_entry_group) return std::nullopt;
  return lines;
}

}  // namespace

std::string autostart_entry(const std::filesystem::path& executable) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Vemora\n";
  text += "Comment=桌面自我照顾成长伙伴\n";
  text += try_exec_line(executable) + "\n";
  text += exec_line(executable) + "\n";
  text += "Icon=com.moravi.desktop\n";
  text += "Terminal=false\n";
  text += std::string(kEnabledLine) + "\n";
  return text;
}

bool autostart_entry_switched_off(std::string_view entry) {
  const auto lines = entry_lines(entry);
  if (!lines) return false;
  // Booleans are the words "true" and "false"; anything else is no value,
  // and the desktop keeps the key's default.
  std::string_view hidden;
  std::string_view enabled;
  for (const EntryLine& line : *lines) {
    if (line.kind != EntryLine::Kind::Key || !line.in_entry_group) continue;
    if (line.key == kHiddenKey) hidden = line.value;
    if (line.key == kEnabledKey) enabled = line.value;
  }
  return hidden == "true" || enabled == "false";
}

std::optional<std::string> renewed_autostart_entry(std::string_view entry, const std::filesystem::path& executable,
                                                   EntrySwitch change) {
  const auto lines = entry_lines(entry);
  if (!lines) return std::nullopt;
  const std::string exec = exec_line(executable);
  const std::string try_exec = try_exec_line(executable);

  // A missing key goes after the first [Desktop Entry] group's last key (or
  // its header when it has none), with the keys the user sees there.
  bool has_exec = false;
  bool has_try_exec = false;
  size_t anchor = lines->size();
  bool in_first_group = false;
  for (size_t i = 0; i < lines->size(); ++i) {
    const EntryLine& line = (*lines)[i];
    if (line.kind == EntryLine::Kind::Group) {
      in_first_group = line.in_entry_group && anchor == lines->size();
      if (in_first_group) anchor = i;
    } else if (line.kind == EntryLine::Kind::Key) {
      if (in_first_group) anchor = i;
      if (line.in_entry_group && line.key == "Exec") has_exec = true;
      if (line.in_entry_group && line.key == "TryExec") has_try_exec = true;
    }
  }

  std::string text;
  text.reserve(entry.size() + exec.size() + try_exec.size());
  for (size_t i = 0; i < lines->size(); ++i) {
    const EntryLine& line = (*lines)[i];
    std::optional<std::string_view> kept = line.text;
    if (line.kind == EntryLine::Kind::Key && line.in_entry_group) {
      if (line.key == "Exec") {
        kept = exec;
      } else if (line.key == "TryExec") {
        kept = try_exec;
      } else if (change == EntrySwitch::SwitchOn && line.key == kHiddenKey && line.value != "false") {
        kept.reset();
      } else if (change == EntrySwitch::SwitchOn && line.key == kEnabledKey && line.value != "true") {
        kept = kEnabledLine;
      }
    }
    if (kept) {
      text += *kept;
      text += line.end;
    }
    if (i == anchor && (!has_exec || !has_try_exec)) {
      if (!text.empty() && text.back() != '\n') text += '\n';
      if (!has_try_exec) text += try_exec + "\n";
      if (!has_exec) text += exec + "\n";
    }
  }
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
  // An entry already there keeps the user's own lines, and is switched on
  // if the desktop's start-up settings had switched it off.
  std::string text = autostart_entry(*executable);
  if (auto entry = s.files.read_file(*path, kEntryMaxBytes)) {
    if (auto renewed = renewed_autostart_entry(*entry, *executable, EntrySwitch::SwitchOn))
      text = std::move(*renewed);
    if (text == *entry) return {};
  }
  if (auto made = s.files.create_folders(path->parent_path()); !made)
    return std::unexpected("cannot create " + path->parent_path().string() + ": " + made.error().message());
  if (auto written = gtk::write_atomically(s.files, *path, text); !written) return std::unexpected(written.error());
  return {};
}

std::expected<bool, std::string> GtkShell::launch_at_login() {
  Impl& s = *impl_;
  const auto path = autostart_entry_path(s.options.application_id);
  if (!path) return false;
  const auto unreadable = [&](std::error_code error) -> std::expected<bool, std::string> {
    if (is_not_found(error)) return false;
    return std::unexpected("cannot read " + path->string() + ": " + error.message());
  };
  // Asked by every whole snapshot: an entry already read is read again only
  // when its file changed. A link is followed every time, since its own
  // metadata does not change with the file it names, and so is a file
  // changed in the last seconds: its time moves in clock ticks, so a
  // rewrite of the same length in the same tick would look unchanged.
  auto info = s.files.metadata(*path);
  if (!info) return unreadable(info.error());
  const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
  const bool kept = info->kind == FileKind::File && now_ns - info->modified_ns > kEntrySettledNs;
  if (kept) {
    std::lock_guard lock(s.autostart_mutex);
    if (s.autostart_read_from && s.autostart_read_from->same_file(*info)) return s.autostart_on;
  }
  auto entry = s.files.read_file(*path, kEntryMaxBytes);
  if (!entry) return unreadable(entry.error());
  const bool on = !autostart_entry_switched_off(*entry);
  if (kept) {
    std::lock_guard lock(s.autostart_mutex);
    s.autostart_read_from = *info;
    s.autostart_on = on;
  }
  return on;
}

bool GtkShell::launch_at_login_off_in_desktop() {
  // An entry that cannot be read says nothing either way.
  const auto on = launch_at_login();
  return on.has_value() && !*on;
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
  // Only the command is renewed: the user's lines stay, and an entry switched
  // off in the desktop's start-up settings stays off.
  const std::string text =
      renewed_autostart_entry(*entry, *executable, EntrySwitch::AsItIs).value_or(autostart_entry(*executable));
  if (text == *entry) return {};
  if (auto written = gtk::write_atomically(s.files, *path, text); !written) return std::unexpected(written.error());
  return {};
}

}  // namespace vemora
