#include "process/log_line.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "process/date_time.h"
#include "process/escape.h"
#include "process/system_call.h"
#include "process/writer.h"

namespace process {
namespace {

/// Writes the local date and time and a blank into `out` (kDateTimeLength + 1 bytes); zeros
/// stand in for a time that cannot be had.
void writeLinePrefix(char* out) noexcept {
  std::memset(out, '0', kDateTimeLength);
  timespec now{};
  tm local{};
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && ::localtime_r(&now.tv_sec, &local) != nullptr) {
    formatDateTime(local, out);
  }
  out[kDateTimeLength] = ' ';
}

void writeToStandardError(std::string_view line) {
  // When standard error is gone there is nowhere left to report, so a failure is let be.
  (void)FdWriter(STDERR_FILENO, "/dev/stderr").write(line);
}

}  // namespace

void logLine(std::string_view message) {
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  std::string line(kDateTimeLength + 1, ' ');
  writeLinePrefix(line.data());
  line += escapeControls(message);
  line += '\n';
  writeToStandardError(line);
}

void logFixedLine(std::string_view message) noexcept {
  constexpr size_t kMessageLimit = 200;
  char line[kDateTimeLength + 1 + kMessageLimit + 1];
  writeLinePrefix(line);
  const size_t length = std::min(message.size(), kMessageLimit);
  std::memcpy(line + kDateTimeLength + 1, message.data(), length);
  line[kDateTimeLength + 1 + length] = '\n';
  // Straight to the system: a writer's error would need memory for its text. When standard
  // error fails there is nowhere left to report, so the failure is let be.
  const size_t total = kDateTimeLength + 1 + length + 1;
  (void)writeAll(STDERR_FILENO, std::string_view(line, total), WhenFull::kStop);
}

void fatal(std::string_view message) {
  logLine(message);
  ::_exit(1);
}

}  // namespace process
