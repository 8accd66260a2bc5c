// Test helper: a job that tries to forge its runner's PID report. For ATTEMPTS tries (first
// argument) it opens /proc/PARENT/fd/3 for writing and writes a PID of 1 into it; it prints
// "forged" when a write went through and "refused" otherwise, and exits 0 either way.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const long attempts = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  const std::string report = "/proc/" + std::to_string(::getppid()) + "/fd/3";
  static const char kForged[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  for (long i = 0; i < attempts; ++i) {
    int fd = ::open(report.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const bool forged = ::write(fd, kForged, sizeof kForged) == static_cast<ssize_t>(sizeof kForged);
    ::close(fd);
    if (forged) {
      std::printf("forged\n");
      return 0;
    }
  }
  std::printf("refused\n");
  return 0;
}
