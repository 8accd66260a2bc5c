/*
 * Serves the chosen lines as one stream. Each call returns bytes of one line only: first its stamp
 * and blank, then file bytes from its offset up to and with its LF.
 */
#include "viewer/input/lines_source.h"

#include <algorithm>
#include <cstring>

#include "process/system_call.h"

namespace viewer {

process::Result<size_t> LinesSource::read(char* into, size_t size) {
  // A return of 0 means every line is given, so an empty request stops here before the prefix copy
  // or the file read can answer 0 mid-line.
  if (size == 0) return size_t{0};
  for (;;) {
    if (!inLine_) {
      if (next_ == lines_.size()) return size_t{0};
      inLine_ = true;
      at_ = lines_[next_].offset;
      prefixGiven_ = 0;
    }
    const Line& line = lines_[next_];
    if (line.stamp && prefixGiven_ < line.stamp->size() + 1) {
      const std::string prefix = *line.stamp + " ";
      const size_t n = std::min(size, prefix.size() - prefixGiven_);
      std::copy_n(prefix.data() + prefixGiven_, n, into);
      prefixGiven_ += n;
      return n;
    }
    process::Result<size_t> n = process::readSomeAt(fd_, into, size, at_);
    if (!n.ok()) return n.error();
    if (n.value() == 0) {
      // The file's last line, without LF: only the file's last line can be one.
      inLine_ = false;
      ++next_;
      continue;
    }
    // Bytes past the LF may sit in `into` but are not counted; at_ need not move, as the next line
    // starts at its own offset.
    const auto* lf = static_cast<const char*>(std::memchr(into, '\n', n.value()));
    if (lf == nullptr) {
      at_ += n.value();
      return n.value();
    }
    const size_t taken = static_cast<size_t>(lf - into) + 1;
    inLine_ = false;
    ++next_;
    return taken;
  }
}

}  // namespace viewer
