// Pictures on the desktop's clipboard. WebKitGTK's page clipboard takes no
// images, so the pages hand a receipt's PNG to the shell, which offers it as
// a GTK clipboard image (every image type the desktop's programs ask for).

#include "platform/gtk/shell_impl.h"

namespace vemora {

using gtk::gerror_text;

bool GtkShell::copies_images() { return true; }

ShellResult GtkShell::copy_image(std::string png) {
  // Decoded here, off the event loop: a receipt picture is a few megabytes.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
                    gdk_pixbuf_loader_close(loader, &error);
  if (!read) {
    std::string why = gerror_text(error);
    // Closing a loader that failed still has to happen once.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return std::unexpected("the picture is not a PNG: " + why);
  }
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
  if (picture == nullptr) {
    g_object_unref(loader);
    return std::unexpected(std::string("the picture is empty"));
  }
  g_object_ref(picture);
  g_object_unref(loader);
  Impl& s = *impl_;
  if (!s.enqueue([picture] {
        // The clipboard keeps its own reference and answers the programs that
        // paste for as long as this program owns it.
        gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture);
        g_object_unref(picture);
      })) {
    g_object_unref(picture);
    return std::unexpected(std::string("the event loop has ended"));
  }
  return {};
}

}  // namespace vemora
