/*
 * Builds the HTML page printer: HtmlPage turns each line's begin, text pieces and end into a row,
 * grouped into blocks, and writes the page's head, style, tool bar, header and script around them.
 * The figures come either from a first pass (`whole_`) or from `counted_`, filled as lines pass;
 * figures() picks one, and the header, cut row and warning all read it. A status row's start tag
 * is held until its first bytes tell whether it ends a failed job. start() runs once, on the first
 * line or at leaveOut or close, and close() runs once, guarded by closed_. The file-local helpers
 * escape outside text and format numbers, stamps and durations.
 */
#include "viewer/output/html/page.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "process/log_line.h"
#include "process/string_writer.h"
#include "process/system_call.h"
#include "process/system_error.h"
#include "process/version.h"
#include "viewer/input/job_status.h"

namespace viewer {
namespace {

/// `text` as a CSS string, quotes included: every ASCII byte but letters, digits and a few
/// marks as a hex escape, so nothing in it can end the string or the style element.
std::string cssString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text keeps its characters; only ASCII bytes
    // outside the short list are escaped.
    if (byte >= 0x80 || std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '-' || c == '/') {
      out += c;
    } else {
      // Each escape is a backslash, two hex digits and a blank that ends it, so a following hex
      // digit is not read into it: a double quote becomes \22 followed by a space.
      out += '\\';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      out += ' ';
    }
  }
  return out + "\"";
}

// Groups digits by threes from the right: for 1234567 the seven digits take a comma before index 1
// and before index 4, giving 1,234,567; numbers under 1000 are unchanged.
std::string withCommas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

/// Outside text (a path, a command line) as page text: controls escaped, invalid UTF-8 replaced.
std::string pageText(std::string_view bytes) {
  process::StringWriter writer;
  {
    OutputBuffer out(writer);
    RgbColours colours;
    HtmlText text(colours);
    const std::string escaped = process::escapeControls(bytes);
    text.add(escaped, out);
    // finish writes any bytes held back for an unfinished sequence, as U+FFFD when they stay
    // invalid.
    text.finish(out);
    (void)out.flush();
  }
  return writer.text;
}

/// A stamp shown in the header: UTC, with a place the script fills with the browser's local
/// time. A machine-readable time holds at most milliseconds, and no year 0.
std::string headerStamp(std::string_view stamp, const std::string& link) {
  const std::string text(stamp);
  std::string h = "<a href=\"" + link + "\">";
  // A year of 0000 gets no time element, only the text with its UTC data.
  if (stamp.substr(0, 4) != "0000") {
    // The first 23 characters are kept, and positions 4, 7 and 10 become '-', '-' and 'T'; with
    // 'Z' appended this gives the datetime attribute's UTC form.
    std::string iso = text.substr(0, 23);
    iso[4] = iso[7] = '-';
    iso[10] = 'T';
    h += "<time datetime=\"" + iso + "Z\" data-utc=\"" + text + "\">" + text + " UTC</time>";
  } else {
    h += "<span data-utc=\"" + text + "\">" + text + " UTC</span>";
  }
  return h + "</a> <span class=local></span>";
}

/// SECONDS of an end line ("30.004512345") as nanoseconds, or nothing.
std::optional<SpanNanos> secondsText(std::string_view text) {
  // Digits build one integer and `decimals` counts those after the point; the rest is scaled to
  // nine places. "30.004512345" gives 30004512345 with nine decimals and no scaling; "1.5" gives
  // 15, then eight multiplications by ten, 1500000000; "7" gives 7 times 10^9.
  SpanNanos nanos = 0;
  int decimals = -1;
  for (char c : text) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    // A second point, any other character, or a tenth decimal gives nothing, as does a value
    // already past 2^100 before another digit.
    if (c < '0' || c > '9' || decimals >= 9 || nanos > SpanNanos{1} << 100) return std::nullopt;
    nanos = nanos * 10 + (c - '0');
    if (decimals >= 0) ++decimals;
  }
  if (text.empty()) return std::nullopt;
  for (int d = std::max(decimals, 0); d < 9; ++d) nanos *= 10;
  return nanos;
}

// The path "-" never counts, and stat follows links, so a link to a directory counts as one.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

process::Result<std::string> drawNonce() {
  unsigned char bytes[16];
  const process::CallOutcome drawn = process::drawRandom(bytes, sizeof bytes);
  if (drawn.err != 0) return process::systemError("getrandom", drawn.err);
  // Requests of up to 256 bytes are never cut short once the pool is ready.
  if (drawn.count != sizeof bytes) return process::errorf("getrandom: short read", {});
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  // Each byte becomes two hex digits, its high nibble first, so 16 bytes give 32 characters.
  for (unsigned char b : bytes) {
    nonce += kHex[b >> 4];
    nonce += kHex[b & 0xF];
  }
  return nonce;
}

HtmlPage::HtmlPage(OutputBuffer& out, const PrinterSettings& settings, const PageFigures* whole)
    : out_(out),
      whole_(whole),
      counted_(settings.streams.size()),
      inputs_(settings.paths),
      streams_(settings.streams),
      text_(colours_) {
  // Marks are escaped once here, for the tool bar and the header.
  for (const LineOrigin& stream : streams_) escapedMarks_.push_back(htmlEscaped(process::escapeControls(stream.mark)));
  for (const std::string& path : inputs_) {
    std::optional<JobOutcome> job;
    // jobs_ gets one entry per path, in order: a directory whose job.status cannot be read still
    // gets an empty JobOutcome, shown as "no outcome recorded", while any other path gets none and
    // no line.
    if (isDirectory(path)) job = readJobOutcome(path).value_or(JobOutcome{});
    jobs_.push_back(std::move(job));
  }
  // Without a nonce the page is still built; failure() reports the error.
  process::Result<std::string> nonce = drawNonce();
  if (nonce.ok()) {
    nonce_ = nonce.value();
  } else {
    failure_ = nonce.error();
  }
}

uint64_t HtmlPage::headRows() const {
  // With a cut this is 100000 rows, half of kRowLimit; otherwise every line counted.
  return cut() ? kRowLimit / 2 : figures().lines();
}

bool HtmlPage::onPage(uint64_t row) const {
  // Without a first pass only the first rows_ rows were written. With one and 300000 lines, rows 1
  // to 100000 and 200001 to 300000 are on the page, and row 150000 is not.
  if (whole_ == nullptr) return row <= rows_;
  return !cut() || row <= kRowLimit / 2 || row > whole_->lines() - kRowLimit / 2;
}

// Static and taking the page as an untyped pointer so that the timeline can call it through
// Drawing::link with linkContext; a row left out links to the cut note, whose id is cut.
std::string HtmlPage::rowLink(const void* page, uint64_t row) {
  return static_cast<const HtmlPage*>(page)->onPage(row) ? "#L" + std::to_string(row) : "#cut";
}

void HtmlPage::start() {
  started_ = true;
  std::string title;
  // The title joins the inputs with commas; pageText then escapes it for the page.
  for (const std::string& input : inputs_) title += (title.empty() ? "" : ", ") + process::escapeControls(input);
  out_.append("<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n");
  // The policy admits only elements that carry this page's nonce, so the inline style and script
  // below carry it too.
  out_.append("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'nonce-" +
              nonce_ + "'; style-src 'nonce-" + nonce_ + "'; base-uri 'none'; form-action 'none'\">\n");
  out_.append("<meta name=viewport content=\"width=device-width, initial-scale=1\">\n");
  out_.append("<meta name=generator content=\"chronicle-view " + std::string(process::kVersion) + "\">\n");
  out_.append("<title>chronicle-view: " + pageText(title) + "</title>\n");
  out_.append("<style nonce=\"" + nonce_ + "\">\n");
  out_.append(kHtmlPageCss);
  // Rows wrap under their text, past the stamp and the widest mark.
  size_t widest = 1;
  for (const LineOrigin& stream : streams_) widest = std::max(widest, process::escapeControls(stream.mark).size());
  // --w is the stamp's width plus the widest mark plus two, in ch, and --m the mark's part alone:
  // with a widest mark of 3, --m is 5ch.
  std::string streamCss = "#log{--w:" + std::to_string(process::kStampLength + widest + 2) + "ch;--m:" +
                          std::to_string(widest + 2) + "ch}\n";
  // The first stream's rows are those of no other (rowStart), a selector that weighs no more
  // than a class.
  std::string otherRows;
  // With three streams otherRows is ".s1,.s2", and the first stream's rows are "#log
  // p:not(:where(.s1,.s2))".
  for (size_t i = 1; i < streams_.size(); ++i) otherRows += (i == 1 ? ".s" : ",.s") + std::to_string(i);
  const std::string firstRows = otherRows.empty() ? "#log p" : "#log p:not(:where(" + otherRows + "))";
  size_t others = 0;
  for (size_t i = 0; i < streams_.size(); ++i) {
    const std::string s = "s" + std::to_string(i);
    const std::string rows = i == 0 ? firstRows : "#log ." + s;
    // The colours are the style's, each readable on the light and on the dark background.
    const StreamKind kind = streams_[i].stream;
    // Standard error and status streams have colours of their own; standard output, or a sole
    // stream of any kind but those, takes --out; every other stream takes the next of --c0 to --c5
    // in turn, the seventh repeating the first.
    const std::string colour = kind == StreamKind::kErr      ? "var(--err)"
                               : kind == StreamKind::kStatus ? "var(--dim)"
                               : (kind == StreamKind::kOut || streams_.size() == 1)
                                   ? "var(--out)"
                                   : "var(--c" + std::to_string(others++ % 6) + ")";
    // A status row is dim as a whole, as in the text view; the end line of a failed job red.
    if (kind == StreamKind::kStatus) appendAll(streamCss, {rows, "{color:var(--dim)}"});
    // Each stream's rule puts its escaped mark after the stamp; colours that mark, its header
    // count, its tool-bar label and its timeline shapes; and hides its rows under an element of
    // class hN.
    appendAll(streamCss, {rows, ">i::after{content:", cssString(process::escapeControls(streams_[i].mark)), "}", rows,
                          ">i::after,.", s, ">b,label.", s, "{color:", colour, "}#timeline .", s, "{fill:", colour,
                          "}.h", std::to_string(i), " ", rows, "{display:none}\n"});
  }
  out_.append(streamCss);
  out_.append(paletteCss());
  out_.append("</style>\n</head>\n<body>\n");
  if (whole_ != nullptr) out_.append(header());
  out_.append("<nav id=bar>\n");
  out_.append(
      "<input id=q type=search placeholder=\"filter (/)\" autocomplete=off spellcheck=false aria-label=filter>\n"
      "<label><input id=re type=checkbox> regex</label>\n"
      "<label><input id=ci type=checkbox> ignore case</label>\n"
      "<label>context <input id=cx type=number min=0 max=10000 value=0></label>\n"
      "<span id=count role=status></span>\n<span id=streams>");
  for (size_t i = 0; i < streams_.size(); ++i) {
    out_.append("<label class=s" + std::to_string(i) + "><input type=checkbox checked data-stream=" +
                std::to_string(i) + "> " + escapedMarks_[i] + "</label>");
  }
  out_.append(
      "</span>\n<label>time <select id=tf><option value=utc>UTC</option><option value=local>local</option>"
      "<option value=elapsed>elapsed</option></select></label>\n</nav>\n<main id=log>\n<div class=k>\n");
}

void HtmlPage::begin(const LineHead& head, const LineOrigin& origin) {
  // The page starts with the first line, so an empty record gets its start only at close.
  if (!started_) start();
  const size_t stream = origin.index;
  ++lines_;
  if (whole_ == nullptr) counted_.add(head, stream);
  // With a first pass every line given is written, the caller giving only the head and the tail;
  // without one, lines past kRowLimit are counted but get no row.
  showing_ = whole_ != nullptr || rows_ < kRowLimit;
  if (!showing_) return;
  ++rows_;
  // Every kRowsPerBlock rows the block closes and a new one opens, so 1200 rows make blocks of
  // 500, 500 and 200.
  if (blockRows_ == kRowsPerBlock) {
    out_.append("</div>\n<div class=k>\n");
    blockRows_ = 0;
  }
  ++blockRows_;
  if (origin.stream == StreamKind::kStatus) {
    statusDue_ = true;
    statusStream_ = stream;
    // The stamp is copied rather than kept as a view, because the row's start is written after
    // begin returns.
    std::copy(head.stamp, head.stamp + sizeof head.stamp, statusStamp_);
    statusFirst_.clear();
    statusPieces_.clear();
    return;
  }
  rowStart(stream, head.stampText(), false);
}

// A row has no id, and on the first stream no class: an attribute on each of 200,000 rows cost
// the browser a third of the page's load. The script names a row `L` and its line number, as it
// counts them, when an address or a link asks for it.
void HtmlPage::rowStart(size_t stream, std::string_view stamp, bool failed) {
  if (stream == 0) {
    out_.append(failed ? "<p class=f><i>" : "<p><i>");
  } else {
    out_.append(failed ? "<p class=\"s" : "<p class=s");
    out_.append(std::to_string(stream));
    out_.append(failed ? " f\"><i>" : "><i>");
  }
  out_.append(stamp);
  out_.append("</i>");
}

void HtmlPage::piece(std::string_view bytes, bool matched) {
  if (!showing_) return;
  if (!statusDue_) {
    text_.add(bytes, out_, matched);
    return;
  }
  // Only the first kStatusDecided bytes are gathered; the min keeps the count at zero once they
  // are all in. Every piece is held in full, to be written later.
  statusFirst_.append(bytes.substr(0, kStatusDecided - std::min(kStatusDecided, statusFirst_.size())));
  statusPieces_.emplace_back(bytes, matched);
  // Once enough bytes are known the row is decided and written, and later pieces go straight to
  // text_.
  if (statusFirst_.size() >= kStatusDecided) startStatusRow();
}

void HtmlPage::startStatusRow() {
  statusDue_ = false;
  // readStatusLine judges the first bytes; a failed job's end line gives the row class f.
  rowStart(statusStream_, {statusStamp_, sizeof statusStamp_}, readStatusLine(statusFirst_).failed);
  for (const auto& [bytes, matched] : statusPieces_) text_.add(bytes, out_, matched);
  statusPieces_.clear();
}

void HtmlPage::end() {
  if (!showing_) return;
  // A status line shorter than kStatusDecided is decided here, on all its text.
  if (statusDue_) startStatusRow();
  // finish writes bytes held back for a sequence and resets the style, so no colour runs into the
  // next row.
  text_.finish(out_);
  out_.append("</p>\n");
  showing_ = false;
}

void HtmlPage::separator() {
  // This is the same test as for writing rows, so no separator is written among lines that get no
  // row.
  if (whole_ != nullptr || rows_ < kRowLimit) out_.append("<hr>\n");
}

std::string HtmlPage::warning() const {
  const uint64_t all = figures().lines();
  // There is nothing to warn about while every line fits.
  if (all <= kRowLimit) return {};
  if (whole_ == nullptr) {
    return "the page shows the first " + std::to_string(rows_) + " of " + std::to_string(all) +
           " lines; cut the record with -n, --since, --until or -e";
  }
  return "the page shows the first " + std::to_string(kRowLimit / 2) + " and the last " +
         std::to_string(kRowLimit / 2) + " of " + std::to_string(all) +
         " lines; cut the record with -n, --since, --until or -e";
}

std::string HtmlPage::cutRow(uint64_t from, uint64_t to) const {
  // From 100001 to 200000 this is 100000 lines; data-lines carries the count unformatted, and the
  // text has it with commas.
  const uint64_t left = to - from + 1;
  return "<div id=cut role=note data-lines=\"" + std::to_string(left) + "\"><strong>" + withCommas(left) +
         " lines left out</strong> (lines " + withCommas(from) + " to " + withCommas(to) + " of " +
         withCommas(figures().lines()) + "): a page holds " + withCommas(kRowLimit) +
         " lines, the first and the last half of them here. To see the rest, cut the record with "
         "<code>-e PATTERN</code> for the lines that matter, <code>--since</code> and <code>--until</code> "
         "for a span of time, or <code>-n N</code> for the last lines.</div>\n";
}

void HtmlPage::leaveOut() {
  if (!started_) start();
  const uint64_t all = figures().lines();
  tailFrom_ = all - kRowLimit / 2 + 1;
  // The open block is closed before the note and a fresh one opened, so the note stands between
  // blocks and the next block counts from zero.
  out_.append("</div>\n");
  out_.append(cutRow(kRowLimit / 2 + 1, tailFrom_ - 1));
  out_.append("<div class=k>\n");
  blockRows_ = 0;
}

std::string HtmlPage::outcomes() const {
  std::string h;
  for (const std::optional<JobOutcome>& job : jobs_) {
    // Paths that are not directories have no entry to show.
    if (!job) continue;
    h += "<p class=job>";
    if (!job->command.empty()) h += "<code class=cmd>" + pageText(job->command) + "</code> ";
    if (!job->ended) {
      h += "<strong class=\"end none\">no outcome recorded</strong>";
    } else {
      h += std::string("<strong class=\"end ") + (job->succeeded ? "ok" : "bad") + "\">" + pageText(job->outcome) +
           "</strong>";
      // An unreadable SECONDS field leaves out the duration but keeps the outcome.
      if (std::optional<SpanNanos> nanos = secondsText(job->seconds)) h += " after " + durationText(*nanos);
    }
    h += "</p>\n";
  }
  return h;
}

std::string HtmlPage::header() const {
  const PageFigures& f = figures();
  std::string h = "<header id=head>\n<h1>";
  for (size_t i = 0; i < inputs_.size(); ++i) h += (i == 0 ? "" : ", ") + pageText(inputs_[i]);
  h += "</h1>\n" + outcomes();
  // With no lines the header stops after the outcomes.
  if (f.lines() == 0) return h + "<p>No lines.</p>\n</header>\n";
  auto link = [this](uint64_t row) { return rowLink(this, row); };
  h += "<dl>\n<dt>first line</dt><dd>" + headerStamp(f.firstStamp(), link(1)) + "</dd>\n";
  h += "<dt>last line</dt><dd>" + headerStamp(f.lastStamp(), link(f.lines())) + "</dd>\n";
  h += "<dt>duration</dt><dd>" + durationText(f.duration()) + "</dd>\n";
  h += "<dt>lines</dt><dd id=perstream>";
  for (size_t i = 0; i < streams_.size(); ++i) {
    h += "<span class=s" + std::to_string(i) + "><b>" + escapedMarks_[i] + "</b> " + withCommas(f.linesOf(i)) +
         "</span> ";
  }
  // With a first pass the page shows at most kRowLimit lines; without one, it shows the rows
  // written.
  const uint64_t shown = whole_ != nullptr ? std::min(f.lines(), kRowLimit) : rows_;
  h += "(" + withCommas(f.lines()) + " in all";
  if (shown < f.lines()) h += ", " + withCommas(shown) + " on the page";
  h += ")</dd>\n";
  const std::vector<PageFigures::QuietGap> gaps = f.longGaps();
  h += "<dt>longest quiet gaps</dt><dd>";
  // With no gap long enough, the header names the least length that would count.
  if (gaps.empty()) {
    h += "none of " + durationText(f.leastLongGap()) + " or more";
  } else {
    h += "<ol id=gaps>";
    for (const PageFigures::QuietGap& gap : gaps) {
      // A gap before a line left out of the page still gets its entry, linked to the cut note and
      // marked as left out.
      h += "<li><a href=\"" + link(gap.gap.row) + "\">" + durationText(gap.nanos) + "</a> before line " +
           withCommas(gap.gap.row) + (onPage(gap.gap.row) ? "" : " (left out)") + "</li>";
    }
    h += "</ol>";
  }
  h += "</dd>\n</dl>\n";
  Timeline::Drawing drawing;
  for (const LineOrigin& stream : streams_) {
    drawing.marks.push_back(process::escapeControls(stream.mark));
    drawing.errors.push_back(stream.stream == StreamKind::kErr);
  }
  drawing.duration = f.duration();
  for (const PageFigures::QuietGap& gap : gaps) drawing.gaps.push_back(gap.gap);
  drawing.link = &HtmlPage::rowLink;
  drawing.linkContext = this;
  // The timeline draws the cut as a gap from the last stamp before it to the first after it,
  // starting at row 100001 and covering the lines beyond kRowLimit; the stamps come from
  // setCutSpan.
  if (whole_ != nullptr && cut()) {
    drawing.cut = Timeline::Gap{cutFrom_, cutTo_, kRowLimit / 2 + 1};
    drawing.cutRows = f.lines() - kRowLimit;
  }
  h += f.timeline().svg(drawing);
  if (shown < f.lines()) {
    h += "<p class=note>This page shows " +
         std::string(whole_ != nullptr ? "the first and the last " + withCommas(kRowLimit / 2) : "the first " + withCommas(shown)) +
         " of " + withCommas(f.lines()) + " lines: <a href=\"#cut\">what is left out</a>.</p>\n";
  }
  return h + "</header>\n";
}

void HtmlPage::finish() {
  // With a first pass the caller calls close after the tail's pass, so the end of the head's pass
  // leaves the page open.
  if (whole_ == nullptr) close();
}

void HtmlPage::close() {
  // closed_ makes a second call do nothing.
  if (closed_) return;
  closed_ = true;
  // A record with no lines still gets a complete page.
  if (!started_) start();
  out_.append("</div>\n");
  // Without a first pass, the lines past the rows written get the cut row at the log's end.
  if (whole_ == nullptr && lines_ > rows_) out_.append(cutRow(rows_ + 1, lines_));
  out_.append("</main>\n");
  // Here the header follows the log, now that the figures are complete.
  if (whole_ == nullptr) out_.append(header());
  // The job's RGB colours, known only now, as data that the script makes a style of: a style
  // element belongs in the head.
  const std::string rgb = colours_.css();
  if (!rgb.empty()) out_.append("<script type=text/css id=rgb>\n" + rgb + "</script>\n");
  out_.append("<script nonce=\"" + nonce_ + "\">\n");
  out_.append(kHtmlPageScript);
  out_.append("</script>\n</body>\n</html>\n");
}

}  // namespace viewer
