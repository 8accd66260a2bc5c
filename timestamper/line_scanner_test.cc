#include "timestamper/line_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace timestamper {
namespace {

const std::string S = "2024/02/29 23:59:59.000000007 ";  // the stamp the fixed clock gives

timespec fixedClock() { return {1709251199, 7}; }

/// Relays `input` fed in chunks of `chunk` bytes and gives the pieces one by one.
std::vector<std::string> pieces(const std::string& input, size_t chunk) {
  std::vector<std::string> out;
  // A limit of one byte hands every piece over alone.
  PieceBatch batch(1, [&](PieceBatch& full) {
    out.emplace_back(full.bytes());
    full.clear();
  });
  LineScanner scanner(fixedClock);
  for (size_t at = 0; at < input.size(); at += chunk) {
    scanner.feed(std::string_view(input).substr(at, chunk), batch);
    scanner.feed({}, batch);  // an empty read changes nothing
  }
  scanner.finish(batch);
  batch.flush();
  return out;
}

std::string x(size_t n) { return std::string(n, 'x'); }

TEST(LineScanner, CutsLinesAndFragmentsWhateverTheReadSizes) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"empty input", "", {}},
      {"empty line", "\n", {S + "\n"}},
      {"LF and CR LF alike", "a\r\nb\n", {S + "a\n", S + "b\n"}},
      {"lone CR is data", "a\rb\n", {S + "a\rb\n"}},
      {"CR CR LF keeps one CR", "a\r\r\n", {S + "a\r\n"}},
      {"last line without LF", "a\nlast", {S + "a\n", S + "last\n"}},
      {"last line ending in CR", "last\r", {S + "last\r\n"}},
      {"binary bytes pass", std::string("\0\xff\x01\n", 4), {S + std::string("\0\xff\x01\n", 4)}},
      {"10000-byte line", x(10000) + "\n", {S + x(4096), x(4096), x(1808) + "\n"}},
      {"4096 bytes then LF", x(4096) + "\nb\n", {S + x(4096), "\n", S + "b\n"}},
      {"4095 bytes then LF", x(4095) + "\n", {S + x(4095) + "\n"}},
      {"CR LF across the boundary", x(4095) + "\r\n", {S + x(4095), "\n"}},
      {"CR at the boundary, no LF", x(4095) + "\ry\n", {S + x(4095), "\ry\n"}},
      {"CR LF inside a full buffer", x(4094) + "\r\n", {S + x(4094) + "\n"}},
      {"4096 bytes at the end", x(4096), {S + x(4096), "\n"}},
      {"held CR at the end", x(4095) + "\r", {S + x(4095), "\r\n"}},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4095}, size_t{4096}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk));
      EXPECT_EQ(pieces(c.input, chunk), c.pieces);
    }
  }
}

TEST(LineScanner, StampsEachLineWhenItIsCutOnceForAllLinesOfARead) {
  static int calls;
  calls = 0;
  auto counting = []() -> timespec { return {0, ++calls}; };
  std::string relayed;
  PieceBatch batch(1 << 20, [&](PieceBatch& full) {
    relayed += full.bytes();
    full.clear();
  });
  LineScanner scanner(counting);
  scanner.feed("a\n" + x(5000) + "\nb", batch);  // two lines, one in two pieces, and an open one
  EXPECT_EQ(calls, 1);
  scanner.feed("\n", batch);
  scanner.finish(batch);
  batch.flush();
  EXPECT_EQ(calls, 2);
  const std::string first = "1970/01/01 00:00:00.000000001 ";
  EXPECT_EQ(relayed, first + "a\n" + first + x(5000) + "\n" +
                         "1970/01/01 00:00:00.000000002 b\n");
}

TEST(PieceBatch, StaysWithinItsLimitUnlessOnePieceIsLarger) {
  std::vector<size_t> sizes;
  PieceBatch batch(10, [&](PieceBatch& full) {
    sizes.push_back(full.bytes().size());
    full.clear();
  });
  batch.addPiece("", "abcd", true);  // 5
  batch.addPiece("", "efgh", true);  // 10: still fits
  batch.addPiece("", "i", true);     // 2: flushes the first two
  batch.addPiece("", x(20), false);  // 20: flushes, then alone over the limit
  batch.addPiece("", "j", false);
  batch.flush();
  EXPECT_EQ(sizes, (std::vector<size_t>{10, 2, 20, 1}));
}

}  // namespace
}  // namespace timestamper
