#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "process/error.h"
#include "process/writer.h"

namespace viewer {

/// Gathers output in a buffer of fixed size and writes it in large writes. The first failed
/// write is kept and everything after it is dropped.
class OutputBuffer {
 public:
  static constexpr size_t kCapacity = size_t{64} * 1024;

  explicit OutputBuffer(process::Writer& writer) : writer_(writer), buffer_(kCapacity) {}

  void append(std::string_view bytes) {
    if (bytes.size() <= kCapacity - used_) {
      std::copy(bytes.begin(), bytes.end(), buffer_.data() + used_);
      used_ += bytes.size();
    } else {
      appendLarge(bytes);
    }
  }
  void append(char c) {
    if (used_ == kCapacity) flush();
    buffer_[used_++] = c;
  }
  /// Room for `size` bytes (at most kCapacity) at the end of the buffer, to be filled and then
  /// taken with `commit`.
  char* room(size_t size) {
    if (size > kCapacity - used_) flush();
    return buffer_.data() + used_;
  }
  /// Takes `size` bytes written into the last `room`.
  void commit(size_t size) { used_ += size; }
  /// Writes what is gathered. The first error of any write so far, if any.
  const process::MaybeError& flush();
  const process::MaybeError& error() const { return error_; }
  /// The descriptor written to, -1 for none.
  int fd() const { return writer_.fd(); }

 private:
  void appendLarge(std::string_view bytes);

  process::Writer& writer_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  process::MaybeError error_;
};

/// Copies `bytes` to `at` (in a room of the buffer) and gives the end of the copy. A constant
/// string becomes a few moves.
inline char* put(char* at, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

}  // namespace viewer
