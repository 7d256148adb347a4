// The test hooks' control FIFO (VEMORA_DESKTOP_CONTROL): runs script in a
// page, closes a window as its close button does, clicks a tray menu item
// ("tray <id>"), sends a command as a page does ("ipc <name> <args>", for
// moments when no page is loaded), takes a screenshot or tells the picture
// on the clipboard ("clipboard").
// VEMORA_DESKTOP_TRACE's lines come from Impl::trace_line; all of them and
// the answers here are written through log_line.h.

#include <fcntl.h>

#include <cerrno>

#include "platform/gtk/shell_impl.h"

namespace vemora {

using gtk::errno_text;

namespace {

// Writes the answer of a command sent through the FIFO.
class ControlReply final : public CommandReply {
 public:
  explicit ControlReply(std::string name) : name_(std::move(name)) {}
  void resolve(std::string json_text) override { write("ok", json_text); }
  void reject(std::string json_text) override { write("err", json_text); }

 private:
  // An answer may be a whole snapshot of years of history: written as it
  // is, in one hold of the stream, so no other line lands inside it.
  void write(const char* kind, const std::string& json_text) {
    gtk::StderrHeld held;
    gtk::log_line("[tova] desktop: ipc %s => {\"%s\":", name_.c_str(), kind);
    gtk::write_held(held, json_text);
    gtk::write_held(held, "}\n");
  }
  std::string name_;
};

}  // namespace

void GtkShell::Impl::open_control(const char* path) {
  // Read and write, so the FIFO never reports an end when a writer leaves.
  int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    gtk::log_line("[tova] desktop: cannot open %s: %s\n", path, errno_text(errno).c_str());
    return;
  }
  control = g_io_channel_unix_new(fd);
  g_io_channel_set_close_on_unref(control, TRUE);
  g_io_add_watch(control, G_IO_IN, +[](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
    auto* self = static_cast<Impl*>(data);
    for (;;) {
      gchar* line = nullptr;
      gsize length = 0;
      GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
      if (status != G_IO_STATUS_NORMAL || line == nullptr) {
        g_free(line);
        break;
      }
      std::string text(line, length);
      g_free(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      self->run_control(text);
    }
    return G_SOURCE_CONTINUE;
  }, this);
}

void GtkShell::Impl::run_control(const std::string& line) {
  auto space = line.find(' ');
  std::string verb = line.substr(0, space);
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "screenshot") {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    bool ok = pixbuf != nullptr && gdk_pixbuf_save(pixbuf, rest.c_str(), "png", nullptr, nullptr);
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    gtk::log_line("[tova] desktop: screenshot %s%s\n", rest.c_str(), ok ? "" : " failed");
    return;
  }
  if (verb == "clipboard") {
    gtk_clipboard_request_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), +[](GtkClipboard*, GdkPixbuf* picture, gpointer) {
      if (picture == nullptr) {
        gtk::log_line("[tova] desktop: clipboard holds no picture\n");
        return;
      }
      gtk::log_line("[tova] desktop: clipboard picture %dx%d\n", gdk_pixbuf_get_width(picture),
                   gdk_pixbuf_get_height(picture));
    }, nullptr);
    return;
  }
  if (verb == "tray") {
    // The real menu item is activated, so the click takes the same road as
    // the user's: the item's signal, then the menu handler.
    GtkWidget* found = nullptr;
    if (tray_menu != nullptr) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(tray_menu));
      for (GList* at = children; at != nullptr && found == nullptr; at = at->next) {
        auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(at->data), "vemora-id"));
        if (id != nullptr && rest == id) found = GTK_WIDGET(at->data);
      }
      g_list_free(children);
    }
    if (found == nullptr) {
      gtk::log_line("[tova] desktop: tray %s: no such item\n", rest.c_str());
      return;
    }
    gtk::log_line("[tova] desktop: tray %s\n", rest.c_str());
    gtk_menu_item_activate(GTK_MENU_ITEM(found));
    return;
  }
  if (verb == "ipc") {
    // The command takes the road of a page's: the command thread, the
    // program's handler, an answer from whatever thread it ends on.
    auto space_at = rest.find(' ');
    std::string name = rest.substr(0, space_at);
    std::string args = space_at == std::string::npos ? "{}" : rest.substr(space_at + 1);
    page_command(name, std::move(args), std::make_shared<ControlReply>(name));
    return;
  }
  auto second = rest.find(' ');
  std::string label = rest.substr(0, second);
  std::string body = second == std::string::npos ? "" : rest.substr(second + 1);
  Slot* slot = find_slot(label);
  if (slot == nullptr) {
    gtk::log_line("[tova] desktop: %s %s: no such window\n", verb.c_str(), label.c_str());
    return;
  }
  if (verb == "close") {
    gtk_window_close(GTK_WINDOW(slot->window));
  } else if (verb == "js" && slot->view != nullptr) {
    web->run_script(slot->view, body, [label](gtk::ScriptResult result) {
      if (!result) {
        gtk::log_line("[tova] desktop: js %s failed: %s\n", label.c_str(), result.error().c_str());
        return;
      }
      gtk::log_line("[tova] desktop: js %s => %s\n", label.c_str(), result->value_or("undefined").c_str());
    });
  } else {
    gtk::log_line("[tova] desktop: cannot %s %s\n", verb.c_str(), label.c_str());
  }
}

}  // namespace vemora
