// Feeds the line cutter a stream split into reads chosen by the input, and checks the relayed
// pieces against a plain model of the relayed form. Layout of an input: byte 0 picks the batch
// limit, byte 1 the number of split bytes that follow (up to 15), each split byte one read size
// (used in turn, round and round), and the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "timestamper/line_scanner.h"
#include "timestamper/piece_batch.h"
#include "process/stamp.h"

namespace {

using timestamper::kFragmentLimit;
using process::kStampLength;

constexpr timespec kFixedTime = {1709251199, 7};
constexpr std::string_view kStamp = "2024/02/29 23:59:59.000000007 ";
constexpr size_t kLongestPiece = kStampLength + 1 + kFragmentLimit + 1;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "line_scanner_fuzz: %s\n", what);
  std::abort();
}

/// One relayed piece: whether it carries the stamp, and its bytes after the stamp.
struct Piece {
  bool stamped = false;
  std::string text;
  bool operator==(const Piece&) const = default;
};

/// The relayed form, worked out line by line. `line` below is a line's bytes without its LF.
std::vector<Piece> model(std::string_view input) {
  std::vector<Piece> out;
  while (!input.empty()) {
    size_t lf = input.find('\n');
    bool terminated = lf != std::string_view::npos;
    std::string_view line = input.substr(0, terminated ? lf : input.size());
    input.remove_prefix(terminated ? lf + 1 : input.size());
    bool first = true;
    // The LF is not within the first kFragmentLimit bytes: cut a fragment, holding back a CR
    // that ends it.
    while (line.size() >= kFragmentLimit) {
      size_t cut = line[kFragmentLimit - 1] == '\r' ? kFragmentLimit - 1 : kFragmentLimit;
      out.push_back({first, std::string(line.substr(0, cut))});
      line.remove_prefix(cut);
      first = false;
    }
    if (terminated && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // What is left ends the line with a LF: an unfinished last line gets one, and so does a
    // line cut exactly at the limit when the input ends.
    out.push_back({first, std::string(line) + "\n"});
  }
  return out;
}

/// A read size for a split byte: tiny reads, reads around the fragment limit, large reads.
size_t readSize(uint8_t b) {
  if (b < 128) return b;  // 0 feeds an empty read
  if (b < 192) return kFragmentLimit - 32 + (b - 128u);
  return (b - 191u) * 512;
}

/// A batch goes past its limit by one piece at most: the one that filled it.
void checkLimit(const timestamper::PieceBatch& batch, size_t limit) {
  size_t size = batch.bytes().size();
  if (size > limit && batch.wholePiecesEnd(size - 1) >= limit) fail("batch past its limit by more than one piece");
}

/// Splits what the batch holds into its pieces.
void takePieces(const timestamper::PieceBatch& batch, std::vector<std::string>& pieces) {
  std::string_view bytes = batch.bytes();
  for (size_t start = 0; start < bytes.size();) {
    size_t end = batch.endOfPieceAt(start);
    if (end <= start || end > bytes.size()) fail("piece ends out of order");
    if (end - start > kLongestPiece) fail("piece longer than a stamp, a fragment and a LF");
    pieces.emplace_back(bytes.substr(start, end - start));
    start = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t limit = 1 + (data[0] % 64u) * 97u;
  size_t splitCount = data[1] % 16u;
  if (size < 2 + splitCount) return 0;
  const uint8_t* splits = data + 2;
  std::string_view input(reinterpret_cast<const char*>(data + 2 + splitCount), size - 2 - splitCount);

  std::vector<std::string> relayed;
  timestamper::PieceBatch batch(limit);
  timestamper::LineScanner scanner;
  // Feeds all of a read, emptying the batch whenever the scanner stops at its limit.
  auto feed = [&](std::string_view read) {
    for (;;) {
      read.remove_prefix(scanner.feed(read, kFixedTime, batch));
      checkLimit(batch, limit);
      if (read.empty()) return;
      if (!batch.full()) fail("the scanner stopped short of a full batch");
      takePieces(batch, relayed);
      batch.clear();
    }
  };
  size_t next = 0;
  for (std::string_view rest = input; !rest.empty();) {
    size_t n = splitCount == 0 ? rest.size() : std::min(readSize(splits[next++ % splitCount]), rest.size());
    if (n == 0) {
      // An empty read changes nothing; the byte after it keeps the loop moving.
      feed({});
      n = 1;
    }
    feed(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  scanner.finish(kFixedTime, batch);
  takePieces(batch, relayed);

  std::vector<Piece> expected = model(input);
  if (relayed.size() != expected.size()) fail("number of pieces differs from the model");
  for (size_t i = 0; i < relayed.size(); ++i) {
    std::string_view piece = relayed[i];
    if (expected[i].stamped) {
      if (piece.substr(0, kStamp.size()) != kStamp) fail("first piece of a line lacks the stamp");
      piece.remove_prefix(kStamp.size());
    }
    // A stamp where the model has none shows here as a difference too.
    if (piece != expected[i].text) fail("piece differs from the model");
  }
  return 0;
}
