#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "process/stamp.h"
#include "viewer/input/line_head.h"
#include "viewer/output/html/timeline.h"
#include "viewer/output/printer.h"

namespace viewer {

/// The figures of the page's header and timeline, counted line by line in fixed memory: the
/// lines in all and per input, the first and the last stamp, the longest quiet gaps and the
/// timeline's slices. Lines are numbered from 1 in the order given, as the page's rows are.
class PageFigures {
 public:
  static constexpr size_t kGaps = 5;

  struct QuietGap {
    SpanNanos nanos;
    Timeline::Gap gap;
  };

  explicit PageFigures(size_t inputs) : perInput_(inputs), timeline_(inputs) {}

  /// Counts the next line, of input `input`.
  void add(const LineHead& head, size_t input);

  uint64_t lines() const { return lines_; }
  uint64_t linesOf(size_t input) const { return perInput_[input]; }
  std::string_view firstStamp() const { return {first_, sizeof first_}; }
  std::string_view lastStamp() const { return {last_, sizeof last_}; }
  Instant firstInstant() const { return firstInstant_; }
  Instant lastInstant() const { return lastInstant_; }
  SpanNanos duration() const { return elapsedNanos(firstInstant_, lastInstant_); }
  /// The gaps long against the job: at least a hundredth of its duration and a second, the
  /// longest first, kGaps at most.
  std::vector<QuietGap> longGaps() const;
  /// The least length of a gap in longGaps.
  SpanNanos leastLongGap() const;
  const Timeline& timeline() const { return timeline_; }
  /// Keeps the stamp of line `row` as it is counted, for `rememberedInstant`.
  void remember(uint64_t row) { remembered_ = row; }
  Instant rememberedInstant() const { return rememberedAt_; }

 private:
  uint64_t lines_ = 0;
  std::vector<uint64_t> perInput_;
  char first_[process::kStampLength] = {};
  char last_[process::kStampLength] = {};
  Instant firstInstant_;
  Instant lastInstant_;
  std::vector<QuietGap> gaps_;  // the longest so far, longest first
  Timeline timeline_;
  uint64_t remembered_ = 0;
  Instant rememberedAt_;
};

/// A printer that only counts the page's figures, for a first pass over the record.
class FigureCounter final : public Printer {
 public:
  explicit FigureCounter(size_t inputs) : figures_(inputs) {}
  PageFigures& figures() { return figures_; }

  void begin(const LineHead& head, const LineOrigin& origin) override { figures_.add(head, origin.index); }
  void text(std::string_view) override {}
  void end() override {}
  void lastText(std::string_view) override {}
  void line(const LineHead& head, const LineOrigin& origin, std::string_view) override {
    figures_.add(head, origin.index);
  }

  const PageFigures& figures() const { return figures_; }

 private:
  PageFigures figures_;
};

}  // namespace viewer
