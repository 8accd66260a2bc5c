#pragma once

// The tool's own standard output and standard error, which end together when either loses its
// reader.

#include <atomic>
#include <mutex>
#include <string_view>

#include "process/error.h"
#include "process/writer.h"

namespace process {

/// The tool's standard output and standard error (see standardOutput) as one pair: once a write
/// to either has found its reader gone, neither writes anything more, and every later write gives
/// that same error (Error::brokenPipe). The callers see what they would of a tool that SIGPIPE
/// ended at that write, however far the error still has to go up to main (see endTool). The two
/// may be written from threads of their own: the guard holds across them.
class OwnOutputs {
 public:
  OwnOutputs() = default;
  OwnOutputs(const OwnOutputs&) = delete;
  OwnOutputs& operator=(const OwnOutputs&) = delete;

  Writer& out() { return out_; }
  Writer& err() { return err_; }
  /// The broken-pipe error that ended both, if one did.
  const MaybeError& gone() const;

 private:
  class Guarded final : public Writer {
   public:
    Guarded(OwnOutputs& pair, FdWriter writer) : pair_(pair), writer_(std::move(writer)) {}
    WriteResult write(std::string_view data) override;
    int fd() const override { return writer_.fd(); }

   private:
    OwnOutputs& pair_;
    FdWriter writer_;
  };

  /// Keeps the first broken-pipe error; those after it are the same end.
  void end(const Error& err);

  std::mutex ending_;               // held while the first error is kept
  std::atomic<bool> ended_{false};  // set once gone_ holds it, which then never changes
  MaybeError gone_;
  Guarded out_{*this, standardOutput()};
  Guarded err_{*this, standardError()};
};

}  // namespace process
