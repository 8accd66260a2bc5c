#include "process/utf8.h"

#include <string>

#include <gtest/gtest.h>

#include "process/escape.h"

namespace process {
namespace {

TEST(DecodeUtf8, ReadsEachSequenceAsTheWhatwgDecoderDoes) {
  struct Case {
    std::string text;
    Utf8Kind kind;
    uint8_t length;
    uint32_t codePoint;
  };
  const Case cases[] = {
      {"a", Utf8Kind::kValid, 1, 'a'},
      {std::string(1, '\0'), Utf8Kind::kValid, 1, 0},
      {"\x7f", Utf8Kind::kValid, 1, 0x7F},
      {"\xc2\x80", Utf8Kind::kValid, 2, 0x80},
      {"\xdf\xbf", Utf8Kind::kValid, 2, 0x7FF},
      {"\xe0\xa0\x80", Utf8Kind::kValid, 3, 0x800},
      {"\xe2\x82\xac", Utf8Kind::kValid, 3, 0x20AC},
      {"\xed\x9f\xbf", Utf8Kind::kValid, 3, 0xD7FF},
      {"\xef\xbf\xbd", Utf8Kind::kValid, 3, 0xFFFD},
      {"\xf0\x90\x80\x80", Utf8Kind::kValid, 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", Utf8Kind::kValid, 4, 0x10FFFF},
      {"\xe2\x82\xac" "b", Utf8Kind::kValid, 3, 0x20AC},  // what follows is not read
      // Bytes that start nothing: one each.
      {"\x80", Utf8Kind::kInvalid, 1, 0},
      {"\xbf\x80", Utf8Kind::kInvalid, 1, 0},
      {"\xc0\x80", Utf8Kind::kInvalid, 1, 0},  // overlong
      {"\xc1\xbf", Utf8Kind::kInvalid, 1, 0},
      {"\xf5\x80\x80\x80", Utf8Kind::kInvalid, 1, 0},  // past U+10FFFF
      {"\xff", Utf8Kind::kInvalid, 1, 0},
      // A second byte out of the lead's range: the lead alone.
      {"\xe0\x9f\xbf", Utf8Kind::kInvalid, 1, 0},      // overlong
      {"\xed\xa0\x80", Utf8Kind::kInvalid, 1, 0},      // a surrogate
      {"\xf0\x8f\xbf\xbf", Utf8Kind::kInvalid, 1, 0},  // overlong
      {"\xf4\x90\x80\x80", Utf8Kind::kInvalid, 1, 0},  // past U+10FFFF
      {"\xc2" "a", Utf8Kind::kInvalid, 1, 0},
      // A later byte that continues nothing: the maximal subpart before it.
      {"\xe2\x82" "a", Utf8Kind::kInvalid, 2, 0},
      {"\xf0\x90\x80" "a", Utf8Kind::kInvalid, 3, 0},
      {"\xf0\x90\xc2\x80", Utf8Kind::kInvalid, 2, 0},
      // A valid start that the text ends inside.
      {"\xc2", Utf8Kind::kTruncated, 1, 0},
      {"\xe2\x82", Utf8Kind::kTruncated, 2, 0},
      {"\xf4\x8f\xbf", Utf8Kind::kTruncated, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(escapeControls(c.text));
    const Utf8Step step = decodeUtf8(c.text, 0);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.length, c.length);
    EXPECT_EQ(step.codePoint, c.codePoint);
  }
}

TEST(DecodeUtf8, ReadsFromThePlaceGiven) {
  const std::string text = "ab\xe2\x82\xac\xe2\x82";
  EXPECT_EQ(decodeUtf8(text, 1).codePoint, 'b');
  EXPECT_EQ(decodeUtf8(text, 2).codePoint, 0x20ACU);
  EXPECT_EQ(decodeUtf8(text, 3).kind, Utf8Kind::kInvalid);
  EXPECT_EQ(decodeUtf8(text, 5).kind, Utf8Kind::kTruncated);
  EXPECT_EQ(decodeUtf8(text, 5).length, 2);
}

}  // namespace
}  // namespace process
