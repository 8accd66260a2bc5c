#include "process/spawn.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "process/path_search.h"
#include "process/signals.h"
#include "process/system_call.h"
#include "process/system_error.h"

extern char** environ;

namespace process {
namespace {

bool holdsZeroByte(const std::string& s) { return s.find('\0') != std::string::npos; }

std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

/// Adds glibc's own signals (32 and 33, below SIGRTMIN) to `set`. In the child, posix_spawn sets
/// every such signal to ignored unless it is in the default set, so without this each child would
/// start with them ignored, which a shell's fork and exec never gives it. They always go back to
/// their default: what the caller gave us for them is not to be had, since glibc puts a handler of
/// its own on them in this process, and a caller that ignores them only inherited that from a
/// starter with the same fault (GNU make spawns every command that way). sigaddset refuses to name
/// them, so their bits are set directly, in the layout posix_spawn itself reads (glibc's sigset_t,
/// one bit per signal from bit 0 for signal 1).
void addLibcSignals(sigset_t& set) {
  constexpr size_t kWordBits = 8 * sizeof(unsigned long);
  for (int sig = __SIGRTMIN; sig < SIGRTMIN; ++sig) {
    const auto bit = static_cast<size_t>(sig - 1);
    set.__val[bit / kWordBits] |= 1UL << (bit % kWordBits);
  }
}

/// Owns posix_spawn's two attribute objects for one start.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnAttributes() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  /// Makes `fd` the child's descriptor `target` (inheritable there).
  int install(int fd, int target) {
    if (fd == target) return 0;  // already in place, with the flags its owner gave it
    return ::posix_spawn_file_actions_adddup2(&actions_, fd, target);
  }
  /// Closes our `fd` in the child.
  int withhold(int fd) {
    // glibc's close action passes over a descriptor that is not open.
    return fd < 0 ? 0 : ::posix_spawn_file_actions_addclose(&actions_, fd);
  }
  /// The child gets the caller's dispositions: SIGPIPE and SIGXFSZ, which we ignore ourselves,
  /// and glibc's own signals go back to their default.
  int resetSignals() {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (ignoresFileSizeLimit()) sigaddset(&defaults, SIGXFSZ);
    addLibcSignals(defaults);
    int err = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    return err != 0 ? err : ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

Result<pid_t> spawn(const Command& command) {
  Result<std::string> path = findExecutable(command.program, command.searchPath);
  if (!path.ok()) return path.error();
  auto startFailure = [&](int err) { return systemError("fork/exec " + path.value(), err); };

  std::vector<std::string> argv;
  argv.reserve(command.args.size() + 1);
  argv.push_back(command.program);
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  // The C interface would silently cut an entry at a zero byte.
  for (const auto& a : argv) {
    if (holdsZeroByte(a)) return startFailure(EINVAL);
  }
  std::vector<char*> envp;
  if (command.environment != nullptr) {
    for (const auto& e : *command.environment) {
      if (holdsZeroByte(e)) return startFailure(EINVAL);
    }
    envp = pointersTo(*command.environment);
  }

  SpawnAttributes attrs;
  int err = attrs.install(command.stdinFd, STDIN_FILENO);
  if (err == 0) err = attrs.install(command.stdoutFd, STDOUT_FILENO);
  if (err == 0) err = attrs.install(command.stderrFd, STDERR_FILENO);
  if (err == 0) err = attrs.withhold(command.withheldFd);
  if (err == 0) err = attrs.resetSignals();
  if (err != 0) return startFailure(err);

  std::vector<char*> argvp = pointersTo(argv);
  pid_t pid = -1;
  err = ::posix_spawn(&pid, path.value().c_str(), &attrs.actions_, &attrs.attr_, argvp.data(),
                      command.environment != nullptr ? envp.data() : environ);
  if (err != 0) return startFailure(err);
  return pid;
}

MaybeError waitChild(pid_t pid) {
  int status = 0;
  if (const int err = waitForChild(pid, status)) return systemError("wait", err);
  if (status == 0) return std::nullopt;
  return Error::childEnded(status);
}

}  // namespace process
