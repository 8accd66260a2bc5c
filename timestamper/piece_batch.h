#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace timestamper {

/// Whole relayed pieces gathered for one write, with where each ends. Adding a piece that would
/// take a non-empty batch past its limit first hands the batch to `onFull`, which writes and
/// empties it; so a batch exceeds its limit only when it holds a single large piece.
class PieceBatch {
 public:
  using OnFull = std::function<void(PieceBatch&)>;

  PieceBatch(size_t limit, OnFull onFull);

  /// Appends one piece: `prefix` (the stamp and its blank, or nothing), `text`, and a LF when
  /// `lineEnd` is set.
  void addPiece(std::string_view prefix, std::string_view text, bool lineEnd) {
    size_t size = prefix.size() + text.size() + (lineEnd ? 1 : 0);
    if (size_ != 0 && size_ + size > limit_) onFull_(*this);
    if (size_ + size > capacity_) grow(size_ + size);
    char* at = bytes_.get() + size_;
    if (!prefix.empty()) std::memcpy(at, prefix.data(), prefix.size());
    if (!text.empty()) std::memcpy(at + prefix.size(), text.data(), text.size());
    if (lineEnd) at[size - 1] = '\n';
    size_ += size;
    ends_.push_back(size_);
  }

  /// Hands a non-empty batch to `onFull`.
  void flush() {
    if (size_ != 0) onFull_(*this);
  }

  std::string_view bytes() const { return {bytes_.get(), size_}; }
  bool empty() const { return size_ == 0; }
  void clear() {
    size_ = 0;
    ends_.clear();
  }
  /// The end of the last piece that lies wholly within the first `offset` bytes (0 if none).
  size_t wholePiecesEnd(size_t offset) const;
  /// The end of the piece that holds byte `offset`.
  size_t endOfPieceAt(size_t offset) const;

 private:
  void grow(size_t atLeast);

  size_t limit_;
  OnFull onFull_;
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::vector<size_t> ends_;
};

}  // namespace timestamper
