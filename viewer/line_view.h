#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "viewer/patterns.h"
#include "viewer/printer.h"
#include "viewer/record_reader.h"

namespace viewer {

/// Gives the pieces of the text of the line being shown, waiting for them when they are on
/// their way.
class TextFeed {
 public:
  virtual ~TextFeed() = default;
  /// Sets `piece` to the next piece, or `ended` when the line has no more. A value is the exit
  /// status that ends the run (the trouble already reported).
  virtual std::optional<int> next(TextPiece& piece, bool& ended) = 0;
};

/// How lines are chosen and their text shown, besides the printer.
struct ViewSettings {
  Patterns patterns;      ///< -e; empty: every line is selected
  bool invert = false;    ///< -v
  size_t before = 0;      ///< -B
  uint64_t after = 0;     ///< -A
  bool terminal = false;  ///< the text as a terminal would finally show it: CR frames collapsed
  bool highlight = false; ///< matches given to the printer as `match` pieces
};

/// Decides which lines of the merged timeline are shown and hands them to the printer: the lines
/// a pattern selects (all, without one), the context lines around them with a separator between
/// groups that do not touch, and, for -n, all but the first lines it is told to skip.
///
/// A line's text is looked at up to its first kHeldText bytes (or its first piece, when that
/// ends it): patterns match in that prefix, and at a terminal carriage returns are collapsed in
/// it; the rest of a long line is passed on as it comes. A line held back for -B keeps its text
/// up to heldTextLimit(N) bytes.
class LineView {
 public:
  static constexpr size_t kHeldText = size_t{64} * 1024;
  /// What the lines held for -B may take in all.
  static constexpr size_t kHeldBudget = size_t{1024} * 1024;
  /// A held line's most bytes of text: a relay's fragment, 4096 bytes, or less for a large N.
  static size_t heldTextLimit(size_t lines);

  /// `printer`: null counts the lines that would be shown instead of showing them.
  LineView(Printer* printer, ViewSettings settings);

  /// Shows (or holds back, or passes over) the line `head` whose text `feed` gives.
  std::optional<int> show(const LineHead& head, const LineOrigin& origin, TextFeed& feed);
  /// The first `lines` lines that would be shown are not.
  void skip(uint64_t lines) { skip_ = lines; }
  /// How many lines were (or would have been) shown, in all and from the `from`-th line of the
  /// timeline on (counting from 0).
  uint64_t shown() const { return shown_; }
  uint64_t shownFrom() const { return shownFrom_; }
  void countFrom(uint64_t index) { countFrom_ = index; }

  void pause() {
    if (printer_ != nullptr) printer_->pause();
  }
  void finish() {
    if (printer_ != nullptr) printer_->finish();
  }

 private:
  struct Held {
    LineHead head;
    LineOrigin origin;
    uint64_t index = 0;
    size_t length = 0;
    bool complete = false;
  };

  /// Reads the text's first bytes into text_; complete_ tells whether that is all of it.
  std::optional<int> gather(TextFeed& feed);
  /// Whether the line `index` is shown; counts it, passes the skipped and writes the separator.
  bool admit(uint64_t index);
  /// Writes the visible part of `text` (the whole text when `complete`), matches marked when
  /// `highlight`.
  void writeText(std::string_view text, bool complete, bool highlight);
  void hold(const LineHead& head, const LineOrigin& origin, uint64_t index);
  void showHeld();

  Printer* printer_;
  ViewSettings settings_;
  bool plain_;            // every line shown whole, as it comes
  bool context_;
  uint64_t index_ = 0;    // the timeline's next line
  uint64_t afterLeft_ = 0;
  uint64_t skip_ = 0;
  uint64_t shown_ = 0;
  uint64_t shownFrom_ = 0;
  uint64_t countFrom_ = 0;
  bool printedAny_ = false;
  uint64_t lastShown_ = 0;

  std::vector<char> held_;  // a long line's first bytes
  std::string_view text_;   // the text looked at: in held_ or in the reader's buffer
  std::string_view rest_;   // what the last piece had beyond held_
  bool complete_ = false;

  std::vector<Held> ring_;  // lines held back for -B, oldest at ringStart_
  std::vector<char> ringText_;
  size_t ringLimit_ = 0;
  size_t ringStart_ = 0;
  size_t ringSize_ = 0;
};

}  // namespace viewer
