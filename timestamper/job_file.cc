#include "timestamper/job_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "process/system_error.h"
#include "timestamper/path_join.h"

namespace timestamper {
namespace {

/// As many links as the system itself follows in one path.
constexpr int kLinkLimit = 40;

/// Whose files and links may be used: this process's effective user's and root's.
bool trusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }

/// Resolves one job file's name, element by element, from a directory descriptor.
class Resolver {
 public:
  Resolver(std::string path, int outdir) : path_(std::move(path)), at_(outdir) {}

  process::Result<process::UniqueFd> open(const std::string& name);

 private:
  process::Error failure(std::string_view cause) const { return process::errorf("open %s: %s", {path_, cause}); }
  process::Error systemFailure(int err) const { return failure(process::systemErrorText(err)); }

  /// Goes on from a directory reached by `fd`.
  void enter(process::UniqueFd fd) {
    held_ = std::move(fd);
    at_ = held_.get();
  }
  /// Puts the target of the link held by `link` in front of what is left to resolve.
  process::MaybeError follow(int link, const struct stat& st, std::string& rest);
  /// Takes the file at the end of the way, once it is known to be one to use, and empties it.
  process::Result<process::UniqueFd> take(process::UniqueFd fd) const;

  std::string path_;        // DIR/NAME, for messages
  int at_;                  // the directory the rest of the name is resolved in
  process::UniqueFd held_;  // that directory, once the walk has left OUTDIR
  int links_ = 0;           // links followed so far
};

process::MaybeError Resolver::follow(int link, const struct stat& st, std::string& rest) {
  if (!trusted(st.st_uid)) {
    return failure("not following a symbolic link owned by another user (uid " + std::to_string(st.st_uid) + ")");
  }
  if (++links_ > kLinkLimit) return systemFailure(ELOOP);
  char target[PATH_MAX];
  // Read from the link's own descriptor: the link whose owner was just looked at.
  ssize_t length = ::readlinkat(link, "", target, sizeof target);
  if (length < 0) {
    const int err = errno;
    return process::systemError("readlink " + path_, err);
  }
  if (static_cast<size_t>(length) == sizeof target) return systemFailure(ENAMETOOLONG);
  if (target[0] == '/') {
    process::UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return systemFailure(errno);
    enter(std::move(root));
  }
  // A relative target goes on from the link's own directory, as when the system follows it.
  rest.insert(0, target, static_cast<size_t>(length));
  return std::nullopt;
}

process::Result<process::UniqueFd> Resolver::take(process::UniqueFd fd) const {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    const int err = errno;
    return process::systemError("stat " + path_, err);
  }
  if (!trusted(st.st_uid)) return failure("owned by another user (uid " + std::to_string(st.st_uid) + ")");
  if (!S_ISREG(st.st_mode)) return fd;  // a FIFO or a device takes what it is given as it is
  // Another name would let whoever made it read or choose what is written here.
  if (st.st_nlink != 1) return failure("has " + std::to_string(st.st_nlink) + " links");
  if (::ftruncate(fd.get(), 0) != 0) {
    const int err = errno;
    return process::systemError("truncate " + path_, err);
  }
  return fd;
}

process::Result<process::UniqueFd> Resolver::open(const std::string& name) {
  std::string rest = name;
  for (;;) {
    const size_t start = rest.find_first_not_of('/');
    // Only a directory ends in "/", or is left once "." or ".." was the last element.
    if (start == std::string::npos) return systemFailure(EISDIR);
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::string element = rest.substr(start, end - start);
    rest.erase(0, end);
    const bool last = rest.empty() && element != "." && element != "..";

    if (last) {
      // Not emptied here: only once it is known to be a file to use.
      int fd = ::openat(at_, element.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) return take(process::UniqueFd(fd));
      // With O_NOFOLLOW, ELOOP says it is a symbolic link; nothing was created.
      if (errno != ELOOP) return systemFailure(errno);
    }
    process::UniqueFd step(::openat(at_, element.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (step.get() < 0) return systemFailure(errno);
    struct stat st {};
    if (::fstat(step.get(), &st) != 0) {
      const int err = errno;
      return process::systemError("stat " + path_, err);
    }
    if (S_ISLNK(st.st_mode)) {
      if (process::MaybeError err = follow(step.get(), st, rest)) return *err;
    } else if (last) {
      // The link was replaced by a file meanwhile: look again, as the first time.
      if (++links_ > kLinkLimit) return systemFailure(ELOOP);
      rest = element;
    } else if (S_ISDIR(st.st_mode)) {
      enter(std::move(step));
    } else {
      return systemFailure(ENOTDIR);
    }
  }
}

}  // namespace

process::Result<process::UniqueFd> openJobFile(const std::string& dir, int outdir, const char* name) {
  return Resolver(joinPath(dir, name), outdir).open(name);
}

}  // namespace timestamper
