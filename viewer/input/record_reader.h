#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "process/error.h"
#include "process/stamp.h"
#include "viewer/input/byte_source.h"
#include "viewer/input/line_end_finder.h"
#include "viewer/input/line_head.h"
#include "viewer/input/stamp_parser.h"

namespace viewer {

/// What a call found.
enum class ReadStatus {
  kReady,  ///< a line head, or a piece of text
  kEnd,    ///< the input has ended (it was read to its end with `sourceComplete` set)
  kMore,   ///< the source has no more bytes for now (only without `sourceComplete`)
};

/// A piece of a line's text. The LF is never part of it; `lineEnded` says the line ended there
/// (at its LF, or at the end of the input for a last line without one).
struct TextPiece {
  std::string_view bytes;
  bool lineEnded = false;
};

/// Reads a stamped record line by line through a buffer of bounded size, so that memory does not
/// grow with the input: each line's head (its stamp) comes first, then its text in pieces of at
/// most the buffer's size. The buffer starts small, so that many short inputs take little memory,
/// and doubles up to its capacity while reads keep filling it. Lines come in the input's own order; none is lost and no byte of a
/// text is changed. Calls with `sourceComplete` set (the source holds all of the input) treat
/// the source's end as the input's end; without it they report kMore there, and a later call
/// carries on where this one stopped (following a growing file).
class RecordReader {
 public:
  static constexpr size_t kDefaultCapacity = size_t{128} * 1024;
  /// The buffer's size at first (or `capacity`, when that is smaller).
  static constexpr size_t kInitialSize = 1024;

  /// `capacity`: the most the buffer grows to (at least twice a stamp's length).
  explicit RecordReader(ByteSource& source, size_t capacity = kDefaultCapacity);

  /// Moves to the next line (skipping what is left of the current one) and reads its head.
  process::Result<ReadStatus> next(bool sourceComplete) {
    if (nextStamped()) return ReadStatus::kReady;
    return nextHead(sourceComplete);
  }
  /// `next` for the common line, a valid stamp and its blank wholly in the buffer: true when it
  /// moved to such a line; false, having changed nothing, when `next` must decide.
  [[gnu::always_inline]] bool nextStamped() {
    // A line end within the stamp's bytes leaves them to the general way.
    if (inLine_ || available() <= process::kStampLength) return false;
    const char* at = buffer_.get() + begin_;
    if (at[process::kStampLength] != ' ') return false;
    std::optional<Instant> instant = parser_.parse({at, process::kStampLength});
    if (!instant) return false;
    ++head_.number;
    head_.offset = endOffset_ - end_ + begin_;
    head_.form = LineForm::kStamped;
    std::memcpy(head_.stamp, at, process::kStampLength);
    head_.instant = *instant;
    haveStamp_ = true;
    begin_ += process::kStampLength + 1;
    inLine_ = true;
    return true;
  }
  /// The current line's head, after `next` gave kReady.
  const LineHead& head() const { return head_; }
  /// The next piece of the current line's text. kEnd when the line has no more.
  process::Result<ReadStatus> text(bool sourceComplete, TextPiece& piece) {
    if (wholeText(piece)) return ReadStatus::kReady;
    return nextText(sourceComplete, piece);
  }
  /// `text` for the common line, the rest of whose text, its LF included, is in the buffer: true
  /// when `piece` is set to all of it; false, having changed nothing, when `text` must decide.
  [[gnu::always_inline]] bool wholeText(TextPiece& piece) {
    if (!inLine_ || available() == 0) return false;
    const size_t lf = lineEnds_.find(buffer_.get(), begin_, end_);
    if (lf == end_) return false;
    piece = {{buffer_.get() + begin_, lf - begin_}, true};
    begin_ = lf + 1;
    inLine_ = false;
    return true;
  }
  /// For a reader started in the middle of its input: the stamp of the line before the start,
  /// which a damaged line at the start then shows, as it would have read from the start. Lines
  /// are numbered from `linesBefore` + 1.
  void startAfter(const LineHead& before, uint64_t linesBefore) {
    std::memcpy(head_.stamp, before.stamp, process::kStampLength);
    head_.instant = before.instant;
    haveStamp_ = true;
    head_.number = linesBefore;
  }
  /// What the buffer holds of the current line's text and past it, unread (empty between lines).
  std::string_view ahead() const { return inLine_ ? std::string_view(buffer_.get() + begin_, available()) : std::string_view(); }
  /// How many bytes were read from the source so far.
  uint64_t offset() const { return endOffset_; }
  /// Whether some line has no valid stamp, and the number of the first one.
  uint64_t firstDamagedLine() const { return firstDamaged_; }

 private:
  process::Result<ReadStatus> nextHead(bool sourceComplete);
  /// `text` once `wholeText` has found no LF in the buffer.
  process::Result<ReadStatus> nextText(bool sourceComplete, TextPiece& piece);
  /// Reads more at the buffer's end, moving what is left to its front first. kReady: bytes came.
  process::Result<ReadStatus> fill(bool sourceComplete);
  /// The stamp for damaged lines before the input's first stamp: looked for ahead.
  process::MaybeError findFirstStamp(bool sourceComplete);
  /// Input bytes seen while looking ahead: `bytes` start at `offset` in the input.
  struct LookAhead {
    std::string_view bytes;
    uint64_t offset = 0;
  };
  /// Reads what the buffer can hold.
  process::MaybeError fillForLookAhead(bool sourceComplete);
  /// Whether the line that starts at `offset` has a stamp, which then becomes head_'s. Its first
  /// bytes are in the buffer, in `window`, or read from the source.
  process::Result<bool> takeStampAt(uint64_t offset, const LookAhead& window);
  /// Whether a line that starts within `window` (after one of its LFs) has a stamp, the first such
  /// then being head_'s.
  process::Result<bool> takeFirstStampIn(const LookAhead& window);
  size_t available() const { return end_ - begin_; }
  /// Makes the buffer `size` bytes (not less than what it holds), its bytes kept.
  void resize(size_t size);

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;  // not zeroed: only bytes read count (the finder loads past
                                    // them, and drops what it sees there)
  size_t size_ = 0;                 // what it holds at most; it has LineEndFinder::kSlack more
  LineEndFinder lineEnds_;          // forgets on every change of the buffer's bytes
  size_t capacity_;
  size_t begin_ = 0;          // the unread bytes are [begin_, end_)
  size_t end_ = 0;
  uint64_t endOffset_ = 0;    // the offset in the source of buffer_[end_]
  bool sourceEnded_ = false;  // a read with sourceComplete set found the end
  bool inLine_ = false;       // a head was given and its text is not read to the end yet
  bool haveStamp_ = false;    // head_.stamp holds a stamp to lend to a damaged line
  LineHead head_;
  uint64_t firstDamaged_ = 0;
  StampParser parser_;
};

}  // namespace viewer
