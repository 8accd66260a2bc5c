#pragma once

#include "process/writer.h"
#include "timestamper/piece_batch.h"

namespace timestamper {

/// Writes relayed pieces to one of the tool's streams and, in a pair, to a file after it. A piece
/// reaches the file only when the stream took all of it; a failed or torn piece is dropped and
/// writing goes on with the next. Failures are not reported: the relay carries on regardless.
class Outputter {
 public:
  explicit Outputter(process::Writer& stream, process::Writer* file = nullptr)
      : stream_(stream), file_(file) {}

  void write(const PieceBatch& batch);

  process::Writer& stream() const { return stream_; }

 private:
  process::Writer& stream_;
  process::Writer* file_;
};

}  // namespace timestamper
