#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process/writer.h"
#include "viewer/diff/huge_page_allocator.h"
#include "viewer/diff/job_outcome.h"
#include "viewer/diff/line_kinds.h"
#include "viewer/diff/masking.h"
#include "viewer/diff/spool.h"
#include "viewer/options.h"

namespace viewer::diff {

/// One run's view as the comparison takes it: each line's kind (its stream and masked text), the
/// lines themselves in a spool, and the run's outcome.
struct Side {
  std::string path;                 ///< as given
  BigVector<uint32_t> kinds;        ///< per line of the view, in order
  std::optional<Spool> spool;
  std::optional<JobOutcome> outcome;
  std::string otherStream;          ///< the JSON stream of a line of no directory: the PATH
  bool damaged = false;             ///< some line had no valid stamp
};

/// Reads `path` as chronicle-view would show it with `options` (its selecting options: -e, -v,
/// --since, --until, --stream, context; `patterns` the options' compiled), every line's kind
/// given by `kinds` after `masker`. Gives 0 or kStatusDamaged, or kStatusTrouble after the
/// error line on `err`.
int collectSide(const std::string& path, const Options& options, const Patterns& patterns, Masker& masker,
                LineKinds& kinds, Side& side, process::Writer& err);

/// The mark a line of `stream` (a StreamKind) is shown with: "O", "E", or none.
std::string_view streamMark(uint8_t stream);

}  // namespace viewer::diff
