// The tray: an Ayatana AppIndicator with its image written to a private
// folder, its title, label and menu.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/gtk/shell_impl.h"

namespace vemora {

using gtk::errno_text;

namespace {

// The folder the tray image is written to: private to the user, since a
// file name is all the indicator takes.
std::expected<std::filesystem::path, std::string> private_runtime_folder(const std::string& id) {
  const char* runtime = g_get_user_runtime_dir();
  std::filesystem::path folder = std::filesystem::path(runtime) / id;
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno != EEXIST) return std::unexpected("cannot create " + folder.string() + ": " + errno_text(errno));
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected("cannot read " + folder.string());
    // A folder someone else made, or a link, could hand our files to them.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      return std::unexpected(folder.string() + " is not a folder of this user");
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
      return std::unexpected("cannot make " + folder.string() + " private");
  }
  return folder;
}

}  // namespace

void GtkShell::Impl::ensure_indicator() {
  if (indicator != nullptr) return;
  indicator = app_indicator_new(options.application_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray_folder) app_indicator_set_icon_theme_path(indicator, tray_folder->c_str());
  // An indicator without a menu is never shown.
  if (tray_menu == nullptr) {
    tray_menu = gtk_menu_new();
    g_object_ref_sink(tray_menu);
  }
  app_indicator_set_menu(indicator, GTK_MENU(tray_menu));
  if (!tray_tooltip.empty()) app_indicator_set_title(indicator, tray_tooltip.c_str());
  if (!tray_title.empty()) app_indicator_set_label(indicator, tray_title.c_str(), tray_title.c_str());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

void GtkShell::Impl::write_tray_icon(const std::string& png) {
  if (!tray_folder) {
    auto folder = private_runtime_folder(options.application_id);
    if (!folder) {
      gtk::log_line("[tova] 托盘图标无法写入: %s\n", folder.error().c_str());
      return;
    }
    tray_folder = *folder;
  }
  // The first image goes by the application id, the icon name of the desktop
  // and autostart entries: a tray host that looks names up in the installed
  // icon theme finds the same otter. A later image needs a name of its own,
  // since tray hosts cache icons by name.
  std::string name = options.application_id;
  if (tray_icon_serial++ > 0) name += "-" + std::to_string(::getpid()) + "-" + std::to_string(tray_icon_serial);
  std::filesystem::path file = *tray_folder / (name + ".png");
  if (auto written = gtk::write_atomically(files, file, png); !written) {
    gtk::log_line("[tova] 托盘图标无法写入: %s\n", written.error().c_str());
    return;
  }
  std::string previous = tray_icon_file;
  tray_icon_file = file.string();
  ensure_indicator();
  app_indicator_set_icon_theme_path(indicator, tray_folder->c_str());
  app_indicator_set_icon_full(indicator, name.c_str(), options.product_name.c_str());
  if (!previous.empty()) (void)files.remove(previous);
  trace_line("tray icon " + tray_icon_file);

  // The same image is the windows' icon.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

namespace {

void on_tray_item(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vemora-id"));
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard guard(self->handlers_mutex);
    handler = self->tray_menu_handler;
  }
  if (handler && id != nullptr) handler(id);
}

}  // namespace

void GtkShell::Impl::rebuild_tray_menu(const std::vector<TrayMenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (const TrayMenuItem& entry : items) {
    GtkWidget* item;
    if (entry.kind == TrayMenuItemKind::Separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.label.c_str());
      g_object_set_data_full(G_OBJECT(item), "vemora-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_tray_item), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  GtkWidget* previous = tray_menu;
  tray_menu = menu;
  if (indicator != nullptr) app_indicator_set_menu(indicator, GTK_MENU(menu));
  if (previous != nullptr) {
    gtk_widget_destroy(previous);
    g_object_unref(previous);
  }
}

ShellResult GtkShell::set_tray_icon(std::string png) {
  Impl& s = *impl_;
  if (png.empty()) return std::unexpected(std::string("the tray icon has no image"));
  if (!s.enqueue([&s, png = std::move(png)] { s.write_tray_icon(png); }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

// AppIndicator has no tooltip: the tooltip text becomes the indicator's
// title, which tray hosts show on hover or read out.
ShellResult GtkShell::set_tray_tooltip(std::string text) {
  Impl& s = *impl_;
  if (!s.enqueue([&s, text = std::move(text)] {
        s.tray_tooltip = text;
        if (s.indicator != nullptr) app_indicator_set_title(s.indicator, text.c_str());
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

// The text beside the icon is the indicator's label.
ShellResult GtkShell::set_tray_title(std::string text) {
  Impl& s = *impl_;
  if (!s.enqueue([&s, text = std::move(text)] {
        s.tray_title = text;
        if (s.indicator != nullptr) app_indicator_set_label(s.indicator, text.c_str(), text.c_str());
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

ShellResult GtkShell::set_tray_menu(std::vector<TrayMenuItem> items) {
  Impl& s = *impl_;
  if (!s.enqueue([&s, items = std::move(items)] { s.rebuild_tray_menu(items); }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

}  // namespace vemora
