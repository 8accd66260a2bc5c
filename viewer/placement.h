#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "process/error.h"
#include "viewer/input/line_head.h"
#include "viewer/input/lines_source.h"
#include "viewer/input/tail.h"
#include "viewer/inputs.h"

namespace viewer {

/// Starts the inputs' reading over at offsets of their files.
class Placement {
 public:
  /// Makes each input read on from `offsets[i]` of its file, as if the file began there, with
  /// the stamp of the line before for a damaged line at its start.
  process::MaybeError place(std::vector<std::unique_ptr<Input>>& inputs, const std::vector<uint64_t>& offsets);
  /// Makes each input read only the lines `lines[i]` of its file (see LinesSource).
  void placeLines(std::vector<std::unique_ptr<Input>>& inputs, std::vector<std::vector<LinesSource::Line>> lines);
  /// The stamp of the line before where input i starts, if it has one.
  const std::optional<LineHead>& stampBefore(size_t i) const { return before_[i]; }

 private:
  std::vector<std::unique_ptr<OffsetSource>> sources_;
  std::vector<std::optional<LineHead>> before_;
  std::vector<std::unique_ptr<LinesSource>> lineSources_;
};

}  // namespace viewer
