#pragma once

#include <pthread.h>

#include <memory>
#include <string_view>

#include "process/error.h"
#include "process/unique_fd.h"

namespace sealedexec {

/// Writes a text into a child's standard input pipe from a thread of its own, then closes the
/// pipe, so the child reads exactly the text and then the end of its input. A reader that goes
/// away early (broken pipe) is no failure. SIGPIPE must be ignored by the process.
class StdinFeeder {
 public:
  /// Starts feeding `text`, which must outlive finish(), into `pipe`, which the feeder owns.
  /// When no thread can be started, the text is written from the calling thread before this
  /// returns, which is safe once the child runs: it either reads or ends.
  explicit StdinFeeder(process::UniqueFd pipe, std::string_view text);
  StdinFeeder(const StdinFeeder&) = delete;
  StdinFeeder& operator=(const StdinFeeder&) = delete;
  ~StdinFeeder();

  /// Waits until the text is written and the pipe closed; the write failure, if any.
  process::MaybeError finish();

 private:
  static void* feed(void* self);
  void writeAll();

  process::UniqueFd pipe_;
  std::string_view text_;
  process::MaybeError err_;
  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace sealedexec
