#include "timestamper/relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "process/log_line.h"
#include "process/spawn.h"
#include "process/system_call.h"
#include "process/system_error.h"

namespace timestamper {
namespace {

constexpr size_t kReadSize = size_t{256} * 1024;
/// A batch takes about a read's worth: a write per read or so, with the memory of both streams at
/// full flow (two batches and a read buffer each) under 3 MiB all told.
constexpr size_t kBatchLimit = size_t{256} * 1024;
/// How long a destination may take nothing, unwritable, once the child has ended, before its
/// writer is given up.
constexpr std::chrono::seconds kStallLimit{1};
/// How often the writers are looked at meanwhile.
constexpr std::chrono::milliseconds kTick{50};
/// How often the child's end is looked for where no pidfd could be had.
constexpr std::chrono::milliseconds kChildTick{10};

// What each event of the poll stands for: the two streams by their index, then these.
constexpr uint64_t kWakeEvent = 2;
constexpr uint64_t kChildEvent = 3;

/// The bytes waiting in the pipe `fd`.
size_t queuedBytes(int fd) {
  int queued = 0;
  // Cannot fail for a pipe's read end; were it to, the pipe counts as empty.
  if (::ioctl(fd, FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

bool addToPoll(int poll, int fd, uint64_t tag) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = tag;
  return ::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

Relay::Stream::Stream(RelayStream s, const std::shared_ptr<const WakeUp>& wake)
    : setup(std::move(s)), writer(setup.outputter, wake, kBatchLimit) {}

process::Result<std::unique_ptr<Relay>> Relay::make(RelayStream output, RelayStream error) {
  process::UniqueFd poll(::epoll_create1(EPOLL_CLOEXEC));
  if (poll.get() < 0) return process::systemError("", errno);
  process::Result<std::shared_ptr<WakeUp>> wake = WakeUp::make();
  if (!wake.ok()) return wake.error();
  // The pidfd can only be had once the child exists: its place is taken now, so that the child is
  // never left running for want of a descriptor.
  process::UniqueFd reserved(::fcntl(wake.value()->fd(), F_DUPFD_CLOEXEC, 0));
  if (reserved.get() < 0) return process::systemError("", errno);
  std::unique_ptr<Relay> relay(new Relay(std::move(output), std::move(error), std::move(poll), wake.value()));
  relay->reserved_ = std::move(reserved);
  if (!addToPoll(relay->poll_.get(), relay->wake_->fd(), kWakeEvent)) return process::systemError("", errno);
  // The pipes are waited on before the child can write: a pipe that became readable before it was
  // added would take its place in the order of the adding, not of its becoming readable.
  for (Stream& s : relay->streams_) {
    relay->updateWaitSet(s);
    if (!s.inWaitSet) return process::systemError("", errno);
  }
  return relay;
}

Relay::Relay(RelayStream output, RelayStream error, process::UniqueFd poll, std::shared_ptr<WakeUp> wake)
    : streams_{Stream(std::move(output), wake), Stream(std::move(error), wake)},
      poll_(std::move(poll)),
      wake_(std::move(wake)) {}

Relay::~Relay() = default;

void Relay::watchChild(pid_t pid) {
  reserved_.reset();
  childFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (childFd_.get() >= 0 && !addToPoll(poll_.get(), childFd_.get(), kChildEvent)) childFd_.reset();
}

bool Relay::childHasEnded(pid_t pid) const {
  siginfo_t info{};
  // Looked at, not reaped: waitChild takes its status.
  if (process::lookAtChildEnd(pid, info) != 0) return true;
  return info.si_pid == pid;
}

void Relay::takeChildEnd(pid_t pid) {
  werr_ = process::waitChild(pid);
  reapedAt_ = Clock::now();
  if (childFd_.get() >= 0) {
    (void)::epoll_ctl(poll_.get(), EPOLL_CTL_DEL, childFd_.get(), nullptr);
    childFd_.reset();
  }
  for (Stream& s : streams_) {
    if (!s.inputEnded) s.owed = queuedBytes(s.setup.in);
  }
  graceEnd_ = Clock::now() + kGracePeriod;
}

RelayOutcome Relay::run(pid_t pid) {
  watchChild(pid);
  bool childEnded = false;
  Clock::time_point nextTick = Clock::now();
  while ((!childEnded || !allDone()) && !outputGone()) {
    for (Stream& s : streams_) updateWaitSet(s);
    std::optional<Clock::time_point> deadline;
    if (childEnded) {
      deadline = nextTick;
      if (*graceEnd_ > Clock::now()) deadline = std::min(*deadline, *graceEnd_);
    } else if (childFd_.get() < 0) {
      deadline = Clock::now() + kChildTick;
    }
    const std::optional<uint64_t> event = nextEvent(deadline);
    if (event && *event < streams_.size()) {
      read(streams_[*event]);
    } else if (event == kWakeEvent) {
      wake_->drain();
      for (Stream& s : streams_) advance(s);
    }
    if (!childEnded && (event == kChildEvent || childFd_.get() < 0) && childHasEnded(pid)) {
      takeChildEnd(pid);
      childEnded = true;
      nextTick = Clock::now() + kTick;
    }
    if (childEnded) {
      const Clock::time_point now = Clock::now();
      if (now >= *graceEnd_) {
        for (Stream& s : streams_) {
          if (!s.inputEnded && s.owed == 0) endInput(s);
        }
      }
      if (now >= nextTick) {
        watchForStalls(now);
        nextTick = now + kTick;
      }
    }
  }
  if (process::MaybeError gone = outputGone()) {
    // As at a write that killed the tool: the child runs on unwatched, and no writer is waited for.
    for (Stream& s : streams_) s.writer.abandon();
    return {std::move(werr_), reapedAt_, false, std::move(gone)};
  }
  bool stalled = false;
  for (size_t i = 0; i < streams_.size(); ++i) {
    Stream& s = streams_[i];
    if (s.givenUp) {
      stalled = true;
      s.writer.abandon();
      logLoss(s, lost_[i]);
    } else {
      s.writer.join();
    }
    if (s.readError) {
      process::logLine(process::formatMessage("Error reading from %s: %s", {s.setup.name, s.readError->text}));
    }
  }
  return {std::move(werr_), reapedAt_, stalled, std::nullopt};
}

std::optional<uint64_t> Relay::nextEvent(std::optional<Clock::time_point> deadline) {
  epoll_event event{};
  // While reads keep coming they go on filling the batches; what has been cut is handed over as
  // soon as nothing more is ready, before the wait.
  process::CallOutcome ready{};
  if (haveCutPieces()) {
    ready = process::waitForEvents(poll_.get(), {&event, 1}, Clock::now());
    if (ready.err == 0 && ready.count == 0) {
      handOverCut();
      for (Stream& s : streams_) updateWaitSet(s);
    }
  }
  if (ready.err == 0 && ready.count == 0) ready = process::waitForEvents(poll_.get(), {&event, 1}, deadline);
  if (ready.err != 0) {
    // Cannot happen with a poll of our own; were it to, a pause keeps the loop from spinning and
    // the child's end is still looked for.
    (void)process::pollFor({}, Clock::now() + kChildTick);
    return kChildEvent;
  }
  if (ready.count == 0) return std::nullopt;
  const uint64_t tag = event.data.u64;  // a copy: the field is packed
  return tag;
}

void Relay::read(Stream& s) {
  if (!s.buffer) s.buffer = std::make_unique_for_overwrite<char[]>(kReadSize);  // untouched until read
  // Reading no more than is owed keeps owed bytes apart from later ones.
  const size_t size = s.owed > 0 ? std::min<uint64_t>(s.owed, kReadSize) : kReadSize;
  process::CallOutcome n = process::readNow(s.setup.in, s.buffer.get(), size);
  const timespec stamp = clock_.next();
  if (n.err == EAGAIN) return;
  if (n.err != 0 || n.count == 0) {
    if (n.err != 0) s.readError = process::systemError("", n.err);
    endInput(s);
    return;
  }
  s.owed -= std::min<uint64_t>(s.owed, n.count);
  s.pendingAt = 0;
  s.pendingEnd = n.count;
  s.pendingStamp = stamp;
  advance(s);
}

void Relay::advance(Stream& s) {
  if (s.closed || s.givenUp) return;
  for (;;) {
    if (s.batch == nullptr) s.batch = s.writer.takeFreeBatch();
    if (s.batch == nullptr) return;  // the writer has them all: it wakes us when it gives one back
    if (s.pendingAt < s.pendingEnd) {
      s.pendingAt += s.scanner.feed(std::string_view(s.buffer.get() + s.pendingAt, s.pendingEnd - s.pendingAt),
                                    s.pendingStamp, *s.batch);
      if (s.pendingAt < s.pendingEnd) {
        s.writer.submit(std::exchange(s.batch, nullptr));  // full
        continue;
      }
    }
    if (s.finishPending) {
      s.scanner.finish(clock_.next(), *s.batch);
      s.finishPending = false;
      if (!s.batch->empty()) s.writer.submit(std::exchange(s.batch, nullptr));
      s.writer.close();
      s.closed = true;
      return;
    }
    // The read is cut; its pieces go out before the reader next waits (handOverCut).
    return;
  }
}

bool Relay::haveCutPieces() const {
  return std::any_of(streams_.begin(), streams_.end(),
                     [](const Stream& s) { return s.batch != nullptr && !s.batch->empty(); });
}

void Relay::handOverCut() {
  for (Stream& s : streams_) {
    if (s.batch == nullptr || s.batch->empty() || s.closed || s.givenUp) continue;
    s.writer.submit(std::exchange(s.batch, nullptr));
    s.batch = s.writer.takeFreeBatch();
  }
}

void Relay::endInput(Stream& s) {
  if (s.inputEnded) return;
  s.inputEnded = true;
  s.finishPending = true;
  advance(s);
}

void Relay::updateWaitSet(Stream& s) {
  if (s.batch == nullptr && !s.inputEnded) s.batch = s.writer.takeFreeBatch();
  const bool wanted = !s.inputEnded && s.pendingAt == s.pendingEnd && s.batch != nullptr;
  if (wanted == s.inWaitSet) return;
  const auto tag = static_cast<uint64_t>(&s - streams_.data());
  if (wanted) {
    s.inWaitSet = addToPoll(poll_.get(), s.setup.in, tag);
  } else {
    (void)::epoll_ctl(poll_.get(), EPOLL_CTL_DEL, s.setup.in, nullptr);
    s.inWaitSet = false;
  }
}

void Relay::watchForStalls(Clock::time_point now) {
  for (Stream& s : streams_) {
    if (s.givenUp || (s.closed && s.writer.done())) continue;
    Outputter& out = s.writer.outputter();
    const Outputter::Progress progress = out.progress();
    if (!out.writeIsStuck() || progress != s.seen) {
      s.seen = progress;
      s.stuckSince.reset();
    } else if (!s.stuckSince) {
      s.stuckSince = now;
    } else if (now - *s.stuckSince >= kStallLimit) {
      giveUp(s);
    }
  }
}

void Relay::giveUp(Stream& s) {
  const size_t index = static_cast<size_t>(&s - streams_.data());
  // Counted before the writer lets go of its write, while what its destination took still shows.
  uint64_t lost = s.writer.unwritten() + (s.batch != nullptr ? s.batch->size() : 0);
  process::MaybeError gone = s.writer.outputter().giveUp();
  if (gone && !goneAtGiveUp_) goneAtGiveUp_ = std::move(gone);
  lost_[index] = lost + stampedRest(s);
  s.givenUp = true;
  s.inputEnded = true;
  s.finishPending = false;
  s.pendingAt = s.pendingEnd;
  updateWaitSet(s);
}

uint64_t Relay::stampedRest(Stream& s) {
  // What the child wrote before its end is cut as it would have been relayed, only to be counted.
  PieceBatch scratch(kBatchLimit);
  uint64_t bytes = 0;
  auto cut = [&](size_t from, size_t to, const timespec& stamp) {
    while (from < to) {
      from += s.scanner.feed(std::string_view(s.buffer.get() + from, to - from), stamp, scratch);
      bytes += scratch.size();
      scratch.clear();
    }
  };
  cut(s.pendingAt, s.pendingEnd, s.pendingStamp);
  s.pendingAt = s.pendingEnd;
  while (!s.inputEnded && s.owed > 0) {
    process::CallOutcome n = process::readNow(s.setup.in, s.buffer.get(), std::min<uint64_t>(s.owed, kReadSize));
    if (n.err != 0 || n.count == 0) break;
    s.owed -= std::min<uint64_t>(s.owed, n.count);
    cut(0, n.count, clock_.next());
  }
  s.scanner.finish(clock_.next(), scratch);
  return bytes + scratch.size();
}

bool Relay::allDone() const {
  return std::all_of(streams_.begin(), streams_.end(),
                     [](const Stream& s) { return s.givenUp || (s.closed && s.writer.done()); });
}

process::MaybeError Relay::outputGone() const {
  if (goneAtGiveUp_) return goneAtGiveUp_;
  for (const Stream& s : streams_) {
    if (process::MaybeError gone = s.writer.outputGone()) return gone;
  }
  return std::nullopt;
}

void Relay::logLoss(const Stream& s, uint64_t bytes) const {
  // The log goes to our standard error, which may be the very destination that takes nothing.
  pollfd err{STDERR_FILENO, POLLOUT, 0};
  if (process::pollFor({&err, 1}, Clock::now()).count != 1 || (err.revents & POLLOUT) == 0) return;
  process::logLine(process::formatMessage(
      "Gave up on the %s: its destination took nothing for 1 s; %s bytes not written",
      {std::string(s.setup.name) == "output" ? "standard output" : "standard error", std::to_string(bytes)}));
}

}  // namespace timestamper
