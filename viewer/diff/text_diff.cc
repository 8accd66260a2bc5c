/*
 * Turns the comparison's calls into output, in two DiffWriter forms: TextDiff writes
 * unified-diff-style heads, hunk ranges and prefixed lines, optionally in ANSI colors, then a
 * summary of where the time went; JsonDiff writes one JSON object per compared line, one per kept
 * span, and one for the totals. Both append to an OutputBuffer held by reference, which must
 * outlive the writer. In text form start, hunk and line write nothing when look.hunks is off,
 * leaving only finish's summary. hunkRange and secondsText format the numbers for both.
 */
#include <charconv>

#include "process/escape.h"
#include "viewer/diff/diff_writer.h"
#include "viewer/output/json_text.h"
#include "viewer/output/time_column.h"

namespace viewer::diff {
namespace {

// ANSI SGR sequences; kReset ends any of them.
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReset = "\x1b[m";

// The outcome text, or a fixed phrase when the side has none.
std::string outcomeOf(const Side& side) { return side.outcome ? side.outcome->outcome : "no outcome recorded"; }

class TextDiff final : public DiffWriter {
 public:
  TextDiff(OutputBuffer& out, TextLook look) : out_(out), look_(look) {}

  void start(const Side& old, const Side& now) override {
    if (!look_.hunks) return;
    head("--- ", old);
    head("+++ ", now);
  }
  void hunk(uint32_t oldStart, uint32_t oldCount, uint32_t newStart, uint32_t newCount, int64_t newNanos) override {
    if (!look_.hunks) return;
    if (look_.color) out_.append(kCyan);
    // Both ranges as hunkRange gives them, then NEW's time at the hunk, written after the color is
    // reset.
    out_.append("@@ -" + hunkRange(oldStart, oldCount) + " +" + hunkRange(newStart, newCount) + " @@");
    if (look_.color) out_.append(kReset);
    out_.append(" +" + secondsText(newNanos) + " s\n");
  }
  void line(Op op, const SpooledLine* old, const SpooledLine* now, const Side&, const Side&) override {
    if (!look_.hunks) return;
    // A kept line is shown as NEW has it, in the time the hunk heads give.
    const SpooledLine& l = now != nullptr ? *now : *old;
    // Kept lines stay uncolored; removed ones are red, added ones green.
    const bool colored = look_.color && op != Op::kSame;
    if (colored) out_.append(op == Op::kRemoved ? kRed : kGreen);
    // The op's own character is the prefix, then the stamp and the stream's mark, if it has one.
    out_.append(static_cast<char>(op));
    out_.append(l.stampText());
    out_.append(' ');
    if (std::string_view mark = streamMark(l.stream); !mark.empty()) {
      out_.append(mark);
      out_.append(": ");
    }
    // On a terminal, control characters in the text are escaped; otherwise the text is written as
    // it is.
    if (look_.terminal) {
      out_.append(process::escapeControls(l.text));
    } else {
      out_.append(l.text);
    }
    if (colored) out_.append(kReset);
    out_.append('\n');
  }
  void finish(const Side& old, const Side& now, const SpanTimes* times) override {
    // Without times nothing is written, not even the outcomes.
    if (times == nullptr) return;
    if (look_.hunks) out_.append("\n");
    out_.append("Where the time went (the spans between aligned lines that changed most):\n");
    // The 0.5 ms in this phrase is kLeastChange.
    if (times->spans().empty()) out_.append("  no span between aligned lines changed by 0.5 ms or more\n");
    for (const SpanTimes::Span& s : times->spans()) {
      // Each span: both durations, the signed change, then its two bounding labels joined by a
      // separator.
      out_.append("  was " + secondsText(s.oldNanos) + " s, now " + secondsText(s.newNanos) + " s (" +
                  secondsText(s.change(), true) + " s): \"" + s.from + "\" \xe2\x80\xa6 \"" + s.to + "\"\n");
    }
    // Totals run from each run's first line to its last; the change is NEW minus OLD.
    out_.append("Total: was " + secondsText(times->oldTotal()) + " s, now " + secondsText(times->newTotal()) + " s (" +
                secondsText(times->newTotal() - times->oldTotal(), true) + " s)\n");
    out_.append("OLD " + process::escapeControls(old.path) + ": " + outcomeOf(old) + "\n");
    out_.append("NEW " + process::escapeControls(now.path) + ": " + outcomeOf(now) + "\n");
  }

 private:
  void head(std::string_view prefix, const Side& side) {
    if (look_.color) out_.append(kBold);
    // The path is escaped; the outcome after the tab is written as it is.
    out_.append(std::string(prefix) + process::escapeControls(side.path));
    // The outcome of the run heads its side, where diff puts a file's time.
    if (side.outcome) out_.append("\t" + side.outcome->outcome);
    if (look_.color) out_.append(kReset);
    out_.append('\n');
  }

  OutputBuffer& out_;
  TextLook look_;
};

class JsonDiff final : public DiffWriter {
 public:
  explicit JsonDiff(OutputBuffer& out) : out_(out) {}
  void start(const Side&, const Side&) override {}
  void hunk(uint32_t, uint32_t, uint32_t, uint32_t, int64_t) override {}
  void line(Op op, const SpooledLine* old, const SpooledLine* now, const Side& oldSide, const Side& newSide) override {
    out_.append("{\"op\":\"");
    // JSON writes '=' for a kept line; the other ops use their own character.
    out_.append(op == Op::kSame ? '=' : static_cast<char>(op));
    out_.append('"');
    // An added line carries only new, a removed one only old, a kept one each side that is given.
    if (old != nullptr && op != Op::kAdded) side(",\"old\":", *old, oldSide);
    if (now != nullptr && op != Op::kRemoved) side(",\"new\":", *now, newSide);
    out_.append("}\n");
  }
  void finish(const Side& old, const Side& now, const SpanTimes* times) override {
    if (times == nullptr) return;
    for (const SpanTimes::Span& s : times->spans()) {
      // Unlike the text form, a JSON span has no change field; it is now minus was.
      out_.append("{\"span\":{\"was\":" + secondsText(s.oldNanos) + ",\"now\":" + secondsText(s.newNanos) +
                  ",\"from\":" + jsonString(s.from) + ",\"to\":" + jsonString(s.to) + "}}\n");
    }
    out_.append("{\"total\":{\"was\":" + secondsText(times->oldTotal()) + ",\"now\":" + secondsText(times->newTotal()) +
                "},\"old\":" + outcome(old) + ",\"new\":" + outcome(now) + "}\n");
  }

 private:
  static std::string outcome(const Side& side) {
    // null when the side has no outcome.
    return side.outcome ? "{\"outcome\":" + jsonString(side.outcome->outcome) + ",\"failed\":" +
                              (side.outcome->failed ? "true" : "false") + "}"
                        : "null";
  }
  void side(std::string_view key, const SpooledLine& l, const Side& s) {
    char iso[kIsoLength];
    // The stamp becomes ISO time in a fixed buffer of kIsoLength bytes, all of which are appended.
    formatIso(l.stampText(), iso);
    out_.append(key);
    out_.append("{\"time\":\"");
    out_.append({iso, sizeof iso});
    out_.append("\",\"stream\":");
    const auto stream = static_cast<StreamKind>(l.stream);
    // A stream other than out or err is written from otherStream as it stands, unquoted, so it
    // must already be JSON.
    out_.append(stream == StreamKind::kOut ? "\"out\"" : stream == StreamKind::kErr ? "\"err\"" : std::string_view(s.otherStream));
    out_.append(",\"text\":\"");
    // The text goes through JsonText, closed by finish before the quote ends the field.
    text_.add(l.text, out_);
    text_.finish(out_);
    out_.append("\"}");
  }

  OutputBuffer& out_;
  JsonText text_;
};

}  // namespace

std::string hunkRange(uint32_t start, uint32_t count) {
  // start counts from 0. One line gives just its 1-based number; none gives the number of the line
  // before, e.g. start 4, count 0 gives "4,0"; otherwise the first 1-based line and the count,
  // e.g. start 4, count 3 gives "5,3".
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

std::string secondsText(int64_t nanos, bool sign) {
  const bool negative = nanos < 0;
  // Negated in unsigned arithmetic so that the most negative int64 does not overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(nanos) : static_cast<uint64_t>(nanos);
  // Rounded to the millisecond.
  const uint64_t millis = (magnitude + 500000) / 1000000;
  std::string frac = std::to_string(millis % 1000);
  // Pads the milliseconds to three digits, so 61 becomes "061".
  frac.insert(0, 3 - frac.size(), '0');
  std::string text = std::to_string(millis / 1000) + "." + frac;
  // A negative value that rounds to 0 loses its minus sign: −400,000 ns gives "0.000", or "+0.000"
  // when sign is asked for.
  if (negative && millis > 0) return "-" + text;
  return sign ? "+" + text : text;
}

std::unique_ptr<DiffWriter> makeTextDiff(OutputBuffer& out, TextLook look) { return std::make_unique<TextDiff>(out, look); }
std::unique_ptr<DiffWriter> makeJsonDiff(OutputBuffer& out) { return std::make_unique<JsonDiff>(out); }

}  // namespace viewer::diff
