/* Starts a program and watches the X root window until the program's top-level window is mapped;
 * then prints the time from exec to that map and the program's peak resident memory (VmHWM) at
 * that moment, and kills it. The same measurement for any program, taken from outside.
 *   map_watch PROGRAM [ARGS...]   ->   "<milliseconds> <VmHWM in KiB>" on stdout
 * Run it on a display without a window manager: top-level windows are then children of the root
 * window, so their maps reach a SubstructureNotify client directly. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* The pid a client stamps on its top-level windows; 0 if none. */
static long PidOf(Display* display, Window window, Atom netWmPid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = NULL;
  long pid = 0;
  if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != NULL) {
    if (type == XA_CARDINAL && format == 32 && count == 1) {
      pid = *(const long*)data;
    }
    XFree(data);
  }
  return pid;
}

static long VmHwmKiB(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/status", (long)pid);
  FILE* status = fopen(path, "r");
  if (status == NULL) {
    return -1;
  }
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) {
      break;
    }
  }
  fclose(status);
  return kib;
}

/* A window destroyed between its map and our look at it is not an error worth dying for. */
static int IgnoreErrors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

int main(int argc, char* argv[]) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "map_watch: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(display);
  const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = Seconds();
  const pid_t child = fork();
  if (child < 0) {
    perror("map_watch: fork");
    return 2;
  }
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[1], argv + 1);
    fprintf(stderr, "map_watch: cannot run %s: %s\n", argv[1], strerror(errno));
    _exit(127);
  }

  int result = 1;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) {
      continue;
    }
    if (PidOf(display, event.xmap.window, netWmPid) != (long)child) {
      continue;
    }
    const double mapped = Seconds();
    const long kib = VmHwmKiB(child);
    printf("%.3f %ld\n", (mapped - start) * 1000.0, kib);
    fflush(stdout);
    result = kib > 0 ? 0 : 1;
    break;
  }
  kill(child, SIGKILL);
  waitpid(child, NULL, 0);
  XCloseDisplay(display);
  return result;
}
