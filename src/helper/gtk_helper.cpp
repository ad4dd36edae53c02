// Leapwick's GTK helper: shows the native file-open dialog, or reads the
// clipboard's raw bytes, and prints the result on stdout for the game.
//
//   leapwick-gtk-helper pick    the chosen path, exactly as GTK gives it; exit 1 on cancel
//   leapwick-gtk-helper paste   the "text/plain;charset=utf-8" bytes; exit 1 when there are none
//
// Exit 2 when there is no display. Kept out of the game process so that GTK's
// libraries, memory and X connection cost the game nothing until needed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

void write_all(const char* data, std::size_t n) {
  while (n > 0) {
    const std::size_t w = std::fwrite(data, 1, n, stdout);
    if (w == 0) return;
    data += w;
    n -= w;
  }
}

void pump() {
  while (gtk_events_pending()) gtk_main_iteration();
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// GTK notes every opened file in the user's recently-used list. The game
// writes no files, so take our pick out again and wait until the list is saved.
void forget_recent(const char* uri) {
  GtkRecentManager* recent = gtk_recent_manager_get_default();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const gulong id = g_signal_connect_swapped(recent, "changed", G_CALLBACK(quit_loop), loop);
  if (gtk_recent_manager_remove_item(recent, uri, nullptr)) {
    const guint timeout = g_timeout_add(2000, quit_loop, loop);
    g_main_loop_run(loop);
    g_source_remove(timeout);
  }
  g_signal_handler_disconnect(recent, id);
  g_main_loop_unref(loop);
}

int pick() {
  // An unshown top-level window stands as the dialog's parent.
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, GTK_WINDOW(parent), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
  gchar* path = nullptr;
  gchar* uri = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
  g_object_unref(dialog);
  gtk_widget_destroy(parent);
  pump();  // let the dialog leave the screen before the game draws again
  if (uri) forget_recent(uri);
  g_free(uri);
  if (!path) return 1;
  write_all(path, std::strlen(path));
  g_free(path);
  return 0;
}

int paste() {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern_static_string("text/plain;charset=utf-8"));
  if (!data) return 1;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  const int rc = (bytes && length > 0) ? 0 : 1;
  if (rc == 0) write_all(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  gtk_selection_data_free(data);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "pick") != 0 && std::strcmp(argv[1], "paste") != 0)) {
    std::fprintf(stderr, "usage: leapwick-gtk-helper pick|paste\n");
    return 64;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  const int rc = std::strcmp(argv[1], "pick") == 0 ? pick() : paste();
  std::fflush(stdout);
  return rc;
}
