#pragma once

#include <string>
#include <vector>

#include "process/error.h"
#include "process/writer.h"

namespace timestamper {

/// Runs `program` with `args`, relays its standard output and standard error as stamped lines to
/// `stdout` and `stderr`, and gives its exit code once both streams are done. Should the outputs
/// stall, it gives up on them and returns the code at once; the relays, still running, then use
/// `stdout` and `stderr` until the process ends, so the caller ends it without letting them go.
/// So too when either loses its reader: the error then has `brokenPipe` set, and the child runs on.
process::Result<long> StreamChronicle(process::Writer& stdout, process::Writer& stderr,
                                      const std::string& program, const std::vector<std::string>& args);

}  // namespace timestamper
