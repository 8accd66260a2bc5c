#include "viewer/output/line_printer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/string_writer.h"

namespace viewer {
namespace {

/// What the text printer writes for one line given in `pieces`, for a terminal, without time,
/// marks or colour of its own.
std::string atTerminal(const std::vector<std::string>& pieces) {
  process::StringWriter collect;
  OutputBuffer out(collect);
  PrinterSettings settings;
  settings.time = TimeFormat::kNone;
  settings.terminal = true;
  LinePrinter printer(out, settings);
  printer.begin(LineHead{}, LineOrigin{});
  for (const std::string& piece : pieces) printer.text(piece);
  printer.end();
  (void)out.flush();
  return collect.text;
}

TEST(LinePrinter, AtATerminalKeepsColourDropsInLineSequencesAndEscapesTheRest) {
  struct Case {
    std::vector<std::string> pieces;
    std::string shown;
  };
  const Case cases[] = {
      // grep's and gcc's colours: a colour, ESC[K after each change.
      {{"\x1b[01;31m\x1b[Kerror:\x1b[m\x1b[K bad"}, "\x1b[01;31merror:\x1b[m bad\x1b[0m\n"},
      {{"a\x1b[2Kb\x1b[5Xc\x1b[1Gd\x1b[3Ce\x1b[Df\x1b[2Pg\x1b[4`h\x1b[1ai"}, "abcdefghi\n"},
      {{"bell\a \x1b[2J \x1b]0;t\a \x1b[A"}, "bell\\x07 \\x1b[2J \\x1b]0;t\\x07 \\x1b[A\n"},
      // A sequence split between pieces is read whole.
      {{"x\x1b", "[K", "y"}, "xy\n"},
      {{"x\x1b[", "3", "1", "my"}, "x\x1b[31my\x1b[0m\n"},
      {{"x\x1b[3", "1;", "", "Jy"}, "x\\x1b[31;Jy\n"},
      {{"x\x1b", "]0;t\a"}, "x\\x1b]0;t\\x07\n"},
      // Unfinished at the line's end: escaped.
      {{"x\x1b[1"}, "x\\x1b[1\n"},
      {{"x\x1b"}, "x\\x1b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pieces));
    EXPECT_EQ(atTerminal(c.pieces), c.shown);
  }
}

TEST(LinePrinter, IntoAPipeTheBytesStayAsRecorded) {
  process::StringWriter collect;
  OutputBuffer out(collect);
  PrinterSettings settings;
  settings.time = TimeFormat::kNone;
  LinePrinter printer(out, settings);
  printer.line(LineHead{}, LineOrigin{}, "\x1b[31m\x1b[Kred\x1b[m\x1b[K\r\a");
  (void)out.flush();
  EXPECT_EQ(collect.text, "\x1b[31m\x1b[Kred\x1b[m\x1b[K\r\a\n");
}

}  // namespace
}  // namespace viewer
