#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process/error.h"

namespace process {

/// How to start a child.
struct Command {
  std::string program;                 ///< the name as given: argument zero, and what is searched for
  std::vector<std::string> args;       ///< arguments after argument zero
  const std::vector<std::string>* environment = nullptr;  ///< the child's environment; null: ours
  const char* searchPath = nullptr;    ///< the PATH to search `program` in
  int stdinFd = 0;                     ///< descriptors that become the child's 0, 1 and 2
  int stdoutFd = 1;
  int stderrFd = 2;
  /// A descriptor of ours above 2 that the child must not have, whatever its close-on-exec flag says
  /// (one inherited from our caller that is between us and the caller only); -1: none.
  int withheldFd = -1;
};

/// Starts the child from the calling thread, whose signal mask it inherits. It starts with the
/// signal dispositions this process inherited: SIGPIPE, and SIGXFSZ once we ignore it ourselves
/// (`ignoreFileSizeLimit`), are reset to their default, and glibc's own signals are not left
/// ignored. Every other descriptor of ours is close-on-exec. Errors read
/// `exec: "NAME": executable file not found in $PATH` or "fork/exec PATH: system text".
Result<pid_t> spawn(const Command& command);

/// Waits for the child to end. None when it exited with status 0; an error carrying the wait
/// status when it ended otherwise; a plain error when waiting failed.
MaybeError waitChild(pid_t pid);


}  // namespace process
