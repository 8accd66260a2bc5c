#include "timestamper/task_chronicle.h"

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "process/unique_fd.h"
#include "timestamper/job_file.h"
#include "timestamper/job_file_writer.h"
#include "timestamper/outputter.h"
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

/// The job's two streams with their job files: made whole, and shared with the relays, so that a
/// relay left running still has them.
struct JobStreams {
  JobStreams(process::Writer& stdout, process::Writer& stderr, process::UniqueFd stdoutFd,
             process::UniqueFd stderrFd, const std::string& dir)
      : stdoutf(std::move(stdoutFd)),
        stderrf(std::move(stderrFd)),
        stdoutFile(stdoutf.get(), joinPath(dir, "job.stdout")),
        stderrFile(stderrf.get(), joinPath(dir, "job.stderr")),
        stdoutmw(stdout, &stdoutFile),
        stderrmw(stderr, &stderrFile) {}

  process::UniqueFd stdoutf;
  process::UniqueFd stderrf;
  JobFileWriter stdoutFile;
  JobFileWriter stderrFile;
  Outputter stdoutmw;
  Outputter stderrmw;
};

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

  auto streams =
      std::make_shared<JobStreams>(stdout, stderr, std::move(stdoutf.value()), std::move(stderrf.value()), dir);
  std::shared_ptr<Outputter> stdoutmw(streams, &streams->stdoutmw);
  std::shared_ptr<Outputter> stderrmw(streams, &streams->stderrmw);

  // The report is between the tool and its caller: the job never gets descriptor 3.
  process::Result<PipedChild> job = startPiped(program, args, stdoutmw, stderrmw, pidout.fd());
  if (!job.ok()) return job.error();
  if (process::MaybeError err = writePid(pidout, job.value().pid)) {
    // The job is left running, unwatched: the caller could not learn whom to watch.
    abandonRelays(job.value());
    return process::errorf("Unable to write the laucned PID to caller: %s", {err->text});
  }
  return relayUntilEnd(job.value(), *stdoutmw, *stderrmw).code;
}

}  // namespace timestamper
