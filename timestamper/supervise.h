#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "process/error.h"
#include "process/stop_signal.h"
#include "timestamper/outputter.h"
#include "timestamper/relay.h"

namespace timestamper {

/// A child started with its standard output and standard error on pipes of their own, each
/// with its relay, started and held before the child.
struct PipedChild {
  pid_t pid;
  int stdoutr;  // read ends: never closed, a relay may still be reading as the process ends
  int stderrr;
  std::shared_ptr<const process::StopSignal> stop;  // shared with the relays
  std::shared_ptr<Relay> stdoutRelay;  // held until `relayUntilEnd`
  std::shared_ptr<Relay> stderrRelay;
};

/// How relaying a child's streams ended.
struct RelayEnd {
  process::Result<long> code;  ///< the child's exit code, or why there is none
  /// The outputs stalled: the relays were given up and left running on what they share (their
  /// outputters, and the writers those keep), which the caller must not take from them. The
  /// process is to end now, without waiting for them.
  bool stalled = false;
};

/// Creates the two pipes and the stop signal, starts the relays of both streams through their
/// outputters, which they share, held, and only then starts `program` with the tool's standard input, environment
/// and working directory and the pipes' write ends as its standard output and error; closes the
/// tool's copies of those write ends. `withheldFd`, when not -1, is a descriptor of ours the
/// child does not get. On every failure no child exists and no relay is left: "Unable to
/// create stdout pipe: %s", "Unable to create stderr pipe: %s", "Unable to create the stop
/// signal: %s", "Unable to start relaying: %s", "Unable to run %s: %s". When the outputters'
/// streams are one destination, their writes take one lock.
process::Result<PipedChild> startPiped(const std::string& program, const std::vector<std::string>& args,
                                       const std::shared_ptr<Outputter>& stdoutw,
                                       const std::shared_ptr<Outputter>& stderrw, int withheldFd = -1);

/// Ends the relays of a child that is to be left running unwatched: nothing of its output is
/// relayed.
void abandonRelays(PipedChild& child);

/// Releases both relays and relays the child's streams until it ends, then raises the stop
/// signal and waits for both relays. Gives the child's exit code. Should the outputs take
/// nothing for a second while each relay still running is blocked in a write, it gives up on
/// them, leaves them running on what they share, and returns at once, stalled.
RelayEnd relayUntilEnd(PipedChild& child, Outputter& stdoutw, Outputter& stderrw);

}  // namespace timestamper
