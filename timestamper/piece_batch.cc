#include "timestamper/piece_batch.h"

#include <algorithm>

namespace timestamper {

PieceBatch::PieceBatch(size_t limit, OnFull onFull) : limit_(limit), onFull_(std::move(onFull)) {
  grow(limit);
}

void PieceBatch::grow(size_t atLeast) {
  size_t capacity = std::max({atLeast, capacity_ * 2, size_t{4096}});
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

size_t PieceBatch::wholePiecesEnd(size_t offset) const {
  auto it = std::upper_bound(ends_.begin(), ends_.end(), offset);
  return it == ends_.begin() ? 0 : *(it - 1);
}

size_t PieceBatch::endOfPieceAt(size_t offset) const {
  auto it = std::upper_bound(ends_.begin(), ends_.end(), offset);
  return it == ends_.end() ? size_ : *it;
}

}  // namespace timestamper
