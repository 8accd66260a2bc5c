/*
 * Wraps a POSIX thread so that it is joined at most once and, unless detached, joined when its
 * owner goes. join and detach clear joinable_ before they act, and joinWithin clears it only once
 * the thread has ended. The move operations hand the flag over, so only one object ever waits for
 * a given handle.
 */
#include "process/thread.h"

#include <time.h>

#include <utility>

#include "process/system_error.h"

namespace process {
namespace {

/// The time `wait` from now on the clock pthread_timedjoin_np measures by.
timespec realTimeIn(std::chrono::milliseconds wait) {
  timespec limit{};
  ::clock_gettime(CLOCK_REALTIME, &limit);
  // A negative wait counts as zero, so the limit is now.
  const auto ms = wait.count() < 0 ? 0 : wait.count();
  limit.tv_sec += static_cast<time_t>(ms / 1000);
  limit.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
  // Example: 700 ms past a second plus a 500 ms wait gives 1.2e9 ns, carried into one second and
  // 2e8 ns.
  if (limit.tv_nsec >= 1'000'000'000) {
    limit.tv_sec += 1;
    limit.tv_nsec -= 1'000'000'000;
  }
  return limit;
}

}  // namespace

Result<Thread> Thread::start(void* (*body)(void*), void* arg, size_t stackSize) {
  pthread_attr_t attr;
  int err = ::pthread_attr_init(&attr);
  if (err != 0) return systemError("", err);
  if (stackSize != 0) err = ::pthread_attr_setstacksize(&attr, stackSize);
  Thread thread;
  // Creation is skipped when setting the stack size failed, and the attribute is destroyed either
  // way.
  if (err == 0) err = ::pthread_create(&thread.handle_, &attr, body, arg);
  ::pthread_attr_destroy(&attr);
  if (err != 0) return systemError("", err);
  thread.joinable_ = true;
  return thread;
}

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    (void)join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() { (void)join(); }

MaybeError Thread::join() {
  if (!joinable_) return std::nullopt;
  // The flag is cleared before joining, so a failed join is not tried again by the destructor.
  joinable_ = false;
  if (int err = ::pthread_join(handle_, nullptr); err != 0) return systemError("", err);
  return std::nullopt;
}

bool Thread::joinWithin(std::chrono::milliseconds wait) {
  if (!joinable_) return true;
  const timespec limit = realTimeIn(wait);
  // A timeout leaves the thread joinable, so a later wait or the destructor still joins it.
  joinable_ = ::pthread_timedjoin_np(handle_, nullptr, &limit) != 0;
  return !joinable_;
}

void Thread::detach() {
  if (!joinable_) return;
  joinable_ = false;
  (void)::pthread_detach(handle_);
}

}  // namespace process
