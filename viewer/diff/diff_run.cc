/*
 * Runs the --diff comparison. It checks the two paths, then collects both sides into spools and
 * per-line kind numbers through one shared LineKinds table. It matches the kind sequences, groups
 * the changes into hunks, and replays both spools through a DiffWriter. Walk does the replay: it
 * pulls lines through two Cursors and, guided by the matches, takes each as a kept pair, a removal
 * or an addition. Lines outside hunks pass unwritten but still reach the writer's seen and the
 * optional SpanTimes. The status is 0 without hunks, 1 with them, or kStatusTrouble after a
 * reported error.
 */
#include "viewer/diff/diff_run.h"

#include <stdlib.h>
#include <unistd.h>

#include "viewer/diff/diff_writer.h"
#include "viewer/diff/hunks.h"
#include "viewer/diff/line_matcher.h"
#include "viewer/merger.h"
#include "viewer/message.h"

namespace viewer::diff {
namespace {

int trouble(process::Writer& err, const std::string& text) {
  (void)err.write(messageLine(text));
  return kStatusTrouble;
}

int usageError(process::Writer& err, const std::string& text) {
  (void)err.write(messageLine(text) + "Try 'chronicle-view --help' for more information.\n");
  return kStatusTrouble;
}

/// One side's lines read in order, the current one looked at before it is taken.
class Cursor {
 public:
  explicit Cursor(Spool& spool) : spool_(spool) {}
  /// The line at `index()`, or null past the last; an error is kept in `error`.
  const SpooledLine* peek() {
    // Reads at most one line ahead: a line stays loaded until take. After the end or an error no
    // more reads are made, so repeated peeks cost nothing.
    if (!loaded_ && !ended_) {
      process::Result<bool> got = spool_.next(line_);
      if (!got.ok()) {
        error = got.error();
        ended_ = true;
      } else {
        loaded_ = got.value();
        ended_ = !got.value();
      }
    }
    return loaded_ ? &line_ : nullptr;
  }
  // take does not check that a line was loaded; Walk calls it only after a non-null peek. index
  // counts the lines taken, from 0.
  void take() {
    loaded_ = false;
    ++index_;
  }
  uint32_t index() const { return index_; }
  process::MaybeError error;

 private:
  Spool& spool_;
  SpooledLine line_;
  bool loaded_ = false;
  bool ended_ = false;
  uint32_t index_ = 0;
};

/// Walks both sides in step and hands each line to the writer and the time spans.
class Walk {
 public:
  Walk(Side& old, Side& now, const std::vector<Match>& matches, DiffWriter& writer, SpanTimes* times)
      : oldSide_(old), newSide_(now), old_(*old.spool), new_(*now.spool), matches_(matches), writer_(writer), times_(times) {}

  // Before each hunk, the lines up to its old start are taken unwritten. The head's time is that
  // of NEW's next line, or of the last NEW line taken when NEW has run out. The final passEqual
  // takes whatever follows the last hunk, so every line reaches seen and the span times.
  process::MaybeError run(const std::vector<Hunk>& hunks) {
    for (const Hunk& h : hunks) {
      passEqual(h.oldStart);
      const SpooledLine* first = new_.peek();
      const Instant at = first != nullptr ? first->instant : lastNew_;
      writer_.hunk(h.oldStart, h.oldEnd - h.oldStart, h.newStart, h.newEnd - h.newStart, nanosSince(at));
      while ((old_.index() < h.oldEnd || new_.index() < h.newEnd) && !failure()) step(true);
      if (process::MaybeError e = failure()) return e;
    }
    passEqual(UINT32_MAX);
    return failure();
  }

 private:
  // OLD's error wins when both sides failed.
  process::MaybeError failure() const { return old_.error ? old_.error : new_.error; }

  // Nanoseconds from NEW's first line, 0 before any has been seen. Example: first at 10.900 s and
  // at 12.100 s gives 2·10^9 + (100000000 − 900000000) = 1.2·10^9.
  int64_t nanosSince(Instant at) const {
    if (!newFirst_) return 0;
    return (at.seconds - newFirst_->seconds) * 1000000000 + (at.nanos - newFirst_->nanos);
  }

  /// Whether the current lines are a matched pair.
  bool aligned() {
    while (match_ < matches_.size() && matches_[match_].oldStart + matches_[match_].length <= old_.index()) ++match_;
    // match_ only moves forward as OLD's index grows; past the last match nothing is aligned.
    if (match_ == matches_.size()) return false;
    const Match& m = matches_[match_];
    // Both indices must sit at the same offset into the match. Example: for match {6, 6, 5}, old 8
    // with new 8 is a pair; old 8 with new 7 is not, so step adds NEW's line first.
    return m.oldStart <= old_.index() && old_.index() - m.oldStart == new_.index() - m.newStart &&
           new_.index() >= m.newStart;
  }

  /// Takes equal lines (and, at the end, any left) up to old line `end` without writing them.
  void passEqual(uint32_t end) {
    // With end at UINT32_MAX the loop runs until both sides are exhausted or one fails; runDiff
    // keeps every line index below UINT32_MAX.
    while (old_.index() < end || end == UINT32_MAX) {
      if (old_.peek() == nullptr && new_.peek() == nullptr) break;
      if (old_.error || new_.error) break;
      step(false);
    }
  }

  /// Takes the next line of the comparison: a pair when the lines are matched, else an old
  /// line before the next match, else a new one.
  void step(bool write) {
    const SpooledLine* o = old_.peek();
    const SpooledLine* n = new_.peek();
    // NEW's first instant, the zero of hunk times, is noted on the first step that sees a NEW
    // line, written or not.
    if (n != nullptr && !newFirst_) newFirst_ = n->instant;
    const bool pair = aligned();
    if (o != nullptr && n != nullptr && pair) {
      if (write) writer_.line(Op::kSame, o, n, oldSide_, newSide_);
      if (times_ != nullptr) {
        times_->seenOld(o->instant);
        times_->seenNew(n->instant);
        times_->aligned(o->instant, n->instant, n->text, new_.index());
      }
      lastNew_ = n->instant;
      writer_.seen(o->instant, true);
      writer_.seen(n->instant, false);
      old_.take();
      new_.take();
      return;
    }
    // Unmatched OLD lines before the next match go before any NEW line, so within a change all
    // removals come first.
    const uint32_t nextOld = match_ < matches_.size() ? matches_[match_].oldStart : UINT32_MAX;
    if (o != nullptr && old_.index() < nextOld) {
      if (write) writer_.line(Op::kRemoved, o, nullptr, oldSide_, newSide_);
      if (times_ != nullptr) times_->seenOld(o->instant);
      writer_.seen(o->instant, true);
      old_.take();
      return;
    }
    if (n != nullptr) {
      if (write) writer_.line(Op::kAdded, nullptr, n, oldSide_, newSide_);
      if (times_ != nullptr) times_->seenNew(n->instant);
      lastNew_ = n->instant;
      writer_.seen(n->instant, false);
      new_.take();
      return;
    }
    // Neither side has a line where the matches say one is: the spool is short.
    if (!old_.error) old_.error = process::errorf("reading a scratch file: a line is missing", {});
  }

  Side& oldSide_;
  Side& newSide_;
  Cursor old_;
  Cursor new_;
  const std::vector<Match>& matches_;
  // Index of the first match whose old range has not yet been passed.
  size_t match_ = 0;
  DiffWriter& writer_;
  SpanTimes* times_;
  std::optional<Instant> newFirst_;
  // Instant of the last NEW line taken, used for a hunk head when NEW has no line left.
  Instant lastNew_;
};

// NO_COLOR counts only when set to a non-empty value.
bool noColorSet() {
  const char* value = ::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace

int runDiff(const Options& options, const Patterns& patterns, process::Writer& out, process::Writer& err) {
  if (options.paths.size() != 2) {
    return usageError(err, "--diff takes two PATHs, OLD and NEW (" + std::to_string(options.paths.size()) + " given)");
  }
  // Only one side may read standard input.
  if (options.paths[0] == "-" && options.paths[1] == "-") {
    return usageError(err, "--diff: OLD and NEW cannot both be standard input");
  }
  process::Result<Masker> masker = Masker::make(options.compare.exact, options.compare.masks);
  if (!masker.ok()) return usageError(err, masker.error().text);
  Side old;
  Side now;
  size_t kinds = 0;
  {
    // One table for both sides, so equal keys on either side get the same kind number. It goes out
    // of scope, freeing its memory, before matching.
    LineKinds table;
    for (Side* side : {&old, &now}) {
      const int status = collectSide(side == &old ? options.paths[0] : options.paths[1], options, patterns,
                                     masker.value(), table, *side, err);
      // A side's kStatusDamaged stops the run only when options.strict is set.
      if (status == kStatusTrouble || (status == kStatusDamaged && options.strict)) return kStatusTrouble;
    }
    kinds = table.count();
  }
  // Line indices are uint32_t and UINT32_MAX is Walk's end sentinel, so each side must stay below
  // it.
  if (old.kinds.size() >= UINT32_MAX || now.kinds.size() >= UINT32_MAX) return trouble(err, "too many lines to compare");
  std::vector<Match> matches = matchLines(old.kinds, now.kinds, kinds);
  const auto oldSize = static_cast<uint32_t>(old.kinds.size());
  const auto newSize = static_cast<uint32_t>(now.kinds.size());
  // The kind arrays are freed once matched; their sizes were kept just before.
  BigVector<uint32_t>().swap(old.kinds);
  BigVector<uint32_t>().swap(now.kinds);
  const std::vector<Hunk> hunks = hunksOf(matches, oldSize, newSize, options.compare.context);

  OutputBuffer buffer(out);
  const bool terminal = out.fd() >= 0 && ::isatty(out.fd()) == 1;
  std::unique_ptr<DiffWriter> writer;
  process::MaybeError failure;
  switch (options.output) {
    case OutputFormat::kJson: writer = makeJsonDiff(buffer); break;
    case OutputFormat::kHtml: writer = makeHtmlDiff(buffer, failure); break;
    default: {
      TextLook look;
      // Color is used when forced, or under kAuto when output is a terminal and NO_COLOR is not
      // set.
      look.color = options.color == ColorChoice::kAlways ||
                   (options.color == ColorChoice::kAuto && terminal && !noColorSet());
      look.terminal = terminal && !options.raw;
      look.hunks = options.compare.diff;
      writer = makeTextDiff(buffer, look);
    }
  }
  // An HTML nonce failure is reported before anything is written.
  if (failure) return trouble(err, "output: " + failure->text);
  const bool wantTimes = options.compare.time || options.compare.stat;
  std::optional<SpanTimes> times;
  if (wantTimes) times.emplace();
  writer->start(old, now);
  Walk walk(old, now, matches, *writer, times ? &*times : nullptr);
  // Without hunk output, an empty hunk list makes the walk take every line unwritten, feeding only
  // seen and the time spans.
  if (process::MaybeError e = walk.run(options.compare.diff ? hunks : std::vector<Hunk>{})) {
    (void)buffer.flush();
    return trouble(err, e->text);
  }
  writer->finish(old, now, times ? &*times : nullptr);
  if (process::MaybeError e = buffer.flush()) return trouble(err, "standard output: " + e->text);
  // The status follows the hunks found, whether or not they were written.
  return hunks.empty() ? 0 : 1;
}

}  // namespace viewer::diff
