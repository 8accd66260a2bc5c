/*
 * Checks decodeBase64 against a table of inputs, each paired with its bytes or with nullopt for a
 * refusal. Then checks that encoded text wrapped into fixed-width lines decodes like the single
 * line, and that short inputs encode to the expected text and decode back to the same bytes.
 */
#include "sealedexec/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sealedexec {
namespace {

using namespace std::string_literals;

struct DecodeCase {
  std::string text;
  std::optional<std::string> bytes;  // nullopt: refused
};

TEST(Base64, DecodesTable) {
  const DecodeCase cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      // Line breaks stand anywhere, after the padding included.
      {"Zm9v\r\nYmFy", "foobar"},
      {"Z\nm\r9\r\nv", "foo"},
      {"\r\n\nZg==\n\r\n", "f"},
      {"Zm=\r\n=", "f"},
      // Spare bits of a padded last group need not be zero.
      {"Zh==", "f"},
      {"Zm9=", "fo"},
      // Anything else outside the alphabet.
      {"Zm9v YmFy", std::nullopt},
      {"Zm9v\tYmFy", std::nullopt},
      {"Zm9-", std::nullopt},
      {"Zm9_", std::nullopt},
      {"Zm9v\0"s, std::nullopt},
      {"Zm9\x80", std::nullopt},
      // Missing or misplaced padding.
      {"Zg", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zm9", std::nullopt},
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"=Zm9", std::nullopt},
      {"Zm=v", std::nullopt},
      {"Zm9v=", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zg==x", std::nullopt},
      {"Zg==\r\n=", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each failure below is labelled with the escaped input, so the failing row can be found.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(decodeBase64(c.text), c.bytes);
  }
}

TEST(Base64, WrappedAt76ColumnsDecodesLikeOneLine) {
  std::string bytes;
  // Since i runs past 255 and 7 shares no factor with 256, every byte value occurs once the
  // product is narrowed to char. The 300 bytes make 100 groups of three and so encode to 400
  // characters, with no padding.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
  std::string line = encodeBase64(bytes);
  for (std::string breakWith : {"\r\n", "\n"}) {
    std::string wrapped;
    // The 400 characters become five lines of 76 and one of 20, and each line is followed by the
    // break, the last one included.
    for (size_t at = 0; at < line.size(); at += 76) wrapped += line.substr(at, 76) + breakWith;
    SCOPED_TRACE(testing::PrintToString(breakWith));
    EXPECT_EQ(decodeBase64(wrapped), bytes);
  }
}

TEST(Base64, EncodeRoundTrips) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\0\xff\x80"s, "AP+A"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encodeBase64(bytes), text);
    EXPECT_EQ(decodeBase64(text), bytes);
  }
}

}  // namespace
}  // namespace sealedexec
