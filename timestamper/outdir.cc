#include "timestamper/outdir.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "process/system_error.h"
#include "timestamper/path_join.h"

namespace timestamper {
namespace {

/// As many links as the system itself follows in one path.
constexpr int kLinkLimit = 40;

/// Whether the system's protected-links rule lets this process follow a link owned by
/// `linkOwner` in the directory described by `holder`.
bool mayFollow(uid_t linkOwner, const struct stat& holder) {
  if (linkOwner == ::geteuid()) return true;
  if ((holder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return linkOwner == holder.st_uid;
}

/// Walks OUTDIR's path one element at a time.
class OutdirWalk {
 public:
  explicit OutdirWalk(std::string dir) : dir_(std::move(dir)) {}

  process::Result<process::UniqueFd> open();

 private:
  process::Error failure(std::string_view cause) const { return process::errorf("OUTDIR '%s': %s", {dir_, cause}); }
  process::Error systemFailure(int err) const { return failure(process::systemErrorText(err)); }
  process::Error notADirectory() const { return process::errorf("OUTDIR '%s' is not a directory", {dir_}); }
  /// The error for a failed openat of an element.
  process::Error openFailure(int err) const {
    return err == ENOENT || err == ENOTDIR ? notADirectory() : systemFailure(err);
  }

  /// Starts again from the root, for an absolute path.
  process::MaybeError fromRoot();
  /// Puts the target of the link held by `link` in front of what is left to resolve, once the
  /// rule allows following it.
  process::MaybeError follow(int link, uid_t owner, const std::string& shown, std::string& rest);

  std::string dir_;       // OUTDIR as given, for messages
  process::UniqueFd at_;  // the directory reached so far
  std::string walked_;    // its path as walked, for messages
  int links_ = 0;         // links followed so far
};

process::MaybeError OutdirWalk::fromRoot() {
  at_.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at_.get() < 0) return systemFailure(errno);
  walked_ = "/";
  return std::nullopt;
}

process::MaybeError OutdirWalk::follow(int link, uid_t owner, const std::string& shown, std::string& rest) {
  struct stat holder {};
  if (::fstat(at_.get(), &holder) != 0) return systemFailure(errno);
  if (!mayFollow(owner, holder)) {
    return failure(process::formatMessage(
        "not following the symbolic link '%s' owned by uid %s: in a sticky directory that all may write, only a "
        "link of our own or of the directory's owner (uid %s) is followed",
        {shown, std::to_string(owner), std::to_string(holder.st_uid)}));
  }
  if (++links_ > kLinkLimit) return systemFailure(ELOOP);
  char target[PATH_MAX];
  // Read from the link's own descriptor: the link whose owner was just looked at.
  const ssize_t length = ::readlinkat(link, "", target, sizeof target);
  if (length < 0) return systemFailure(errno);
  if (static_cast<size_t>(length) == sizeof target) return systemFailure(ENAMETOOLONG);
  if (target[0] == '/') {
    if (process::MaybeError err = fromRoot()) return err;
  }
  // A relative target goes on from the link's own directory, as when the system follows it.
  rest.insert(0, target, static_cast<size_t>(length));
  return std::nullopt;
}

process::Result<process::UniqueFd> OutdirWalk::open() {
  std::string rest = joinPath(dir_, ".");
  if (rest.starts_with('/')) {
    if (process::MaybeError err = fromRoot()) return *err;
  } else {
    at_.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at_.get() < 0) return systemFailure(errno);
  }
  for (;;) {
    const size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) return std::move(at_);
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::string element = rest.substr(start, end - start);
    rest.erase(0, end);
    if (element == ".") continue;

    process::UniqueFd step(::openat(at_.get(), element.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (step.get() < 0) return openFailure(errno);
    struct stat st {};
    if (::fstat(step.get(), &st) != 0) return systemFailure(errno);
    const std::string shown = walked_.empty() || walked_.ends_with('/') ? walked_ + element : walked_ + "/" + element;
    if (S_ISLNK(st.st_mode)) {
      if (process::MaybeError err = follow(step.get(), st.st_uid, shown, rest)) return *err;
    } else if (S_ISDIR(st.st_mode)) {
      at_ = std::move(step);
      walked_ = shown;
    } else {
      return notADirectory();
    }
  }
}

}  // namespace

process::Result<process::UniqueFd> openOutdir(const std::string& dir) { return OutdirWalk(dir).open(); }

}  // namespace timestamper
