#pragma once

#include <string>
#include <string_view>

#include "process/writer.h"

namespace timestamper {

/// Writes relayed pieces into a job file, which a full disk or a file-size limit may refuse.
/// The first write that fails or falls short is reported once, as a log line naming the file:
/// "Unable to write to PATH: system text; pieces that do not fit are dropped". What did not fit
/// is dropped, and so is the rest of a line that a failure cut; a line left open by a failure
/// is closed with a LF before anything else is written there, so that no piece is ever glued
/// to another. Used by one thread.
class JobFileWriter final : public process::Writer {
 public:
  /// Writes to `fd`, which it does not own; `path` names the file in the report.
  JobFileWriter(int fd, std::string path) : file_(fd, path), path_(std::move(path)) {}

  process::WriteResult write(std::string_view data) override;
  int fd() const override { return file_.fd(); }

 private:
  /// Notes a failed write of `data`, and reports it if it is the first.
  void failed(const process::Error& err, std::string_view data);

  process::FdWriter file_;
  std::string path_;
  bool reported_ = false;
  bool lineOpen_ = false;       // the last byte the file took is not a LF
  bool closeLine_ = false;      // a failure left that line open: a LF goes first
  bool skipToLineEnd_ = false;  // a failure cut a line that later writes go on with
};

}  // namespace timestamper
