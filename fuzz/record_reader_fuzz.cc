// Feeds the record reader any bytes split into reads chosen by the input, through a small buffer,
// and checks that no line is lost or changed and that lines keep their order: the lines given,
// put back together, are the input (with a LF added to an unfinished last line). Damaged lines
// must carry the stamp of a line of the input (or the epoch). Layout of an input: byte 0 picks the
// buffer size, byte 1 the number of split bytes that follow (up to 15), each split byte one read
// size (used in turn, round and round), byte 2 whether the source can be read ahead, and the rest
// is the record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewer/input/record_reader.h"

namespace {

using process::kStampLength;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "record_reader_fuzz: %s\n", what);
  std::abort();
}

class SplitSource final : public viewer::ByteSource {
 public:
  SplitSource(std::string_view bytes, const uint8_t* splits, size_t splitCount, bool seekable)
      : bytes_(bytes), splits_(splits), splitCount_(splitCount), seekable_(seekable) {}

  process::Result<size_t> read(char* into, size_t size) override {
    size_t n = splitCount_ == 0 ? size : splits_[next_++ % splitCount_];
    // An empty read before the end is the end for now, which a final read may not meet.
    if (n == 0 && final_) n = 1;
    n = std::min({n, size, bytes_.size() - at_});
    bytes_.copy(into, n, at_);
    at_ += n;
    return n;
  }
  /// Whether the reader's calls from now on are final.
  void setFinal(bool final) { final_ = final; }
  std::optional<process::Result<size_t>> readAt(uint64_t offset, char* into, size_t size) override {
    if (!seekable_) return std::nullopt;
    if (offset > bytes_.size()) fail("look ahead past the end");
    return process::Result<size_t>(bytes_.copy(into, size, offset));
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  const uint8_t* splits_;
  size_t splitCount_;
  size_t next_ = 0;
  bool seekable_;
  bool final_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t capacity = 2 * kStampLength + data[0] % 128u;
  const size_t splitCount = data[1] % 16u;
  const bool seekable = data[2] % 2 == 1;
  if (size < 3 + splitCount) return 0;
  const std::string_view record(reinterpret_cast<const char*>(data + 3 + splitCount), size - 3 - splitCount);

  SplitSource source(record, data + 3, splitCount, seekable);
  viewer::RecordReader reader(source, capacity);
  std::string rebuilt;
  uint64_t lines = 0;
  // Reads that are not final stand for a growing file; every few, a final one ends the input.
  for (size_t call = 0;; ++call) {
    const bool final = call % 3 == 2;
    source.setFinal(final);
    process::Result<viewer::ReadStatus> r = reader.next(final);
    if (!r.ok()) fail("reading failed");
    if (r.value() == viewer::ReadStatus::kMore) {
      if (final) fail("a final read asked for more");
      continue;
    }
    if (r.value() == viewer::ReadStatus::kEnd) break;
    const viewer::LineHead& head = reader.head();
    if (head.number != ++lines) fail("line numbers out of step");
    const std::string_view stamp = head.stampText();
    if (viewer::parseStamp(stamp) != head.instant) fail("stamp and instant differ");
    switch (head.form) {
      case viewer::LineForm::kStamped: rebuilt.append(stamp).append(" "); break;
      case viewer::LineForm::kBareStamp: rebuilt.append(stamp); break;
      case viewer::LineForm::kDamaged:
        if (stamp != "1970/01/01 00:00:00.000000000" && record.find(stamp) == std::string_view::npos) {
          fail("a damaged line carries a stamp from nowhere");
        }
        break;
    }
    for (viewer::TextPiece piece; !piece.lineEnded;) {
      const bool finalText = ++call % 3 == 2;
      source.setFinal(finalText);
      process::Result<viewer::ReadStatus> t = reader.text(finalText, piece);
      if (!t.ok()) fail("reading text failed");
      if (t.value() == viewer::ReadStatus::kMore) continue;
      if (t.value() != viewer::ReadStatus::kReady) fail("a line ended without its end");
      if (piece.bytes.size() > capacity) fail("a piece larger than the buffer");
      if (piece.bytes.find('\n') != std::string_view::npos) fail("a LF inside a piece");
      rebuilt.append(piece.bytes);
    }
    rebuilt.push_back('\n');
  }
  std::string expected(record);
  if (!expected.empty() && expected.back() != '\n') expected.push_back('\n');
  if (rebuilt != expected) fail("lines lost, changed or out of order");
  return 0;
}
