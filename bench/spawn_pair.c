/* spawn_pair: times two programs in turn, each started by posix_spawn, so
 * that no shell's fork, glob or argument list is in either time.
 *
 *   spawn_pair ROUNDS DIR [-r PATH]... -- A [ARG...] -- B [ARG...]
 *
 * One warm-up round, then ROUNDS timed ones. A round first removes every
 * PATH (untimed; a missing one is fine), so that each round starts from the
 * same state, then runs A and then B. Both run in DIR, in a session of
 * their own (no controlling terminal, as under cron), with standard input,
 * output and error on /dev/null; each must exit with status 0.
 *
 * Prints one line: "A-MEDIAN-MS B-MEDIAN-MS A-PEAK-KIB B-PEAK-KIB SELF-KIB",
 * the peaks the largest resident set a run reached (wait4's ru_maxrss) and
 * SELF the harness's own peak, which a started program's figure cannot
 * fall below.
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

enum { kMostRounds = 100000, kMostResets = 16 };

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
      "usage: spawn_pair ROUNDS DIR [-r PATH]... -- A [ARG...] -- B "
      "[ARG...]\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 6) return usage();
  const int rounds = atoi(argv[1]);
  if (rounds < 1 || rounds > kMostRounds) return usage();
  if (chdir(argv[2]) != 0) {
    perror("spawn_pair: chdir");
    return 2;
  }
  const char* resets[kMostResets];
  int resetCount = 0;
  int i = 3;
  for (; i < argc && strcmp(argv[i], "--") != 0; i += 2) {
    if (strcmp(argv[i], "-r") != 0 || i + 1 >= argc ||
        resetCount == kMostResets) {
      return usage();
    }
    resets[resetCount++] = argv[i + 1];
  }
  /* Split what follows into A's and B's argument vectors in place. */
  if (i >= argc) return usage();
  char** a = argv + i + 1;
  int j = i + 1;
  while (j < argc && strcmp(argv[j], "--") != 0) ++j;
  if (j == i + 1 || j + 1 >= argc) return usage();
  argv[j] = NULL;
  char** b = argv + j + 1;

  double* aMs = calloc((size_t)rounds, sizeof *aMs);
  double* bMs = calloc((size_t)rounds, sizeof *bMs);
  if (aMs == NULL || bMs == NULL) return 2;
  long aPeak = 0, bPeak = 0;
  const long selfPeak = ownPeakKiB();
  for (int round = -1; round < rounds; ++round) {
    for (int r = 0; r < resetCount; ++r) {
      if (unlink(resets[r]) != 0 && errno != ENOENT) {
        fprintf(stderr, "spawn_pair: %s: %s\n", resets[r], strerror(errno));
        return 2;
      }
    }
    long aKiB, bKiB;
    const double ta = timed(a, &aKiB);
    const double tb = timed(b, &bKiB);
    if (round < 0) continue; /* the warm-up */
    aMs[round] = ta;
    bMs[round] = tb;
    if (aKiB > aPeak) aPeak = aKiB;
    if (bKiB > bPeak) bPeak = bKiB;
  }
  printf("%.2f %.2f %ld %ld %ld\n", median(aMs, rounds), median(bMs, rounds),
         aPeak, bPeak, selfPeak);
  return 0;
}
