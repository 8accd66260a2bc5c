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
/// piece of a line carries the stamp and a blank, the last ends in LF. The stamp is the time at
/// which the line's first fragment is cut: the clock is read once per call, so the lines that one
/// read brought in share the moment they reached the tool.
class LineScanner {
 public:
  using Clock = timespec (*)();

  explicit LineScanner(Clock clock = process::realtimeNow);

  /// Cuts what `data` completes into pieces added to `batch`; bytes of a fragment whose LF has not
  /// arrived and that is shorter than kFragmentLimit are held for the next call.
  void feed(std::string_view data, PieceBatch& batch);

  /// End of input: held bytes become the last line, and a line cut at the fragment limit gets its
  /// LF, so the relayed stream always ends at a line end.
  void finish(PieceBatch& batch);

 private:
  void emit(std::string_view text, bool isPrefix, PieceBatch& batch);

  Clock clock_;
  process::StampFormatter formatter_;
  char prefix_[process::kStampLength + 1] = {};  // this call's stamp and its blank
  bool havePrefix_ = false;                       // the clock has been read during this call
  std::string held_;
  bool stamp_ = true;  // the next fragment begins a line
};

}  // namespace timestamper
