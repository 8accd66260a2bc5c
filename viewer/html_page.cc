/*
 * Builds one HTML page from a stream of record lines. The constructor draws a per-page nonce and
 * escapes each stream's mark. start writes the head, a style block keyed to stream indices, and
 * the tool bar; each begin/end pair then writes one row into the log. While rows pass, HtmlPage
 * keeps the first and last stamps, per-stream counts, the longest quiet gaps and a Timeline, and
 * finish writes the header built from them, the colour style and the script after the log. begin
 * and finish each call start if it has not run, so the head is written once, before any row.
 */
#include "viewer/html_page.h"

#include <errno.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "process/log_line.h"
#include "process/system_error.h"
#include "process/version.h"

namespace viewer {
namespace {

// Colours for streams that are neither stdout nor stderr, handed out in turn and reused from the
// first entry after the sixth.
constexpr std::array<std::string_view, 6> kOtherColours = {"#2f8f46", "#8a4fc7", "#0f8a8a",
                                                           "#b8660b", "#7a5c3a", "#c2378a"};
constexpr std::string_view kStdoutColour = "#3b6fd4";
constexpr std::string_view kStderrColour = "#d0342c";

/// A nonce for the page's own style and script: 128 random bits in hex.
process::Result<std::string> drawNonce() {
  unsigned char bytes[16];
  for (;;) {
    // getrandom with no flags blocks until the pool is ready; a signal during that wait gives
    // EINTR, so the call is retried rather than failed.
    const ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return process::systemError("getrandom", errno);
    // Requests of up to 256 bytes are never cut short once the pool is ready.
    if (static_cast<size_t>(n) != sizeof bytes) return process::errorf("getrandom: short read", {});
    break;
  }
  // Each byte becomes two lowercase hex digits, high nibble first, so the nonce is always 32
  // characters; e.g. byte 0xa7 gives "a7".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (unsigned char b : bytes) {
    nonce += kHex[b >> 4];
    nonce += kHex[b & 0xF];
  }
  return nonce;
}

/// `text` as a CSS string, quotes included: every ASCII byte but letters, digits and a few
/// marks as a hex escape, so nothing in it can end the string or the style element.
std::string cssString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and up pass through unchanged so UTF-8 sequences stay whole; only ASCII
    // outside the listed set is escaped.
    if (byte >= 0x80 || std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '-' || c == '/') {
      out += c;
    } else {
      // A CSS hex escape is ended by the space written after it, so a next character that is
      // itself a hex digit is not read into the escape; e.g. a quote (0x22) becomes backslash,
      // "22" and a space.
      out += '\\';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      out += ' ';
    }
  }
  return out + "\"";
}

// Groups decimal digits by thousands: a comma goes before digit i when the digits left from i are
// a multiple of three, e.g. 1234567 gets commas before i = 1 and i = 4, giving 1,234,567.
std::string withCommas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

/// A stamp shown in the header: UTC, with a place the script fills with the browser's local time.
std::string headerStamp(std::string_view stamp, uint64_t row) {
  // The stamp appears twice: as data-utc and as the visible UTC text; the link targets the row id,
  // L1 for the first row.
  const std::string text(stamp);
  return "<a href=\"#L" + std::to_string(row) + "\"><time data-utc=\"" + text + "\">" + text +
         " UTC</time></a> <span class=local></span>";
}

}  // namespace

// text_ is given colours_, and timeline_ and perStream_ are sized from streams_; each relies on
// that member being declared earlier in the class, which it is.
HtmlPage::HtmlPage(OutputBuffer& out, const PrinterSettings& settings)
    : out_(out),
      inputs_(settings.paths),
      streams_(settings.streams),
      text_(colours_),
      timeline_(streams_.size()),
      perStream_(streams_.size()) {
  for (const LineOrigin& stream : streams_) escapedMarks_.push_back(htmlEscaped(process::escapeControls(stream.mark)));
  // A failed draw leaves nonce_ empty and records the error for failure(); the constructor itself
  // does not fail.
  process::Result<std::string> nonce = drawNonce();
  if (nonce.ok()) {
    nonce_ = nonce.value();
  } else {
    failure_ = nonce.error();
  }
}

void HtmlPage::start() {
  started_ = true;
  std::string title;
  // Paths are joined with ", " and have control characters escaped here; HTML escaping is applied
  // when the title is written.
  for (const std::string& input : inputs_) title += (title.empty() ? "" : ", ") + process::escapeControls(input);
  out_.append("<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n");
  // The policy admits only style and script elements carrying nonce_, which is why both style
  // blocks and the script written later carry the same value.
  out_.append("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'nonce-" +
              nonce_ + "'; style-src 'nonce-" + nonce_ + "'; base-uri 'none'; form-action 'none'\">\n");
  out_.append("<meta name=viewport content=\"width=device-width, initial-scale=1\">\n");
  out_.append("<meta name=generator content=\"chronicle-view " + std::string(process::kVersion) + "\">\n");
  out_.append("<title>chronicle-view: " + htmlEscaped(title) + "</title>\n");
  out_.append("<style nonce=\"" + nonce_ + "\">\n");
  out_.append(kHtmlPageCss);
  // Rows wrap under their text, past the stamp and the widest mark.
  size_t widest = 1;
  // widest starts at 1 so the layout keeps a column even when every mark is empty; --w spans the
  // stamp, the widest mark and two more columns, and --m spans the mark and two.
  for (const LineOrigin& stream : streams_) widest = std::max(widest, process::escapeControls(stream.mark).size());
  std::string streamCss = "#log{--w:" + std::to_string(process::kStampLength + widest + 2) + "ch;--m:" +
                          std::to_string(widest + 2) + "ch}\n";
  size_t others = 0;
  for (size_t i = 0; i < streams_.size(); ++i) {
    const std::string s = "s" + std::to_string(i);
    // Stderr always gets kStderrColour; stdout, or a lone stream of any kind, gets kStdoutColour;
    // every other stream takes the next kOtherColours entry, so with streams stdout, a, b, stderr,
    // a and b get the first two entries.
    const std::string_view colour = streams_[i].stream == StreamKind::kErr ? kStderrColour
                                    : (streams_[i].stream == StreamKind::kOut || streams_.size() == 1)
                                        ? kStdoutColour
                                        : kOtherColours[others++ % kOtherColours.size()];
    // For each sN, CSS content draws the mark after the stamp's i element, and one colour tints
    // that mark, the header's b, the stream's label and its timeline bars; class hN on an ancestor
    // hides the stream's rows in #log.
    appendAll(streamCss, {".", s, ">i::after{content:", cssString(process::escapeControls(streams_[i].mark)), "}.", s,
                          ">i::after,.", s, ">b,label.", s, "{color:", colour, "}#timeline .", s, "{fill:", colour,
                          "}.h", std::to_string(i), " #log .", s, "{display:none}\n"});
  }
  out_.append(streamCss);
  out_.append(paletteCss());
  out_.append("</style>\n</head>\n<body>\n<nav id=bar>\n");
  out_.append(
      "<input id=q type=search placeholder=\"filter (/)\" autocomplete=off spellcheck=false aria-label=filter>\n"
      "<label><input id=re type=checkbox> regex</label>\n"
      "<label><input id=ci type=checkbox> ignore case</label>\n"
      "<label>context <input id=cx type=number min=0 max=10000 value=0></label>\n"
      "<span id=count></span>\n<span id=streams>");
  // One checkbox per stream, carrying its index in data-stream and in class sN, the same index the
  // rows and the timeline use.
  for (size_t i = 0; i < streams_.size(); ++i) {
    out_.append("<label class=s" + std::to_string(i) + "><input type=checkbox checked data-stream=" +
                std::to_string(i) + "> " + escapedMarks_[i] + "</label>");
  }
  // The log opens with its first block div; begin closes and reopens blocks, and finish closes the
  // last one.
  out_.append(
      "</span>\n<label>time <select id=tf><option value=utc>UTC</option><option value=local>local</option>"
      "<option value=elapsed>elapsed</option></select></label>\n</nav>\n<main id=log>\n<div class=k>\n");
}

// Counts every line in lines_ but writes a row only while rows_ is under kRowLimit; showing_ keeps
// that choice so the text, match and end calls for a skipped line write nothing.
void HtmlPage::begin(const LineHead& head, const LineOrigin& origin) {
  if (!started_) start();
  const size_t stream = origin.index;
  ++lines_;
  showing_ = rows_ < kRowLimit;
  if (!showing_) return;
  ++rows_;
  // The first row fixes the header's first stamp and has no gap before it; each later row measures
  // the quiet time since the previous row.
  if (rows_ == 1) {
    std::copy(head.stamp, head.stamp + sizeof head.stamp, firstStamp_);
    first_ = head.instant;
  } else {
    noteGap(head.instant);
  }
  // lastStamp_ and last_ always hold the latest written row, which noteGap reads for the next row
  // and header reports.
  std::copy(head.stamp, head.stamp + sizeof head.stamp, lastStamp_);
  last_ = head.instant;
  ++perStream_[stream];
  timeline_.add(head.instant, stream, rows_);
  // With kRowsPerBlock 500, rows 501, 1001 and so on have rows_ % 500 == 1 and open a new block;
  // row 1 also matches but already sits in the block start opened.
  if (rows_ > 1 && rows_ % kRowsPerBlock == 1) out_.append("</div>\n<div class=k>\n");
  const std::string number = std::to_string(rows_);
  // Row ids L1, L2 and so on are the targets of the header's, gaps' and timeline's links; the
  // line's text follows through text and match until end.
  out_.append("<p id=L");
  out_.append(number);
  out_.append(" class=s");
  out_.append(std::to_string(stream));
  out_.append("><i>");
  out_.append(head.stampText());
  out_.append("</i>");
}

void HtmlPage::end() {
  if (!showing_) return;
  // text_ completes the line's text before the row's closing tag is written.
  text_.finish(out_);
  out_.append("</p>\n");
  showing_ = false;
}

void HtmlPage::separator() {
  // Once the limit is reached no rule is written, as the rows after it are not written either.
  if (rows_ < kRowLimit) out_.append("<hr>\n");
}

std::string HtmlPage::warning() const {
  // lines_ exceeds rows_ only when begin turned lines away at kRowLimit; otherwise there is no
  // warning.
  if (lines_ <= rows_) return {};
  return "the page shows the first " + std::to_string(rows_) + " of " + std::to_string(lines_) +
         " lines; cut the record with -n, --since, --until or -e";
}

// Keeps gaps_ at most kGaps long, longest first: a zero or backwards gap is ignored, and once the
// list is full a gap no longer than the shortest kept is dropped. Any other gap goes before the
// first shorter one, so among equal gaps the earlier ranks first, and the list is then trimmed;
// e.g. with 9, 7, 5, 3, 2 s kept, a 4 s gap goes before 3 and 2 s drops out.
void HtmlPage::noteGap(Instant at) {
  const int64_t nanos = elapsedNanos(last_, at);
  if (nanos == 0) return;
  if (gaps_.size() == kGaps && nanos <= gaps_.back().nanos) return;
  const QuietGap gap{nanos, {last_, at, rows_}};
  auto place = std::find_if(gaps_.begin(), gaps_.end(), [nanos](const QuietGap& g) { return g.nanos < nanos; });
  gaps_.insert(place, gap);
  if (gaps_.size() > kGaps) gaps_.pop_back();
}

// Built only from counters gathered during begin, which is why it is written at finish, after the
// log.
std::string HtmlPage::header() const {
  std::string h = "<header id=head>\n<h1>";
  for (size_t i = 0; i < inputs_.size(); ++i) {
    h += (i == 0 ? "" : ", ") + htmlEscaped(process::escapeControls(inputs_[i]));
  }
  h += "</h1>\n";
  // With no rows there are no stamps or counts to show, so the header stops after the inputs.
  if (rows_ == 0) return h + "<p>No lines.</p>\n</header>\n";
  // The stamp arrays are fixed length and are viewed at their full kStampLength.
  h += "<dl>\n<dt>first line</dt><dd>" + headerStamp({firstStamp_, sizeof firstStamp_}, 1) + "</dd>\n";
  h += "<dt>last line</dt><dd>" + headerStamp({lastStamp_, sizeof lastStamp_}, rows_) + "</dd>\n";
  h += "<dt>duration</dt><dd>" + durationText(elapsedNanos(first_, last_)) + "</dd>\n";
  h += "<dt>lines</dt><dd id=perstream>";
  for (size_t i = 0; i < streams_.size(); ++i) {
    h += "<span class=s" + std::to_string(i) + "><b>" + escapedMarks_[i] + "</b> " + withCommas(perStream_[i]) +
         "</span> ";
  }
  h += "(" + withCommas(rows_) + " in all)</dd>\n";
  h += "<dt>longest quiet gaps</dt><dd><ol id=gaps>";
  for (const QuietGap& gap : gaps_) {
    h += "<li><a href=\"#L" + std::to_string(gap.gap.row) + "\">" + durationText(gap.nanos) +
         "</a> before line " + std::to_string(gap.gap.row) + "</li>";
  }
  h += "</ol></dd>\n</dl>\n";
  // The timeline shades the same gaps the list names; the marks passed are control-escaped only,
  // as svg HTML-escapes them itself.
  std::vector<Timeline::Gap> marked;
  for (const QuietGap& gap : gaps_) marked.push_back(gap.gap);
  std::vector<std::string> marks;
  for (const LineOrigin& stream : streams_) marks.push_back(process::escapeControls(stream.mark));
  h += timeline_.svg(marks, marked);
  if (lines_ > rows_) {
    h += "<p id=cut class=note>This page shows the first " + withCommas(rows_) + " of " + withCommas(lines_) +
         " lines. Cut the record with -n, --since, --until or -e to see the rest.</p>\n";
  }
  return h + "</header>\n";
}

// A page with no lines still gets its head and tool bar, since start runs here if begin never
// called it.
void HtmlPage::finish() {
  if (!started_) start();
  out_.append("</div>\n</main>\n");
  out_.append(header());
  // colours_ was handed to text_ at construction and is read only now, after every row has been
  // written.
  out_.append("<style nonce=\"" + nonce_ + "\">\n" + colours_.css() + "</style>\n");
  out_.append("<script nonce=\"" + nonce_ + "\">\n");
  out_.append(kHtmlPageScript);
  out_.append("</script>\n</body>\n</html>\n");
}

}  // namespace viewer
