#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process/error.h"
#include "timestamper/outputter.h"
#include "timestamper/stop_signal.h"

namespace timestamper {

/// A child started with its standard output and standard error on pipes of their own.
struct PipedChild {
  pid_t pid;
  int stdoutr;  // read ends: never closed, a relay may still be reading as the process ends
  int stderrr;
  StopSignal stop;
};

/// Creates the two pipes and the stop signal, then starts `program` with the tool's standard
/// input, environment and working directory and the pipes' write ends as its standard output and
/// error, and closes the tool's copies of those write ends.
process::Result<PipedChild> startPiped(const std::string& program,
                                       const std::vector<std::string>& args);

/// Relays both streams of the child through their outputters until it ends, then raises the stop
/// signal and waits for both relays, standard output's first. Gives the child's exit code.
process::Result<long> relayUntilEnd(const PipedChild& child, Outputter& stdoutw, Outputter& stderrw);

}  // namespace timestamper
