/*
 * Writes the comparison as a single HTML page through an OutputBuffer. start writes the head, with
 * a Content-Security-Policy and style keyed to a nonce drawn at construction. hunk and line write
 * each hunk as a section of anchored paragraphs, and finish writes both timelines and the optional
 * span-time table. While lines pass, seen records each side's first and last instants, and mark
 * groups each hunk's changed lines into one time range per side. finish turns those ranges into
 * SVG rectangles that link back to the hunk headings.
 */
#include <algorithm>

#include "process/escape.h"
#include "process/system_error.h"
#include "process/version.h"
#include "viewer/diff/diff_writer.h"
#include "viewer/output/html/page.h"
#include "viewer/output/html/text.h"

namespace viewer::diff {
namespace {

/// The comparison's own additions to the record page's style.
constexpr std::string_view kDiffCss =
    "body{display:flex;flex-direction:column}#runs{order:-1}"
    ".hunk h2{font:inherit;font-weight:bold;color:#0f8a8a;margin:1em 0 0}"
    ".hunk p{margin:0;white-space:pre-wrap;font-family:monospace}"
    ".hunk .del{background:#fde8e7;color:#a3221c}.hunk .add{background:#e6f6ea;color:#1f6b35}"
    "#runs svg{display:block;width:100%;height:2.5em}#runs rect.run{fill:#d8dee9}#runs rect.changed{fill:#d0342c}"
    "#times td{padding:0 .5em}\n";

// Control bytes are made visible first, then the result is HTML-escaped.
std::string escaped(std::string_view text) { return htmlEscaped(process::escapeControls(text)); }

/// The comparison as one page under the record page's policy: nothing loaded, only the page's
/// own style (by its nonce), no script. Hunks come first in the document, each line anchored
/// (#O12 for OLD's line 12 when removed, #N14 for NEW's line 14, kept or added); the two runs' timelines, with the spans of
/// the hunks marked, are written at the end and shown on top.
class HtmlDiff final : public DiffWriter {
 public:
  // At most this many marks per side; changes in later hunks add no rectangle, which keeps the SVG
  // bounded.
  static constexpr size_t kMostMarks = 2000;

  // On a failed draw the nonce stays empty and `failure` is set. runDiff checks it and returns
  // before start is called.
  HtmlDiff(OutputBuffer& out, process::MaybeError& failure) : out_(out) {
    process::Result<std::string> nonce = drawNonce();
    if (nonce.ok()) {
      nonce_ = nonce.value();
    } else {
      failure = nonce.error();
    }
  }

  void start(const Side& old, const Side& now) override {
    const std::string title = escaped(old.path) + " \xe2\x86\x92 " + escaped(now.path);
    out_.append("<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n");
    // Scripts and styles are allowed only with the page's nonce; nothing else loads.
    out_.append("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'nonce-" + nonce_ +
                "'; style-src 'nonce-" + nonce_ + "'; base-uri 'none'; form-action 'none'\">\n");
    out_.append("<meta name=viewport content=\"width=device-width, initial-scale=1\">\n");
    out_.append("<meta name=generator content=\"chronicle-view " + std::string(process::kVersion) + "\">\n");
    out_.append("<title>chronicle-view --diff: " + title + "</title>\n<style nonce=\"" + nonce_ + "\">\n");
    out_.append(kHtmlPageCss);
    out_.append(kDiffCss);
    // The hunk sections go inside main#hunks, which finish closes.
    out_.append("</style>\n</head>\n<body>\n<main id=hunks>\n");
  }

  void hunk(uint32_t oldStart, uint32_t oldCount, uint32_t newStart, uint32_t newCount, int64_t newNanos) override {
    // Closes the previous hunk's section. Hunks are numbered from 1, giving headings the ids H1,
    // H2, and so on.
    closeHunk();
    ++hunks_;
    // The counters hold the last line number used, so each line's increment gives a 1-based
    // number. A hunk at oldStart 4 anchors its first removed line as O5.
    oldLine_ = oldStart;
    newLine_ = newStart;
    const std::string id = "H" + std::to_string(hunks_);
    out_.append("<section class=hunk><h2 id=" + id + "><a href=\"#" + id + "\">@@ -" + hunkRange(oldStart, oldCount) + " +" +
                hunkRange(newStart, newCount) + " @@</a> +" + secondsText(newNanos) + " s</h2>\n");
    inHunk_ = true;
  }

  void line(Op op, const SpooledLine* old, const SpooledLine* now, const Side&, const Side&) override {
    // Removed lines exist only in OLD; kept and added lines are shown from NEW.
    const SpooledLine& l = op == Op::kRemoved ? *old : *now;
    // A removed line is anchored by its place in OLD, any other by its place in NEW.
    if (op != Op::kAdded) ++oldLine_;
    if (op != Op::kRemoved) ++newLine_;
    const std::string id = op == Op::kRemoved ? "O" + std::to_string(oldLine_) : "N" + std::to_string(newLine_);
    const char* cls = op == Op::kRemoved ? " class=del" : op == Op::kAdded ? " class=add" : "";
    out_.append("<p id=" + id + cls + ">" + static_cast<char>(op) + escaped(l.stampText()) + " ");
    if (std::string_view mark = streamMark(l.stream); !mark.empty()) out_.append(std::string(mark) + ": ");
    out_.append(escaped(l.text));
    out_.append("</p>\n");
    // Only changed lines widen the timeline marks.
    if (op != Op::kSame) mark(op == Op::kRemoved ? old->instant : now->instant, op == Op::kRemoved);
  }

  void finish(const Side& old, const Side& now, const SpanTimes* times) override {
    closeHunk();
    if (hunks_ == 0) out_.append("<p>The two runs show the same lines.</p>\n");
    out_.append("</main>\n<header id=runs>\n<h1>" + escaped(old.path) + " \xe2\x86\x92 " + escaped(now.path) + "</h1>\n");
    run("OLD", old, oldMarks_, oldFirst_, oldLast_);
    run("NEW", now, newMarks_, newFirst_, newLast_);
    if (times != nullptr) {
      out_.append("<table id=times>\n");
      for (const SpanTimes::Span& s : times->spans()) {
        // Span lines count from 0, so the +1 meets the 1-based N anchors.
        out_.append("<tr><td><a href=\"#N" + std::to_string(s.newLine + 1) + "\">was " + secondsText(s.oldNanos) +
                    " s, now " + secondsText(s.newNanos) + " s (" + secondsText(s.change(), true) + " s)</a></td><td>" +
                    htmlEscaped(s.from) + " \xe2\x80\xa6 " + htmlEscaped(s.to) + "</td></tr>\n");
      }
      out_.append("</table>\n");
    }
    out_.append("</header>\n</body>\n</html>\n");
  }

  void seen(Instant at, bool old) override {
    auto& first = old ? oldFirst_ : newFirst_;
    auto& last = old ? oldLast_ : newLast_;
    // first is set once and last on every line, giving each side's time range.
    if (!first) first = at;
    last = at;
  }

 private:
  struct Mark {
    Instant from;
    Instant to;
    uint32_t hunk;
  };

  void closeHunk() {
    if (inHunk_) out_.append("</section>\n");
    inHunk_ = false;
  }

  /// Notes a changed line's time in the current hunk's mark of its side.
  void mark(Instant at, bool old) {
    std::vector<Mark>& marks = old ? oldMarks_ : newMarks_;
    // Changes of one hunk widen a single mark; a new hunk starts a new mark until kMostMarks is
    // reached.
    if (!marks.empty() && marks.back().hunk == hunks_) {
      marks.back().to = at;
    } else if (marks.size() < kMostMarks) {
      marks.push_back({at, at, hunks_});
    }
  }

  void run(std::string_view name, const Side& side, const std::vector<Mark>& marks, std::optional<Instant> first,
           std::optional<Instant> last) {
    out_.append("<p>" + std::string(name) + " " + escaped(side.path) + ": " +
                (side.outcome ? htmlEscaped(side.outcome->outcome) : std::string("no outcome recorded")) + "</p>\n");
    out_.append("<svg viewBox=\"0 0 1000 10\" preserveAspectRatio=none role=img aria-label=\"" + std::string(name) +
                " timeline\"><rect class=run x=0 y=0 width=1000 height=10></rect>");
    // Without a time range, or with one of zero length, each mark fills the whole bar.
    const double span = first && last ? nanos(*first, *last) : 0;
    for (const Mark& m : marks) {
      // Positions scale to the 1000-unit viewBox, and width is at least 2 so a one-instant change
      // stays visible. Example: a run from 0 s to 10 s with a mark at 2.5 s gives x = 250, width
      // 2.
      const double x = span > 0 ? 1000.0 * nanos(*first, m.from) / span : 0;
      const double w = span > 0 ? std::max(2.0, 1000.0 * nanos(m.from, m.to) / span) : 1000;
      out_.append("<a href=\"#H" + std::to_string(m.hunk) + "\"><rect class=changed x=" + std::to_string(x) +
                  " y=0 width=" + std::to_string(w) + " height=10></rect></a>");
    }
    out_.append("</svg>\n");
  }

  static double nanos(Instant from, Instant to) {
    return static_cast<double>(to.seconds - from.seconds) * 1e9 + static_cast<double>(to.nanos - from.nanos);
  }

  OutputBuffer& out_;
  std::string nonce_;
  uint32_t hunks_ = 0;
  uint32_t oldLine_ = 0;
  uint32_t newLine_ = 0;
  bool inHunk_ = false;
  std::vector<Mark> oldMarks_;
  std::vector<Mark> newMarks_;
  std::optional<Instant> oldFirst_, oldLast_, newFirst_, newLast_;
};

}  // namespace

std::unique_ptr<DiffWriter> makeHtmlDiff(OutputBuffer& out, process::MaybeError& failure) {
  return std::make_unique<HtmlDiff>(out, failure);
}

}  // namespace viewer::diff
