/* Starts a program and reports how long it took until its page painted, judged from the
 * screen alone, so that any two browsers are measured the same way.
 *
 * usage: first_paint X Y W H SETTLE_MS -- PROGRAM [ARGS...]
 *
 * The rectangle is where the program's page appears. "Painted" means the rectangle shows at
 * least two distinct colours other than the bare root window's black (a web view shows one
 * flat background colour before its first frame). Prints "map_ms N" when the rectangle
 * first shows anything but the root and "paint_ms N" when it is painted; after SETTLE_MS more
 * it prints the process's memory from /proc ("hwm_kb", "rss_anon_kb"), then ends it. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* 0: only the bare root (black); 1: something shows but in one flat colour (a window whose
 * page has not painted yet); 2: painted. */
static int screen_state(Display* d, int x, int y, int w, int h) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long first = 0;
  int result = 0;
  for (int row = 0; row < h && result < 2; row += 2) {
    for (int col = 0; col < w; col += 2) {
      unsigned long pixel = XGetPixel(image, col, row) & 0xFFFFFF;
      if (pixel == 0) continue;
      if (result == 0) {
        first = pixel;
        result = 1;
      } else if (pixel != first) {
        result = 2;
        break;
      }
    }
  }
  XDestroyImage(image);
  return result;
}

static int painted(Display* d, int x, int y, int w, int h) {
  return screen_state(d, x, y, w, h) == 2;
}

static void print_memory(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (!status) return;
  while (fgets(line, sizeof line, status)) {
    long kb;
    if (sscanf(line, "VmHWM: %ld", &kb) == 1) printf("hwm_kb %ld\n", kb);
    if (sscanf(line, "RssAnon: %ld", &kb) == 1) printf("rss_anon_kb %ld\n", kb);
  }
  fclose(status);
}

int main(int argc, char** argv) {
  if (argc < 8 || strcmp(argv[6], "--") != 0) {
    fprintf(stderr, "usage: %s X Y W H SETTLE_MS -- PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
  int settle = atoi(argv[5]);
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  if (painted(d, x, y, w, h)) {
    fprintf(stderr, "first_paint: the rectangle is not blank before the start\n");
    return 1;
  }
  double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[7], argv + 7);
    _exit(127);
  }
  int result = 1, shown = 0;
  while (now_ms() - start < 30000) {
    int state = screen_state(d, x, y, w, h);
    if (state >= 1 && !shown) {
      printf("map_ms %.0f\n", now_ms() - start);
      shown = 1;
    }
    if (state == 2) {
      printf("paint_ms %.0f\n", now_ms() - start);
      fflush(stdout);
      usleep(settle * 1000);
      print_memory(pid);
      result = 0;
      break;
    }
    if (waitpid(pid, NULL, WNOHANG) == pid) break;
    usleep(2000);
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, NULL, WNOHANG) == 0; ++i) usleep(50000);
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  /* Let the screen go back to the bare root before the next run. */
  for (int i = 0; i < 200 && painted(d, x, y, w, h); ++i) usleep(10000);
  XCloseDisplay(d);
  return result;
}
