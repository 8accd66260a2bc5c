/*
 * Grows a batch's buffer and finds piece boundaries in it: a piece ends just after a LF or at an
 * entry of the sorted openEnds_, so each search scans for a LF, binary-searches the open ends, and
 * keeps the nearer.
 */
#include "timestamper/piece_batch.h"

#include <string.h>

#include <algorithm>

namespace timestamper {

void PieceBatch::grow(size_t atLeast) {
  // Room past the limit for the piece that fills the batch, so a batch is allocated once.
  size_t capacity = std::max({atLeast, capacity_ * 2, limit_ + kSlack});
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);  // untouched until written
  if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

size_t PieceBatch::wholePiecesEnd(size_t offset) const {
  offset = std::min(offset, size_);
  size_t end = 0;
  if (offset > 0) {
    if (const void* lf = ::memrchr(bytes_.get(), '\n', offset)) {
      end = static_cast<size_t>(static_cast<const char*>(lf) - bytes_.get()) + 1;
    }
  }
  // An open end equal to offset counts as whole, since upper_bound steps past it.
  auto open = std::upper_bound(openEnds_.begin(), openEnds_.end(), offset);
  if (open != openEnds_.begin()) end = std::max(end, *(open - 1));
  return end;
}

size_t PieceBatch::endOfPieceAt(size_t offset) const {
  if (offset >= size_) return size_;
  size_t end = size_;
  if (const void* lf = std::memchr(bytes_.get() + offset, '\n', size_ - offset)) {
    end = static_cast<size_t>(static_cast<const char*>(lf) - bytes_.get()) + 1;
  }
  auto open = std::upper_bound(openEnds_.begin(), openEnds_.end(), offset);
  // upper_bound skips an open end equal to offset: that one ends the piece before, and byte offset
  // starts the next.
  if (open != openEnds_.end()) end = std::min(end, *open);
  return end;
}

}  // namespace timestamper
