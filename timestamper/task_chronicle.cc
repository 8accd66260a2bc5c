#include "timestamper/task_chronicle.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "process/unique_fd.h"
#include "timestamper/job_file.h"
#include "timestamper/job_file_writer.h"
#include "timestamper/path_join.h"
#include "timestamper/supervise.h"

namespace timestamper {
namespace {

/// Writes `pid` as the PID report's big-endian signed 64-bit field, in one write.
process::MaybeError writePid(process::Writer& pidout, int64_t pid) {
  char field[8];
  auto bits = static_cast<uint64_t>(pid);
  for (int i = 7; i >= 0; --i, bits >>= 8) field[i] = static_cast<char>(bits & 0xFF);
  return pidout.write(std::string_view(field, sizeof field)).err;
}

}  // namespace

process::Result<long> TaskChronicle(process::Writer& stdout, process::Writer& stderr,
                                    process::Writer& pidout, const std::string& dir,
                                    const std::string& program, const std::vector<std::string>& args) {
  if (process::MaybeError err = writePid(pidout, ::getpid())) {
    return process::errorf("Unable to write our PID to caller: %s", {err->text});
  }
  process::UniqueFd outdir;  // OUTDIR, opened for the first job file and used for the second
  process::Result<process::UniqueFd> stdoutf = openJobFile(dir, outdir, "job.stdout");
  if (!stdoutf.ok()) return process::errorf("Unable to create stdout file: %s", {stdoutf.error().text});
  process::Result<process::UniqueFd> stderrf = openJobFile(dir, outdir, "job.stderr");
  if (!stderrf.ok()) return process::errorf("Unable to create stderr file: %s", {stderrf.error().text});

  JobFileWriter stdoutFile(stdoutf.value().get(), joinPath(dir, "job.stdout"));
  JobFileWriter stderrFile(stderrf.value().get(), joinPath(dir, "job.stderr"));
  Outputter stdoutmw(stdout, &stdoutFile);
  Outputter stderrmw(stderr, &stderrFile);

  // The report is between the tool and its caller: the job never gets descriptor 3.
  process::Result<PipedChild> job = startPiped(program, args, stdoutmw, stderrmw, pidout.fd());
  if (!job.ok()) return job.error();
  if (process::MaybeError err = writePid(pidout, job.value().pid)) {
    // The job is left running, unwatched: the caller could not learn whom to watch.
    abandonRelays(job.value());
    return process::errorf("Unable to write the laucned PID to caller: %s", {err->text});
  }
  return relayUntilEnd(job.value(), stdoutmw, stderrmw);
}

}  // namespace timestamper
