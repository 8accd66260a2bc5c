// Test helper: prints what a started child inherited, one fact a line: each open descriptor,
// each signal not at its default disposition, and each blocked signal.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

int main() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 2;
  int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    long fd = std::strtol(e->d_name, nullptr, 10);
    if (fd != own) std::printf("fd %ld\n", fd);
  }
  closedir(dir);
  sigset_t blocked;
  sigprocmask(SIG_SETMASK, nullptr, &blocked);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_DFL) {
      std::printf("handled %d\n", sig);
    }
    if (sigismember(&blocked, sig) == 1) std::printf("blocked %d\n", sig);
  }
  return 0;
}
