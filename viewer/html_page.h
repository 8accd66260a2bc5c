#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "process/error.h"
#include "viewer/html_text.h"
#include "viewer/html_timeline.h"
#include "viewer/output_buffer.h"
#include "viewer/printer.h"
#include "viewer/record_reader.h"

namespace viewer {

/// Writes a job's record as one self-contained HTML5 page while the lines stream through it.
///
/// The page holds its style and script inline and loads nothing: a Content-Security-Policy meta
/// tag allows only the page's own style and script elements (by a nonce drawn for the page) and
/// forbids everything else. Record text is always escaped (see HtmlText), so no line can add
/// markup. The log comes first in the document, one row per line (`<p id=L1 class=s0>`, the
/// stamp in `<i>` and the text after it; the style adds the stream's mark), in blocks of
/// kRowsPerBlock rows
/// that the browser lays out lazily; the header (inputs, first and last stamp, duration, lines
/// per stream, the longest quiet gaps) and the timeline are counted on the way in fixed memory
/// and written after the log, and the style puts them on top. Past kRowLimit rows the page
/// stops taking rows, counts the rest and says so, in the page and in `warning`. The caller
/// collapses carriage-return frames, as for a terminal; matches of a pattern are in `<mark>`,
/// and a break between context groups is an `<hr>`.
class HtmlPage final : public Printer {
 public:
  static constexpr uint64_t kRowLimit = 200000;
  static constexpr uint64_t kRowsPerBlock = 500;
  static constexpr size_t kGaps = 5;

  /// The page of `settings.paths` (what it is of, as given) and `settings.streams` (the merged
  /// inputs, in order); `settings.time` and the marks choice do not apply.
  HtmlPage(OutputBuffer& out, const PrinterSettings& settings);

  /// A nonce could not be drawn.
  process::MaybeError failure() const override { return failure_; }
  void begin(const LineHead& head, const LineOrigin& origin) override;
  void text(std::string_view bytes) override {
    if (showing_) text_.add(bytes, out_);
  }
  void match(std::string_view bytes) override {
    if (showing_) text_.add(bytes, out_, true);
  }
  void end() override;
  void separator() override;
  /// Writes the header, the timeline and the script, and ends the page.
  void finish() override;
  /// When the page could not hold every line: how many it holds and how to cut the record.
  std::string warning() const override;

  /// Lines given, and of them the rows written.
  uint64_t lines() const { return lines_; }
  uint64_t rows() const { return rows_; }

 private:
  struct QuietGap {
    int64_t nanos;
    Timeline::Gap gap;
  };

  /// Writes the page's start: head, style, tool bar, the log's start.
  void start();
  void noteGap(Instant at);
  std::string header() const;

  OutputBuffer& out_;
  std::vector<std::string> inputs_;
  std::vector<LineOrigin> streams_;
  process::MaybeError failure_;
  bool started_ = false;
  std::vector<std::string> escapedMarks_;
  std::string nonce_;
  RgbColours colours_;
  HtmlText text_;
  Timeline timeline_;
  std::vector<uint64_t> perStream_;
  std::vector<QuietGap> gaps_;  // the longest so far, longest first
  uint64_t lines_ = 0;
  uint64_t rows_ = 0;
  bool showing_ = false;
  char firstStamp_[process::kStampLength] = {};
  char lastStamp_[process::kStampLength] = {};
  Instant first_;
  Instant last_;
};

/// The page's fixed style sheet and script.
extern const std::string_view kHtmlPageCss;
extern const std::string_view kHtmlPageScript;

}  // namespace viewer
