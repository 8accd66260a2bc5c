/*
 * Tests LineView by driving it with a printer that records every call as text and a feed that
 * hands out each line's text in chosen pieces. RecordingPrinter turns the printer interface into a
 * flat list of lines, separators, pauses and finishes, and notes any call made out of order.
 * PiecesFeed plays the reader: it gives pieces, ends the line with or without a LF, or stops the
 * run after a set number of pieces. showLine and viewed send each line one of three ways: one
 * piece, two-byte pieces, or whole through showComplete. Most cases run all three ways and expect
 * the same output each time.
 */
#include "viewer/select/line_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace viewer {
namespace {

/// Records what the view gives it, in the order the printer's interface allows and no other:
/// each line as "N:TEXT" (N its number, a match as "[TEXT]"), a separator as "--", and "pause"
/// and "finish"; what breaks the order goes to `faults`.
class RecordingPrinter final : public Printer {
 public:
  void begin(const LineHead& head, const LineOrigin& origin) override {
    if (inLine_) fault("begin inside a line");
    inLine_ = true;
    line_ = (origin.index > 0 ? std::to_string(origin.index) + "/" : "") + std::to_string(head.number) + ":";
  }
  void text(std::string_view bytes) override {
    if (!inLine_) fault("text outside a line");
    line_ += bytes;
  }
  // The view must never send an empty match; "an empty match marks nothing" depends on that, and
  // this check is what catches one.
  void match(std::string_view bytes) override {
    if (!inLine_) fault("match outside a line");
    if (bytes.empty()) fault("an empty match");
    line_ += "[" + std::string(bytes) + "]";
  }
  // line_ is not cleared here; the next begin overwrites it, so text after end and before begin
  // counts only as a fault.
  void end() override {
    if (!inLine_) fault("end outside a line");
    inLine_ = false;
    out.push_back(line_);
  }
  // Held text goes to its own list instead of into the line, so a test can check what the printer
  // was handed apart from the pieces it was asked to print.
  void heldText(std::string_view text) override {
    if (!inLine_) fault("heldText outside a line");
    held.emplace_back(text);
  }
  void separator() override { between("--"); }
  void pause() override { between("pause"); }
  void finish() override { between("finish"); }

  std::vector<std::string> out;
  std::vector<std::string> held;  ///< what heldText was given, in order
  std::string faults;

 private:
  // The count of outputs so far is part of the message, so a fault can be placed in the sequence.
  void fault(const std::string& what) { faults += what + " (after " + std::to_string(out.size()) + " outputs); "; }
  // Separators, pauses and finishes share one check: they are recorded as entries of `out` and are
  // faults while a line is open.
  void between(const char* what) {
    if (inLine_) fault(std::string(what) + " inside a line");
    out.emplace_back(what);
  }

  bool inLine_ = false;
  std::string line_;
};

/// Gives one line's text in the pieces it is made with; the last one ends the line, or, when
/// `endsWithLf` is false, an `ended` after it does (the input ended without a LF). Asked past the
/// end, or after `stopAfter` pieces, it says so.
class PiecesFeed final : public TextFeed {
 public:
  explicit PiecesFeed(std::vector<std::string> pieces, bool endsWithLf = true,
                      std::optional<size_t> stopAfter = std::nullopt)
      : pieces_(std::move(pieces)), endsWithLf_(endsWithLf), stopAfter_(stopAfter) {}

  // The stop check comes first, so stopAfter 0 stops before any piece. Only when endsWithLf is the
  // last piece marked as ending the line. Otherwise a further call returns `ended` with no piece.
  // For example, {"ab","cd"} without a LF gives "ab", then "cd" unmarked, then ended; a fourth
  // call sets overrun.
  Flow next(TextPiece& piece, bool& ended) override {
    if (stopAfter_ && given_ == *stopAfter_) return Flow::stopWith(7);
    if (done_) {
      overrun = true;
      ended = true;
      return Flow::goOn();
    }
    // An empty piece list lands here on the first call, so an empty text sent in small pieces ends
    // at once without a piece.
    if (given_ == pieces_.size()) {
      done_ = true;
      ended = true;
      return Flow::goOn();
    }
    const bool last = given_ + 1 == pieces_.size();
    piece = {pieces_[given_++], last && endsWithLf_};
    done_ = last && endsWithLf_;
    return Flow::goOn();
  }

  bool overrun = false;  ///< asked for more after the line's end

 private:
  std::vector<std::string> pieces_;
  bool endsWithLf_;
  std::optional<size_t> stopAfter_;
  size_t given_ = 0;
  bool done_ = false;
};

/// How a test's lines reach the view: as the reader gives them (a line whole in one piece, or in
/// pieces of a few bytes ended by the input's end), or whole at hand (showComplete).
enum class Way { kOnePiece, kSmallPieces, kComplete };
// Every case that loops over kWays must get the same output however its text arrives.
constexpr Way kWays[] = {Way::kOnePiece, Way::kSmallPieces, Way::kComplete};

const char* nameOf(Way way) {
  switch (way) {
    case Way::kOnePiece:
      return "in one piece";
    case Way::kSmallPieces:
      return "in small pieces";
    case Way::kComplete:
      return "whole at hand";
  }
  return "?";
}

/// The settings of a case, made into ViewSettings for each run.
struct Setting {
  std::vector<std::string> patterns = {};
  bool invert = false;
  size_t before = 0;
  uint64_t after = 0;
  bool separators = false;
  bool terminal = false;
  bool highlight = false;
  std::optional<size_t> holdLast = std::nullopt;

  // A pattern that does not compile fails the test and leaves the patterns default-constructed,
  // which per the header selects every line.
  ViewSettings make() const {
    ViewSettings settings;
    process::Result<Patterns> compiled = Patterns::compile(patterns, false);
    EXPECT_TRUE(compiled.ok()) << compiled.error().text;
    if (compiled.ok()) settings.patterns = std::move(compiled.value());
    settings.invert = invert;
    settings.before = before;
    settings.after = after;
    settings.separators = separators;
    settings.terminal = terminal;
    settings.highlight = highlight;
    settings.holdLast = holdLast;
    return settings;
  }
};

LineHead headNumbered(uint64_t number) {
  LineHead head;
  head.number = number;
  head.offset = number * 100;
  head.instant = {1797422400 + static_cast<int64_t>(number), 0};
  return head;
}

// The last piece may be shorter than `size`, and an empty text gives no pieces. For example,
// "alpha" in pieces of 2 gives "al", "ph", "a".
std::vector<std::string> piecesOf(const std::string& text, size_t size) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

/// Shows the line `number` with text `text` the way `way` says; what the view says stops the run.
Flow showLine(LineView& view, const LineOrigin& origin, uint64_t number, const std::string& text, Way way) {
  // showComplete returns nothing, so that way can never stop the run. Small pieces are sent
  // without a LF, so the line ends with an `ended` after its last piece, as at an input's end.
  // Both feed ways check that the view asks nothing after the line ends.
  const LineHead head = headNumbered(number);
  switch (way) {
    case Way::kComplete:
      view.showComplete(head, origin, text);
      return Flow::goOn();
    case Way::kOnePiece: {
      PiecesFeed feed({text});
      Flow flow = view.show(head, origin, feed);
      EXPECT_FALSE(feed.overrun) << "line " << number << " asked for more after its end";
      return flow;
    }
    case Way::kSmallPieces: {
      PiecesFeed feed(piecesOf(text, 2), false);
      Flow flow = view.show(head, origin, feed);
      EXPECT_FALSE(feed.overrun) << "line " << number << " asked for more after its end";
      return flow;
    }
  }
  return Flow::goOn();
}

/// What a printer is given for `texts` (lines 1, 2, …) shown the way `way` says, then finished.
std::vector<std::string> viewed(const Setting& setting, const std::vector<std::string>& texts, Way way) {
  // Each call gets a fresh printer and view. One default origin puts every line in input 0, so
  // lines print as "N:TEXT" and the list always ends with "finish".
  RecordingPrinter printer;
  LineView view(&printer, setting.make());
  const LineOrigin origin;
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_FALSE(showLine(view, origin, i + 1, texts[i], way).stops());
  }
  view.finish();
  EXPECT_EQ(printer.faults, "") << nameOf(way);
  return printer.out;
}

const std::vector<std::string> kGreek = {"alpha", "beta", "gamma x", "delta", "epsilon",
                                         "zeta x", "eta",  "theta",   "iota",  "kappa x"};

TEST(LineView, ShowsTheLinesAPatternSelectsWithTheirContext) {
  struct Case {
    const char* what;
    Setting setting;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"every line", {},
       {"1:alpha", "2:beta", "3:gamma x", "4:delta", "5:epsilon", "6:zeta x", "7:eta", "8:theta", "9:iota", "10:kappa x",
        "finish"}},
      {"-e x", {.patterns = {"x"}}, {"3:gamma x", "6:zeta x", "10:kappa x", "finish"}},
      {"-v -e x", {.patterns = {"x"}, .invert = true},
       {"1:alpha", "2:beta", "4:delta", "5:epsilon", "7:eta", "8:theta", "9:iota", "finish"}},
      {"two patterns", {.patterns = {"gamma", "kappa"}}, {"3:gamma x", "10:kappa x", "finish"}},
      {"anchored", {.patterns = {"^eta$"}}, {"7:eta", "finish"}},
      {"-B 1", {.patterns = {"x"}, .before = 1},
       {"2:beta", "3:gamma x", "--", "5:epsilon", "6:zeta x", "--", "9:iota", "10:kappa x", "finish"}},
      {"-A 1", {.patterns = {"x"}, .after = 1},
       {"3:gamma x", "4:delta", "--", "6:zeta x", "7:eta", "--", "10:kappa x", "finish"}},
      {"-C 1: groups that touch are one", {.patterns = {"x"}, .before = 1, .after = 1},
       {"2:beta", "3:gamma x", "4:delta", "5:epsilon", "6:zeta x", "7:eta", "--", "9:iota", "10:kappa x", "finish"}},
      {"-B 2: the lines held are shown once", {.patterns = {"x"}, .before = 2},
       {"1:alpha", "2:beta", "3:gamma x", "4:delta", "5:epsilon", "6:zeta x", "--", "8:theta", "9:iota", "10:kappa x",
        "finish"}},
      {"-B 5 before the first lines", {.patterns = {"gamma"}, .before = 5}, {"1:alpha", "2:beta", "3:gamma x", "finish"}},
      {"-A 5: a match within the context starts it anew", {.patterns = {"x"}, .after = 5},
       {"3:gamma x", "4:delta", "5:epsilon", "6:zeta x", "7:eta", "8:theta", "9:iota", "10:kappa x", "finish"}},
      {"-A 3 at the end", {.patterns = {"kappa"}, .after = 3}, {"10:kappa x", "finish"}},
      {"-A 0: only the separators", {.patterns = {"x"}, .separators = true},
       {"3:gamma x", "--", "6:zeta x", "--", "10:kappa x", "finish"}},
      {"-A 0 with lines that touch", {.patterns = {"^[a-e]"}, .separators = true},
       {"1:alpha", "2:beta", "--", "4:delta", "5:epsilon", "--", "7:eta", "finish"}},
      {"-v with -B 1", {.patterns = {"a"}, .invert = true, .before = 1}, {"4:delta", "5:epsilon", "finish"}},
      {"-n 2 on a pipe: held to the end", {.holdLast = 2}, {"9:iota", "10:kappa x", "finish"}},
      {"-n 2 on a pipe, of the lines selected", {.patterns = {"x"}, .holdLast = 2}, {"6:zeta x", "10:kappa x", "finish"}},
      {"-n 2 on a pipe never starts with a separator", {.patterns = {"x"}, .separators = true, .holdLast = 2},
       {"6:zeta x", "--", "10:kappa x", "finish"}},
      {"-n 5 on a pipe with -B 1", {.patterns = {"x"}, .before = 1, .holdLast = 5},
       {"3:gamma x", "--", "5:epsilon", "6:zeta x", "--", "9:iota", "10:kappa x", "finish"}},
  };
  // A mismatch names both the case and the way, since a fault may show in only one way.
  for (const Case& c : cases) {
    for (const Way way : kWays) {
      EXPECT_EQ(viewed(c.setting, kGreek, way), c.out) << c.what << ", " << nameOf(way);
    }
  }
}

TEST(LineView, ShowsWhatATerminalWouldLeaveAndMarksTheMatches) {
  struct Case {
    const char* what;
    Setting setting;
    std::string text;
    std::string shown;  // "" : not shown
  };
  // Matching runs on the raw text, with marks cut to what stays visible. In "old\rdone", `d.d`
  // matches "d\rd" across the carriage return, so only the "d" of "done" is marked. In the last
  // case "old" is in the raw text, so -v rejects the line even though the visible "new" lacks it.
  const Case cases[] = {
      {"frames drawn over", {.terminal = true}, "progress 10%\rprogress 100%", "1:progress 100%"},
      {"a last carriage return", {.terminal = true}, "done\r", "1:done"},
      {"frames and a last carriage return", {.terminal = true}, "a\rb\r", "1:b"},
      {"a carriage return alone", {.terminal = true}, "\r", "1:"},
      {"no carriage return", {.terminal = true}, "plain", "1:plain"},
      {"not at a terminal", {}, "a\rb\r", "1:a\rb\r"},
      {"a match marked", {.patterns = {"o"}, .highlight = true}, "foo boo", "1:f[o][o] b[o][o]"},
      {"the longest match", {.patterns = {"o+"}, .highlight = true}, "foo boo", "1:f[oo] b[oo]"},
      {"of two patterns, the earliest", {.patterns = {"bc", "ab"}, .highlight = true}, "abcd", "1:[ab]cd"},
      {"of two patterns at one place, the longest", {.patterns = {"a", "abc"}, .highlight = true}, "xabcd",
       "1:x[abc]d"},
      {"an empty match marks nothing", {.patterns = {"z*"}, .highlight = true}, "ab", "1:ab"},
      {"-v marks nothing", {.patterns = {"x"}, .invert = true, .highlight = true}, "abc", "1:abc"},
      {"a match drawn over is not marked", {.patterns = {"x"}, .terminal = true, .highlight = true}, "old x\rnew x",
       "1:new [x]"},
      {"a match across the last carriage return is cut there",
       {.patterns = {"d.d"}, .terminal = true, .highlight = true}, "old\rdone", "1:[d]one"},
      {"a terminal line not selected", {.patterns = {"old"}, .invert = true, .terminal = true}, "old\rnew", ""},
  };
  for (const Case& c : cases) {
    // An empty `shown` stands for a line not shown, so only "finish" is expected.
    const std::vector<std::string> expected =
        c.shown.empty() ? std::vector<std::string>{"finish"} : std::vector<std::string>{c.shown, "finish"};
    for (const Way way : kWays) {
      EXPECT_EQ(viewed(c.setting, {c.text}, way), expected) << c.what << ", " << nameOf(way);
    }
  }
}

TEST(LineView, GivesThePrinterTheHeldTextBeforeItsMarkedPieces) {
  for (const Way way : kWays) {
    RecordingPrinter printer;
    LineView view(&printer, Setting{.patterns = {"b"}, .highlight = true}.make());
    const LineOrigin origin;
    showLine(view, origin, 1, "abcabc", way);
    showLine(view, origin, 2, "nothing", way);
    EXPECT_EQ(printer.held, (std::vector<std::string>{"abcabc"})) << nameOf(way);
    EXPECT_EQ(printer.out, (std::vector<std::string>{"1:a[b]ca[b]c"})) << nameOf(way);
    EXPECT_EQ(printer.faults, "") << nameOf(way);
  }
}

/// A line longer than the bytes the view looks at: `head` at its start, `tail` at its end, 'a'
/// between them up to `length` bytes.
std::string longLine(const std::string& head, size_t length, const std::string& tail) {
  // Callers keep `length` at least as large as head and tail together, since the unsigned
  // subtraction sets the count of 'a' bytes.
  return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

TEST(LineView, LooksAtALongLinesFirstBytesAndPassesTheRestOn) {
  constexpr size_t kHeld = LineView::kHeldText;
  struct Case {
    const char* what;
    Setting setting;
    std::string text;
    bool shown;
    /// For a line that the input's end ends, its length just the bytes looked at: whether more
    /// comes is not known when they are, so `$` does not match at their end.
    std::optional<bool> shownWithoutLf = std::nullopt;
  };
  // "across their end" puts "needle" at kHeld−3, so it crosses the boundary, while in "ends at the
  // last byte" it fits inside it. The last case is exactly kHeld bytes: ended by a LF the line is
  // complete and `$` matches, but at the input's end the view cannot yet know nothing follows.
  const Case cases[] = {
      {"every line", {}, longLine("", 3 * kHeld, ""), true},
      {"a match at the start", {.patterns = {"needle"}}, longLine("needle", 3 * kHeld, ""), true},
      {"a match that ends at the last byte looked at", {.patterns = {"needle"}},
       longLine("", kHeld, "needle") + std::string(kHeld, 'b'), true},
      {"a match past the bytes looked at", {.patterns = {"needle"}}, longLine("", 3 * kHeld, "needle"), false},
      {"a match across their end", {.patterns = {"needle"}}, longLine("", kHeld + 3, "needle"), false},
      {"-v with a match past them", {.patterns = {"needle"}, .invert = true}, longLine("", 2 * kHeld, "needle"), true},
      {"$ where the line goes on", {.patterns = {"x$"}}, longLine("", kHeld, "x") + "more", false},
      {"$ at the end of a line of just those bytes", {.patterns = {"x$"}}, longLine("", kHeld, "x"), true, false},
  };
  for (const Case& c : cases) {
    // As the reader gives a long line: in pieces of its buffer's size or less.
    for (const size_t piece : {size_t{40000}, kHeld, kHeld + 1, size_t{4096}}) {
      for (const bool endsWithLf : {true, false}) {
        RecordingPrinter printer;
        LineView view(&printer, c.setting.make());
        const LineOrigin origin;
        PiecesFeed feed(piecesOf(c.text, piece), endsWithLf);
        EXPECT_FALSE(view.show(headNumbered(1), origin, feed).stops());
        view.finish();
        // shownWithoutLf applies only to a line the input's end ends; with a LF, `shown` holds.
        const bool shown = !endsWithLf && c.shownWithoutLf ? *c.shownWithoutLf : c.shown;
        const std::vector<std::string> expected =
            shown ? std::vector<std::string>{"1:" + c.text, "finish"} : std::vector<std::string>{"finish"};
        // EXPECT_TRUE with a hand-written message reports counts and sizes rather than printing
        // strings of several hundred kilobytes.
        EXPECT_TRUE(printer.out == expected)
            << c.what << ", in pieces of " << piece << (endsWithLf ? "" : " ended by the input's end") << ": "
            << printer.out.size() << " outputs, the first of " << (printer.out.empty() ? 0 : printer.out[0].size())
            << " bytes";
        EXPECT_EQ(printer.faults, "");
        EXPECT_FALSE(feed.overrun);
      }
    }
    // Whole at hand, it is looked at the same way.
    RecordingPrinter printer;
    LineView view(&printer, c.setting.make());
    view.showComplete(headNumbered(1), LineOrigin{}, c.text);
    EXPECT_EQ(printer.out.size(), c.shown ? 1u : 0u) << c.what << ", whole at hand";
  }
}

// The second "needle" sits past kHeld and stays unmarked. The held text is cut to exactly the
// first kHeld bytes, though the whole line is printed.
TEST(LineView, MarksMatchesOnlyInALongLinesFirstBytes) {
  constexpr size_t kHeld = LineView::kHeldText;
  const std::string text = longLine("needle", 2 * kHeld, "needle");
  RecordingPrinter printer;
  LineView view(&printer, Setting{.patterns = {"needle"}, .highlight = true}.make());
  PiecesFeed feed(piecesOf(text, 40000));
  const LineOrigin origin;
  EXPECT_FALSE(view.show(headNumbered(1), origin, feed).stops());
  ASSERT_EQ(printer.out.size(), 1u);
  EXPECT_EQ(printer.out[0], "1:[needle]" + text.substr(6)) << "the first 40 bytes: " << printer.out[0].substr(0, 40);
  ASSERT_EQ(printer.held.size(), 1u);
  EXPECT_EQ(printer.held[0], text.substr(0, kHeld));
}

TEST(LineView, ALineHeldForContextKeepsItsTextUpToTheLimit) {
  const size_t limit = HeldLines::textLimit(1);
  const std::string text = longLine("start", 3 * limit, "end");
  for (const Way way : kWays) {
    const std::vector<std::string> out = viewed({.patterns = {"^x$"}, .before = 1}, {text, "x"}, way);
    EXPECT_EQ(out, (std::vector<std::string>{"1:" + text.substr(0, limit), "2:x", "finish"})) << nameOf(way);
  }
}

TEST(LineView, StopsWhenTheFeedStops) {
  struct Case {
    const char* what;
    Setting setting;
    size_t stopAfter;  // pieces given before the stop
    std::vector<std::string> out;
  };
  // The stop comes after the line has begun for a plain view; an unfinished line is never ended.
  const Case cases[] = {
      {"every line, at once", {}, 0, {}},
      {"every line, in the middle", {}, 2, {}},
      {"a pattern, while its text is gathered", {.patterns = {"b"}}, 1, {}},
  };
  // Each run feeds "ab", "cd", "ef" and stops after `stopAfter` pieces. RecordingPrinter adds to
  // `out` only on end or between lines, so a line begun and never ended leaves `out` empty. The
  // feed's status 7 must come back out of show unchanged.
  for (const Case& c : cases) {
    RecordingPrinter printer;
    LineView view(&printer, c.setting.make());
    const LineOrigin origin;
    PiecesFeed feed({"ab", "cd", "ef"}, true, c.stopAfter);
    const Flow flow = view.show(headNumbered(1), origin, feed);
    ASSERT_TRUE(flow.stops()) << c.what;
    EXPECT_EQ(flow.status(), 7) << c.what;
    EXPECT_EQ(printer.out, c.out) << c.what;
  }
}

TEST(LineView, SkipsTheFirstLinesAndCountsEveryLineShown) {
  struct Case {
    const char* what;
    Setting setting;
    uint64_t skip;
    std::vector<std::string> out;
    uint64_t shown;
  };
  // Skipped lines still count in shown(). In "with context", the full output 2,3,--,5,6,--,9,10
  // loses 2, 3 and 5, and the separator that would then lead goes with them, leaving six counted.
  const Case cases[] = {
      {"-n: the first lines skipped", {}, 7, {"8:theta", "9:iota", "10:kappa x", "finish"}, 10},
      {"of the lines selected", {.patterns = {"x"}}, 1, {"6:zeta x", "10:kappa x", "finish"}, 3},
      {"with context, no separator first", {.patterns = {"x"}, .before = 1}, 3,
       {"6:zeta x", "--", "9:iota", "10:kappa x", "finish"}, 6},
      {"more than there are", {.patterns = {"x"}}, 5, {"finish"}, 3},
  };
  for (const Case& c : cases) {
    for (const Way way : kWays) {
      RecordingPrinter printer;
      LineView view(&printer, c.setting.make());
      view.skip(c.skip);
      const LineOrigin origin;
      for (size_t i = 0; i < kGreek.size(); ++i) showLine(view, origin, i + 1, kGreek[i], way);
      view.finish();
      EXPECT_EQ(printer.out, c.out) << c.what << ", " << nameOf(way);
      EXPECT_EQ(view.shown(), c.shown) << c.what << ", " << nameOf(way);
    }
  }
}

TEST(LineView, WithoutAPrinterCountsTheLinesThatWouldBeShown) {
  struct Case {
    const char* what;
    Setting setting;
    uint64_t shown;
  };
  const Case cases[] = {
      {"every line", {}, 10},
      {"-e x", {.patterns = {"x"}}, 3},
      {"-e x -C 1", {.patterns = {"x"}, .before = 1, .after = 1}, 8},
      {"-v -e x", {.patterns = {"x"}, .invert = true}, 7},
  };
  for (const Case& c : cases) {
    for (const Way way : kWays) {
      LineView view(nullptr, c.setting.make());
      const LineOrigin origin;
      for (size_t i = 0; i < kGreek.size(); ++i) showLine(view, origin, i + 1, kGreek[i], way);
      // Without a printer, pause and finish return at once, and the count stays what the lines
      // made it.
      view.pause(false);
      view.finish();
      EXPECT_EQ(view.shown(), c.shown) << c.what << ", " << nameOf(way);
    }
  }
}

TEST(LineView, HeldLastLinesOfAPipeAreWrittenAtItsFirstPauseAfterALine) {
  struct Case {
    const char* what;
    bool onlyFiles;
    size_t linesBeforePause;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      // A pipe that has given nothing yet: its last lines are still to come.
      {"a pipe, before any line", false, 0, {"pause", "3:gamma x", "4:delta", "finish"}},
      {"a pipe, after some lines", false, 3, {"2:beta", "3:gamma x", "pause", "4:delta", "finish"}},
      // Files read to their end: whatever comes later is new.
      {"files, before any line", true, 0, {"pause", "1:alpha", "2:beta", "3:gamma x", "4:delta", "finish"}},
      {"files, after some lines", true, 1, {"1:alpha", "pause", "2:beta", "3:gamma x", "4:delta", "finish"}},
  };
  for (const Case& c : cases) {
    for (const Way way : kWays) {
      RecordingPrinter printer;
      LineView view(&printer, Setting{.holdLast = 2}.make());
      const LineOrigin origin;
      for (size_t i = 0; i < 4; ++i) {
        if (i == c.linesBeforePause) view.pause(c.onlyFiles);
        showLine(view, origin, i + 1, kGreek[i], way);
      }
      view.finish();
      EXPECT_EQ(printer.out, c.out) << c.what << ", " << nameOf(way);
    }
  }
}

TEST(LineView, CountsFromTheFirstLineThatNoInputStartedLaterCouldPrecede) {
  // Two inputs, the second started in the middle at the stamp of line 3 (see headNumbered): the
  // lines of the first input up to that stamp may have lines of the second's before them that
  // were never read.
  struct Case {
    const char* what;
    std::optional<Instant> secondStart;
    uint64_t lines;  // counted from this many lines after the first certain one
    uint64_t shownFrom;
  };
  const Case cases[] = {
      {"both from the start", std::nullopt, 0, 6},
      {"both from the start, two lines on", std::nullopt, 2, 4},
      {"the second from line 3's stamp", Instant{1797422403, 0}, 0, 3},
      {"the second from just before it", Instant{1797422402, 999999999}, 0, 4},
      {"the second from line 3's stamp, one line on", Instant{1797422403, 0}, 1, 2},
  };
  for (const Case& c : cases) {
    for (const Way way : kWays) {
      LineView view(nullptr, ViewSettings{});
      // The first input starts at its beginning; only the second's start decides which lines are
      // certain.
      view.countFrom({std::nullopt, c.secondStart}, c.lines);
      LineOrigin first;
      LineOrigin second;
      second.index = 1;
      // The first input's lines 1 to 6, the second's own lines all after them.
      for (uint64_t n = 1; n <= 6; ++n) showLine(view, first, n, "line", way);
      EXPECT_EQ(view.shown(), 6u) << c.what;
      EXPECT_EQ(view.shownFrom(), c.shownFrom) << c.what << ", " << nameOf(way);
    }
  }
}

TEST(LineView, RemembersWhereTheLastLinesShownStart) {
  LineView view(nullptr, Setting{.patterns = {"x"}}.make());
  view.rememberLast(2);
  EXPECT_TRUE(view.lastShown().empty());
  LineOrigin first;
  LineOrigin second;
  second.index = 1;
  showLine(view, first, 3, "x one", Way::kOnePiece);
  std::vector<LineView::ShownLine> last = view.lastShown();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].offset, 300u);
  for (uint64_t n = 4; n <= 7; ++n) showLine(view, n % 2 == 0 ? second : first, n, n == 7 ? "none" : "x", Way::kComplete);
  last = view.lastShown();
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].input, 0u);
  EXPECT_EQ(last[0].offset, 500u);
  EXPECT_EQ(last[1].input, 1u);
  EXPECT_EQ(last[1].offset, 600u);
}

}  // namespace
}  // namespace viewer
