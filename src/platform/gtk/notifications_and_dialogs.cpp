// Notifications through libnotify, and the native file dialogs.

#include "platform/gtk/shell_impl.h"

namespace vemora {

using gtk::GString_;
using gtk::gerror_text;

// --- notifications ----------------------------------------------------------------------

ShellResult GtkShell::show_notification(std::string title, std::string body) {
  Impl& s = *impl_;
  if (!s.notify_ready) return std::unexpected(std::string("notifications are not available"));
  if (!s.enqueue([&s, title = std::move(title), body = std::move(body)] {
        const char* icon = s.tray_icon_file.empty() ? nullptr : s.tray_icon_file.c_str();
        NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), icon);
        GError* error = nullptr;
        if (!notify_notification_show(note, &error))
          std::fprintf(stderr, "[tova] 系统通知发送失败: %s\n", gerror_text(error).c_str());
        g_object_unref(note);
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

// --- dialogs --------------------------------------------------------------------------

void GtkShell::Impl::ask_file(DialogKind kind, const DialogOptions& o, DialogCallback done) {
  GtkWindow* parent = nullptr;
  if (Slot* main = find_slot("main"); main != nullptr && main->shown) parent = GTK_WINDOW(main->window);
  bool save = kind == DialogKind::Save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      save ? "保存" : "打开", parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const FileFilter& filter : o.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const std::string& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!o.default_file_name.empty()) gtk_file_chooser_set_current_name(chooser, o.default_file_name.c_str());
  }
  auto* callback = new DialogCallback(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<DialogCallback> answer(static_cast<DialogCallback*>(data));
                     std::optional<std::filesystem::path> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GString_ name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                       if (name) path = std::filesystem::path(name.get());
                     }
                     g_object_unref(d);
                     if (*answer) (*answer)(std::move(path));
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::open_file_dialog(DialogOptions options, DialogCallback done) {
  Impl& s = *impl_;
  auto shared = std::make_shared<DialogCallback>(std::move(done));
  if (!s.enqueue([&s, options, shared] { s.ask_file(DialogKind::Open, options, std::move(*shared)); }) && *shared)
    (*shared)(std::nullopt);
}

void GtkShell::save_file_dialog(DialogOptions options, DialogCallback done) {
  Impl& s = *impl_;
  auto shared = std::make_shared<DialogCallback>(std::move(done));
  if (!s.enqueue([&s, options, shared] { s.ask_file(DialogKind::Save, options, std::move(*shared)); }) && *shared)
    (*shared)(std::nullopt);
}

}  // namespace vemora
