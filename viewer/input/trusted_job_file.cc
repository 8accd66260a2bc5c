#include "viewer/input/trusted_job_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>


namespace viewer {
namespace {

/// As many links as the system itself follows in one path.
constexpr int kLinkLimit = 40;

/// Whose files and links may be used: this process's effective user's and root's.
bool trusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string uidText(uid_t uid) { return "(uid " + std::to_string(uid) + ")"; }

JobFileOpening failure(int err) {
  JobFileOpening opening;
  opening.err = err;
  return opening;
}

JobFileOpening refusal(std::string why) {
  JobFileOpening opening;
  opening.refused = std::move(why);
  return opening;
}

/// Walks a job file's name from a directory descriptor, element by element.
class Walk {
 public:
  Walk(int dirfd, const struct stat* unless) : at_(dirfd), unless_(unless) {}
  JobFileOpening open(std::string rest);

 private:
  void enter(process::UniqueFd fd) {
    held_ = std::move(fd);
    at_ = held_.get();
  }
  /// Opens for reading the file that `step` (O_PATH) holds, the very one that was looked at.
  JobFileOpening take(int step, const struct stat& st) const;

  int at_;
  const struct stat* unless_;
  process::UniqueFd held_;
  int links_ = 0;
};

JobFileOpening Walk::take(int step, const struct stat& st) const {
  if (!trusted(st.st_uid)) return refusal("owned by another user " + uidText(st.st_uid));
  if (S_ISREG(st.st_mode) && st.st_nlink != 1) return refusal("has " + std::to_string(st.st_nlink) + " links");
  if (S_ISDIR(st.st_mode)) return failure(EISDIR);
  JobFileOpening opening;
  opening.device = st.st_dev;
  opening.inode = st.st_ino;
  if (unless_ != nullptr && unless_->st_dev == st.st_dev && unless_->st_ino == st.st_ino) return opening;
  // Through the descriptor's own link in /proc: the file looked at, not whatever the name is now.
  const int fd = ::open(("/proc/self/fd/" + std::to_string(step)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failure(errno);
  opening.fd.reset(fd);
  return opening;
}

JobFileOpening Walk::open(std::string rest) {
  for (;;) {
    const size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) return failure(EISDIR);
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::string element = rest.substr(start, end - start);
    rest.erase(0, end);
    const bool last = rest.empty() && element != "." && element != "..";
    process::UniqueFd step(::openat(at_, element.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (step.get() < 0) {
      return failure(errno);
    }
    struct stat st {};
    if (::fstat(step.get(), &st) != 0) return failure(errno);
    if (S_ISLNK(st.st_mode)) {
      if (!trusted(st.st_uid)) {
        return refusal("not following a symbolic link owned by another user " + uidText(st.st_uid));
      }
      if (++links_ > kLinkLimit) return failure(ELOOP);
      char target[PATH_MAX];
      // Read from the link's own descriptor: the link whose owner was just looked at.
      const ssize_t length = ::readlinkat(step.get(), "", target, sizeof target);
      if (length < 0) return failure(errno);
      if (static_cast<size_t>(length) == sizeof target) return failure(ENAMETOOLONG);
      if (target[0] == '/') {
        process::UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0) return failure(errno);
        enter(std::move(root));
      }
      // A relative target goes on from the link's own directory, as when the system follows it.
      rest.insert(0, target, static_cast<size_t>(length));
    } else if (last) {
      return take(step.get(), st);
    } else if (S_ISDIR(st.st_mode)) {
      enter(std::move(step));
    } else {
      return failure(ENOTDIR);
    }
  }
}

}  // namespace

JobFileOpening openTrustedJobFile(int dirfd, const char* name, const struct stat* unless) {
  return Walk(dirfd, unless).open(name);
}

}  // namespace viewer
