#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process/error.h"
#include "process/stamp.h"
#include "viewer/input/byte_source.h"

namespace viewer {

/// Reads, of a regular file, only the lines that start at given offsets, in order, each up to
/// and with its LF (the last one of the file up to its end), as if they were the whole record.
/// A line given a stamp gets it and a blank before its bytes: a line without a valid stamp of
/// its own shows the stamp it showed where it stood.
class LinesSource final : public ByteSource {
 public:
  struct Line {
    uint64_t offset = 0;
    std::optional<std::string> stamp;  ///< kStampLength bytes
  };

  LinesSource(int fd, std::vector<Line> lines) : fd_(fd), lines_(std::move(lines)) {}
  process::Result<size_t> read(char* into, size_t size) override;

 private:
  int fd_;
  std::vector<Line> lines_;
  size_t next_ = 0;        // the next line to start
  bool inLine_ = false;
  uint64_t at_ = 0;        // within the current line: the file's next byte
  size_t prefixGiven_ = 0; // of its stamp and blank
};

}  // namespace viewer
