#include "sealedexec/stdin_feeder.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "process/system_error.h"

namespace sealedexec {
namespace {

using Clock = std::chrono::steady_clock;

process::Error failed(std::string_view call, int err) {
  return process::errorf("%s the child's standard input: %s", {call, process::systemErrorText(err)});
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
  Step step = Step::kWrote;
  while (step == Step::kWrote && !text_.empty()) step = writeSome();
  if (step == Step::kOver || text_.empty()) {
    closePipe();
    return err_;
  }
  process::Result<process::StopSignal> childEnd = process::StopSignal::make();
  if (!childEnd.ok()) {
    return process::errorf("eventfd to watch the child's standard input: %s", {childEnd.error().text});
  }
  childEnd_ = std::move(childEnd.value());
  int err = ::pthread_create(&thread_, nullptr, &StdinFeeder::feed, this);
  if (err != 0) return process::errorf("start feeding the child's standard input: %s", {process::systemErrorText(err)});
  joinable_ = true;
  return std::nullopt;
}

void StdinFeeder::childEnded() {
  if (childEnd_) childEnd_->raise();
}

process::MaybeError StdinFeeder::finish() {
  if (joinable_) {
    joinable_ = false;
    int err = ::pthread_join(thread_, nullptr);
    if (err != 0) return process::errorf("join the Stdin feeder: %s", {process::systemErrorText(err)});
  }
  return err_;
}

void* StdinFeeder::feed(void* self) {
  static_cast<StdinFeeder*>(self)->feedUntilOver();
  return nullptr;
}

void StdinFeeder::feedUntilOver() {
  while (!text_.empty()) {
    Step step = writeSome();
    if (step == Step::kOver) break;
    if (step == Step::kWrote && quietSince_) quietSince_ = Clock::now();
    if (step == Step::kFull && !waitForRoom()) break;
  }
  closePipe();
}

StdinFeeder::Step StdinFeeder::writeSome() {
  ssize_t n = 0;
  do {
    n = ::write(pipe_.get(), text_.data(), text_.size());
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    text_.remove_prefix(static_cast<size_t>(n));
    return Step::kWrote;
  }
  if (errno == EAGAIN) return Step::kFull;
  // The child ended or closed its input before reading everything: what it did not want is
  // simply not delivered.
  if (errno != EPIPE) err_ = failed("write", errno);
  return Step::kOver;
}

bool StdinFeeder::waitForRoom() {
  int timeout = -1;
  if (quietSince_) {
    auto left = kFeedGrace - (Clock::now() - *quietSince_);
    if (left <= Clock::duration::zero()) return false;
    timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }
  pollfd fds[2] = {{pipe_.get(), POLLOUT, 0}, {quietSince_ ? -1 : childEnd_->fd(), POLLIN, 0}};
  if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
    err_ = failed("poll", errno);
    return false;
  }
  if ((fds[1].revents & POLLIN) != 0) quietSince_ = Clock::now();
  return true;
}

void StdinFeeder::closePipe() {
  // Linux releases the descriptor even when close reports an error; the error still counts.
  if (::close(pipe_.release()) != 0 && !err_) err_ = failed("close", errno);
}

}  // namespace sealedexec
