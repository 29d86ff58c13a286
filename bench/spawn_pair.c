/* spawn_pair RUNS TEMPLATE WORK ARKLET: the medians, in ms, of RUNS runs of
 * "ARKLET /D WORK/area" (in WORK/cwd, over a fresh copy of TEMPLATE each
 * time) and of cat of the same *.MSG files into WORK/floor.out, taken in
 * turn. Both are started with posix_spawn and cat is given the names
 * listed beforehand, so that neither time holds a shell's fork, glob or
 * argument list: a stricter floor than the shell command "cat DIR/\*.MSG".
 * Prints "ARKLET-MS CAT-MS". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The time of one run of argv with standard output to out, in cwd. */
static double timed(char** argv, const char* out, const char* cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out,
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int status;
  char* here = getcwd(NULL, 0);
  if (chdir(cwd) != 0) exit(2);
  const double start = nowMs();
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) exit(2);
  waitpid(pid, &status, 0);
  const double took = nowMs() - start;
  if (chdir(here) != 0) exit(2);
  free(here);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "spawn_pair: %s failed\n", argv[0]);
    exit(3);
  }
  return took;
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* values, int n) {
  qsort(values, (size_t)n, sizeof *values, byValue);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc != 5 || atoi(argv[1]) < 1 || atoi(argv[1]) > 1000) {
    fprintf(stderr, "usage: spawn_pair RUNS TEMPLATE WORK ARKLET\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const char* template = argv[2], *work = argv[3];
  char area[4096], cwd[4096], out[4096], floorOut[4096], prepare[5 * 4096 + 64],
      names[4096];
  snprintf(area, sizeof area, "%s/area", work);
  snprintf(cwd, sizeof cwd, "%s/cwd", work);
  snprintf(out, sizeof out, "%s/report", work);
  snprintf(floorOut, sizeof floorOut, "%s/floor.out", work);
  snprintf(prepare, sizeof prepare,
           "rm -rf '%s' '%s' && cp -r '%s' '%s' && mkdir '%s'", area, cwd,
           template, area, cwd);
  snprintf(names, sizeof names, "%s/*.MSG", template);
  glob_t listed;
  if (glob(names, 0, NULL, &listed) != 0) return 2;
  char** cat = calloc(listed.gl_pathc + 2, sizeof *cat);
  cat[0] = "/bin/cat";
  for (size_t i = 0; i < listed.gl_pathc; ++i) cat[i + 1] = listed.gl_pathv[i];
  char* arklet[] = {argv[4], "/D", area, NULL};
  double* a = calloc((size_t)runs, sizeof *a);
  double* c = calloc((size_t)runs, sizeof *c);
  for (int i = -1; i < runs; ++i) { /* one warm-up */
    if (system(prepare) != 0) return 2;
    const double ta = timed(arklet, out, cwd);
    const double tc = timed(cat, floorOut, cwd);
    if (i >= 0) {
      a[i] = ta;
      c[i] = tc;
    }
  }
  printf("%.1f %.1f\n", median(a, runs), median(c, runs));
  return 0;
}
