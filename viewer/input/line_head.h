#pragma once

#include <cstdint>
#include <string_view>

#include "process/stamp.h"
#include "viewer/input/stamp_parser.h"

namespace viewer {

/// How a line of a record begins.
enum class LineForm {
  kStamped,    ///< a stamp, a blank, the text
  kBareStamp,  ///< a stamp right before the LF: an empty text whose blank was lost
  kDamaged,    ///< no valid stamp: the whole line is its text
};

/// The start of one line, known before any of its text is read.
struct LineHead {
  LineForm form = LineForm::kStamped;
  /// The line's own stamp; for a damaged line the stamp of the line before it in the same input,
  /// or, before the input's first stamp, the first stamp that follows (the epoch when none does).
  char stamp[process::kStampLength] = {};
  Instant instant;
  uint64_t number = 0;  ///< 1 for the first line of the input
  uint64_t offset = 0;  ///< where the line starts in what its reader reads

  std::string_view stampText() const { return {stamp, sizeof stamp}; }
};

}  // namespace viewer
