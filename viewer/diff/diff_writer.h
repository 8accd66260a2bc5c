#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "viewer/diff/side.h"
#include "viewer/diff/span_times.h"
#include "viewer/output/output_buffer.h"

namespace viewer::diff {

/// What a line of the comparison is: kept, removed from OLD, added in NEW.
enum class Op : char { kSame = ' ', kRemoved = '-', kAdded = '+' };

/// Writes a comparison in one form: `start` once, then per hunk `hunk` and its lines, then
/// `finish` (with the time section when asked for).
class DiffWriter {
 public:
  virtual ~DiffWriter() = default;
  virtual void start(const Side& old, const Side& now) = 0;
  /// A hunk of old lines [oldStart, oldStart + oldCount) and new ones, from 0; `newSeconds` is
  /// where it starts in NEW's time, in nanoseconds since NEW's first line.
  virtual void hunk(uint32_t oldStart, uint32_t oldCount, uint32_t newStart, uint32_t newCount, int64_t newNanos) = 0;
  /// A line: `old` for kSame and kRemoved, `now` for kSame and kAdded (else null).
  virtual void line(Op op, const SpooledLine* old, const SpooledLine* now, const Side& oldSide, const Side& newSide) = 0;
  /// Every line of either side passes here, in order (`old`: of OLD), written or not.
  virtual void seen(Instant at, bool old) { (void)at, (void)old; }
  /// The end; `times` when the time section is to be written.
  virtual void finish(const Side& old, const Side& now, const SpanTimes* times) = 0;
};

/// How the text form looks.
struct TextLook {
  bool color = false;     ///< as git diff: removed red, added green, hunk heads cyan
  bool terminal = false;  ///< control bytes of texts escaped
  bool hunks = true;      ///< false for --diff-time alone: the time section only
};

std::unique_ptr<DiffWriter> makeTextDiff(OutputBuffer& out, TextLook look);
std::unique_ptr<DiffWriter> makeJsonDiff(OutputBuffer& out);
/// The comparison as one HTML page; a nonce that cannot be drawn is `failure`.
std::unique_ptr<DiffWriter> makeHtmlDiff(OutputBuffer& out, process::MaybeError& failure);

/// "a,b" of a hunk head as diff writes it: the first line from 1 (the line before, for none),
/// the count left out when it is 1.
std::string hunkRange(uint32_t start, uint32_t count);

/// Seconds with three decimals: "12.345", "-0.500".
std::string secondsText(int64_t nanos, bool sign = false);

}  // namespace viewer::diff
