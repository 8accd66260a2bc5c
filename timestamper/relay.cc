#include "timestamper/relay.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "process/log_line.h"
#include "process/system_error.h"
#include "timestamper/line_scanner.h"

namespace timestamper {
namespace {

constexpr size_t kReadSize = size_t{256} * 1024;
constexpr size_t kBatchLimit = size_t{64} * 1024;
constexpr size_t kStackSize = size_t{256} * 1024;

using Clock = std::chrono::steady_clock;

timespec toTimespec(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns < 0) ns = 0;
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

process::Result<std::unique_ptr<Relay>> Relay::start(const RelaySetup& setup) {
  std::unique_ptr<Relay> relay(new Relay(setup));
  // A relay needs little stack; a small one is quicker to set up and tear down at every start.
  pthread_attr_t attr;
  int err = ::pthread_attr_init(&attr);
  if (err == 0) {
    err = ::pthread_attr_setstacksize(&attr, kStackSize);
    if (err == 0) err = ::pthread_create(&relay->thread_, &attr, &Relay::run, relay.get());
    ::pthread_attr_destroy(&attr);
  }
  if (err != 0) return process::Error{process::systemErrorText(err), std::nullopt};
  return relay;
}

void Relay::join() { ::pthread_join(thread_, nullptr); }

void* Relay::run(void* self) {
  static_cast<Relay*>(self)->relay();
  return nullptr;
}

void Relay::relay() {
  std::optional<Clock::time_point> deadline;  // set once the stop signal is taken
  bool graceOver = false;
  PieceBatch batch(setup_.batchLimit, [&](PieceBatch& full) {
    if (deadline && Clock::now() >= *deadline) graceOver = true;
    if (!graceOver) setup_.outputter->write(full);
    full.clear();
  });
  LineScanner scanner;
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);  // untouched until a read fills it

  while (!graceOver) {
    pollfd fds[2] = {{setup_.in, POLLIN, 0}, {setup_.stop, POLLIN, 0}};
    timespec left{};
    if (deadline) left = toTimespec(*deadline - Clock::now());
    int ready = ::ppoll(fds, deadline ? 1 : 2, deadline ? &left : nullptr, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return;  // the grace period is over
    if (ready < 0) {
      logReadFailure(errno);
      return;
    }
    if (!deadline && (fds[1].revents & POLLIN) != 0) deadline = Clock::now() + kGracePeriod;
    if (fds[0].revents == 0) continue;

    ssize_t n = ::read(setup_.in, buffer.get(), kReadSize);
    if (n > 0) {
      scanner.feed(std::string_view(buffer.get(), static_cast<size_t>(n)), batch);
      batch.flush();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int readError = n < 0 ? errno : 0;
    scanner.finish(batch);
    batch.flush();
    if (readError != 0) logReadFailure(readError);
    return;
  }
}

void Relay::logReadFailure(int err) const {
  // Logged and not relayed: the line is no output of the child's.
  process::logLine(process::formatMessage("Error reading from %s: %s", {setup_.name, process::systemErrorText(err)}));
}

size_t batchLimitFor(int stdoutFd, int stderrFd) {
  struct stat out {}, err {};
  if (::fstat(stdoutFd, &out) != 0 || ::fstat(stderrFd, &err) != 0) return kBatchLimit;
  bool shared = out.st_dev == err.st_dev && out.st_ino == err.st_ino;
  bool atomicOnlyWithinPipeBuf = S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode);
  return shared && atomicOnlyWithinPipeBuf ? PIPE_BUF : kBatchLimit;
}

}  // namespace timestamper
