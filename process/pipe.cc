/*
 * Makes a pipe with pipe2 and O_CLOEXEC, so neither end passes into a program started by exec.
 */
#include "process/pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "process/system_error.h"

namespace process {

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return systemError("", errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace process
