#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process/error.h"
#include "timestamper/outputter.h"
#include "process/stop_signal.h"

namespace timestamper {

/// A child started with its standard output and standard error on pipes of their own.
struct PipedChild {
  pid_t pid;
  int stdoutr;  // read ends: never closed, a relay may still be reading as the process ends
  int stderrr;
  process::StopSignal stop;
};

/// Creates the two pipes and the stop signal, then starts `program` with the tool's standard
/// input, environment and working directory and the pipes' write ends as its standard output and
/// error, and closes the tool's copies of those write ends.
process::Result<PipedChild> startPiped(const std::string& program,
                                       const std::vector<std::string>& args);

/// Relays both streams of the child through their outputters until it ends, then raises the stop
/// signal and waits for both relays. Gives the child's exit code. When the outputters' streams
/// are one destination, their writes take one lock. Should the outputs take nothing for a second
/// while each relay still running is blocked in a write, it gives up on them and ends the
/// process at once, as the tool's main would: with the child's code, or the fatal report.
process::Result<long> relayUntilEnd(const PipedChild& child, Outputter& stdoutw, Outputter& stderrw);

}  // namespace timestamper
