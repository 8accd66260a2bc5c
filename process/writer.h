#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "process/error.h"

namespace process {

/// What a write achieved: the bytes taken, and the error that stopped it, if any.
struct WriteResult {
  size_t count = 0;
  MaybeError err;
};

/// A destination of bytes.
class Writer {
 public:
  virtual ~Writer() = default;
  /// Writes all of `data` unless an error stops it first.
  virtual WriteResult write(std::string_view data) = 0;
  /// The descriptor behind the writer, or -1.
  virtual int fd() const { return -1; }
};

/// What happens when a write finds the reading end of its pipe gone.
enum class OnBrokenPipe {
  kFail,  ///< an ordinary failed write
  kEnd,   ///< the tool ends: an error with `brokenPipe` set, for its own standard output and error
  kStop,  ///< the reader wanted no more: the write ends there, without an error
};

/// Writes to a descriptor it does not own. Errors read "write NAME: system text".
class FdWriter final : public Writer {
 public:
  FdWriter(int fd, std::string name, OnBrokenPipe onBrokenPipe = OnBrokenPipe::kFail)
      : fd_(fd), name_(std::move(name)), onBrokenPipe_(onBrokenPipe) {}

  WriteResult write(std::string_view data) override;
  int fd() const override { return fd_; }

 private:
  int fd_;
  std::string name_;
  OnBrokenPipe onBrokenPipe_;
};

/// The tool's own standard output and standard error: a broken pipe there is an error with
/// `brokenPipe` set, on which the tool's main ends the process by SIGPIPE.
FdWriter standardOutput();
FdWriter standardError();

}  // namespace process
