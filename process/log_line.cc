#include "process/log_line.h"

#include <time.h>
#include <unistd.h>

#include <string>

#include "process/date_time.h"
#include "process/writer.h"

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
  // When standard error is gone there is nowhere left to report, so a failure is let be.
  (void)FdWriter(STDERR_FILENO, "/dev/stderr").write(line);
}

void fatal(std::string_view message) {
  logLine(message);
  ::_exit(1);
}

}  // namespace process
