/*
 * Writes all of a buffer to a descriptor and maps a failure by the writer's broken-pipe policy: no
 * error, an ordinary error, or an error marked as the tool's own output gone.
 */
#include "process/writer.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "process/system_call.h"
#include "process/system_error.h"

namespace process {

WriteResult FdWriter::write(std::string_view data) {
  const CallOutcome wrote = writeAll(fd_, data);
  if (wrote.err == 0) return {wrote.count, std::nullopt};
  if (wrote.err == EPIPE && onBrokenPipe_ == OnBrokenPipe::kStop) return {wrote.count, std::nullopt};
  Error error = systemError("write " + name_, wrote.err);
  // kEnd keeps the message but marks the error, so that endTool ends the process by SIGPIPE.
  if (wrote.err == EPIPE && onBrokenPipe_ == OnBrokenPipe::kEnd) error = Error::outputGone(std::move(error.text));
  return {wrote.count, std::move(error)};
}

FdWriter standardOutput() { return FdWriter(STDOUT_FILENO, "/dev/stdout", OnBrokenPipe::kEnd); }
FdWriter standardError() { return FdWriter(STDERR_FILENO, "/dev/stderr", OnBrokenPipe::kEnd); }

}  // namespace process
