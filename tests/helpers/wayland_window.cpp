// A plain window for the system probe's compositor tests: a GTK window on
// the Wayland display, whose app id is the first argument. SIGUSR1 makes it
// full screen, SIGUSR2 takes it back. It stays until the compositor goes
// away or it is ended.

#include <gtk/gtk.h>
#include <glib-unix.h>

#include <csignal>

namespace {

gboolean on_fullscreen(gpointer window) {
  gtk_window_fullscreen(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

gboolean on_unfullscreen(gpointer window) {
  gtk_window_unfullscreen(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_set_prgname(argv[1]);
  gdk_set_allowed_backends("wayland");
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 240, 160);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGUSR1, on_fullscreen, window);
  g_unix_signal_add(SIGUSR2, on_unfullscreen, window);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
