#pragma once

#include <pthread.h>

#include <chrono>
#include <cstddef>

#include "process/error.h"

namespace process {

/// A thread of the process, joined before it goes: the destructor waits for a thread that was
/// neither joined nor detached.
class Thread {
 public:
  /// No thread.
  Thread() = default;
  /// Runs `body(arg)` on a thread of its own, with a stack of `stackSize` bytes (0: the system's
  /// default). The error is the system's text.
  static Result<Thread> start(void* (*body)(void*), void* arg, size_t stackSize = 0);

  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  /// True while there is a thread to join.
  bool joinable() const { return joinable_; }
  /// Waits for the thread to end; at once when there is none. The error is the system's text.
  MaybeError join();
  /// Waits at most `wait` for the thread to end; true once it has ended (or there is none).
  bool joinWithin(std::chrono::milliseconds wait);
  /// Lets the thread run on unwatched, for a process that ends without waiting for it: what the
  /// thread uses must then last until the process ends.
  void detach();

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

}  // namespace process
