// Leapwick's GTK helper: shows the native file-open dialog, or reads the
// clipboard's raw bytes, and prints the result on stdout for the game.
//
//   leapwick-gtk-helper pick [--parent-x11 XID]
//       the chosen path, exactly as GTK gives it; exit 1 on cancel. With
//       --parent-x11 the dialog is transient for that X window (the game's).
//   leapwick-gtk-helper paste
//       the "text/plain;charset=utf-8" bytes (maybe none: empty content);
//       exit 1 when the clipboard offers no such content,
//       3 when the clipboard's owner has not answered within a second.
//
// Exit 2 when there is no display, 64 on a usage error. The game runs it with
// GDK_BACKEND=x11 and its own DISPLAY when it is on X11 (XWayland included),
// so that both read the same clipboard and the dialog can name the game window
// as its parent. It presents itself as the game (WM_CLASS "leapwick",
// application name "Leapwick"), so desktops group the dialog with the game.
//
// Kept out of the game process so that GTK's libraries, memory and X
// connection cost the game nothing until needed.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/recent_list.h"

namespace {

// What the game's SDL window is called by the window system (res_name and
// res_class of its WM_CLASS), and its name for people.
constexpr const char* kProgramName = "leapwick";
constexpr const char* kApplicationName = "Leapwick";
// A clipboard owner that has not answered by then is not going to.
constexpr guint kPasteTimeoutMs = 1000;

void write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Hand the answer to the game and let it go on at once: it reads until end of
// file, which comes when our only copy of stdout is gone.
void hand_over(const char* data, std::size_t n) {
  write_all(STDOUT_FILENO, data, n);
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) {
    ::dup2(devnull, STDOUT_FILENO);
    ::close(devnull);
  } else {
    ::close(STDOUT_FILENO);
  }
}

void pump() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// ---- The dialog ---------------------------------------------------------------

GdkWindow* g_game_window = nullptr;  // the dialog's parent, when the game named one

// GTK's file chooser shows its location entry on Ctrl+L (or a typed '/') and
// gives it the focus at once, but realizes it only at its next frame. Key
// events that come in between (the release of Ctrl+L, the first characters of
// a path typed quickly) then go to a widget that is not realized: GTK drops
// them with a critical warning on stderr. A widget is realized here as soon
// as it takes the focus of a realized dialog, so they reach it.
void realize_new_focus(GtkWindow* window, GtkWidget* focus, gpointer) {
  if (focus && !gtk_widget_get_realized(focus) && gtk_widget_get_realized(GTK_WIDGET(window)))
    gtk_widget_realize(focus);
}

// Every file chooser dialog that comes into being, before it is mapped:
// - is made transient for the game window, so the window manager keeps it
//   above the game and places it over it (GtkFileChooserNative hides its
//   dialog, and GTK would make it transient only for our unshown stand-in);
// - carries the game's name as its title. The game gives it no title of its
//   own; GTK on X11 then falls back to the application name by itself, GTK
//   on Wayland leaves the title empty, so the name is set here for both;
// - realizes whatever takes its focus (realize_new_focus).
gboolean on_realize(GSignalInvocationHint*, guint n, const GValue* params, gpointer) {
  if (n < 1) return TRUE;
  auto* obj = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (!GTK_IS_FILE_CHOOSER_DIALOG(obj)) return TRUE;
  GtkWindow* dialog = GTK_WINDOW(obj);
  g_signal_connect_after(dialog, "set-focus", G_CALLBACK(realize_new_focus), nullptr);
  const gchar* title = gtk_window_get_title(dialog);
  if (!title || !*title) gtk_window_set_title(dialog, g_get_application_name());
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(obj));
  if (w && g_game_window) gdk_window_set_transient_for(w, g_game_window);
  return TRUE;  // stay installed
}

void adopt_parent(const char* xid_text) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!xid_text || !GDK_IS_X11_DISPLAY(display)) return;
  char* end = nullptr;
  const unsigned long xid = std::strtoul(xid_text, &end, 0);
  if (xid == 0 || !end || *end != '\0') return;
  // Null when the window has gone meanwhile: the dialog then stands alone.
  g_game_window = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(xid));
#else
  (void)xid_text;
#endif
}

int pick(const char* parent_xid) {
  adopt_parent(parent_xid);
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realize, nullptr, nullptr);
  gchar* list_file = nullptr;
  g_object_get(gtk_recent_manager_get_default(), "filename", &list_file, nullptr);
  RecentListSnapshot before(list_file ? list_file : "");
  g_free(list_file);

  // An unshown top-level window stands as the dialog's parent. The dialog has
  // no title of its own (on_realize gives it the game's name).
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
  gdk_display_sync(gdk_display_get_default());

  const int rc = path ? 0 : 1;
  hand_over(path ? path : "", path ? std::strlen(path) : 0);
  // The game goes on with the path; what is left is ours alone. After a
  // cancel the list is normally untouched, and then nothing is written.
  before.restore(uri);
  g_free(uri);
  g_free(path);
  return rc;
}

// ---- The clipboard -------------------------------------------------------------

struct PasteRequest {
  GMainLoop* loop;
  int rc = 3;  // until the owner answers
};

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer p) {
  auto* req = static_cast<PasteRequest*>(p);
  gint length = 0;
  const guchar* bytes = data ? gtk_selection_data_get_data_with_length(data, &length) : nullptr;
  // A length below 0 means the owner offered no such content; empty content
  // is content all the same (it empties the entry).
  req->rc = (data && length >= 0) ? 0 : 1;
  if (req->rc == 0 && bytes && length > 0)
    write_all(STDOUT_FILENO, reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  g_main_loop_quit(req->loop);
}

gboolean give_up(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

int paste() {
  // GTK's own wait lasts half a minute; the game's player will not.
  PasteRequest req{g_main_loop_new(nullptr, FALSE)};
  gtk_clipboard_request_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                 gdk_atom_intern_static_string("text/plain;charset=utf-8"), on_contents, &req);
  g_timeout_add(kPasteTimeoutMs, give_up, req.loop);
  if (req.rc == 3) g_main_loop_run(req.loop);  // unless the answer came at once
  g_main_loop_unref(req.loop);
  return req.rc;
}

int usage() {
  std::fprintf(stderr, "usage: leapwick-gtk-helper pick [--parent-x11 XID] | paste\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  const char* parent_xid = nullptr;
  if (mode == "pick") {
    if (argc == 4 && std::strcmp(argv[2], "--parent-x11") == 0)
      parent_xid = argv[3];
    else if (argc != 2)
      return usage();
  } else if (mode != "paste" || argc != 2) {
    return usage();
  }
  // Present ourselves as the game: its WM_CLASS and its name.
  g_set_prgname(kProgramName);
  g_set_application_name(kApplicationName);
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  gdk_set_program_class(kProgramName);  // after GTK's start, which sets its own
  const int rc = mode == "pick" ? pick(parent_xid) : paste();
  // Leave at once: nothing of GTK's pending work (above all a save of the
  // recently-used list) is to be finished on the way out.
  _exit(rc);
}
