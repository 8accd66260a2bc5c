#include "viewer/input/record_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace viewer {
namespace {

constexpr size_t kLookAheadChunk = size_t{64} * 1024;

/// Whether `bytes` (kStampLength + 1 of them, or kStampLength at the input's end) begin a
/// stamped line; its instant if so.
std::optional<Instant> lineStamp(StampParser& parser, std::string_view bytes, bool atEnd) {
  if (bytes.size() < process::kStampLength) return std::nullopt;
  if (bytes.size() == process::kStampLength ? !atEnd
                                            : bytes[process::kStampLength] != ' ' &&
                                                  bytes[process::kStampLength] != '\n') {
    return std::nullopt;
  }
  return parser.parse(bytes);
}

}  // namespace

RecordReader::RecordReader(ByteSource& source, size_t capacity)
    : source_(source), capacity_(std::max(capacity, 2 * process::kStampLength)) {
  resize(std::min(kInitialSize, capacity_));
}

void RecordReader::resize(size_t size) {
  auto buffer = std::make_unique_for_overwrite<char[]>(size + LineEndFinder::kSlack);
  lineEnds_.forget();
  if (available() > 0) std::memcpy(buffer.get(), buffer_.get() + begin_, available());
  end_ -= begin_;
  begin_ = 0;
  buffer_ = std::move(buffer);
  size_ = size;
}

process::Result<ReadStatus> RecordReader::fill(bool sourceComplete) {
  lineEnds_.forget();
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, available());
    end_ -= begin_;
    begin_ = 0;
  }
  const size_t room = size_ - end_;
  process::Result<size_t> n = source_.read(buffer_.get() + end_, room);
  if (!n.ok()) return n.error();
  if (n.value() == 0) {
    if (!sourceComplete) return ReadStatus::kMore;
    sourceEnded_ = true;
    return ReadStatus::kEnd;
  }
  end_ += n.value();
  endOffset_ += n.value();
  // A read that fills the buffer finds more waiting: a larger buffer takes it in fewer reads.
  if (n.value() == room && size_ < capacity_) resize(std::min(2 * size_, capacity_));
  return ReadStatus::kReady;
}

process::Result<ReadStatus> RecordReader::nextHead(bool sourceComplete) {
  while (inLine_) {
    TextPiece rest;
    process::Result<ReadStatus> r = text(sourceComplete, rest);
    if (!r.ok() || r.value() == ReadStatus::kMore) return r;
  }
  // A head is decided by the stamp's bytes and the one after them, or by a line end or the
  // input's end before that.
  while (available() <= process::kStampLength && !sourceEnded_ && lineEnds_.find(buffer_.get(), begin_, end_) == end_) {
    process::Result<ReadStatus> r = fill(sourceComplete);
    if (!r.ok() || r.value() == ReadStatus::kMore) return r;
  }
  if (available() == 0) return ReadStatus::kEnd;

  ++head_.number;
  head_.offset = endOffset_ - end_ + begin_;
  const std::string_view start(buffer_.get() + begin_, std::min(available(), process::kStampLength + 1));
  if (std::optional<Instant> instant = lineStamp(parser_, start, sourceEnded_)) {
    const bool blank = start.size() > process::kStampLength && start[process::kStampLength] == ' ';
    head_.form = blank ? LineForm::kStamped : LineForm::kBareStamp;
    std::memcpy(head_.stamp, start.data(), process::kStampLength);
    head_.instant = *instant;
    haveStamp_ = true;
    begin_ += process::kStampLength + (blank ? 1 : 0);
  } else {
    head_.form = LineForm::kDamaged;
    if (firstDamaged_ == 0) firstDamaged_ = head_.number;
    if (!haveStamp_) {
      if (process::MaybeError err = findFirstStamp(sourceComplete)) return *err;
    }
  }
  inLine_ = true;
  return ReadStatus::kReady;
}

process::Result<ReadStatus> RecordReader::nextText(bool sourceComplete, TextPiece& piece) {
  if (!inLine_) return ReadStatus::kEnd;
  if (available() == 0) {
    begin_ = end_ = 0;
    process::Result<ReadStatus> r = sourceEnded_ ? process::Result<ReadStatus>(ReadStatus::kEnd) : fill(sourceComplete);
    if (!r.ok() || r.value() == ReadStatus::kMore) return r;
    if (r.value() == ReadStatus::kEnd) {
      // A last line without LF ends with the input.
      piece = {{}, true};
      inLine_ = false;
      return ReadStatus::kReady;
    }
    if (wholeText(piece)) return ReadStatus::kReady;
  }
  // No LF in what the buffer holds: all of it is a piece of the line.
  piece = {{buffer_.get() + begin_, available()}, false};
  begin_ = end_;
  return ReadStatus::kReady;
}

process::MaybeError RecordReader::fillForLookAhead(bool sourceComplete) {
  // What the buffer can hold is read first, so that a pipe is looked ahead in as far as it can be.
  if (size_ < capacity_) resize(capacity_);
  while (end_ - begin_ < size_ && !sourceEnded_) {
    process::Result<ReadStatus> r = fill(sourceComplete);
    if (!r.ok()) return r.error();
    if (r.value() != ReadStatus::kReady) break;
  }
  return std::nullopt;
}

process::Result<bool> RecordReader::takeStampAt(uint64_t offset, const LookAhead& window) {
  const uint64_t bufferOffset = endOffset_ - end_;  // the offset of buffer_[0]
  char bytes[process::kStampLength + 1];
  size_t count = 0;
  bool atEnd = sourceEnded_;
  if (offset + sizeof bytes <= endOffset_ || (sourceEnded_ && offset + process::kStampLength == endOffset_)) {
    count = static_cast<size_t>(std::min<uint64_t>(sizeof bytes, endOffset_ - offset));
    std::memcpy(bytes, buffer_.get() + (offset - bufferOffset), count);
  } else if (offset + sizeof bytes <= window.offset + window.bytes.size()) {
    // Within the look-ahead chunk already read.
    count = sizeof bytes;
    atEnd = false;
    std::memcpy(bytes, window.bytes.data() + (offset - window.offset), count);
  } else {
    std::optional<process::Result<size_t>> n = source_.readAt(offset, bytes, sizeof bytes);
    if (!n) return false;  // a pipe: nothing to see past the buffer
    if (!n->ok()) return n->error();
    count = n->value();
    atEnd = count < sizeof bytes;
  }
  std::optional<Instant> instant = lineStamp(parser_, {bytes, count}, atEnd);
  if (!instant) return false;
  std::memcpy(head_.stamp, bytes, process::kStampLength);
  head_.instant = *instant;
  return true;
}

process::Result<bool> RecordReader::takeFirstStampIn(const LookAhead& window) {
  for (size_t at = 0;;) {
    const auto* lf =
        static_cast<const char*>(std::memchr(window.bytes.data() + at, '\n', window.bytes.size() - at));
    if (lf == nullptr) return false;
    at = static_cast<size_t>(lf - window.bytes.data()) + 1;
    process::Result<bool> found = takeStampAt(window.offset + at, window);
    if (!found.ok() || found.value()) return found;
  }
}

process::MaybeError RecordReader::findFirstStamp(bool sourceComplete) {
  if (process::MaybeError err = fillForLookAhead(sourceComplete)) return err;
  // Line starts within the buffer, then, in a file, past it.
  LookAhead window{{buffer_.get() + begin_, available()}, endOffset_ - end_ + begin_};
  std::vector<char> chunk;
  for (;;) {
    process::Result<bool> found = takeFirstStampIn(window);
    if (!found.ok()) return found.error();
    if (found.value()) {
      haveStamp_ = true;
      return std::nullopt;
    }
    const uint64_t nextOffset = window.offset + window.bytes.size();
    chunk.resize(kLookAheadChunk);
    std::optional<process::Result<size_t>> n = source_.readAt(nextOffset, chunk.data(), chunk.size());
    if (!n || (n->ok() && n->value() == 0)) break;
    if (!n->ok()) return n->error();
    window = {{chunk.data(), n->value()}, nextOffset};
  }
  // No stamp anywhere: the epoch stands in.
  process::StampFormatter().format({0, 0}, head_.stamp);
  head_.instant = {};
  haveStamp_ = true;
  return std::nullopt;
}

}  // namespace viewer
