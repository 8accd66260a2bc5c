#include "process/log_line.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "process/date_time.h"

namespace process {

void logLine(std::string_view message) {
  std::string line(kDateTimeLength, '0');
  timespec now{};
  tm local{};
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && ::localtime_r(&now.tv_sec, &local) != nullptr) {
    formatDateTime(local, line.data());
  }
  line += ' ';
  line += message;
  if (line.back() != '\n') line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // standard error is gone: nowhere left to report
    done += static_cast<size_t>(n);
  }
}

void fatal(std::string_view message) {
  logLine(message);
  ::_exit(1);
}

}  // namespace process
