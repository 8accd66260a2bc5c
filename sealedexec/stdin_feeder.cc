/*
 * Feeds a fixed text into a child's standard input without blocking the caller. start makes the
 * pipe non-blocking and writes what fits at once; only when the pipe fills does it start a thread
 * that waits for room, writes the rest and then closes the pipe. childEnded raises a signal that
 * the thread polls beside the pipe; from then on the thread gives up once kFeedGrace passes
 * without progress. finish joins the thread and returns the error kept in err_, and the destructor
 * does both so the thread does not outlive the object.
 */
#include "sealedexec/stdin_feeder.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "process/system_call.h"
#include "process/system_error.h"

namespace sealedexec {
namespace {

using Clock = std::chrono::steady_clock;

process::Error failed(std::string_view call, int err) {
  return process::systemError(std::string(call) + " the child's standard input", err);
}

}  // namespace

StdinFeeder::StdinFeeder(process::UniqueFd pipe, std::string_view text) : pipe_(std::move(pipe)), text_(text) {}

StdinFeeder::~StdinFeeder() {
  childEnded();
  (void)finish();
}

process::MaybeError StdinFeeder::start() {
  int flags = ::fcntl(pipe_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe_.get(), F_SETFL, flags | O_NONBLOCK) != 0) return failed("fcntl", errno);
  // When the whole text fits, or the child is already gone, the pipe is closed here and neither
  // the signal nor the thread is made.
  if (writeWhatFits() != Step::kFull) {
    closePipe();
    return err_;
  }
  process::Result<process::StopSignal> childEnd = process::StopSignal::make();
  if (!childEnd.ok()) {
    return process::errorf("eventfd to watch the child's standard input: %s", {childEnd.error().text});
  }
  childEnd_ = std::move(childEnd.value());
  process::Result<process::Thread> thread = process::Thread::start(&StdinFeeder::feed, this);
  if (!thread.ok()) return process::errorf("start feeding the child's standard input: %s", {thread.error().text});
  thread_ = std::move(thread.value());
  return std::nullopt;
}

void StdinFeeder::childEnded() {
  if (childEnd_) childEnd_->raise();
}

process::MaybeError StdinFeeder::finish() {
  if (process::MaybeError err = thread_.join()) return process::errorf("join the Stdin feeder: %s", {err->text});
  return err_;
}

void* StdinFeeder::feed(void* self) {
  static_cast<StdinFeeder*>(self)->feedUntilOver();
  return nullptr;
}

void StdinFeeder::feedUntilOver() {
  for (;;) {
    const size_t left = text_.size();
    if (writeWhatFits() != Step::kFull) break;
    // Progress after the child ended restarts the grace period: a write that lands at time t moves
    // the deadline to t plus kFeedGrace.
    if (text_.size() < left && quietSince_) quietSince_ = Clock::now();
    if (!waitForRoom()) break;
  }
  closePipe();
}

StdinFeeder::Step StdinFeeder::writeWhatFits() {
  process::CallOutcome wrote = process::writeAll(pipe_.get(), text_, process::WhenFull::kStop);
  text_.remove_prefix(wrote.count);
  if (wrote.err == 0) return Step::kDone;
  if (wrote.err == EAGAIN) return Step::kFull;
  // The child ended or closed its input before reading everything: what it did not want is
  // simply not delivered.
  if (wrote.err != EPIPE) err_ = failed("write", wrote.err);
  return Step::kOver;
}

bool StdinFeeder::waitForRoom() {
  std::optional<Clock::time_point> deadline;
  if (quietSince_) {
    deadline = *quietSince_ + kFeedGrace;
    if (Clock::now() >= *deadline) return false;
  }
  // Once the child has ended, its slot gets -1, which poll skips, so the signal already seen is
  // not reported again and only room in the pipe or the deadline ends the wait.
  pollfd fds[2] = {{pipe_.get(), POLLOUT, 0}, {quietSince_ ? -1 : childEnd_->fd(), POLLIN, 0}};
  process::CallOutcome ready = process::pollFor(fds, deadline);
  if (ready.err != 0) {
    err_ = failed("poll", ready.err);
    return false;
  }
  // The first report of the child's end starts the grace period that bounds every later wait.
  if ((fds[1].revents & POLLIN) != 0) quietSince_ = Clock::now();
  return true;
}

void StdinFeeder::closePipe() {
  // Linux releases the descriptor even when close reports an error; the error still counts.
  if (::close(pipe_.release()) != 0 && !err_) err_ = failed("close", errno);
}

}  // namespace sealedexec
