#include "viewer/output/json_text.h"

#include <string>

#include <gtest/gtest.h>

#include "process/string_writer.h"

namespace viewer {
namespace {

using process::StringWriter;

/// `bytes` through JsonText in pieces of `step` bytes.
std::string inPieces(std::string_view bytes, size_t step) {
  StringWriter writer;
  OutputBuffer out(writer);
  JsonText text;
  for (size_t at = 0; at < bytes.size(); at += step) text.add(bytes.substr(at, step), out);
  text.finish(out);
  out.flush();
  return writer.text;
}

TEST(JsonText, EscapesAndReplacesInvalidUtf8WhereverThePiecesSplit) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"\"q\" \\ /", "\\\"q\\\" \\\\ /"},
      {"\n\r\t\b\f\x01\x1f\x7f", "\\n\\r\\t\\b\\f\\u0001\\u001f\x7f"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
      {"\xff", "\xef\xbf\xbd"},
      {"\xc3", "\xef\xbf\xbd"},                              // cut short by the end
      {"\xc3(", "\xef\xbf\xbd("},                            // the byte that breaks it starts afresh
      {"\xe2\x82(", "\xef\xbf\xbd("},                        // one U+FFFD for the maximal part
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},              // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
      {"\xf0\x9f\x99(", "\xef\xbf\xbd("},                    // three bytes carried, then broken
      {"a\xf0\x9f\x99", "a\xef\xbf\xbd"},                    // and cut short by the end
      {"\xe2\xe2\x82\xac\xc3\xa9", "\xef\xbf\xbd\xe2\x82\xac\xc3\xa9"},  // a lead that breaks a lead
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{100}}) {
      SCOPED_TRACE(c.json + ", pieces of " + std::to_string(step));
      EXPECT_EQ(inPieces(c.bytes, step), c.json);
    }
  }
  EXPECT_EQ(jsonString("a\"b"), "\"a\\\"b\"");
}

// The plain run is found in blocks of sixteen bytes and a last block that overlaps them: every
// length around the block size, and each kind of byte that ends the run at every place.
TEST(JsonText, CopyPlainCopiesAndCountsTheRunOfPlainBytes) {
  for (size_t length = 0; length <= 50; ++length) {
    for (const char odd : {'"', '\\', '\n', '\x7f', '\x80', '\xff'}) {
      for (size_t place = 0; place <= length; ++place) {
        std::string bytes(length, 'a');
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        if (place < length) bytes[place] = odd;
        const size_t plain = odd == '\x7f' ? length : place;  // DEL goes into a string as it is
        std::string out(length, '\0');
        ASSERT_EQ(JsonText::copyPlain(bytes, out.data()), plain) << "length " << length << ", odd byte at " << place;
        EXPECT_EQ(out.substr(0, plain), bytes.substr(0, plain)) << "length " << length << ", odd byte at " << place;
      }
    }
  }
}

}  // namespace
}  // namespace viewer
