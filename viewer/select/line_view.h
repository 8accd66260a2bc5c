#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "viewer/input/record_reader.h"
#include "viewer/output/printer.h"
#include "viewer/select/flow.h"
#include "viewer/select/held_lines.h"
#include "viewer/select/patterns.h"

namespace viewer {

/// Gives the pieces of the text of the line being shown, waiting for them when they are on
/// their way.
class TextFeed {
 public:
  virtual ~TextFeed() = default;
  /// Sets `piece` to the next piece, or `ended` when the line has no more; or stops the run.
  virtual Flow next(TextPiece& piece, bool& ended) = 0;
};

/// How lines are chosen and their text shown, besides the printer.
struct ViewSettings {
  Patterns patterns;      ///< -e; empty: every line is selected
  bool invert = false;    ///< -v
  size_t before = 0;      ///< -B
  uint64_t after = 0;     ///< -A
  bool separators = false; ///< groups that do not touch are parted, as with context (also -A 0)
  bool terminal = false;  ///< the text as a terminal would finally show it: CR frames collapsed
  bool highlight = false; ///< matches given to the printer as `match` pieces
  /// -n N on a pipe: the last N lines shown are held and written at the first pause or at the
  /// end; lines come as usual after that.
  std::optional<size_t> holdLast;
};

/// Decides which lines of the merged timeline are shown and hands them to the printer: the lines
/// a pattern selects (all, without one), the context lines around them with a separator between
/// groups that do not touch, and, for -n, all but the first lines it is told to skip.
///
/// A line's text is looked at up to its first kHeldText bytes (or its first piece, when that
/// ends it): patterns match in that prefix, and at a terminal carriage returns are collapsed in
/// it; the rest of a long line is passed on as it comes. A line held back (for -B, or for -n on
/// a pipe) keeps its text up to HeldLines::textLimit(N) bytes.
class LineView {
 public:
  static constexpr size_t kHeldText = size_t{64} * 1024;

  /// `printer`: null counts the lines that would be shown instead of showing them.
  LineView(Printer* printer, ViewSettings settings);

  /// Shows (or holds back, or passes over) the line `head` whose text `feed` gives. `origin`
  /// must last as long as the view: a line held back keeps a pointer to it.
  Flow show(const LineHead& head, const LineOrigin& origin, TextFeed& feed);
  /// Whether `showWhole` may stand for `show` now: every line selected is shown whole, as it
  /// comes (no context, terminal text, highlighted match or lines held), and none is to be
  /// skipped or counted apart.
  bool takesWhole() const { return whole_ && printer_ != nullptr && skip_ == 0 && starts_.empty(); }
  /// `show` for a line whose whole text is at hand, when `takesWhole`; `printer` is the view's
  /// printer, as the type it has.
  template <class P>
  [[gnu::always_inline]] void showWhole(const LineHead& head, const LineOrigin& origin, std::string_view text, P& printer) {
    // As `admit` counts it; without context, nothing else of it is looked at again.
    const uint64_t index = index_++;
    if (!countFrom_) [[unlikely]] countFrom_ = index + countLines_;
    if (!settings_.patterns.empty() && selects(text, true) == settings_.invert) return;
    ++shown_;
    shownFrom_ += static_cast<uint64_t>(index >= *countFrom_);
    printer.line(head, origin, text);
  }
  /// Whether a pattern's match failed since the failures were last taken.
  bool undecided() const { return settings_.patterns.failed(); }
  /// The failed matches since last taken, one per pattern.
  std::vector<Patterns::Failure> takeUndecided() { return settings_.patterns.takeFailures(); }
  /// `show` for a line whose whole text is at hand (without a printer: counts it).
  void showComplete(const LineHead& head, const LineOrigin& origin, std::string_view text);
  /// The first `lines` lines that would be shown are not.
  void skip(uint64_t lines) { skip_ = lines; }
  /// How many lines were (or would have been) shown: in all, and of those that come `lines`
  /// lines or more after the first certain line (every line, by default). `starts[i]` is the
  /// stamp where input i was started in the middle (nothing: at its start): a line is certain
  /// when the lines each other input has before its start all go before it in the merge.
  uint64_t shown() const { return shown_; }
  uint64_t shownFrom() const { return shownFrom_; }
  void countFrom(std::vector<std::optional<Instant>> starts, uint64_t lines) {
    starts_ = std::move(starts);
    countLines_ = lines;
  }

  /// Where a line shown starts, to show it again alone: its input, its offset there and, for a
  /// line without a valid stamp, the stamp it showed.
  struct ShownLine {
    size_t input = 0;
    uint64_t offset = 0;
    bool damaged = false;
    char stamp[process::kStampLength] = {};
  };
  /// From now on the last `lines` lines shown (or counted) are remembered.
  void rememberLast(size_t lines) {
    remembered_.assign(lines, ShownLine{});
    rememberedCount_ = 0;
  }
  /// The lines remembered, the earliest first.
  std::vector<ShownLine> lastShown() const;

  /// A wait for more lines. `onlyFiles`: every input is a file, read to its end (or still to
  /// come), so whatever comes from now on is new however little came before.
  void pause(bool onlyFiles) {
    if (printer_ == nullptr) return;
    // A pipe's last lines are those before the first wait that follows some lines.
    if (shown_ > 0 || onlyFiles) writeLast();
    printer_->pause();
  }
  void finish() {
    if (printer_ == nullptr) return;
    writeLast();
    printer_->finish();
  }

 private:
  bool certain(const LineHead& head, const LineOrigin& origin) const;
  /// Whether a pattern matches the text's first kHeldText bytes, `text` (all of it, or more than
  /// kHeldText bytes of it, when `complete`). Where the text goes on past them, `$` does not
  /// match at their end, whatever was read of the line so far.
  bool selects(std::string_view text, bool complete) {
    const bool cut = !complete || text.size() > kHeldText;
    return settings_.patterns.matches(text.substr(0, kHeldText), cut);
  }
  /// The rest of `show` once text_, rest_ and complete_ are set; `feed` gives what follows
  /// (not asked when complete_).
  Flow showGathered(const LineHead& head, const LineOrigin& origin, uint64_t index, TextFeed* feed);
  /// Reads the text's first bytes into text_; complete_ tells whether that is all of it.
  Flow gather(TextFeed& feed);
  /// Prints what is left of the line's text straight from `feed`, then ends the line.
  Flow printRest(TextFeed& feed);
  /// Whether the line `index` is written now; counts it, passes the skipped, and writes the
  /// separator or holds the line for -n.
  bool admit(const LineHead& head, const LineOrigin& origin, uint64_t index, std::string_view text, bool complete);
  /// Writes the visible part of `text` (the whole text when `complete`), matches marked when
  /// `highlight`.
  void writeText(std::string_view text, bool complete, bool highlight);
  void showHeld();
  /// Writes the lines held for -n on a pipe, once.
  void writeLast();

  Printer* printer_;
  ViewSettings settings_;
  bool plain_;            // every line shown whole, as it comes
  bool whole_;            // every line selected shown whole, as it comes
  bool context_;          // groups that do not touch are parted
  uint64_t index_ = 0;    // the timeline's next line
  uint64_t afterLeft_ = 0;
  uint64_t skip_ = 0;
  uint64_t shown_ = 0;
  uint64_t shownFrom_ = 0;
  std::vector<std::optional<Instant>> starts_;
  uint64_t countLines_ = 0;
  std::optional<uint64_t> countFrom_;  // the first line's index that counts, once known
  bool printedAny_ = false;
  uint64_t lastShown_ = 0;

  std::vector<char> held_;  // a long line's first bytes
  std::string_view text_;   // the text looked at: in held_ or in the reader's buffer
  std::string_view rest_;   // what the last piece had beyond held_
  bool complete_ = false;

  std::vector<ShownLine> remembered_;  // a ring of the last lines shown, when asked for
  uint64_t rememberedCount_ = 0;

  HeldLines before_;  // lines held back for -B
  HeldLines last_;    // the last lines shown, for -n on a pipe
  bool holdingLast_ = false;
};

}  // namespace viewer
