#include "process/escape.h"

#include <string>

#include <gtest/gtest.h>

namespace process {
namespace {

using namespace std::string_literals;

TEST(EscapeControls, WritesEveryControlAsAnEscapeAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, \"quoted\" and \\ kept", "plain text, \"quoted\" and \\ kept"},
      {"X\n2026/12/16 12:00:00 Forged", "X\\n2026/12/16 12:00:00 Forged"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"tab\there\rcr", "tab\\there\\rcr"},
      {"\x01\x1f\x7f"s + '\0', "\\x01\\x1f\\x7f\\x00"},
      // C1 controls: a stray byte, and U+0080..U+009F in UTF-8 (CSI is U+009B).
      {"a\x9b" "31mb \x80 \x9f", "a\\x9b31mb \\x80 \\x9f"},
      {"a\xc2\x9b" "31mb \xc2\x80\xc2\x9f", "a\\xc2\\x9b31mb \\xc2\\x80\\xc2\\x9f"},
      // Valid UTF-8 whose later bytes lie in 0x80..0x9F passes, and so does U+00A0.
      {"caf\xc3\xa9 \xc4\x9b \xe2\x80\x94 \xf0\x9f\x98\x80 \xc2\xa0", "caf\xc3\xa9 \xc4\x9b \xe2\x80\x94 \xf0\x9f\x98\x80 \xc2\xa0"},
      // Stray bytes from 0xA0 up pass; a sequence cut short leaves its lead as a stray byte.
      {"\xff\xa0 \xe2\x9b", "\xff\xa0 \xe2\\x9b"},
      // Overlong, surrogate and beyond-U+10FFFF forms are not valid UTF-8.
      {"\xc1\x9b \xe0\x82\x9b \xed\xa0\x80 \xf4\x90\x80\x80", "\xc1\\x9b \xe0\\x82\\x9b \xed\xa0\\x80 \xf4\\x90\\x80\\x80"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(escaped);
    EXPECT_EQ(escapeControls(text), escaped);
  }
}

}  // namespace
}  // namespace process
