/* spawn_pair: times two or three programs in turn, each started by
 * posix_spawn, so that no shell's fork, glob or argument list is in any time.
 *
 *   spawn_pair ROUNDS [-r PATH]... -- DIR A [ARG...] -- DIR B [ARG...]
 *                     [-- DIR C [ARG...]]
 *                     [-- DIR A1 [ARG...] -- DIR B1 [ARG...] [-- DIR C1 ...]]
 *
 * Two or three programs are timed; four or six mean the second half are
 * their base runs (the same programs over a smaller job, in the same order).
 * One warm-up round, then ROUNDS timed ones. A round first removes every
 * PATH (untimed; a missing one is fine), so that each round starts from the
 * same state, then runs A, B and C, and then A1, B1 and C1 when given, each
 * in the DIR before it, in a session of its own (no controlling terminal, as
 * under cron), with standard input, output and error on /dev/null; each must
 * exit with status 0. The order within each group turns from round to round
 * (A B C, B C A, C A B, then C B A, A C B, B A C; for two, A B, B A, B A,
 * A B), so that each program runs first, in the middle and last, and after
 * each of the others, equally often: what one run leaves the next (caches,
 * the clock's speed) and the seat in the round favour no side. The base runs
 * are taken in the same rounds so that a change in the machine's speed falls on
 * both sides of a difference alike.
 *
 * Prints one line: "A-MS B-MS [C-MS] A-PEAK-KIB B-PEAK-KIB [C-PEAK-KIB]
 * SELF-KIB", and with the base runs " A-LESS-A1-MS B-LESS-B1-MS
 * [C-LESS-C1-MS]": medians over the rounds (of the differences, for the
 * last ones), the peaks the largest resident set a run reached (wait4's
 * ru_maxrss) and SELF the harness's own peak, which a started program's
 * figure cannot fall below.
 * Exits 2 on a usage or set-up error, 3 when a run fails. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum {
  kMostRounds = 100000,
  kMostResets = 16,
  kMostTimed = 3,
  kMostPrograms = 2 * kMostTimed
};

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Runs argv once; returns its time in ms and stores its peak in *peakKiB.
 * Exits 3 when it cannot start or ends other than with status 0. */
static double timed(char** argv, long* peakKiB) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid;
  int status;
  struct rusage usage;
  const double start = nowMs();
  const int error =
      posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
  if (error != 0) {
    fprintf(stderr, "spawn_pair: %s: %s\n", argv[0], strerror(error));
    exit(3);
  }
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("spawn_pair: wait4");
      exit(3);
    }
  }
  const double took = nowMs() - start;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "spawn_pair: %s ended with %s %d\n", argv[0],
            WIFEXITED(status) ? "status" : "signal",
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    exit(3);
  }
  *peakKiB = usage.ru_maxrss;
  return took;
}

/* The harness's own peak resident set in KiB (VmHWM), or 0. A child
 * started by posix_spawn shares this memory up to its exec, and the kernel
 * takes that peak into the child's figure. */
static long ownPeakKiB(void) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return 0;
  char line[256];
  long kib = 0;
  while (fgets(line, sizeof line, status) != NULL) {
    if (sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  }
  fclose(status);
  return kib;
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* values, int n) {
  qsort(values, (size_t)n, sizeof *values, byValue);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static int usage(void) {
  fputs(
      "usage: spawn_pair ROUNDS [-r PATH]... -- DIR A [ARG...] -- DIR B "
      "[ARG...]\n"
      "                  [-- DIR C [ARG...]]\n"
      "                  [-- DIR A1 [ARG...] -- DIR B1 [ARG...] "
      "[-- DIR C1 [ARG...]]]\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 8) return usage();
  const int rounds = atoi(argv[1]);
  if (rounds < 1 || rounds > kMostRounds) return usage();
  const char* resets[kMostResets];
  int resetCount = 0;
  int i = 2;
  for (; i < argc && strcmp(argv[i], "--") != 0; i += 2) {
    if (strcmp(argv[i], "-r") != 0 || i + 1 >= argc ||
        resetCount == kMostResets) {
      return usage();
    }
    resets[resetCount++] = argv[i + 1];
  }
  /* Split what follows into the programs' directories and argument
   * vectors, in place: each "--" becomes the end of the vector before. */
  const char* dirs[kMostPrograms];
  char** programs[kMostPrograms];
  int count = 0;
  while (i < argc) {
    if (count == kMostPrograms || i + 2 >= argc ||
        strcmp(argv[i + 2], "--") == 0) {
      return usage();
    }
    argv[i] = NULL;
    dirs[count] = argv[i + 1];
    programs[count++] = argv + i + 2;
    i += 2;
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
  }
  if (count == 5 || count < 2) return usage();
  /* The programs timed; the rest, as many again, are their base runs. */
  const int timedCount = count > kMostTimed ? count / 2 : count;
  const int based = count > timedCount;

  double* ms[kMostPrograms];
  long peaks[kMostPrograms] = {0};
  for (int p = 0; p < count; ++p) {
    ms[p] = calloc((size_t)rounds, sizeof *ms[p]);
    if (ms[p] == NULL) return 2;
  }
  double* differences[kMostTimed];
  for (int p = 0; p < timedCount; ++p) {
    differences[p] = calloc((size_t)rounds, sizeof *differences[p]);
    if (differences[p] == NULL) return 2;
  }
  const long selfPeak = ownPeakKiB();
  for (int round = -1; round < rounds; ++round) {
    for (int r = 0; r < resetCount; ++r) {
      if (unlink(resets[r]) != 0 && errno != ENOENT) {
        fprintf(stderr, "spawn_pair: %s: %s\n", resets[r], strerror(errno));
        return 2;
      }
    }
    double took[kMostPrograms];
    /* The round's order within each group: turned by one seat a round,
     * and run backwards in every other stretch of timedCount rounds. */
    const int turn = round < 0 ? 0 : round;
    const int shift = turn % timedCount;
    const int backwards = turn / timedCount % 2;
    for (int step = 0; step < count; ++step) {
      const int group = step / timedCount * timedCount;
      int seat = step - group;
      if (backwards) seat = timedCount - 1 - seat;
      const int p = group + (shift + seat) % timedCount;
      if (chdir(dirs[p]) != 0) {
        fprintf(stderr, "spawn_pair: %s: %s\n", dirs[p], strerror(errno));
        return 2;
      }
      long kib;
      took[p] = timed(programs[p], &kib);
      if (round >= 0 && kib > peaks[p]) peaks[p] = kib;
    }
    if (round < 0) continue; /* the warm-up */
    for (int p = 0; p < count; ++p) ms[p][round] = took[p];
    if (based) {
      for (int p = 0; p < timedCount; ++p) {
        differences[p][round] = took[p] - took[p + timedCount];
      }
    }
  }
  for (int p = 0; p < timedCount; ++p) {
    printf("%s%.3f", p > 0 ? " " : "", median(ms[p], rounds));
  }
  for (int p = 0; p < timedCount; ++p) printf(" %ld", peaks[p]);
  printf(" %ld", selfPeak);
  if (based) {
    for (int p = 0; p < timedCount; ++p) {
      printf(" %.3f", median(differences[p], rounds));
    }
  }
  printf("\n");
  return 0;
}
