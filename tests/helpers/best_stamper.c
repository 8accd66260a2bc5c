/* best_stamper PROGRAM [ARGS...]: the least a stamping relay can do, as the bench's yardstick for
 * the relay's own processor time. Runs PROGRAM with its standard output on a pipe and relays it to
 * its own: one read of up to 256 KiB, one clock read per read, the date and time up to the second
 * formatted once a second, the nanoseconds once per read, a memchr per line, one write per read.
 * No fragment limit, no CR handling, no standard error: a bound from below, not a relay. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kReadSize = 256 * 1024, kStamp = 30 };

static char input[kReadSize];
/* Room for the worst read: every byte a line end, each with its stamp. */
static char output[(size_t)kReadSize * (kStamp + 1)];

static void writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      perror("best_stamper: write");
      exit(1);
    }
    data += n;
    size -= (size_t)n;
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: best_stamper PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    perror("best_stamper: pipe2");
    return 1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("best_stamper: fork");
    return 1;
  }
  if (pid == 0) {
    dup2(p[1], STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  close(p[1]);

  char stamp[kStamp];
  time_t second = -1;
  int lineStart = 1;
  for (;;) {
    ssize_t n = read(p[0], input, sizeof input);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != second) {
      struct tm utc;
      gmtime_r(&now.tv_sec, &utc);
      char head[32];
      strftime(head, sizeof head, "%Y/%m/%d %H:%M:%S.", &utc);
      memcpy(stamp, head, 20);
      second = now.tv_sec;
    }
    long nanos = now.tv_nsec;
    for (int i = 28; i >= 20; --i, nanos /= 10) stamp[i] = (char)('0' + nanos % 10);
    stamp[29] = ' ';

    char* out = output;
    const char* at = input;
    const char* end = input + n;
    while (at < end) {
      if (lineStart) {
        memcpy(out, stamp, kStamp);
        out += kStamp;
      }
      const char* lf = memchr(at, '\n', (size_t)(end - at));
      size_t length = lf != NULL ? (size_t)(lf - at) + 1 : (size_t)(end - at);
      memcpy(out, at, length);
      out += length;
      at += length;
      lineStart = lf != NULL;
    }
    writeAll(output, (size_t)(out - output));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
