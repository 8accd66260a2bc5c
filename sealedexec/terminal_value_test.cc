/*
 * Checks TerminalValue against a table of cases. Each case's pieces go through add() in order, and
 * finish() runs only when no piece completed the value. The value, whether it ended before the
 * input did, and the paste flag are then compared with the case.
 */
#include "sealedexec/terminal_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sealedexec {
namespace {

struct ValueCase {
  const char* name;
  std::vector<std::string> pieces;  // as the terminal gives them, one line each
  std::string value;
  bool complete;  // ends before the end of input
  bool pasted;
};

TEST(TerminalValue, TakesALineOrAPasteWhole) {
  const ValueCase cases[] = {
      {"typed line", {"s3cret\n"}, "s3cret", true, false},
      {"typed, ended by the input's end", {"s3cret"}, "s3cret", false, false},
      {"a tilde is text", {"a~", "b\n"}, "a~b", true, false},
      {"paste, lines and all", {"\x1b[200~", "l1\n", "l2\n", "\x1b[201~"}, "l1\nl2\n", true, true},
      {"paste without a last line feed", {"\x1b[200~", "l1\n", "l2\x1b[201~"}, "l1\nl2", true, true},
      {"typed before the paste", {"ab\x1b[200~", "cd\x1b[201~"}, "abcd", true, true},
      {"mark split over pieces", {"\x1b[2", "00~x\x1b[20", "1~"}, "x", true, true},
      {"an end mark outside a paste is text", {"\x1b[201~\n"}, "\x1b[201~", true, false},
      {"a start mark inside a paste is text", {"\x1b[200~\x1b[200~\x1b[201~"}, "\x1b[200~", true, true},
      {"an escape that is no mark", {"\x1b[A\x1b\x1b[200~q\n\x1b[201~"}, "\x1b[A\x1bq\n", true, true},
      {"a mark left unfinished", {"ab\x1b[20"}, "ab\x1b[20", false, false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalValue value;
    bool more = true;
    for (const std::string& piece : c.pieces) {
      // add() returning false means the rest of that piece is not part of the value, so each case
      // must end exactly where the value completes.
      ASSERT_TRUE(more) << "taken as complete before the piece " << piece;
      more = value.add(piece);
    }
    // finish() stands for the end of input; a mark begun and never finished then becomes text, as
    // the last case shows.
    if (more) value.finish();
    EXPECT_EQ(!more, c.complete);
    EXPECT_EQ(value.value(), c.value);
    EXPECT_EQ(value.pasted(), c.pasted);
  }
}

}  // namespace
}  // namespace sealedexec
