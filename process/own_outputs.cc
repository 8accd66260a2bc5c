/*
 * Lets the first broken pipe on either stream end both. The error is kept once under a lock,
 * published through an atomic flag, and checked before each write.
 */
#include "process/own_outputs.h"

namespace process {

const MaybeError& OwnOutputs::gone() const {
  static const MaybeError kNone;
  return ended_.load(std::memory_order_acquire) ? gone_ : kNone;
}

void OwnOutputs::end(const Error& err) {
  std::lock_guard<std::mutex> hold(ending_);
  if (ended_.load(std::memory_order_relaxed)) return;
  gone_ = err;
  ended_.store(true, std::memory_order_release);
}

WriteResult OwnOutputs::Guarded::write(std::string_view data) {
  if (const MaybeError& gone = pair_.gone()) return {0, gone};
  WriteResult result = writer_.write(data);
  if (result.err && result.err->brokenPipe) pair_.end(*result.err);
  return result;
}

}  // namespace process
