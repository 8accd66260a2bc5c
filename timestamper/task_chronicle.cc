#include "timestamper/task_chronicle.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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

/// Opens `path`, a symbolic link `name` in `outdir`, through that very link when it belongs to
/// this process's effective user or to root. The link is held by a descriptor of its own from
/// the moment it is looked at, so its owner and its target are read from the same link even
/// while someone swaps the name: the check and the use cannot come apart.
process::Result<process::UniqueFd> openThroughOwnLink(int outdir, const std::string& path, const char* name,
                                                      int flags) {
  process::UniqueFd link(::openat(outdir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (link.get() < 0) return process::errorf("open %s: %s", {path, process::systemErrorText(errno)});
  struct stat st {};
  if (::fstat(link.get(), &st) != 0) return process::errorf("stat %s: %s", {path, process::systemErrorText(errno)});
  if (!S_ISLNK(st.st_mode)) return process::errorf("open %s: %s", {path, "replaced while being opened"});
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return process::errorf("open %s: not following a symbolic link owned by another user (uid %s)",
                           {path, std::to_string(st.st_uid)});
  }
  char target[PATH_MAX];
  ssize_t length = ::readlinkat(link.get(), "", target, sizeof target);
  if (length < 0) return process::errorf("readlink %s: %s", {path, process::systemErrorText(errno)});
  if (static_cast<size_t>(length) == sizeof target) {
    return process::errorf("readlink %s: %s", {path, process::systemErrorText(ENAMETOOLONG)});
  }
  target[length] = '\0';
  // A relative target is relative to the link's own directory, as when the system follows it.
  int fd = ::openat(outdir, target, flags, 0666);
  if (fd < 0) return process::errorf("open %s: %s", {path, process::systemErrorText(errno)});
  return process::UniqueFd(fd);
}

/// Creates or empties `dir`/`name`, close-on-exec, mode 0666 before the umask. `outdir` is
/// `dir`, opened by the first call, so that both files are made in one and the same directory.
/// A symbolic link there is followed only when this process's effective user or root made it:
/// one planted by another user who may write `dir` would have us create or empty a file of
/// that user's choosing.
process::Result<process::UniqueFd> createJobFile(const std::string& dir, process::UniqueFd& outdir, const char* name) {
  const std::string path = joinPath(dir, name);
  if (outdir.get() < 0) {
    // Only searching the directory is needed, as for opening a path through it.
    outdir.reset(::open(joinPath(dir, ".").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (outdir.get() < 0) return process::errorf("open %s: %s", {path, process::systemErrorText(errno)});
  }
  constexpr int kFlags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
  int fd = ::openat(outdir.get(), name, kFlags | O_NOFOLLOW, 0666);
  if (fd >= 0) return process::UniqueFd(fd);
  // With O_NOFOLLOW, ELOOP says the name is a symbolic link; nothing was created or emptied.
  if (errno != ELOOP) return process::errorf("open %s: %s", {path, process::systemErrorText(errno)});
  return openThroughOwnLink(outdir.get(), path, name, kFlags);
}

}  // namespace

process::Result<long> TaskChronicle(process::Writer& stdout, process::Writer& stderr,
                                    process::Writer& pidout, const std::string& dir,
                                    const std::string& program, const std::vector<std::string>& args) {
  if (process::MaybeError err = writePid(pidout, ::getpid())) {
    return process::errorf("Unable to write our PID to caller: %s", {err->text});
  }
  process::UniqueFd outdir;  // OUTDIR, opened for the first job file and used for the second
  process::Result<process::UniqueFd> stdoutf = createJobFile(dir, outdir, "job.stdout");
  if (!stdoutf.ok()) return process::errorf("Unable to create stdout file: %s", {stdoutf.error().text});
  process::Result<process::UniqueFd> stderrf = createJobFile(dir, outdir, "job.stderr");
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
