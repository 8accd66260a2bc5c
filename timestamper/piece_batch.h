#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace timestamper {

/// Whole relayed pieces gathered for one write. A batch is full once it holds `limit` bytes; the
/// one adding pieces stops there, so a full batch holds at most one piece past its limit. Every
/// piece but a line's fragment cut at the fragment limit ends in LF, and no piece holds a LF
/// anywhere else, so only those fragments' ends are kept: the LFs tell the others.
class PieceBatch {
 public:
  /// Takes no memory until the first piece.
  explicit PieceBatch(size_t limit) : limit_(limit) {}

  /// Appends one piece: `prefix` (the stamp and its blank, or nothing), `text` (no LF), and a LF
  /// when `lineEnd` is set.
  void addPiece(std::string_view prefix, std::string_view text, bool lineEnd) {
    size_t size = prefix.size() + text.size() + (lineEnd ? 1 : 0);
    if (size_ + size > capacity_) grow(size_ + size);
    char* at = bytes_.get() + size_;
    if (!prefix.empty()) std::memcpy(at, prefix.data(), prefix.size());
    if (!text.empty()) std::memcpy(at + prefix.size(), text.data(), text.size());
    size_ += size;
    if (lineEnd) {
      at[size - 1] = '\n';
    } else {
      openEnds_.push_back(size_);
    }
  }

  /// The room past the limit: a piece that starts before the limit always fits.
  static constexpr size_t kSlack = 8192;

  /// For filling the batch in place with whole pieces that end in LF: the end of what it holds,
  /// with room for pieces as long as each starts before `limitEnd()` and is at most kSlack bytes.
  /// The caller then sets the new end with `filledTo`.
  char* fillFrom() {
    if (capacity_ < limit_ + kSlack) grow(limit_ + kSlack);
    return bytes_.get() + size_;
  }
  const char* limitEnd() const { return bytes_.get() + limit_; }
  void filledTo(const char* end) { size_ = static_cast<size_t>(end - bytes_.get()); }

  std::string_view bytes() const { return {bytes_.get(), size_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ >= limit_; }
  void clear() {
    size_ = 0;
    openEnds_.clear();
  }
  /// The end of the last piece that lies wholly within the first `offset` bytes (0 if none).
  size_t wholePiecesEnd(size_t offset) const;
  /// The end of the piece that holds byte `offset`.
  size_t endOfPieceAt(size_t offset) const;

 private:
  void grow(size_t atLeast);

  size_t limit_;
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::vector<size_t> openEnds_;  // the ends of the pieces that end without a LF, in order
};

}  // namespace timestamper
