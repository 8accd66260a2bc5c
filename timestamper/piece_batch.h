#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    if (!bytes_.empty() && bytes_.size() + size > limit_) onFull_(*this);
    bytes_.append(prefix).append(text);
    if (lineEnd) bytes_.push_back('\n');
    ends_.push_back(bytes_.size());
  }

  /// Hands a non-empty batch to `onFull`.
  void flush() {
    if (!bytes_.empty()) onFull_(*this);
  }

  std::string_view bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  /// The end of the last piece that lies wholly within the first `offset` bytes (0 if none).
  size_t wholePiecesEnd(size_t offset) const;
  /// The end of the piece that holds byte `offset`.
  size_t endOfPieceAt(size_t offset) const;

 private:
  size_t limit_;
  OnFull onFull_;
  std::string bytes_;
  std::vector<size_t> ends_;
};

}  // namespace timestamper
