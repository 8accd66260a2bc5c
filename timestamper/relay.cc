#include "timestamper/relay.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "process/log_line.h"
#include "process/system_call.h"
#include "process/system_error.h"
#include "timestamper/line_scanner.h"

namespace timestamper {
namespace {

constexpr size_t kReadSize = size_t{256} * 1024;
constexpr size_t kBatchLimit = size_t{64} * 1024;
constexpr size_t kStackSize = size_t{256} * 1024;

/// The bytes waiting in the pipe `fd`.
size_t queuedBytes(int fd) {
  int queued = 0;
  // Cannot fail for a pipe's read end; were it to, the pipe counts as empty.
  if (::ioctl(fd, FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

}  // namespace

process::Result<std::shared_ptr<Relay>> Relay::start(const RelaySetup& setup) {
  std::shared_ptr<Relay> relay(new Relay(setup));
  auto share = std::make_unique<std::shared_ptr<Relay>>(relay);
  // A relay needs little stack; a small one is quicker to set up and tear down at every start.
  process::Result<process::Thread> thread = process::Thread::start(&Relay::run, share.get(), kStackSize);
  if (!thread.ok()) return thread.error();
  (void)share.release();  // the thread's own now
  relay->thread_ = std::move(thread.value());
  return relay;
}

void Relay::join() { (void)thread_.join(); }

bool Relay::joinWithin(std::chrono::milliseconds wait) { return thread_.joinWithin(wait); }

void Relay::abandon() { thread_.detach(); }

void* Relay::run(void* self) {
  const std::unique_ptr<std::shared_ptr<Relay>> share(static_cast<std::shared_ptr<Relay>*>(self));
  Relay& relay = **share;
  if (relay.awaitRelease()) relay.relay();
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

process::Result<size_t> Relay::readCounted(char* buffer, size_t size) {
  std::lock_guard<std::mutex> hold(readLock_);
  process::Result<size_t> n = process::readSome(setup_.in, buffer, size);
  if (n.ok()) taken_ += n.value();
  return n;
}

bool Relay::awaitInput(AfterStop& after, int& waitError) {
  for (;;) {
    if (after.owed > 0) return true;  // in the pipe already
    if (after.deadline && Clock::now() >= *after.deadline) return false;
    pollfd fds[2] = {{setup_.in, POLLIN, 0}, {setup_.stop->fd(), POLLIN, 0}};
    process::CallOutcome ready = process::pollFor({fds, after.deadline ? 1U : 2U}, after.deadline);
    waitError = ready.err;
    if (ready.count == 0) return false;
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
  int waitError = 0;
  process::MaybeError readError;
  while (awaitInput(after, waitError)) {
    // Reading no more than is owed keeps owed bytes apart from later ones.
    process::Result<size_t> n = readCounted(buffer.get(), after.owed > 0 ? std::min(after.owed, kReadSize) : kReadSize);
    if (!n.ok()) readError = n.error();
    if (!n.ok() || n.value() == 0) break;
    after.owed -= std::min(after.owed, n.value());
    scanner.feed(std::string_view(buffer.get(), n.value()), batch);
    batch.flush();
  }
  // The end of input, of the grace period, or of reading: the last line ends here all the same.
  scanner.finish(batch);
  batch.flush();
  if (waitError != 0) readError = process::systemError("", waitError);
  if (readError) logReadFailure(*readError);
}

void Relay::logReadFailure(const process::Error& err) const {
  // Logged and not relayed: the line is no output of the child's.
  process::logLine(process::formatMessage("Error reading from %s: %s", {setup_.name, err.text}));
}

}  // namespace timestamper
