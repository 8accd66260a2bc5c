#include "timestamper/task_chronicle.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "process/system_error.h"
#include "process/unique_fd.h"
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

/// Creates or empties `dir`/`name`, close-on-exec, mode 0666 before the umask.
process::Result<process::UniqueFd> createJobFile(const std::string& dir, const char* name) {
  std::string path = joinPath(dir, name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return process::errorf("open %s: %s", {path, process::systemErrorText(errno)});
  return process::UniqueFd(fd);
}

}  // namespace

process::Result<long> TaskChronicle(process::Writer& stdout, process::Writer& stderr,
                                    process::Writer& pidout, const std::string& dir,
                                    const std::string& program, const std::vector<std::string>& args) {
  if (process::MaybeError err = writePid(pidout, ::getpid())) {
    return process::errorf("Unable to write our PID to caller: %s", {err->text});
  }
  process::Result<process::UniqueFd> stdoutf = createJobFile(dir, "job.stdout");
  if (!stdoutf.ok()) return process::errorf("Unable to create stdout file: %s", {stdoutf.error().text});
  process::Result<process::UniqueFd> stderrf = createJobFile(dir, "job.stderr");
  if (!stderrf.ok()) return process::errorf("Unable to create stderr file: %s", {stderrf.error().text});

  process::FdWriter stdoutFile(stdoutf.value().get(), joinPath(dir, "job.stdout"));
  process::FdWriter stderrFile(stderrf.value().get(), joinPath(dir, "job.stderr"));
  Outputter stdoutmw(stdout, &stdoutFile);
  Outputter stderrmw(stderr, &stderrFile);

  process::Result<PipedChild> job = startPiped(program, args);
  if (!job.ok()) return job.error();
  if (process::MaybeError err = writePid(pidout, job.value().pid)) {
    // The job is left running, unwatched: the caller could not learn whom to watch.
    return process::errorf("Unable to write the laucned PID to caller: %s", {err->text});
  }
  return relayUntilEnd(job.value(), stdoutmw, stderrmw);
}

}  // namespace timestamper
