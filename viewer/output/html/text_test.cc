#include "viewer/output/html/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/string_writer.h"
#include "viewer/output/line_printer.h"
#include "viewer/output/sgr.h"

namespace viewer {
namespace {

using process::StringWriter;

/// The HTML of one line given in `pieces`.
std::string render(const std::vector<std::string>& pieces, RgbColours& colours) {
  StringWriter writer;
  OutputBuffer out(writer);
  HtmlText text(colours);
  for (const std::string& piece : pieces) text.add(piece, out);
  text.finish(out);
  (void)out.flush();
  return writer.text;
}

std::string render(const std::string& line) {
  RgbColours colours;
  return render({line}, colours);
}

TEST(HtmlText, RendersATerminalsFinalText) {
  struct Case {
    std::string line;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"plain text\twith a tab", "plain text\twith a tab"},
      {"</script><script>alert(1)</script>", "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<img src=x onerror=alert(1)> & \"q\"", "&lt;img src=x onerror=alert(1)&gt; &amp; \"q\""},
      // Control bytes escaped as in the log lines, a CSI that is not SGR too. (The caller
      // collapses carriage-return frames; a CR left is shown.)
      {"a\rb", "a<span class=x>\\r</span>b"},
      {"a\x01z", "a<span class=x>\\x01</span>z"},
      {"\x1b[2Acursor up", "<span class=x>\\x1b</span>[2Acursor up"},
      {"del\x7f", "del<span class=x>\\x7f</span>"},
      {"c1 \x9b and \xc2\x9b", "c1 <span class=x>\\x9b</span> and <span class=x>\\xc2\\x9b</span>"},
      {"unfinished \x1b[31", "unfinished <span class=x>\\x1b</span>[31"},
      // Colours: bold, the 8, 16 and 256 colours, backgrounds, resets.
      {"\x1b[1;31mred\x1b[0m plain", "<span class=\"b f1\">red</span> plain"},
      {"\x1b[92mbright\x1b[39m", "<span class=\"f10\">bright</span>"},
      {"\x1b[38;5;208m\x1b[48;5;17mx", "<span class=\"f208 g17\">x</span>"},
      {"\x1b[4munder\x1b[24m over", "<span class=\"u\">under</span> over"},
      {"\x1b[7minverse", "<span class=\"fi gi\">inverse</span>"},
      {"\x1b[mnothing", "nothing"},
      {"\x1b[1m\x1b[22mnothing", "nothing"},
      // The style is the line's own: it ends with the line.
      {"\x1b[31mopen", "<span class=\"f1\">open</span>"},
      // What coloured tools write after their colours, erasing or moving within the line, is
      // dropped: gcc's and grep's ESC[K, the other erasing sequences, a cursor column.
      {"\x1b[01;31m\x1b[Kerror:\x1b[m\x1b[K here", "<span class=\"b f1\">error:</span> here"},
      {"a\x1b[2Kb\x1b[0Jc\x1b[5Xd\x1b[1Ge", "abcde"},
      // Invalid UTF-8 as U+FFFD, each maximal invalid sequence once; valid text unchanged.
      {"caf\xc3\xa9 \xe2\x82 \xff", "caf\xc3\xa9 \xef\xbf\xbd \xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(render(c.line), c.html);
  }
}

/// What the text view writes at a terminal for one line given in `pieces`, without time or marks.
std::string atTerminal(const std::vector<std::string>& pieces) {
  StringWriter writer;
  OutputBuffer out(writer);
  PrinterSettings settings;
  settings.time = TimeFormat::kNone;
  settings.terminal = true;
  LinePrinter printer(out, settings);
  printer.begin(LineHead{}, LineOrigin{});
  for (const std::string& piece : pieces) printer.text(piece);
  printer.end();
  (void)out.flush();
  return writer.text;
}

TEST(HtmlText, ALongColourSequenceIsTakenAsAtATerminal) {
  // One reader of sequences for both: a colour sequence of up to kLongestSequence bytes is a
  // colour in the page and at a terminal, however the line comes in pieces; a longer one is
  // escaped in both.
  for (const size_t length : {kLongestSequence - 1, kLongestSequence, kLongestSequence + 1, kLongestSequence + 40}) {
    const std::string sequence = "\x1b[" + std::string(length - 5, '0') + "31m";
    const bool colour = length <= kLongestSequence;
    for (const size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{100}, length - 1, length}) {
      SCOPED_TRACE(::testing::Message() << length << " bytes, cut at " << cut);
      const std::vector<std::string> pieces = {sequence.substr(0, cut), sequence.substr(cut) + "red"};
      const std::string shown = atTerminal(pieces);
      EXPECT_EQ(shown.find(sequence + "red") != std::string::npos, colour) << shown;
      EXPECT_EQ(shown.find("\\x1b[") != std::string::npos, !colour) << shown;
      RgbColours colours;
      const std::string html = render(pieces, colours);
      EXPECT_EQ(html == "<span class=\"f1\">red</span>", colour) << html;
      EXPECT_EQ(html.starts_with("<span class=x>\\x1b</span>["), !colour) << html;
    }
  }
}

TEST(HtmlText, APieceEndsItsOwnRunThatNoSequenceCanFinish) {
  // kLongestSequence bytes of a sequence's start are more than any sequence within the limit
  // has: written with their piece, outside the match that follows, as at a terminal.
  RgbColours colours;
  StringWriter writer;
  OutputBuffer out(writer);
  HtmlText text(colours);
  const std::string run = "[" + std::string(kLongestSequence - 2, '1');
  text.add("X", out, true);
  text.add("\x1b" + run, out);
  text.add("Y", out, true);
  text.finish(out);
  (void)out.flush();
  EXPECT_EQ(writer.text, "<mark>X</mark><span class=x>\\x1b</span>" + run + "<mark>Y</mark>");
}

TEST(HtmlText, RgbColoursAreNumberedOnceAndPiecesJoin) {
  RgbColours colours;
  EXPECT_EQ(render({"\x1b[38;2;255;128;", "0mA\x1b[48:2::255:128:0mB\x1b[38;2;1;2;3mC"}, colours),
            "<span class=\"x0\">A</span><span class=\"x0 y0\">B</span><span class=\"x1 y0\">C</span>");
  // A text colour too faint on a background is darkened on the light one, lightened on the dark.
  EXPECT_EQ(colours.css(),
            ".x0{color:#b35a00}.y0{background-color:#ff8000}\n.x1{color:#010203}.y1{background-color:#010203}\n"
            "@media (prefers-color-scheme:dark){.x0{color:#ff8000}.x1{color:#808181}}\n");
  // A UTF-8 sequence split across pieces; an ESC at a piece's end that the line ends after.
  EXPECT_EQ(render({"caf\xc3", "\xa9"}, colours), "caf\xc3\xa9");
  EXPECT_EQ(render({"end\x1b"}, colours), "end<span class=x>\\x1b</span>");
}

TEST(HtmlText, MatchesAreMarkedInsideTheJobsColours) {
  RgbColours colours;
  StringWriter writer;
  OutputBuffer out(writer);
  HtmlText text(colours);
  text.add("\x1b[31mbuild ", out);
  text.add("failed", out, true);
  text.add(" here", out);
  text.finish(out);
  (void)out.flush();
  EXPECT_EQ(writer.text, "<span class=\"f1\">build </span><mark><span class=\"f1\">failed</span></mark>"
                         "<span class=\"f1\"> here</span>");
}

TEST(HtmlText, PastTheLimitRgbBecomesThePalettesNearest) {
  RgbColours colours;
  for (uint32_t i = 0; i < RgbColours::kLimit; ++i) (void)colours.shown({TextColour::kRgb, i});
  const TextColour shown = colours.shown({TextColour::kRgb, 0xff0000});
  EXPECT_EQ(shown.kind, TextColour::kPalette);
  EXPECT_EQ(shown.value, 196u);
}

TEST(HtmlText, MarksAndPathsAreEscapedForAttributes) {
  EXPECT_EQ(htmlEscaped("a\"<b>&"), "a&quot;&lt;b&gt;&amp;");
}

}  // namespace
}  // namespace viewer
