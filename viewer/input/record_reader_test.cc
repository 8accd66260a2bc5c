/*
 * Tests RecordReader against in-memory sources that hand out bytes in reads of a chosen size, so
 * stamps, blanks and LFs fall at every split point and the buffer's growth and look-ahead are
 * exercised. Most tests go through readAll, which gathers each line's stamp, form and joined text
 * pieces for comparison with expected lines. The last test drives the reader by hand against a
 * source that grows between calls, checking kMore and that a later call resumes where the last
 * stopped.
 */
#include "viewer/input/record_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace viewer {
namespace {

/// Bytes handed out in reads of at most `step`; seekable when `seekable`.
class StringSource final : public ByteSource {
 public:
  StringSource(std::string bytes, size_t step, bool seekable) : bytes_(std::move(bytes)), step_(step), seekable_(seekable) {}
  process::Result<size_t> read(char* into, size_t size) override {
    // At most `step` bytes per read, fewer near the end, and 0 once all are handed out; at_ only
    // grows by n, which never exceeds what remains, so the subtraction stays in range.
    const size_t n = std::min({size, step_, bytes_.size() - at_});
    bytes_.copy(into, n, at_);
    at_ += n;
    return n;
  }
  std::optional<process::Result<size_t>> readAt(uint64_t offset, char* into, size_t size) override {
    // Without seeking, the source behaves like a pipe: the reader can then look ahead only within
    // what its buffer holds.
    if (!seekable_) return std::nullopt;
    // Checked first because std::string::copy throws std::out_of_range for a start past the end;
    // nearer the end, copy stops at the last byte and returns fewer than `size`.
    if (offset >= bytes_.size()) return process::Result<size_t>(size_t{0});
    return process::Result<size_t>(bytes_.copy(into, size, offset));
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
  size_t step_;
  bool seekable_;
};

/// A line as the reader gave it: its stamp, form and whole text.
struct Line {
  std::string stamp;
  LineForm form;
  std::string text;
  bool operator==(const Line&) const = default;
};

// The default capacity of 64 is just above twice a 29-byte stamp, so long lines come in several
// text pieces and look-ahead is cramped.
std::vector<Line> readAll(const std::string& bytes, size_t step, bool seekable, size_t capacity = 64) {
  StringSource source(bytes, step, seekable);
  RecordReader reader(source, capacity);
  std::vector<Line> lines;
  for (;;) {
    // With sourceComplete set the reader never reports kMore, so the loop ends only at kEnd or on
    // an error.
    process::Result<ReadStatus> r = reader.next(true);
    EXPECT_TRUE(r.ok());
    if (!r.ok() || r.value() == ReadStatus::kEnd) break;
    Line line{std::string(reader.head().stampText()), reader.head().form, ""};
    // A piece with lineEnded set closes the line, whether it ended at its LF or at the end of the
    // input.
    for (TextPiece piece; !piece.lineEnded;) {
      EXPECT_EQ(reader.text(true, piece).value(), ReadStatus::kReady);
      line.text += piece.bytes;
    }
    lines.push_back(line);
  }
  return lines;
}

constexpr const char* kFirst = "2026/12/16 09:30:00.000000001";
constexpr const char* kSecond = "2026/12/16 09:30:00.000000002";
constexpr const char* kEpoch = "1970/01/01 00:00:00.000000000";
const std::string kLong(1000, 'x');  // longer than every buffer below
const std::string kOdd("\r\t\"\xff\0z", 6);

void PrintTo(const Line& line, std::ostream* os) {
  *os << "{" << line.stamp << ", " << static_cast<int>(line.form) << ", \"" << line.text << "\"}";
}

TEST(RecordReader, GivesEveryLineWithItsStampWhateverTheReads) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Line> lines;
  };
  const std::string a = kFirst;
  const std::string b = kSecond;
  // A stamp and blank give kStamped even with empty text; a stamp followed directly by LF or the
  // input's end gives kBareStamp; a line without a valid stamp in front is kDamaged and shows the
  // nearest stamp before it, or, before the first stamp, the first one after it, or the epoch
  // stamp when the input has none.
  const std::vector<Case> cases = {
      {"plain", a + " one\n" + b + " two\n", {{a, LineForm::kStamped, "one"}, {b, LineForm::kStamped, "two"}}},
      {"empty text and a lost blank", a + " \n" + b + "\n",
       {{a, LineForm::kStamped, ""}, {b, LineForm::kBareStamp, ""}}},
      {"no LF at the end", a + " one\n" + b + " tw", {{a, LineForm::kStamped, "one"}, {b, LineForm::kStamped, "tw"}}},
      {"a bare stamp at the end", a + " one\n" + b, {{a, LineForm::kStamped, "one"}, {b, LineForm::kBareStamp, ""}}},
      {"bytes kept", a + " " + kOdd + "\n" + std::string(1, '\0'),
       {{a, LineForm::kStamped, kOdd}, {a, LineForm::kDamaged, std::string(1, '\0')}}},
      {"a long line", a + " " + kLong + "\n" + b + " two\n",
       {{a, LineForm::kStamped, kLong}, {b, LineForm::kStamped, "two"}}},
      {"damaged lines take the stamp before them", a + " one\nhand edit\n\n" + b.substr(0, 20) + "\n",
       {{a, LineForm::kStamped, "one"}, {a, LineForm::kDamaged, "hand edit"}, {a, LineForm::kDamaged, ""},
        {a, LineForm::kDamaged, b.substr(0, 20)}}},
      {"damaged lines first take the stamp after them", "cut\n" + kLong + "\n" + b + " two\n",
       {{b, LineForm::kDamaged, "cut"}, {b, LineForm::kDamaged, kLong}, {b, LineForm::kStamped, "two"}}},
      {"an invalid stamp is damage", "2026/02/30 09:30:00.000000000 x\n" + a + "x\n",
       {{kEpoch, LineForm::kDamaged, "2026/02/30 09:30:00.000000000 x"}, {kEpoch, LineForm::kDamaged, a + "x"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    // Reads of 1 byte put split points inside every stamp and next to every LF; 4096 gives each
    // input in a single read.
    for (size_t step : {size_t{1}, size_t{7}, size_t{31}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(step));
      EXPECT_EQ(readAll(c.bytes, step, true), c.lines);
    }
  }
}

TEST(RecordReader, FindsTheEndsOfLinesOfEveryLengthAcrossReadsAndBufferSizes) {
  std::string bytes;
  std::vector<Line> lines;
  // 67 lines of lengths 0, 3, ... 198, each filled with its own letter, so a piece joined to the
  // wrong line shows up.
  for (size_t length = 0; length < 200; length += 3) {
    std::string text(length, static_cast<char>('a' + length % 26));
    bytes += std::string(kFirst) + " " + text + "\n";
    lines.push_back({kFirst, LineForm::kStamped, text});
  }
  // With 64 and 100 the buffer is its capacity from the start, since kInitialSize is larger; the
  // default starts at 1024 bytes and can double.
  for (size_t capacity : {size_t{64}, size_t{100}, RecordReader::kDefaultCapacity}) {
    // Reads of 63, 64 and 65 bytes fall just under, at and over the 64-byte buffer; 1 << 20 lets
    // one read fill whatever room there is.
    for (size_t step : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}, size_t{1} << 20}) {
      SCOPED_TRACE("buffer of " + std::to_string(capacity) + ", reads of " + std::to_string(step));
      EXPECT_EQ(readAll(bytes, step, true, capacity), lines);
    }
  }
}

TEST(RecordReader, LooksAheadInAPipeAsFarAsItsBuffer) {
  const std::string bytes = "cut\n" + kLong + "\n" + kSecond + " two\n";
  // Past the buffer a pipe cannot be looked into: the epoch stands in.
  EXPECT_EQ(readAll(bytes, 4096, false, 64).front().stamp, kEpoch);
  // The whole input, about 1039 bytes, fits in a 2048-byte buffer, so look-ahead without seeking
  // reaches the stamp after the long line.
  EXPECT_EQ(readAll(bytes, 4096, false, 2048).front().stamp, kSecond);
}

TEST(RecordReader, NumbersLinesAndKeepsTheFirstDamagedOne) {
  // Unseekable, in reads of 5 bytes; next is called without reading any text, so each call skips
  // the rest of the current line.
  StringSource source(std::string(kFirst) + " one\n" + kFirst + " two\nbad\nbad\n", 5, false);
  RecordReader reader(source, 64);
  std::vector<uint64_t> numbers;
  while (reader.next(true).value() == ReadStatus::kReady) numbers.push_back(reader.head().number);
  // Damaged lines are numbered like the others, counting from 1.
  EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3, 4}));
  // Of the two damaged lines, 3 and 4, only the first is kept.
  EXPECT_EQ(reader.firstDamagedLine(), 3u);
}

TEST(RecordReader, WaitsForMoreWhenNotFinalAndCarriesOn) {
  // A growing file: what is there now, then more.
  std::string grown = std::string(kFirst) + " on";
  // Returns 0 bytes once all of `grown` is handed out; the reader, called without sourceComplete,
  // then answers kMore.
  struct Growing final : public ByteSource {
    std::string* bytes;
    size_t at = 0;
    process::Result<size_t> read(char* into, size_t size) override {
      const size_t n = bytes->copy(into, size, at);
      at += n;
      return n;
    }
  } source;
  source.bytes = &grown;
  RecordReader reader(source, 64);
  // The stamp and its blank have arrived, so the head is ready before any LF.
  ASSERT_EQ(reader.next(false).value(), ReadStatus::kReady);
  TextPiece piece;
  ASSERT_EQ(reader.text(false, piece).value(), ReadStatus::kReady);
  EXPECT_EQ(piece.bytes, "on");
  EXPECT_FALSE(piece.lineEnded);
  // No LF yet and nothing more to read: the line's text stays open rather than ending.
  EXPECT_EQ(reader.text(false, piece).value(), ReadStatus::kMore);
  grown += "e\n" + std::string(kSecond).substr(0, 10);
  // Reading resumes at the appended bytes: the line ends at its LF, and the 10 bytes of the next
  // stamp stay unread.
  ASSERT_EQ(reader.text(false, piece).value(), ReadStatus::kReady);
  EXPECT_EQ(piece.bytes, "e");
  EXPECT_TRUE(piece.lineEnded);
  // Part of a stamp cannot yet tell a stamped line from a damaged one, so the reader waits for
  // more.
  EXPECT_EQ(reader.next(false).value(), ReadStatus::kMore);
  grown += std::string(kSecond).substr(10) + " two\n";
  ASSERT_EQ(reader.next(false).value(), ReadStatus::kReady);
  EXPECT_EQ(reader.head().stampText(), kSecond);
  // At the source's end the reader keeps waiting without sourceComplete; the same position with it
  // set is the input's end.
  EXPECT_EQ(reader.next(false).value(), ReadStatus::kMore);
  EXPECT_EQ(reader.next(true).value(), ReadStatus::kEnd);
}

}  // namespace
}  // namespace viewer
