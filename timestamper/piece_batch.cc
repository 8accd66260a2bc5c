#include "timestamper/piece_batch.h"

#include <algorithm>

namespace timestamper {

PieceBatch::PieceBatch(size_t limit, OnFull onFull) : limit_(limit), onFull_(std::move(onFull)) {
  bytes_.reserve(limit);
}

size_t PieceBatch::wholePiecesEnd(size_t offset) const {
  auto it = std::upper_bound(ends_.begin(), ends_.end(), offset);
  return it == ends_.begin() ? 0 : *(it - 1);
}

size_t PieceBatch::endOfPieceAt(size_t offset) const {
  auto it = std::upper_bound(ends_.begin(), ends_.end(), offset);
  return it == ends_.end() ? bytes_.size() : *it;
}

}  // namespace timestamper
