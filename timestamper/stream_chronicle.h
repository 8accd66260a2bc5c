#pragma once

#include <string>
#include <vector>

#include "process/error.h"
#include "process/writer.h"

namespace timestamper {

/// Runs `program` with `args`, relays its standard output and standard error as stamped lines to
/// `stdout` and `stderr`, and gives its exit code once both streams are done.
process::Result<long> StreamChronicle(process::Writer& stdout, process::Writer& stderr,
                                      const std::string& program, const std::vector<std::string>& args);

}  // namespace timestamper
