/*
 * Tests LineScanner and PieceBatch by feeding inputs, in chunks of varied size, into batches that
 * take one piece or many. The output is collected as separate pieces. feedAll feeds again whatever
 * feed did not take, after emptying the full batch, as feed requires. pieces ends each input with
 * finish, so the last line is closed.
 */
#include "timestamper/line_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace timestamper {
namespace {

const std::string S = "2024/02/29 23:59:59.000000007 ";  // the stamp of kStamp
constexpr timespec kStamp{1709251199, 7};

/// Splits the batch into its pieces, as its piece ends tell them, and empties it.
void takePieces(PieceBatch& batch, std::vector<std::string>& out) {
  for (size_t start = 0; start < batch.size();) {
    // endOfPieceAt gives where the piece starting at `start` ends, so pieces come out as the
    // scanner cut them.
    size_t end = batch.endOfPieceAt(start);
    out.emplace_back(batch.bytes().substr(start, end - start));
    start = end;
  }
  batch.clear();
}

/// Feeds all of `data`, emptying the batch whenever it is full.
void feedAll(LineScanner& scanner, std::string_view data, const timespec& stamp, PieceBatch& batch,
             std::vector<std::string>& out) {
  for (;;) {
    data.remove_prefix(scanner.feed(data, stamp, batch));
    if (data.empty()) return;
    // feed leaves bytes untaken only when the batch filled.
    EXPECT_TRUE(batch.full()) << "bytes left over in a batch that is not full";
    takePieces(batch, out);
  }
}

/// Relays `input` fed in chunks of `chunk` bytes into batches of `limit` bytes and gives the
/// pieces one by one.
std::vector<std::string> pieces(const std::string& input, size_t chunk, size_t limit = 1) {
  std::vector<std::string> out;
  // With a limit of 1, any piece fills the batch, so the stop-and-resume path runs for every
  // piece.
  PieceBatch batch(limit);
  LineScanner scanner;
  for (size_t at = 0; at < input.size(); at += chunk) {
    feedAll(scanner, std::string_view(input).substr(at, chunk), kStamp, batch, out);
    feedAll(scanner, {}, kStamp, batch, out);  // an empty read changes nothing
  }
  scanner.finish(kStamp, batch);
  takePieces(batch, out);
  return out;
}

std::string x(size_t n) { return std::string(n, 'x'); }

TEST(LineScanner, CutsLinesAndFragmentsWhateverTheReadSizes) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> pieces;
  };
  // A 10000-byte line goes out as 4096, 4096 and 1808 bytes, only the first with the stamp and
  // only the last with the LF. A CR ending a 4096-byte buffer is held to begin the next fragment.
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
    // These chunk sizes put read boundaries inside, at and past the fragment limit, and each must
    // give the same pieces.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4095}, size_t{4096}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk));
      EXPECT_EQ(pieces(c.input, chunk), c.pieces);
      EXPECT_EQ(pieces(c.input, chunk, 5000), c.pieces);
    }
  }
}

TEST(LineScanner, StampsEachLineWithTheStampOfTheReadThatCompletedItsFirstPiece) {
  PieceBatch batch(1 << 20);
  LineScanner scanner;
  // 5004 is 2 for "a\n", 5001 for the long line and its LF, and 1 for "b", which is held.
  EXPECT_EQ(scanner.feed("a\n" + x(5000) + "\nb", {0, 1}, batch), 5004u);  // the last line left open
  EXPECT_EQ(scanner.feed("\n", {0, 2}, batch), 1u);
  scanner.finish({0, 3}, batch);
  const std::string first = "1970/01/01 00:00:00.000000001 ";
  // The line "b" is completed by the second read, so it carries stamp {0, 2}. finish adds nothing,
  // since nothing is held and the line was closed.
  EXPECT_TRUE(batch.bytes() == first + "a\n" + first + x(5000) + "\n" + "1970/01/01 00:00:00.000000002 b\n");
}

TEST(LineScanner, StopsAtAFullBatchAndGoesOnWhereItStopped) {
  PieceBatch batch(40);
  LineScanner scanner;
  const std::string input = "one\ntwo\nthree\n";
  // 34 bytes with the first line: not full; 68 with the second: full, so the third waits.
  EXPECT_EQ(scanner.feed(input, kStamp, batch), 8u);
  EXPECT_TRUE(batch.full());
  EXPECT_EQ(batch.bytes(), S + "one\n" + S + "two\n");
  batch.clear();
  // The rest is fed again from byte 8, where the first call stopped.
  EXPECT_EQ(scanner.feed(std::string_view(input).substr(8), kStamp, batch), 6u);
  EXPECT_EQ(batch.bytes(), S + "three\n");
}

TEST(PieceBatch, TellsPieceEndsWithAndWithoutLineEnds) {
  PieceBatch batch(1 << 10);
  batch.addPiece("S ", "ab", true);   // 0..5
  batch.addPiece("S ", "cd", false);  // 5..9, a fragment
  batch.addPiece("", "ef", false);    // 9..11
  batch.addPiece("", "", true);       // 11..12
  EXPECT_EQ(batch.bytes(), "S ab\nS cdef\n");
  // Each offset maps to the end of the piece containing it; the fragment "S cd" ends at 9 though
  // no LF ends it.
  const std::pair<size_t, size_t> ends[] = {{0, 5}, {4, 5}, {5, 9}, {8, 9}, {9, 11}, {11, 12}, {12, 12}};
  for (auto [offset, end] : ends) EXPECT_EQ(batch.endOfPieceAt(offset), end) << offset;
  // An offset inside a piece maps back to that piece's start, which is the end of the pieces
  // wholly before it: 8 gives 5.
  const std::pair<size_t, size_t> whole[] = {{0, 0}, {4, 0}, {5, 5}, {8, 5}, {9, 9}, {11, 11}, {12, 12}};
  for (auto [offset, end] : whole) EXPECT_EQ(batch.wholePiecesEnd(offset), end) << offset;
  EXPECT_FALSE(batch.full());
  batch.clear();
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(batch.endOfPieceAt(0), 0u);
}

}  // namespace
}  // namespace timestamper
