/* floor: the least work a program can do for the jobs arklet does, the
 * figure each of its timed rows is set against.
 *
 *   floor all DIR OUT    lists DIR itself and, for each name ending in
 *                        ".MSG" (any case), opens the file, takes its status,
 *                        reads it whole and closes it; the bytes go to OUT
 *                        (created or truncated) in batches of 64 KiB: the
 *                        job of a run over an area of new messages.
 *   floor headers DIR    lists DIR the same way and, for each such name,
 *                        opens the file, reads its 190-byte header and
 *                        closes it, writing nothing: the job of a run over
 *                        an area whose messages are all known.
 *   floor checked-all DIR OUT
 *                        as `all`, and takes the file's status once more
 *                        after its last read.
 *   floor checked-headers DIR
 *                        as `headers`, and takes the file's status after the
 *                        open, before the header is read.
 *
 * The checked modes make the status calls a run cannot leave out while it
 * keeps arklet's guarantees: a message is trusted only once its status
 * shows a plain file of the right owner with one link, taken on the open
 * descriptor before a byte is read, and a message archived is kept only
 * when its status after the copy shows it unchanged (one changed while it
 * was read waits for the next run). The floors do no more than make the
 * calls: they judge nothing.
 *
 * Exits 0, or 1 with a line on standard error when a call fails; 2 on a
 * usage error. No order, no checks, no text handling: whatever arklet does
 * beyond this is its own cost. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBatchBytes = 64 * 1024, kHeaderBytes = 190 };

static char batch[kBatchBytes];
static size_t filled;

static int fail(const char* what, const char* name) {
  fprintf(stderr, "floor: %s: %s failed\n", name, what);
  return 1;
}

/* Whether name ends in ".MSG" in any case. */
static int isMessageName(const char* name) {
  const size_t length = strlen(name);
  return length > 4 && strcasecmp(name + length - 4, ".MSG") == 0;
}

/* Writes the batch out whole; returns 0, or -1 when a write fails. */
static int writeBatch(int out) {
  size_t done = 0;
  while (done < filled) {
    const ssize_t n = write(out, batch + done, filled - done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  filled = 0;
  return 0;
}

/* Reads the file's length as its status gives it, in pieces that fill the
 * batch, and, when checked, takes its status again after the last read;
 * returns 0, or -1 when a call fails. */
static int copyMessage(int fd, int out, int checked) {
  struct stat status;
  if (fstat(fd, &status) != 0) return -1;
  size_t left = (size_t)status.st_size;
  while (left > 0) {
    if (filled == kBatchBytes && writeBatch(out) != 0) return -1;
    size_t want = kBatchBytes - filled;
    if (want > left) want = left;
    const ssize_t n = read(fd, batch + filled, want);
    if (n < 0) return -1;
    if (n == 0) break;
    filled += (size_t)n;
    left -= (size_t)n;
  }
  if (checked && fstat(fd, &status) != 0) return -1;
  return 0;
}

/* Takes the file's status, when checked, and reads its header; returns 0,
 * or -1 when a call fails. */
static int readHeader(int fd, int checked) {
  char header[kHeaderBytes];
  struct stat status;
  if (checked && fstat(fd, &status) != 0) return -1;
  return read(fd, header, sizeof header) < 0 ? -1 : 0;
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const int checked = strncmp(mode, "checked-", 8) == 0;
  if (checked) mode += 8;
  const int all = argc == 4 && strcmp(mode, "all") == 0;
  const int headers = argc == 3 && strcmp(mode, "headers") == 0;
  if (!all && !headers) {
    fputs(
        "usage: floor [checked-]all DIR OUT\n"
        "       floor [checked-]headers DIR\n",
        stderr);
    return 2;
  }
  DIR* dir = opendir(argv[2]);
  if (dir == NULL) return fail("opendir", argv[2]);
  const int dirFd = dirfd(dir);
  int out = -1;
  if (all) {
    out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return fail("open", argv[3]);
  }
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    if (!isMessageName(entry->d_name)) continue;
    const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("open", entry->d_name);
    if ((all ? copyMessage(fd, out, checked) : readHeader(fd, checked)) != 0) {
      return fail("read", entry->d_name);
    }
    if (close(fd) != 0) return fail("close", entry->d_name);
  }
  if (all && (writeBatch(out) != 0 || close(out) != 0)) {
    return fail("write", argv[3]);
  }
  closedir(dir);
  return 0;
}
