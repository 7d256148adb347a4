// Notifications through the desktop's notification service on the session
// bus, and the native file dialogs.

#include <unistd.h>

#include <limits>

#include "base/quoted.h"
#include "platform/gtk/shell_impl.h"

namespace vemora {

using gtk::GString_;
using gtk::gerror_text;

// --- notifications ----------------------------------------------------------------------
//
// Each notice is one asynchronous call of org.freedesktop.Notifications'
// Notify, made and answered on the event-loop thread, so the loop never
// waits for the service: a service that takes a notice and never answers
// would otherwise hold every window, tray click and command with it. The
// notices go out one at a time, in the order they were sent; the next one
// leaves when the last was answered, refused or given up on.

namespace {

// Long enough for a service the bus starts on the first call; past it the
// notice counts as failed and the next one goes.
constexpr int kNoticeTimeoutMs = 5000;
// The most of a service's error the log keeps: the service writes the text,
// any length and anything in it, and the log is ours.
constexpr size_t kNoticeErrorBytes = 300;

void on_notice_answered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer != nullptr) {
    g_variant_unref(answer);
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    // The shell is gone.
    g_error_free(error);
    return;
  } else {
    // Escaped on one line, so its line breaks and terminal escapes cannot
    // forge lines of our own or reach the terminal.
    const std::string said =
        quoted(gerror_text(error), {.chars = std::numeric_limits<size_t>::max(), .bytes = kNoticeErrorBytes});
    gtk::log_line("[tova] 系统通知发送失败: %s\n", said.c_str());
  }
  static_cast<GtkShell::Impl*>(data)->send_next_notice();
}

}  // namespace

ShellResult GtkShell::show_notification(std::string title, std::string body) {
  Impl& s = *impl_;
  if (s.notice_bus == nullptr) return std::unexpected(std::string("notifications are not available"));
  if (!s.enqueue([&s, title = std::move(title), body = std::move(body)]() mutable {
        s.notices.emplace_back(std::move(title), std::move(body));
        if (!s.notice_in_flight) s.send_next_notice();
      }))
    return std::unexpected(std::string("the event loop has ended"));
  return {};
}

void GtkShell::Impl::send_next_notice() {
  notice_in_flight = !notices.empty();
  if (!notice_in_flight) return;
  auto [title, body] = std::move(notices.front());
  notices.pop_front();
  // What desktops read to group the notice with the program and show its
  // name: the process, and the desktop entry named after the application.
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(::getpid()));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(options.application_id.c_str()));
  const char* no_actions[] = {nullptr};
  constexpr guint32 kNewNotice = 0;
  constexpr gint32 kServiceDefaultTimeout = -1;
  g_dbus_connection_call(notice_bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susss^asa{sv}i)", options.product_name.c_str(), kNewNotice,
                                       tray_icon_file.c_str(), title.c_str(), body.c_str(), no_actions, &hints,
                                       kServiceDefaultTimeout),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNoticeTimeoutMs, notice_cancel,
                         on_notice_answered, this);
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
