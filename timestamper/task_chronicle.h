#pragma once

#include <string>
#include <vector>

#include "process/error.h"
#include "process/writer.h"

namespace timestamper {

/// Runs the job `program` with `args` for a caller: reports the tool's own PID and then the job's
/// on `pidout` (each a big-endian signed 64-bit integer in one write) and closes `pidout`'s
/// descriptor right after the second, so that the caller reads exactly 16 bytes and then the end;
/// relays the job's standard output and standard error as stamped lines to `stdout` and `stderr`
/// and copies each into `dir`/job.stdout or `dir`/job.stderr; tells in `dir`/job.status when the
/// job started, as what command, and how it ended (see JobStatus); and gives the job's exit code
/// once both streams are done. The job does not get `pidout`'s descriptor. OUTDIR is opened by
/// openOutdir's rules, the job files by openJobFile's. Should the outputs stall, it returns the
/// code at once, as StreamChronicle does, and the caller ends the process without letting the
/// writers go. So too when `stdout` or `stderr` loses its reader: the error has `brokenPipe` set,
/// the job runs on, and job.status gets no end.
process::Result<long> TaskChronicle(process::Writer& stdout, process::Writer& stderr,
                                    process::Writer& pidout, const std::string& dir,
                                    const std::string& program, const std::vector<std::string>& args);

}  // namespace timestamper
