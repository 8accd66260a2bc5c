#include "viewer/inputs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "process/escape.h"
#include "process/system_error.h"
#include "viewer/input/trusted_job_file.h"
#include "viewer/output/json_text.h"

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
/// allows: a directory's three files each, a descriptor of the directory for each, and a few
/// descriptors for the tool itself.
process::MaybeError allowDescriptorsFor(const std::vector<std::string>& paths) {
  constexpr rlim_t kOwnDescriptors = 16;
  const rlim_t needed = 6 * static_cast<rlim_t>(paths.size()) + kOwnDescriptors;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return failed("getrlimit", errno);
  if (limit.rlim_cur == RLIM_INFINITY || needed <= limit.rlim_cur || limit.rlim_cur == limit.rlim_max) {
    return std::nullopt;
  }
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return failed("setrlimit", errno);
  return std::nullopt;
}

/// Why the job file `name` is not read.
process::Error refusedError(const std::string& name, const std::string& why) {
  return process::errorf("%s: %s (%s)", {name, why, kJobFileRule});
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

/// `path` as an absolute path, for those that read the output elsewhere: after the working
/// directory `cwd` when relative, with "." and ".." taken away as written (and as given when
/// the working directory is not known).
std::string absolutePath(const std::string& path, const std::string& cwd) {
  if (!path.starts_with('/') && cwd.empty()) return path;
  const std::string whole = path.starts_with('/') ? path : cwd + "/" + path;
  std::vector<std::string_view> parts;
  for (size_t at = 0; at < whole.size();) {
    const size_t slash = std::min(whole.find('/', at), whole.size());
    const std::string_view part(whole.data() + at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string absolute;
  for (std::string_view part : parts) {
    absolute += '/';
    absolute += part;
  }
  return absolute.empty() ? "/" : absolute;
}

/// The working directory, or empty when it cannot be had.
std::string workingDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE || buffer.size() > (size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

/// The job files of a directory, in the order they are merged: of equal stamps, the job's own
/// lines go before its status.
struct JobFile {
  const char* file;
  const char* mark;
  const char* stream;
  unsigned choice;
  StreamKind kind;
  /// Its archived forms, which stand for it when it is missing, in the order they are looked for.
  const char* archived[3];
};
constexpr JobFile kJobFiles[] = {
    {"job.stdout", "O", "out", kOutStream, StreamKind::kOut, {"job.stdout.gz", "job.stdout.zst", "job.stdout.xz"}},
    {"job.stderr", "E", "err", kErrStream, StreamKind::kErr, {"job.stderr.gz", "job.stderr.zst", "job.stderr.xz"}},
    {"job.status", "S", "status", kStatusStream, StreamKind::kStatus,
     {"job.status.gz", "job.status.zst", "job.status.xz"}}};

/// The named input of a directory's job file, not opened yet, with a descriptor of its own for
/// the directory.
process::Result<std::unique_ptr<Input>> jobFileInput(int dirfd, const std::string& path, const JobFile& job) {
  auto input = std::make_unique<Input>();
  input->name = path + (path.ends_with('/') ? "" : "/") + job.file;
  input->mark = job.mark;
  input->jsonStream = jsonString(job.stream);
  input->stream = job.kind;
  input->named = true;
  input->jobFile = job.file;
  const int fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failed(path, errno);
  input->directory.reset(fd);
  return input;
}

/// Opens the job file of `input` by the rule, unless it is the file `unless` (see
/// openTrustedJobFile). Whether it was opened into `into`: false when missing or the same, or,
/// given `refusal`, refused (said there); without it a refusal is an error.
process::Result<bool> openByRule(const Input& input, process::UniqueFd& into, const struct stat* unless = nullptr,
                                 std::string* refusal = nullptr) {
  JobFileOpening opening = openTrustedJobFile(input.directory.get(), input.jobFile, unless);
  if (opening.err == ENOENT) return false;
  if (opening.err != 0) return failed(input.name, opening.err);
  if (opening.refused) {
    process::Error err = refusedError(input.name, *opening.refused);
    if (refusal == nullptr) return err;
    *refusal = err.text;
    return false;
  }
  if (opening.fd.get() < 0) return false;
  into = std::move(opening.fd);
  return true;
}

/// The input a path names ("-": standard input), its descriptor open.
process::Result<std::unique_ptr<Input>> openPath(const std::string& path, const std::string& cwd) {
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
  input->filePath = jsonString(absolutePath(path, cwd));
  input->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (input->fd < 0) return failed(path, errno);
  input->owned.reset(input->fd);
  return input;
}

/// What is said when a directory has none of the job files `streams` choose.
std::string noJobFiles(unsigned streams) {
  // A job.status alone is no record: by default out and err are named, as before it was read.
  if (streams == kEveryStream) streams = kOutStream | kErrStream;
  std::vector<std::string> names;
  for (const JobFile& job : kJobFiles) {
    if ((streams & job.choice) != 0) names.emplace_back(job.file);
  }
  std::string text = "no ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text + " in this directory";
}

/// Adds to `inputs` the job files of the directory open as `dirfd` that `options` choose, those
/// still to come too when following; an error when there is none. A record without job.status
/// (from an older run) reads as before; one with only job.status (a job that has written nothing
/// yet) shows how it started. A file the rule refuses is left out, and said in `refused`.
process::MaybeError addJobFiles(int dirfd, const std::string& path, const Options& options,
                                std::vector<std::unique_ptr<Input>>& inputs, std::vector<std::string>& refused) {
  bool found = false;
  for (const JobFile& job : kJobFiles) {
    if ((options.streams & job.choice) == 0) continue;
    process::Result<std::unique_ptr<Input>> file = jobFileInput(dirfd, path, job);
    if (!file.ok()) return file.error();
    Input& input = *file.value();
    std::string refusal;
    process::Result<bool> opened = openByRule(input, input.owned, nullptr, &refusal);
    if (!opened.ok()) return opened.error();
    // A missing file may be there archived (which a follow refuses, as it is not written on).
    for (size_t i = 0; refusal.empty() && !opened.value() && i < std::size(job.archived); ++i) {
      input.jobFile = job.archived[i];
      input.name = path + (path.ends_with('/') ? "" : "/") + job.archived[i];
      opened = openByRule(input, input.owned, nullptr, &refusal);
      if (!opened.ok()) return opened.error();
    }
    if (refusal.empty() && !opened.value()) {
      // None is there yet: a follow waits for the plain file.
      input.jobFile = job.file;
      input.name = path + (path.ends_with('/') ? "" : "/") + job.file;
    }
    if (!refusal.empty()) {
      // Not read, but the other files are.
      refused.push_back(refusal);
      continue;
    }
    if (!opened.value() && !options.follow) continue;
    if (opened.value()) {
      input.fd = input.owned.get();
      if (process::MaybeError err = prepare(input, options)) return err;
      // Only a follow opens the directory's files again.
      if (!options.follow) input.directory.reset();
    }
    // Else a viewer started before its job: the file is waited for in its directory.
    inputs.push_back(std::move(file.value()));
    found = true;
  }
  if (found) return std::nullopt;
  return process::errorf("%s: %s", {path, noJobFiles(options.streams)});
}

/// With several directories, a directory's files are told apart by their PATH as given:
/// "DIR:O", and "DIR:out" in JSON, and their absolute paths for OTLP.
void nameDirectoryFiles(const std::vector<std::string>& paths, const std::string& cwd,
                        std::vector<std::unique_ptr<Input>>& inputs) {
  std::vector<size_t> groups;
  for (const auto& input : inputs) {
    if (input->stream != StreamKind::kOther && (groups.empty() || groups.back() != input->group)) {
      groups.push_back(input->group);
    }
  }
  if (groups.size() < 2) return;
  for (auto& input : inputs) {
    if (input->stream == StreamKind::kOther) continue;
    const std::string& path = paths[input->group];
    const char* stream = input->stream == StreamKind::kOut   ? "out"
                         : input->stream == StreamKind::kErr ? "err"
                                                             : "status";
    input->mark = process::escapeControls(path) + ":" + input->mark;
    input->jsonStream = jsonString(path + ":" + stream);
    input->filePath = jsonString(absolutePath(input->name, cwd));
  }
}

}  // namespace

process::Result<bool> openIfThere(Input& input, const Options& options) {
  process::Result<bool> opened = openByRule(input, input.owned);
  if (!opened.ok() || !opened.value()) return opened;
  input.fd = input.owned.get();
  if (process::MaybeError err = prepare(input, options)) return *err;
  return true;
}

process::Result<bool> findReplacement(Input& input) {
  if (!input.named) return false;
  struct stat st {};
  if (input.jobFile != nullptr) {
    st.st_dev = input.device;
    st.st_ino = input.inode;
    return openByRule(input, input.replacement, &st);
  }
  // A name that is gone for now is no new file yet.
  if (::stat(input.name.c_str(), &st) != 0) return errno == ENOENT ? process::Result<bool>(false) : failed(input.name, errno);
  if (st.st_dev == input.device && st.st_ino == input.inode) return false;
  const int fd = ::open(input.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? process::Result<bool>(false) : failed(input.name, errno);
  input.replacement.reset(fd);
  return true;
}

process::MaybeError takeReplacement(Input& input, const Options& options) {
  input.owned = std::move(input.replacement);
  input.fd = input.owned.get();
  return prepare(input, options);
}

process::Result<std::vector<std::unique_ptr<Input>>> openInputs(const Options& options,
                                                                std::vector<std::string>& refused) {
  if (process::MaybeError err = allowDescriptorsFor(options.paths)) return *err;
  std::vector<std::unique_ptr<Input>> inputs;
  inputs.reserve(options.paths.size());
  const std::string cwd = workingDirectory();
  for (size_t group = 0; group < options.paths.size(); ++group) {
    const std::string& path = options.paths[group];
    const size_t first = inputs.size();
    process::Result<std::unique_ptr<Input>> input = openPath(path, cwd);
    if (!input.ok()) return input.error();
    struct stat st {};
    if (::fstat(input.value()->fd, &st) != 0) return failed(path, errno);
    if (S_ISDIR(st.st_mode)) {
      // The directory's descriptor stays open while its job files are opened through it.
      if (process::MaybeError err = addJobFiles(input.value()->fd, path, options, inputs, refused)) return *err;
      for (size_t i = first; i < inputs.size(); ++i) inputs[i]->group = group;
      continue;
    }
    if (process::MaybeError err = prepare(*input.value(), options)) return *err;
    input.value()->group = group;
    inputs.push_back(std::move(input.value()));
  }
  nameDirectoryFiles(options.paths, cwd, inputs);
  return inputs;
}

}  // namespace viewer
