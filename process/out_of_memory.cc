#include "process/out_of_memory.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

#include "process/log_line.h"

namespace process {
namespace {

std::terminate_handler previousHandler = nullptr;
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

[[noreturn]] void onTerminate() {
  // A failure inside this handler, or a second in the same thread, ends the process at once.
  if (reportingHere) ::_exit(1);
  reportingHere = true;
  if (terminatingForLackOfMemory()) {
    // Threads that run out together: the first reports and ends the process; the others wait for it.
    if (reporting.exchange(true)) {
      for (;;) ::pause();
    }
    logFixedLine("Unable to allocate memory: out of memory");
    ::_exit(1);
  }
  reportingHere = false;
  if (previousHandler != nullptr) previousHandler();
  std::abort();
}

}  // namespace

void reportOutOfMemory() {
  // The time zone is loaded now, while there is memory for it, so the report can carry local time.
  ::tzset();
  std::terminate_handler previous = std::set_terminate(&onTerminate);
  if (previous != &onTerminate) previousHandler = previous;
}

}  // namespace process
