#include "timestamper/relay.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

timespec toTimespec(std::chrono::nanoseconds d) {
  auto ns = d.count();
  if (ns < 0) ns = 0;
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

/// The bytes waiting in the pipe `fd`.
size_t queuedBytes(int fd) {
  int queued = 0;
  // Cannot fail for a pipe's read end; were it to, the pipe counts as empty.
  if (::ioctl(fd, FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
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

void Relay::join() {
  if (!joined_) ::pthread_join(thread_, nullptr);
  joined_ = true;
}

bool Relay::joinWithin(std::chrono::milliseconds wait) {
  if (joined_) return true;
  timespec limit{};
  ::clock_gettime(CLOCK_REALTIME, &limit);  // the clock pthread_timedjoin_np measures by
  timespec left = toTimespec(wait);
  limit.tv_sec += left.tv_sec;
  limit.tv_nsec += left.tv_nsec;
  if (limit.tv_nsec >= 1'000'000'000) {
    limit.tv_sec += 1;
    limit.tv_nsec -= 1'000'000'000;
  }
  joined_ = ::pthread_timedjoin_np(thread_, nullptr, &limit) == 0;
  return joined_;
}

void* Relay::run(void* self) {
  auto* relay = static_cast<Relay*>(self);
  if (relay->awaitRelease()) relay->relay();
  return nullptr;
}

bool Relay::awaitRelease() {
  std::unique_lock<std::mutex> hold(gateLock_);
  gateMoved_.wait(hold, [&] { return gate_ != Gate::kHeld; });
  return gate_ == Gate::kReleased;
}

void Relay::open(Gate to) {
  {
    std::lock_guard<std::mutex> hold(gateLock_);
    gate_ = to;
  }
  gateMoved_.notify_one();
}

void Relay::release() { open(Gate::kReleased); }

void Relay::cancel() {
  open(Gate::kCancelled);
  join();
}

void Relay::oweWhatThePipeHolds() {
  std::lock_guard<std::mutex> hold(readLock_);
  owedUpTo_ = taken_ + queuedBytes(setup_.in);
}

ssize_t Relay::readSome(char* buffer, size_t size) {
  std::lock_guard<std::mutex> hold(readLock_);
  ssize_t n = ::read(setup_.in, buffer, size);
  if (n > 0) taken_ += static_cast<uint64_t>(n);
  return n;
}

bool Relay::awaitInput(AfterStop& after, int& waitError) {
  for (;;) {
    if (after.owed > 0) return true;  // in the pipe already
    if (after.deadline && Clock::now() >= *after.deadline) return false;
    pollfd fds[2] = {{setup_.in, POLLIN, 0}, {setup_.stop, POLLIN, 0}};
    timespec left{};
    if (after.deadline) left = toTimespec(*after.deadline - Clock::now());
    int ready = ::ppoll(fds, after.deadline ? 1 : 2, after.deadline ? &left : nullptr, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) waitError = errno;
    if (ready <= 0) return false;
    if (!after.deadline && (fds[1].revents & POLLIN) != 0) {
      after.deadline = Clock::now() + kGracePeriod;
      std::lock_guard<std::mutex> hold(readLock_);
      after.owed = static_cast<size_t>(owedUpTo_ > taken_ ? owedUpTo_ - taken_ : 0);
      continue;
    }
    if (fds[0].revents != 0) return true;
  }
}

void Relay::relay() {
  PieceBatch batch(kBatchLimit, [&](PieceBatch& full) {
    setup_.outputter->write(full);
    full.clear();
  });
  LineScanner scanner;
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);  // untouched until a read fills it
  AfterStop after;
  int readError = 0;
  while (awaitInput(after, readError)) {
    // Reading no more than is owed keeps owed bytes apart from later ones.
    ssize_t n = readSome(buffer.get(), after.owed > 0 ? std::min(after.owed, kReadSize) : kReadSize);
    if (n > 0) {
      after.owed -= std::min(after.owed, static_cast<size_t>(n));
      scanner.feed(std::string_view(buffer.get(), static_cast<size_t>(n)), batch);
      batch.flush();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readError = errno;
    break;
  }
  // The end of input, of the grace period, or of reading: the last line ends here all the same.
  scanner.finish(batch);
  batch.flush();
  if (readError != 0) logReadFailure(readError);
}

void Relay::logReadFailure(int err) const {
  // Logged and not relayed: the line is no output of the child's.
  process::logLine(process::formatMessage("Error reading from %s: %s", {setup_.name, process::systemErrorText(err)}));
}

}  // namespace timestamper
