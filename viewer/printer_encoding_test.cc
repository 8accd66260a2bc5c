// Each printer writes a line the same whether it is given whole, as its last piece, or in pieces.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "process/string_writer.h"
#include "viewer/make_printer.h"
#include "viewer/output/printer.h"

namespace viewer {
namespace {

struct Line {
  const char* name;
  LineHead head;
  LineOrigin origin;
  std::string text;
};

LineHead headAt(const char* stamp, Instant instant, uint64_t number, LineForm form = LineForm::kStamped) {
  LineHead head;
  head.form = form;
  std::memcpy(head.stamp, stamp, sizeof head.stamp);
  head.instant = instant;
  head.number = number;
  return head;
}

/// The lines every format is given, in this order: each kind of text, on each kind of stream.
std::vector<Line> tableOfLines() {
  const LineOrigin out{StreamKind::kOut, "O", "\"out\"", "", 0, 0};
  const LineOrigin err{StreamKind::kErr, "E", "\"err\"", "", 1, 0};
  const LineOrigin status{StreamKind::kStatus, "S", "\"status\"", "", 2, 0};
  const LineOrigin other{StreamKind::kOther, "notes.log", "\"notes.log\"", "\"/tmp/notes.log\"", 3, 1};
  const LineHead first = headAt("2026/12/16 09:30:00.123456789", {1797413400, 123456789}, 1);
  const LineHead later = headAt("2026/12/16 09:30:01.000000001", {1797413401, 1}, 2);
  const LineHead damaged = headAt("2026/12/16 09:30:01.000000001", {1797413401, 1}, 3, LineForm::kDamaged);
  // A NUL among them: the length is the array's, not up to the first NUL.
  static constexpr char kControls[] = "tab\there\rcr bell\a nul\0 del\x7f";
  return {
      {"plain", first, out, "plain text of a line"},
      {"empty", later, err, ""},
      {"UTF-8", later, out, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 na\xc3\xafve"},
      {"invalid UTF-8", later, err, "bad \xff\xfe bytes \xc3( and a cut \xe2\x82"},
      {"control bytes", later, other, std::string(kControls, sizeof kControls - 1)},
      {"colour sequences", later, out, "\x1b[31mred\x1b[0m and \x1b[1;32mbold green\x1b[m \x1b[K\x1b[2J"},
      {"a sequence cut at its end", later, err, "before \x1b[3"},
      {"quotes and backslashes", later, other, "say \"hi\" \\ back"},
      {"job start", first, status, "started: sh -c 'echo hi'"},
      {"job failed", later, status, "ended: exit code 3"},
      {"damaged", damaged, out, "no stamp here at all"},
      {"long", later, out, std::string(40000, 'x') + "\xc3\xa9" + std::string(30000, 'y')},
      {"plain again", later, other, "the last line"},
  };
}

/// How a line is handed to the printer.
using Give = std::function<void(Printer&, const Line&)>;

/// The bytes a printer of `settings` writes for every line of the table handed over by `give`,
/// the page's nonce masked.
std::string written(const PrinterSettings& settings, const Give& give) {
  process::StringWriter collect;
  OutputBuffer out(collect);
  MadePrinter made = makePrinter(settings, out);
  for (const Line& line : tableOfLines()) give(*made.printer, line);
  made.printer->finish();
  (void)out.flush();
  return std::regex_replace(collect.text, std::regex("nonce(=\"|-)[0-9a-f]{32}"), "nonce");
}

/// `line`'s text cut at `cuts` byte offsets (those past its end left out), given as pieces,
/// each a `match` piece where `matched` says so (in turn), then the end.
Give inPieces(const std::vector<size_t>& cuts, const std::vector<bool>& matched) {
  return [cuts, matched](Printer& printer, const Line& line) {
    printer.begin(line.head, line.origin);
    std::string_view rest = line.text;
    size_t at = 0;
    size_t piece = 0;
    for (const size_t cut : cuts) {
      if (cut <= at || cut >= line.text.size()) continue;
      const std::string_view bytes = rest.substr(0, cut - at);
      if (matched[piece++ % matched.size()]) {
        printer.match(bytes);
      } else {
        printer.text(bytes);
      }
      rest.remove_prefix(cut - at);
      at = cut;
    }
    printer.text(rest);
    printer.end();
  };
}

/// Nothing when `got` is `expected`; else where they part, with the bytes around.
std::string difference(const std::string& got, const std::string& expected) {
  if (got == expected) return {};
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const size_t from = at > 40 ? at - 40 : 0;
  return "they part at byte " + std::to_string(at) + ": got \"" + got.substr(from, 80) + "\", the whole line gave \"" +
         expected.substr(from, 80) + "\"";
}

PrinterSettings text(TimeFormat time, bool marks, bool color, bool terminal) {
  PrinterSettings settings;
  settings.format = OutputFormat::kText;
  settings.time = time;
  settings.marks = marks;
  settings.color = color;
  settings.terminal = terminal;
  return settings;
}

PrinterSettings format(OutputFormat format) {
  PrinterSettings settings;
  settings.format = format;
  settings.marks = true;
  if (format == OutputFormat::kHtml) {
    settings.paths = {"job", "notes.log"};
    for (const Line& line : tableOfLines()) {
      if (settings.streams.size() <= line.origin.index) settings.streams.resize(line.origin.index + 1);
      settings.streams[line.origin.index] = line.origin;
    }
  }
  return settings;
}

TEST(PrinterEncoding, AWholeLineIsWrittenAsItsPiecesAre) {
  struct Format {
    const char* name;
    PrinterSettings settings;
    bool matchIsText;  // a match piece is written as any text (no highlight)
    bool terminal;     // control bytes escaped, each piece's UTF-8 looked at alone
    /// A text cut in pieces is written as the whole text: not on the page, which closes a
    /// coloured run's span at the end of each piece (a run cut in two is two spans).
    bool cutsUnseen = true;
  };
  const std::vector<Format> formats = {
      {"text", text(TimeFormat::kUtc, false, false, false), true, false},
      {"text, marks", text(TimeFormat::kUtc, true, false, false), true, false},
      {"text, colour", text(TimeFormat::kUtc, true, true, false), false, false},
      {"text, terminal", text(TimeFormat::kUtc, true, false, true), true, true},
      {"text, colour at a terminal", text(TimeFormat::kUtc, true, true, true), false, true},
      {"text, local time", text(TimeFormat::kLocal, true, false, false), true, false},
      {"text, iso time", text(TimeFormat::kIso, false, false, false), true, false},
      {"text, elapsed time", text(TimeFormat::kElapsed, true, false, false), true, false},
      {"text, delta time", text(TimeFormat::kDelta, true, true, false), false, false},
      {"text, no time", text(TimeFormat::kNone, true, false, false), true, false},
      {"text, no time, nothing but the text", text(TimeFormat::kNone, false, false, false), true, false},
      {"json", format(OutputFormat::kJson), true, false},
      {"cri", format(OutputFormat::kCri), true, false},
      {"otlp", format(OutputFormat::kOtlp), true, false},
      {"html", format(OutputFormat::kHtml), false, false, false},
  };
  const Give whole = [](Printer& printer, const Line& line) { printer.line(line.head, line.origin, line.text); };
  const Give lastText = [](Printer& printer, const Line& line) {
    printer.begin(line.head, line.origin);
    printer.lastText(line.text);
  };
  // Cuts inside a character, inside a sequence, around the CRI part's size and past it. At a
  // terminal each piece's bytes are escaped as UTF-8 on their own, so there the cuts fall between
  // characters (a sequence is still cut).
  const std::vector<size_t> anywhere = {1, 4, 7, 9, 16, 16384, 16385, 32768, 40001, 50000};
  const std::vector<size_t> betweenCharacters = {1, 3, 6, 9, 16, 16384, 16385, 32768, 40002, 50000};
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    const std::vector<size_t>& cuts = format.terminal ? betweenCharacters : anywhere;
    const std::string expected = written(format.settings, whole);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(difference(written(format.settings, lastText), expected), "") << "begin and lastText";
    EXPECT_EQ(difference(written(format.settings, inPieces({}, {false})), expected), "") << "begin, text, end";
    if (!format.cutsUnseen) continue;
    EXPECT_EQ(difference(written(format.settings, inPieces(cuts, {false})), expected), "") << "begin, text pieces, end";
    if (format.matchIsText) {
      EXPECT_EQ(difference(written(format.settings, inPieces(cuts, {true, false})), expected), "")
          << "text and match pieces";
    }
  }
}

}  // namespace
}  // namespace viewer
