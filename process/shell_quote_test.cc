/*
 * Checks shellQuote against a table of arguments and their expected quoted forms, one of each kind
 * the header names, and checks that shellQuoteCommand joins the quoted arguments with single
 * blanks.
 */
#include "process/shell_quote.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace process {
namespace {

using namespace std::string_literals;

TEST(ShellQuote, QuotesOnlyWhatAShellWouldReadOtherwise) {
  // Bytes above 0x7F are kept as they are in both quoted forms. A control byte anywhere switches
  // the whole argument to the $'…' form, where a quote is then written \' instead of '\''.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"A-Za-z0-9_@%+=:,./-", "A-Za-z0-9_@%+=:,./-"},
      {"", "''"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"$HOME `x` \"q\" *?[]~#&;|<>(){}!\\", "'$HOME `x` \"q\" *?[]~#&;|<>(){}!\\'"},
      {"caf\xc3\xa9 \xff\xfe", "'caf\xc3\xa9 \xff\xfe'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"line\nnext", "$'line\\nnext'"},
      {"tab\tcr\r", "$'tab\\tcr\\r'"},
      {"it's\n\\", "$'it\\'s\\n\\\\'"},
      {"\x01" "f\x1f\x7f", "$'\\x01f\\x1f\\x7f'"},
      {"\x1b[31m red \xff", "$'\\x1b[31m red \xff'"},
  };
  for (const auto& [arg, quoted] : cases) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(shellQuote(arg), quoted);
  }
}

TEST(ShellQuote, JoinsACommandByBlanks) {
  EXPECT_EQ(shellQuoteCommand({"sh", "-c", "echo first; echo second >&2"}), "sh -c 'echo first; echo second >&2'");
  EXPECT_EQ(shellQuoteCommand({"printf", "", "a b"}), "printf '' 'a b'");
}

}  // namespace
}  // namespace process
