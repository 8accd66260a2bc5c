#pragma once

namespace process {

/// What a raw wait status says, decoded in this one place.
struct WaitStatus {
  enum class Kind {
    kExited,              ///< the child exited: `number` is its exit status
    kSignalled,           ///< a signal ended it: `number` is the signal (the core-dump bit aside)
    kStoppedOrContinued,  ///< the stopped or continued encoding: `number` is 0
  };
  Kind kind;
  int number;
};

/// Decodes the raw wait status `status`.
WaitStatus decodeWaitStatus(int status);

}  // namespace process
