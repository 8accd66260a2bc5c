#pragma once

#include <time.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "timestamper/piece_batch.h"
#include "process/stamp.h"

namespace timestamper {

/// The longest fragment of a line handed out at once.
inline constexpr size_t kFragmentLimit = 4096;

/// Cuts a byte stream into relayed pieces. A line ends at LF, which is dropped with a CR right
/// before it; a line without LF within kFragmentLimit bytes is cut into fragments of that size
/// (4095 when the last byte is a CR, which is held back to begin the next fragment). The first
/// piece of a line carries the stamp and a blank, the last ends in LF. The stamp is the one given
/// with the read that completes the line's first piece: the lines of one read share the moment
/// they reached the tool.
class LineScanner {
 public:
  LineScanner() { held_.reserve(kFragmentLimit); }

  /// Cuts what `data` completes into pieces added to `batch`, stamped `stamp`, until the batch is
  /// full. Gives how many bytes of `data` it took: all of them unless the batch filled, in which
  /// case the rest is to be given again (with the same stamp) once the batch has been emptied.
  /// Bytes of a fragment whose LF has not arrived and that is shorter than kFragmentLimit are held
  /// for the next call.
  size_t feed(std::string_view data, const timespec& stamp, PieceBatch& batch);

  /// End of input: held bytes become the last line, and a line cut at the fragment limit gets its
  /// LF, so the relayed stream always ends at a line end. Adds at most one piece, so a batch that
  /// `feed` left full still has room for it.
  void finish(const timespec& stamp, PieceBatch& batch);

 private:
  void emit(std::string_view text, bool isPrefix, PieceBatch& batch);
  void formatPrefix();
  /// The common case: whole lines, each found by one search and copied straight in with its stamp
  /// and LF, from `at` until a line is not whole within the fragment limit, the bytes end or the
  /// batch is full. Gives where it stopped. Called at a line's start.
  const char* copyWholeLines(const char* at, const char* end, PieceBatch& batch);

  process::StampFormatter formatter_;
  timespec stamp_{};                              // this call's stamp
  char prefix_[process::kStampLength + 1] = {};  // and its text, with the blank
  bool havePrefix_ = false;                       // formatted during this call
  std::string held_;
  bool lineStart_ = true;  // the next fragment begins a line
};

}  // namespace timestamper
