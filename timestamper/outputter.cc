#include "timestamper/outputter.h"

namespace timestamper {

void Outputter::write(const PieceBatch& batch) {
  std::string_view bytes = batch.bytes();
  size_t start = 0;
  while (start < bytes.size()) {
    process::WriteResult result = stream_.write(bytes.substr(start));
    size_t reached = start + result.count;
    size_t whole = result.err ? batch.wholePiecesEnd(reached) : bytes.size();
    if (file_ != nullptr && whole > start) (void)file_->write(bytes.substr(start, whole - start));
    if (!result.err) return;
    // Each piece is tried once, as if written alone: skip the one that failed.
    start = batch.endOfPieceAt(reached);
  }
}

}  // namespace timestamper
