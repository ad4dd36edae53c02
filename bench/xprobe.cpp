// An X client that watches other programs' windows for the whole-process figures.
//
//   leapwick_xprobe launch PROGRAM [ARGS...]
//     Starts PROGRAM and reports, on standard output:
//       pid N                    right after the fork
//       mapped MS WINDOW         when PROGRAM's first top-level window is mapped,
//                                MS milliseconds after the exec (from just before the fork)
//     then waits for PROGRAM and exits with its status; a signal that ends the
//     probe is passed on to PROGRAM, and a PROGRAM with no window in 30 s is killed. Without a window
//     manager the window is a child of the root; with one, it is found by its
//     _NET_WM_PID on the map request's or map's window.
//
//   leapwick_xprobe watch WINDOW
//     Counts the window's damage events (one per presented frame: a present
//     is one XShmPutImage) and answers commands read from standard input, one a line:
//       count          -> "N" (damage events so far)
//       pixel X Y      -> "R G B" (the window's pixel at X, Y)
//     It ends at the end of its input or when the window goes away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool g_window_gone = false;
volatile sig_atomic_t g_child = 0;

// Whoever ends the probe ends what it launched.
void pass_on(int sig) {
  if (g_child > 0) kill(g_child, sig);
}

int ignore_errors(Display*, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) g_window_gone = true;
  return 0;
}

long window_pid(Display* d, Window w) {
  static const Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data && n == 1 && format == 32)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// The top-level window of pid, looking down from w (window managers reparent).
Window find_pid_window(Display* d, Window w, long pid, int depth = 0) {
  if (window_pid(d, w) == pid) return w;
  if (depth > 3) return None;
  Window root = None, parent = None, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return None;
  Window found = None;
  for (unsigned int i = 0; i < n && found == None; ++i) found = find_pid_window(d, kids[i], pid, depth + 1);
  if (kids) XFree(kids);
  return found;
}

int launch(char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "leapwick_xprobe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    close(ConnectionNumber(d));
    execvp(argv[0], argv);
    std::fprintf(stderr, "leapwick_xprobe: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  g_child = pid;
  struct sigaction sa {};
  sa.sa_handler = pass_on;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  std::printf("pid %d\n", pid);
  std::fflush(stdout);

  const int fd = ConnectionNumber(d);
  bool mapped = false;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (!mapped) std::printf("exited-before-mapping\n");
      std::fflush(stdout);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (mapped) {
      // Nothing more to watch: wait for the program to end.
      XCloseDisplay(d);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != MapNotify || e.xmap.override_redirect) continue;
      const auto t = std::chrono::steady_clock::now();
      const Window w = find_pid_window(d, e.xmap.window, pid);
      if (w == None) continue;
      std::printf("mapped %.3f 0x%lx\n", std::chrono::duration<double, std::milli>(t - t0).count(), w);
      std::fflush(stdout);
      mapped = true;
      break;
    }
    if (!mapped && std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) {
      std::printf("not-mapped-in-30-s\n");
      std::fflush(stdout);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return 2;
    }
    if (!mapped) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
    }
  }
}

int watch(Window w) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "leapwick_xprobe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
    std::fprintf(stderr, "leapwick_xprobe: the X server has no DAMAGE extension\n");
    return 2;
  }
  XSelectInput(d, w, StructureNotifyMask);
  XDamageCreate(d, w, XDamageReportRawRectangles);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);

  unsigned long long count = 0;
  std::string line;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == damage_event + XDamageNotify) ++count;
      if (e.type == DestroyNotify) g_window_gone = true;
    }
    pollfd p[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    if (poll(p, 2, 200) < 0 && errno != EINTR) return 2;
    if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
    char buf[256];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    line.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = line.find('\n')) != std::string::npos) {
      const std::string cmd = line.substr(0, nl);
      line.erase(0, nl + 1);
      // Take in every event the server sent before this command.
      XSync(d, False);
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == damage_event + XDamageNotify) ++count;
        if (e.type == DestroyNotify) g_window_gone = true;
      }
      int x = 0, y = 0;
      if (cmd == "count") {
        std::printf("%llu\n", count);
      } else if (std::sscanf(cmd.c_str(), "pixel %d %d", &x, &y) == 2) {
        XImage* img = g_window_gone ? nullptr : XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) {
          std::printf("gone\n");
        } else {
          const unsigned long px = XGetPixel(img, 0, 0);
          std::printf("%lu %lu %lu\n", (px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff);
          XDestroyImage(img);
        }
      } else {
        std::printf("?\n");
      }
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "launch") == 0) return launch(argv + 2);
  if (argc == 3 && std::strcmp(argv[1], "watch") == 0) return watch(static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
  std::fprintf(stderr, "usage: leapwick_xprobe launch PROGRAM [ARGS...] | watch WINDOW\n");
  return 2;
}
