#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/error.h"
#include "process/stamp.h"
#include "viewer/input/record_reader.h"
#include "viewer/output/html/figures.h"
#include "viewer/output/html/outcome.h"
#include "viewer/output/html/text.h"
#include "viewer/output/output_buffer.h"
#include "viewer/output/printer.h"

namespace viewer {

/// A nonce for a page's own style and script: 128 random bits in hex, from the system's
/// random source ("getrandom: …" when it fails).
process::Result<std::string> drawNonce();

/// Writes a job's record as one self-contained HTML5 page while the lines stream through it.
///
/// The page holds its style and script inline and loads nothing: a Content-Security-Policy meta
/// tag allows only the page's own style and script elements (by a nonce drawn for the page) and
/// forbids everything else. Record text is always escaped (see HtmlText), so no line can add
/// markup. Under the title stand, for each directory PATH, the job's command line and how it
/// ended, from its `job.status`. The header (inputs, first and last stamp, duration, lines per
/// stream, the long quiet gaps) and the timeline describe every line given, counted in fixed
/// memory: the status lines are rows like the job's output, so they count beside it. The log is
/// one row per line (`<p>` on the first stream, `<p class=s1>` on the second, the stamp in `<i>`
/// and the text after it; the style adds the stream's mark; a job.status row is dim, and the end
/// line of a job that failed is red, `class="s2 f"`), in blocks of kRowsPerBlock rows that the
/// browser lays out lazily. The caller collapses carriage-return frames, as for a terminal;
/// matches of a pattern are in `<mark>`, and a break between context groups is an `<hr>`.
///
/// Given the figures of a first pass (`whole`), the header comes first, so that nothing moves
/// as the page loads, and the page is written in parts: past kRowLimit lines the first
/// kRowLimit / 2 (`headRows`), then `leaveOut` for the row that says what is left out, then the
/// last kRowLimit / 2 lines (given by a pass over the record's end), then `close`; `finish` only
/// ends a pass. Without them, the figures are counted as the lines pass, the page keeps the
/// first kRowLimit rows, and the header is written after the log, the style putting it on top.

class HtmlPage final : public Printer {
 public:
  static constexpr uint64_t kRowLimit = 200000;
  static constexpr uint64_t kRowsPerBlock = 500;

  /// The page of `settings.paths` (what it is of, as given) and `settings.streams` (the merged
  /// inputs, in order); `settings.time` and the marks choice do not apply.
  HtmlPage(OutputBuffer& out, const PrinterSettings& settings, const PageFigures* whole = nullptr);

  /// A nonce could not be drawn.
  process::MaybeError failure() const override { return failure_; }
  void begin(const LineHead& head, const LineOrigin& origin) override;
  void text(std::string_view bytes) override { piece(bytes, false); }
  void match(std::string_view bytes) override { piece(bytes, true); }
  void end() override;
  void separator() override;
  /// Without a first pass's figures, ends the page; with them, nothing (see `close`).
  void finish() override;
  /// When the page could not hold every line: how many it holds and how to cut the record.
  std::string warning() const override;

  /// With a first pass's figures: how many of the first lines the page shows before its cut
  /// (every line when they are not past kRowLimit).
  uint64_t headRows() const;
  /// Whether the page leaves lines out.
  bool cut() const { return figures().lines() > kRowLimit; }
  /// After the first headRows() lines: the row that tells what is left out. The rows given
  /// next are the record's last kRowLimit / 2 lines.
  void leaveOut();
  /// With a first pass's figures and a cut: the stamps of the last line before it and of the
  /// first line after it, for the timeline.
  void setCutSpan(Instant from, Instant to) {
    cutFrom_ = from;
    cutTo_ = to;
  }
  /// Writes the header (when it comes last), the script, and ends the page.
  void close();

  /// Lines given, and of them the rows written.
  uint64_t lines() const { return lines_; }
  uint64_t rows() const { return rows_; }

 private:
  /// Writes the page's start: head, style, the header when it comes first, tool bar, the log's start.
  void start();
  std::string header() const;
  std::string outcomes() const;
  std::string cutRow(uint64_t from, uint64_t to) const;
  /// Writes a piece of the row's text, or holds it while a status row waits for its first bytes.
  void piece(std::string_view bytes, bool matched);
  /// Writes the row's start tag and stamp; `failed`: the end line of a job that failed.
  void rowStart(size_t stream, std::string_view stamp, bool failed);
  /// Writes the held status row's start, whose first bytes (or whole text) are known now, and
  /// the pieces held.
  void startStatusRow();
  const PageFigures& figures() const { return whole_ != nullptr ? *whole_ : counted_; }
  /// Whether row `row` is on the page.
  bool onPage(uint64_t row) const;
  static std::string rowLink(const void* page, uint64_t row);

  OutputBuffer& out_;
  const PageFigures* whole_;
  PageFigures counted_;  // without a first pass's figures
  std::vector<std::string> inputs_;
  std::vector<LineOrigin> streams_;
  std::vector<std::optional<JobOutcome>> jobs_;  // per PATH: a directory's outcome
  process::MaybeError failure_;
  bool started_ = false;
  bool closed_ = false;
  std::vector<std::string> escapedMarks_;
  std::string nonce_;
  RgbColours colours_;
  HtmlText text_;
  uint64_t lines_ = 0;     // lines given
  uint64_t rows_ = 0;      // rows written
  uint64_t tailFrom_ = 0;  // after leaveOut: the first row of the tail
  uint64_t blockRows_ = 0;
  Instant cutFrom_;
  Instant cutTo_;
  bool showing_ = false;
  // A status row is red when it ends a job that failed, which its first bytes tell: until they
  // are known, its start and its pieces are held.
  bool statusDue_ = false;
  size_t statusStream_ = 0;
  char statusStamp_[process::kStampLength] = {};
  std::string statusFirst_;
  std::vector<std::pair<std::string, bool>> statusPieces_;  // text, and whether a pattern matched it
};

/// The page's fixed style sheet and script.
extern const std::string_view kHtmlPageCss;
extern const std::string_view kHtmlPageScript;

}  // namespace viewer
