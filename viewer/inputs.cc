#include "viewer/inputs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "process/escape.h"
#include "process/system_error.h"
#include "viewer/json_text.h"

namespace viewer {
namespace {

process::Error failed(const std::string& name, int err) {
  if (err == EMFILE) {
    rlimit limit{};
    (void)::getrlimit(RLIMIT_NOFILE, &limit);
    return process::errorf("%s: too many inputs: the limit of %s open descriptors is reached (ulimit -n)",
                           {name, std::to_string(limit.rlim_cur)});
  }
  return process::systemError(name, err);
}

/// Raises the limit on open descriptors to its hard limit when `paths` may need more than it
/// allows: a directory's two files each, and a few descriptors for the tool itself.
process::MaybeError allowDescriptorsFor(const std::vector<std::string>& paths) {
  constexpr rlim_t kOwnDescriptors = 16;
  const rlim_t needed = 2 * static_cast<rlim_t>(paths.size()) + kOwnDescriptors;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return failed("getrlimit", errno);
  if (limit.rlim_cur == RLIM_INFINITY || needed <= limit.rlim_cur || limit.rlim_cur == limit.rlim_max) {
    return std::nullopt;
  }
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return failed("setrlimit", errno);
  return std::nullopt;
}

/// The first bytes of the input, to tell a compressed one: read ahead in a file, taken from a
/// pipe (and put back for the reader).
process::Result<std::string> magicOf(Input& input) {
  char bytes[kMagicLength];
  // Standard input may be a file read in part already: its bytes start where it stands.
  const off_t at = input.regularFile ? ::lseek(input.fd, 0, SEEK_CUR) : 0;
  if (at < 0) return process::systemError("lseek", errno);
  if (std::optional<process::Result<size_t>> n =
          input.source->readAt(static_cast<uint64_t>(at), bytes, sizeof bytes)) {
    if (!n->ok()) return n->error();
    return std::string(bytes, n->value());
  }
  size_t have = 0;
  while (have < sizeof bytes) {
    process::Result<size_t> n = input.source->read(bytes + have, sizeof bytes - have);
    if (!n.ok()) return n.error();
    if (n.value() == 0) break;
    have += n.value();
  }
  return std::string(bytes, have);
}

/// Puts a decoder between a compressed input and its reader. A followed pipe is not looked at:
/// its first bytes may be long in coming, and a compressed input cannot be followed anyway.
process::MaybeError unpackIfCompressed(Input& input, const Options& options) {
  input.compression = Compression::kNone;
  input.unpacked.reset();
  if (options.follow && !input.regularFile) return std::nullopt;
  process::Result<std::string> magic = magicOf(input);
  if (!magic.ok()) return process::errorf("%s: %s", {input.name, magic.error().text});
  input.compression = compressionOf(magic.value());
  if (input.compression == Compression::kNone) {
    if (!input.regularFile) input.unpacked = std::make_unique<PrefixedSource>(*input.source, std::move(magic.value()));
    return std::nullopt;
  }
  if (options.follow) {
    return process::errorf("%s: a %s-compressed input cannot be followed",
                           {input.name, compressionName(input.compression)});
  }
  const bool file = input.regularFile;
  // Decoded, it is read forward only, as a pipe is.
  input.regularFile = false;
  input.unpacked = std::make_unique<DecompressingSource>(*input.source, input.compression,
                                                         file ? std::string() : std::move(magic.value()));
  return std::nullopt;
}

/// Makes the reading side of an input whose descriptor is in place.
process::MaybeError prepare(Input& input, const Options& options) {
  struct stat st {};
  if (::fstat(input.fd, &st) != 0) return failed(input.name, errno);
  input.regularFile = S_ISREG(st.st_mode);
  input.device = st.st_dev;
  input.inode = st.st_ino;
  if (S_ISDIR(st.st_mode)) return failed(input.name, EISDIR);
  // Followed among others, a pipe is read only when it has something.
  input.source = std::make_unique<FdSource>(input.fd, input.regularFile, options.follow && !input.regularFile);
  if (process::MaybeError err = unpackIfCompressed(input, options)) return err;
  input.reader = std::make_unique<RecordReader>(input.unpacked ? *input.unpacked : *input.source);
  return std::nullopt;
}

/// The named input of a directory's job file, not opened yet.
std::unique_ptr<Input> jobFileInput(const std::string& path, const char* file, const char* mark,
                                    const char* stream) {
  auto input = std::make_unique<Input>();
  input->name = path + (path.ends_with('/') ? "" : "/") + file;
  input->mark = mark;
  input->jsonStream = jsonString(stream);
  input->named = true;
  return input;
}

/// A directory's job file, or nothing when it does not exist.
process::Result<std::unique_ptr<Input>> openJobFile(int dirfd, const std::string& path, const char* file,
                                                     const char* mark, const char* stream) {
  auto input = jobFileInput(path, file, mark, stream);
  input->fd = ::openat(dirfd, file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (input->fd < 0) {
    if (errno == ENOENT) return std::unique_ptr<Input>();
    return failed(input->name, errno);
  }
  input->owned.reset(input->fd);
  return input;
}

/// A directory's job file, or, when it is missing, the first of its archived forms there
/// (FILE.gz, FILE.zst, FILE.xz); nothing when none exists.
process::Result<std::unique_ptr<Input>> openJobFileOrArchive(int dirfd, const std::string& path, const char* file,
                                                              const char* mark, const char* stream) {
  process::Result<std::unique_ptr<Input>> plain = openJobFile(dirfd, path, file, mark, stream);
  if (!plain.ok() || plain.value()) return plain;
  for (const char* suffix : {".gz", ".zst", ".xz"}) {
    const std::string archived = std::string(file) + suffix;
    process::Result<std::unique_ptr<Input>> packed = openJobFile(dirfd, path, archived.c_str(), mark, stream);
    if (!packed.ok() || packed.value()) return packed;
  }
  return std::unique_ptr<Input>();
}

/// A job file still to come, with a descriptor of its own for the directory.
process::Result<std::unique_ptr<Input>> pendingJobFile(int dirfd, const std::string& path, const char* file,
                                                        const char* mark, const char* stream) {
  auto input = jobFileInput(path, file, mark, stream);
  input->jobFile = file;
  const int fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failed(path, errno);
  input->directory.reset(fd);
  return input;
}

/// The input a path names ("-": standard input), its descriptor open.
process::Result<std::unique_ptr<Input>> openPath(const std::string& path) {
  auto input = std::make_unique<Input>();
  input->name = path;
  // A mark is one line, whatever the name holds.
  input->mark = process::escapeControls(path);
  input->jsonStream = jsonString(path);
  if (path == "-") {
    input->fd = STDIN_FILENO;
    return input;
  }
  input->named = true;
  input->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (input->fd < 0) return failed(path, errno);
  input->owned.reset(input->fd);
  return input;
}

/// Adds to `inputs` the job files of the directory open as `dirfd` that `options` choose, those
/// still to come too when following; an error when there is none.
process::MaybeError addJobFiles(int dirfd, const std::string& path, const Options& options,
                                std::vector<std::unique_ptr<Input>>& inputs) {
  bool found = false;
  struct JobFile {
    const char* file;
    const char* mark;
    const char* stream;
    StreamChoice choice;
  };
  for (const JobFile& job : {JobFile{"job.stdout", "O", "out", StreamChoice::kOut},
                             JobFile{"job.stderr", "E", "err", StreamChoice::kErr}}) {
    if (options.stream != StreamChoice::kBoth && options.stream != job.choice) continue;
    process::Result<std::unique_ptr<Input>> file = openJobFileOrArchive(dirfd, path, job.file, job.mark, job.stream);
    if (!file.ok()) return file.error();
    if (!file.value() && options.follow) {
      // A viewer started before its job: the file is waited for in its directory.
      file = pendingJobFile(dirfd, path, job.file, job.mark, job.stream);
      if (!file.ok()) return file.error();
      inputs.push_back(std::move(file.value()));
      found = true;
      continue;
    }
    if (!file.value()) continue;
    if (process::MaybeError err = prepare(*file.value(), options)) return err;
    inputs.push_back(std::move(file.value()));
    found = true;
  }
  if (found) return std::nullopt;
  const char* missing = options.stream == StreamChoice::kOut   ? "no job.stdout in this directory"
                        : options.stream == StreamChoice::kErr ? "no job.stderr in this directory"
                                                               : "no job.stdout or job.stderr in this directory";
  return process::errorf("%s: %s", {path, missing});
}

}  // namespace

process::Result<bool> openIfThere(Input& input, const Options& options) {
  const int fd = ::openat(input.directory.get(), input.jobFile, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return failed(input.name, errno);
  }
  input.owned.reset(fd);
  input.fd = fd;
  input.directory.reset();
  if (process::MaybeError err = prepare(input, options)) return *err;
  return true;
}

process::Result<bool> reopenIfReplaced(Input& input, const Options& options) {
  if (!input.named) return false;
  struct stat st {};
  // A name that is gone for now is no new file yet.
  if (::stat(input.name.c_str(), &st) != 0) return errno == ENOENT ? process::Result<bool>(false) : failed(input.name, errno);
  if (st.st_dev == input.device && st.st_ino == input.inode) return false;
  const int fd = ::open(input.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? process::Result<bool>(false) : failed(input.name, errno);
  input.owned.reset(fd);
  input.fd = fd;
  if (process::MaybeError err = prepare(input, options)) return *err;
  return true;
}

process::Result<std::vector<std::unique_ptr<Input>>> openInputs(const Options& options) {
  if (process::MaybeError err = allowDescriptorsFor(options.paths)) return *err;
  std::vector<std::unique_ptr<Input>> inputs;
  inputs.reserve(options.paths.size());
  for (const std::string& path : options.paths) {
    process::Result<std::unique_ptr<Input>> input = openPath(path);
    if (!input.ok()) return input.error();
    struct stat st {};
    if (::fstat(input.value()->fd, &st) != 0) return failed(path, errno);
    if (S_ISDIR(st.st_mode)) {
      // The directory's descriptor stays open while its job files are opened through it.
      if (process::MaybeError err = addJobFiles(input.value()->fd, path, options, inputs)) return *err;
      continue;
    }
    if (process::MaybeError err = prepare(*input.value(), options)) return *err;
    inputs.push_back(std::move(input.value()));
  }
  return inputs;
}

}  // namespace viewer
