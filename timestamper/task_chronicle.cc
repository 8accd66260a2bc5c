#include "timestamper/task_chronicle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/spawn.h"
#include "process/unique_fd.h"
#include "timestamper/job_file.h"
#include "timestamper/job_file_writer.h"
#include "timestamper/job_status.h"
#include "timestamper/outdir.h"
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

/// The fix for a caller that gave no descriptor 3 to write to (at a prompt, say), shown after the
/// error; none for a descriptor that took nothing for another reason.
std::string_view reportHint(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return "";
  return " (descriptor 3 must be open for the PID report: add 3>/dev/null to discard it)";
}

/// Ends the PID report: the caller reads the end of it, and no one can add to it through our
/// descriptor any more, neither by its number nor through /proc.
void endReport(process::Writer& pidout) {
  // Closed whatever the outcome: retrying a close could close another file.
  if (pidout.fd() >= 0) (void)::close(pidout.fd());
}

}  // namespace

process::Result<long> TaskChronicle(process::Writer& stdout, process::Writer& stderr,
                                    process::Writer& pidout, const std::string& dir,
                                    const std::string& program, const std::vector<std::string>& args) {
  if (process::MaybeError err = writePid(pidout, ::getpid())) {
    return process::errorf("Unable to write our PID to caller: %s%s", {err->text, reportHint(pidout.fd())});
  }
  // The job files are all made in the one directory OUTDIR names now.
  process::Result<process::UniqueFd> outdir = openOutdir(dir);
  if (!outdir.ok()) return process::errorf("Unable to create stdout file: %s", {outdir.error().text});
  process::Result<process::UniqueFd> stdoutf = openJobFile(dir, outdir.value().get(), "job.stdout");
  if (!stdoutf.ok()) return process::errorf("Unable to create stdout file: %s", {stdoutf.error().text});
  process::Result<process::UniqueFd> stderrf = openJobFile(dir, outdir.value().get(), "job.stderr");
  if (!stderrf.ok()) return process::errorf("Unable to create stderr file: %s", {stderrf.error().text});
  process::Result<process::UniqueFd> statusf = openJobFile(dir, outdir.value().get(), "job.status");
  if (!statusf.ok()) return process::errorf("Unable to create status file: %s", {statusf.error().text});
  JobFileWriter statusFile(statusf.value().get(), joinPath(dir, "job.status"));
  JobStatus status(statusFile);

  auto streams =
      std::make_shared<JobStreams>(stdout, stderr, std::move(stdoutf.value()), std::move(stderrf.value()), dir);
  std::shared_ptr<Outputter> stdoutmw(streams, &streams->stdoutmw);
  std::shared_ptr<Outputter> stderrmw(streams, &streams->stderrmw);

  // The report is between the tool and its caller: the job never gets descriptor 3.
  process::Result<PipedChild> job = startPiped(program, args, stdoutmw, stderrmw, pidout.fd());
  if (!job.ok()) return job.error();
  status.startNow();
  process::MaybeError reported = writePid(pidout, job.value().pid);
  endReport(pidout);
  if (reported) {
    // The job is left running, unwatched: the caller could not learn whom to watch.
    abandonRelays(job.value());
    return process::errorf("Unable to write the laucned PID to caller: %s", {reported->text});
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  status.writeStart(job.value().pid, argv);

  RelayEnd relayed = relayUntilEnd(job.value(), *stdoutmw, *stderrmw);
  // The tool ends as at the write that lost the reader: the job's end is not recorded.
  if (!relayed.code.ok() && relayed.code.error().brokenPipe) return relayed.code;
  status.endAt(relayed.reapedAt);
  status.writeEnd(relayed.waitStatus);
  return relayed.code;
}

}  // namespace timestamper
