#include "process/out_of_memory.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "process/log_line.h"
#include "process/system_call.h"

namespace process {
namespace {

std::terminate_handler previousHandler = nullptr;
// The report: a log line with the message, or a plain line, and the status.
const char* reportMessage = "Unable to allocate memory: out of memory";
bool reportAsLogLine = true;
int reportStatus = 1;
std::atomic<bool> reporting{false};
thread_local bool reportingHere = false;

bool terminatingForLackOfMemory() {
  // Rethrowing the current exception allocates nothing; with none current it would terminate again.
  if (!std::current_exception()) return false;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

/// Writes `text` (up to 200 bytes of it) and a line feed to standard error in one write, without
/// allocating memory.
void writeFixedLine(const char* text) noexcept {
  constexpr size_t kTextLimit = 200;
  char line[kTextLimit + 1];
  const size_t length = std::min(std::strlen(text), kTextLimit);
  std::copy_n(text, length, line);
  line[length] = '\n';
  // When standard error is gone there is nowhere left to report, so a failure is let be.
  (void)writeAll(STDERR_FILENO, std::string_view(line, length + 1), WhenFull::kStop);
}

[[noreturn]] void onTerminate() {
  // A failure inside this handler, or a second in the same thread, ends the process at once.
  if (reportingHere) ::_exit(1);
  reportingHere = true;
  if (terminatingForLackOfMemory()) {
    // Threads that run out together: the first reports and ends the process; the others wait for it.
    if (reporting.exchange(true)) {
      for (;;) ::pause();
    }
    if (reportAsLogLine) {
      logFixedLine(reportMessage);
    } else {
      writeFixedLine(reportMessage);
    }
    ::_exit(reportStatus);
  }
  reportingHere = false;
  if (previousHandler != nullptr) previousHandler();
  std::abort();
}

}  // namespace

void reportOutOfMemory(const char* line, int status) {
  reportMessage = line;
  reportAsLogLine = false;
  reportStatus = status;
  reportOutOfMemory();
}

void reportOutOfMemory() {
  // The time zone is loaded now, while there is memory for it, so the report can carry local time.
  ::tzset();
  std::terminate_handler previous = std::set_terminate(&onTerminate);
  if (previous != &onTerminate) previousHandler = previous;
}

}  // namespace process
