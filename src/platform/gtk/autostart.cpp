#include "platform/gtk/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <any>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/gtk/shell_impl.h"

namespace vemora {

namespace {

// An autostart entry is a few hundred bytes; anything much larger is not ours.
constexpr uint64_t kEntryMaxBytes = 64 * 1024;
// How long after its last change the login entry's file is taken as settled.
constexpr int64_t kEntrySettledNs = 2'000'000'000;

// A word of the Exec key's command, quoted as the desktop entry rules ask
// when it holds anything a launcher would split or expand, or a control
// character. The key's string escapes come on top (exec_line).
std::string exec_argument(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::strchr(" \"'\\><~|&;$*?#()`%=", c) != nullptr || byte < 0x20 || byte == 0x7f) plain = false;
  }
  if (plain) return word;
  std::string in_quotes = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') in_quotes += '\\';
    if (c == '%') {
      in_quotes += "%%";
      continue;
    }
    in_quotes += c;
  }
  in_quotes += '"';
  return in_quotes;
}

// A key's string value: the string escapes, and a leading space kept as
// "\s" so it is not trimmed away. TryExec is this alone (it is not split
// into words).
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

// The whole command is a string value: its backslashes are escaped again,
// and a line break or tab in the path is written as "\n", "\t" or "\r", so
// the key stays on its one line.
std::string exec_line(const std::filesystem::path& executable) {
  return "Exec=" + string_value(exec_argument(executable.string()) + " " + std::string(kAutostartWord));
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
    // A desktop reads each line without the blanks it starts with, and a
    // group header with blanks after it.
    const std::string_view content = without_blanks(line.text);
    if (content.empty() || content.front() == '#') {
      line.kind = EntryLine::Kind::Comment;
    } else if (const auto group = group_name(content)) {
      line.kind = EntryLine::Kind::Group;
      in_group = true;
      in_entry_group = *group == kEntryGroup;
      has_entry_group = has_entry_group || in_entry_group;
    } else if (const size_t equals = content.find('='); equals != std::string_view::npos && in_group) {
      const size_t start = line.text.find_first_not_of(" \t");
      line.kind = EntryLine::Kind::Key;
      line.key = without_blanks(content.substr(0, equals));
      line.value = line.text.substr(start + equals + 1);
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

std::string failure(std::string_view what, const std::filesystem::path& path, std::error_code error) {
  return std::string(what) + " " + path.string() + ": " + error.message();
}

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return failure(what, path, std::error_code(error, std::generic_category()));
}

// Takes away what stands at `path` (a link itself, never its target);
// nothing there is no failure.
std::expected<void, std::string> remove_entry(FileSystem& files, const std::filesystem::path& path) {
  if (auto removed = files.remove(path); !removed && !is_not_found(removed.error()))
    return std::unexpected(failure("cannot remove", path, removed.error()));
  (void)files.sync_folder(path.parent_path());
  return {};
}

// Puts a symbolic link holding `target` in place of whatever is at `path`.
std::expected<void, std::string> replace_with_link(FileSystem& files, const std::filesystem::path& path,
                                                   const std::string& target) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  (void)files.remove(temp);
  if (::symlink(target.c_str(), temp.c_str()) != 0) return std::unexpected(failure("cannot link", temp, errno));
  if (auto replaced = files.rename(temp, path); !replaced) {
    (void)files.remove(temp);
    return std::unexpected(failure("cannot replace", path, replaced.error()));
  }
  (void)files.sync_folder(path.parent_path());
  return {};
}

// Which file a name held when it was checked.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

FileId id_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// A linked entry's target, opened for reading, with what fstat said of it.
struct OpenTarget {
  int fd = -1;
  struct stat info {};
  OpenTarget() = default;
  OpenTarget(OpenTarget&& other) noexcept : fd(std::exchange(other.fd, -1)), info(other.info) {}
  OpenTarget(const OpenTarget&) = delete;
  OpenTarget& operator=(const OpenTarget&) = delete;
  OpenTarget& operator=(OpenTarget&&) = delete;
  ~OpenTarget() {
    if (fd >= 0) ::close(fd);
  }
};

// The file at `target` (named by the login entry's link; `linked` says so in
// an error), opened without following a link: it must be a plain file of the
// user's own with no other name, the very file lstat found there a moment
// before, and, when `expected` is given, that file.
std::expected<OpenTarget, std::string> open_target(const std::filesystem::path& target, std::string_view linked,
                                                   std::optional<FileId> expected) {
  const std::string named = std::string(linked) + " links to " + target.string();
  struct stat checked {};
  if (::lstat(target.c_str(), &checked) != 0) return std::unexpected(failure("cannot follow the link", target, errno));
  if (S_ISLNK(checked.st_mode)) return std::unexpected(named + ", which is itself a link");
  if (!S_ISREG(checked.st_mode)) return std::unexpected(named + ", which is no plain file");
  if (checked.st_uid != ::geteuid()) return std::unexpected(named + ", which belongs to another user");
  if (checked.st_nlink != 1) return std::unexpected(named + ", which has other names");
  if (expected && id_of(checked) != *expected) return std::unexpected(target.string() + " changed since it was read");
  OpenTarget open;
  open.fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (open.fd < 0) {
    if (errno == ELOOP) return std::unexpected(named + ", which is itself a link");
    return std::unexpected(failure("cannot open", target, errno));
  }
  if (::fstat(open.fd, &open.info) != 0) return std::unexpected(failure("cannot open", target, errno));
  // Swapped for another file between the look and the open.
  if (id_of(open.info) != id_of(checked)) return std::unexpected(target.string() + " changed while it was checked");
  return open;
}

// The folder that holds `named`, every link on the way followed, when it
// belongs to the user: a linked entry's target is written there.
std::expected<std::filesystem::path, std::string> users_folder_of(const std::filesystem::path& named,
                                                                  std::string_view linked) {
  char* resolved = ::realpath(named.parent_path().c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(failure("cannot follow the link", named, errno));
  const std::filesystem::path folder = resolved;
  std::free(resolved);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::unexpected(failure("cannot follow the link", named, errno));
  if (info.st_uid != ::geteuid())
    return std::unexpected(std::string(linked) + " links into " + folder.string() + ", which belongs to another user");
  return folder;
}

// What stands at the login entry's path.
struct EntryOnDisk {
  enum class Kind : uint8_t { Missing, File, Link };
  Kind kind = Kind::Missing;
  std::filesystem::path path;     // the entry's own
  std::string link;               // a link's own text
  // Where its text lives: the path, or the file its link names, in that
  // file's folder with every link on the way followed.
  std::filesystem::path written;
  FileId read_from;               // a link's target as it was checked and read
  std::string text;
  mode_t mode = 0600;             // its permission bits; 0600 for one the program creates
  // Why a link cannot be written through; its text is then not kept.
  std::optional<std::string> not_writable;
};

std::expected<EntryOnDisk, std::string> entry_on_disk(FileSystem& files, const std::filesystem::path& path) {
  EntryOnDisk entry;
  entry.path = path;
  entry.written = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return entry;
    return std::unexpected(failure("cannot read", path, errno));
  }
  if (S_ISLNK(info.st_mode)) {
    // An entry kept with the user's other settings (a dotfiles folder) is a
    // link to it: written there, so that the link keeps following it. Only
    // the entry's own link is followed, read once: the file it names must
    // be no link itself but a plain file of the user's own with no other
    // name, in a folder of the user's (links among the folders on the way
    // are followed, as a linked dotfiles folder needs), and must read as a
    // desktop entry. That file is all that changes.
    entry.kind = EntryOnDisk::Kind::Link;
    std::error_code ec;
    entry.link = std::filesystem::read_symlink(path, ec).string();
    if (ec) return std::unexpected("cannot read " + path.string() + ": " + ec.message());
    const std::filesystem::path link(entry.link);
    const std::filesystem::path named = link.is_absolute() ? link : path.parent_path() / link;
    const std::string linked = path.string();
    const std::string name = named.filename().string();
    if (name.empty() || name == "." || name == "..") {
      entry.not_writable = linked + " links to " + named.string() + ", which is no plain file";
      return entry;
    }
    auto folder = users_folder_of(named, linked);
    if (!folder) {
      entry.not_writable = std::move(folder.error());
      return entry;
    }
    entry.written = *folder / named.filename();
    auto target = open_target(entry.written, linked, std::nullopt);
    if (!target) {
      entry.not_writable = std::move(target.error());
      return entry;
    }
    auto text = read_open_file(target->fd, kEntryMaxBytes);
    if (!text) {
      entry.not_writable = failure("cannot read", entry.written, text.error());
      return entry;
    }
    if (!entry_lines(*text)) {
      entry.not_writable = linked + " links to " + entry.written.string() + ", which is no desktop entry";
      return entry;
    }
    entry.read_from = id_of(target->info);
    entry.text = std::move(*text);
    entry.mode = target->info.st_mode & 07777;
    return entry;
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(path.string() + " is no plain file");
  entry.kind = EntryOnDisk::Kind::File;
  auto text = files.read_file(entry.written, kEntryMaxBytes);
  if (!text) return std::unexpected(failure("cannot read", entry.written, text.error()));
  entry.text = std::move(*text);
  entry.mode = info.st_mode & 07777;
  return entry;
}

// Writes `text` in place of a linked entry's target (`entry.written`)
// through a temporary file beside it, which takes its place by a rename only
// while the folder is still the user's own, with no link on the way, and the
// name still holds the file `expected`, opened without following a link: a
// target swapped meanwhile is left as it is. The file written, for a later
// write to check in turn.
std::expected<FileId, std::string> replace_link_target(FileSystem& files, const EntryOnDisk& entry, FileId expected,
                                                       std::string_view text) {
  const std::filesystem::path& target = entry.written;
  const std::string linked = entry.path.string();
  auto folder = users_folder_of(target, linked);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (*folder != target.parent_path()) return std::unexpected(target.string() + " changed since it was read");
  std::filesystem::path temp = target;
  temp += ".tmp-" + std::to_string(::getpid());
  const auto refuse = [&](std::string why) -> std::unexpected<std::string> {
    (void)files.remove(temp);
    return std::unexpected(std::move(why));
  };
  if (auto written = files.write_file(temp, text, Durability::Flushed, entry.mode); !written)
    return refuse("cannot write " + temp.string() + ": " + written.error().message());
  auto ours = files.metadata(temp);
  if (!ours || ours->kind != FileKind::File) return refuse("cannot write " + temp.string() + ": it was taken away");
  // Checked last, just before the rename, so the window for a swap is as
  // short as it can be.
  if (auto still = open_target(target, linked, expected); !still) return refuse(std::move(still.error()));
  if (auto replaced = files.rename(temp, target); !replaced)
    return refuse("cannot replace " + target.string() + ": " + replaced.error().message());
  (void)files.sync_folder(target.parent_path());
  return FileId{static_cast<dev_t>(ours->device), static_cast<ino_t>(ours->inode)};
}

// What a switch changed, for restore_launch_at_login.
struct EntryBefore {
  EntryOnDisk entry;
  bool text_written = false;  // the entry's text was rewritten (a link's target, through it)
  FileId written_as;          // the file a link's target became
};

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
  // Read by GLib's own key-file reader, as the session that starts it reads
  // it: "true " and "0" are booleans there, and the last of a key counts.
  GKeyFile* file = g_key_file_new();
  bool off = false;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    // A value that is no boolean leaves the key's default.
    off = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
    GError* error = nullptr;
    const std::string enabled_key(kEnabledKey);
    const bool enabled = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, enabled_key.c_str(), &error);
    if (error != nullptr) {
      g_error_free(error);
    } else if (!enabled) {
      off = true;
    }
  }
  g_key_file_free(file);
  return off;
}

std::optional<std::string> renewed_autostart_entry(std::string_view entry, const std::filesystem::path& executable,
                                                   EntrySwitch change) {
  const auto lines = entry_lines(entry);
  if (!lines) return std::nullopt;
  const std::string exec = exec_line(executable);
  const std::string try_exec = try_exec_line(executable);
  // A line added ends as the file's own lines do ("\r\n" in a file saved on
  // another system).
  std::string_view line_end = "\n";
  for (const EntryLine& line : *lines) {
    if (!line.end.empty()) {
      line_end = line.end;
      break;
    }
  }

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
      if (!text.empty() && text.back() != '\n') text += line_end;
      if (!has_try_exec) (text += try_exec) += line_end;
      if (!has_exec) (text += exec) += line_end;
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

LaunchAtLoginSwitch GtkShell::set_launch_at_login(bool enabled) {
  Impl& s = *impl_;
  const auto path = autostart_entry_path(s.options.application_id);
  if (!path) return std::unexpected(std::string("no home folder for the autostart entry"));
  auto entry = entry_on_disk(s.files, *path);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!enabled) {
    if (entry->kind == EntryOnDisk::Kind::Missing) return LaunchAtLoginBefore{};
    // A link goes; the file it names stays.
    if (auto removed = remove_entry(s.files, *path); !removed) return std::unexpected(std::move(removed.error()));
    return LaunchAtLoginBefore{EntryBefore{std::move(*entry), false}};
  }
  if (entry->not_writable) return std::unexpected(*entry->not_writable);
  auto executable = own_executable();
  if (!executable) return std::unexpected(std::string("cannot find the program's own file"));
  // An entry already there keeps the user's own lines, and is switched on
  // if the desktop's start-up settings had switched it off.
  std::string text = autostart_entry(*executable);
  if (entry->kind != EntryOnDisk::Kind::Missing) {
    if (auto renewed = renewed_autostart_entry(entry->text, *executable, EntrySwitch::SwitchOn))
      text = std::move(*renewed);
    if (text == entry->text) return LaunchAtLoginBefore{};
  } else if (auto made = s.files.create_folders(path->parent_path()); !made) {
    return std::unexpected("cannot create " + path->parent_path().string() + ": " + made.error().message());
  }
  if (entry->kind == EntryOnDisk::Kind::Link) {
    auto written = replace_link_target(s.files, *entry, entry->read_from, text);
    if (!written) return std::unexpected(std::move(written.error()));
    return LaunchAtLoginBefore{EntryBefore{std::move(*entry), true, *written}};
  }
  if (auto written = gtk::write_atomically(s.files, entry->written, text, entry->mode); !written)
    return std::unexpected(std::move(written.error()));
  return LaunchAtLoginBefore{EntryBefore{std::move(*entry), true}};
}

ShellResult GtkShell::restore_launch_at_login(LaunchAtLoginBefore before) {
  Impl& s = *impl_;
  const auto* kept = std::any_cast<EntryBefore>(&before.kept);
  if (kept == nullptr) return {};
  const EntryOnDisk& entry = kept->entry;
  switch (entry.kind) {
    case EntryOnDisk::Kind::Missing:
      return remove_entry(s.files, entry.path);
    case EntryOnDisk::Kind::File:
      return gtk::write_atomically(s.files, entry.path, entry.text, entry.mode);
    case EntryOnDisk::Kind::Link: {
      std::error_code ec;
      const bool same_link = std::filesystem::is_symlink(std::filesystem::symlink_status(entry.path, ec)) &&
                             std::filesystem::read_symlink(entry.path, ec).string() == entry.link && !ec;
      if (!same_link) {
        if (auto linked = replace_with_link(s.files, entry.path, entry.link); !linked) return linked;
      }
      // Put back only into the file the switch wrote, checked as the
      // switch checked the one it replaced.
      if (kept->text_written) {
        if (auto written = replace_link_target(s.files, entry, kept->written_as, entry.text); !written)
          return std::unexpected(std::move(written.error()));
      }
      return {};
    }
  }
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
  auto entry = entry_on_disk(s.files, *path);
  if (!entry) return std::unexpected(std::move(entry.error()));
  // Taken away by the user or the session's settings: that stands.
  if (entry->kind == EntryOnDisk::Kind::Missing) return {};
  if (entry->not_writable) return std::unexpected(*entry->not_writable + "; left as it is");
  auto executable = own_executable();
  if (!executable) return std::unexpected(std::string("cannot find the program's own file"));
  if (autostart_entry_is_current(entry->text, *executable)) return {};
  // Only the command is renewed: the user's lines stay, and an entry switched
  // off in the desktop's start-up settings stays off.
  const std::string text =
      renewed_autostart_entry(entry->text, *executable, EntrySwitch::AsItIs).value_or(autostart_entry(*executable));
  if (text == entry->text) return {};
  if (entry->kind == EntryOnDisk::Kind::Link) {
    if (auto written = replace_link_target(s.files, *entry, entry->read_from, text); !written)
      return std::unexpected(written.error() + "; left as it is");
    return {};
  }
  return gtk::write_atomically(s.files, entry->written, text, entry->mode);
}

}  // namespace vemora
