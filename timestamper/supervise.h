#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "process/error.h"
#include "timestamper/outputter.h"
#include "timestamper/relay.h"

namespace timestamper {

/// A child started with its standard output and standard error on pipes of their own, and the
/// relay that reads them, made before the child.
struct PipedChild {
  pid_t pid;
  int stdoutr;  // read ends: never closed, a writer may still be at work as the process ends
  int stderrr;
  std::shared_ptr<Relay> relay;  // run by `relayUntilEnd`
};

/// How relaying a child's streams ended.
struct RelayEnd {
  process::Result<long> code;  ///< the child's exit code, or why there is none
  process::Result<int> waitStatus;  ///< the raw wait status it was reaped with, or why there is none
  std::chrono::steady_clock::time_point reapedAt;  ///< when it was reaped
  /// An output stopped taking data: its writer was given up and left running on what it shares
  /// (its outputter, and the writers that keeps), which the caller must not take from it. The
  /// process is to end now, without waiting for it.
  bool stalled = false;
};

/// Creates the two pipes and what the relay waits with, and only then starts `program` with the
/// tool's standard input, environment and working directory and the pipes' write ends as its
/// standard output and error; closes the tool's copies of those write ends. `withheldFd`, when not
/// -1, is a descriptor of ours the child does not get. On every failure no child exists: "Unable
/// to create stdout pipe: %s", "Unable to create stderr pipe: %s", "Unable to start relaying: %s",
/// "Unable to run %s: %s". When the outputters' streams are one destination, their writes take
/// one lock.
process::Result<PipedChild> startPiped(const std::string& program, const std::vector<std::string>& args,
                                       const std::shared_ptr<Outputter>& stdoutw,
                                       const std::shared_ptr<Outputter>& stderrw, int withheldFd = -1);

/// Leaves a child running unwatched: nothing of its output is relayed.
void abandonRelays(PipedChild& child);

/// Relays the child's streams until it ends and for the grace period after (Relay), then waits
/// for the writers. Gives the child's exit code. A writer whose destination took nothing, and was
/// not writable, for a second after the child's end is given up and left running, and the call
/// returns stalled once the others are done. When the tool's own output or error loses its reader,
/// the call returns at once, the child neither waited for nor reaped, with that error
/// (Error::brokenPipe) for its code and wait status; the writers are left running, as for a stall.
RelayEnd relayUntilEnd(PipedChild& child, Outputter& stdoutw, Outputter& stderrw);

}  // namespace timestamper
