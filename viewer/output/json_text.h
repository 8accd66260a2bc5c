#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/output/output_buffer.h"

namespace viewer {

/// Writes bytes as the inside of a JSON string, in pieces: quotes, backslashes and control
/// characters escaped, valid UTF-8 passed through, and each maximal invalid sequence (as the
/// WHATWG decoder defines it) replaced by U+FFFD. A sequence may be split across pieces.
class JsonText {
 public:
  void add(std::string_view bytes, OutputBuffer& out);
  /// Ends the string: a sequence left unfinished becomes U+FFFD.
  void finish(OutputBuffer& out);
  /// Copies the first bytes of `bytes` that go into a string as they are (ASCII from 0x20 up,
  /// neither '"' nor '\\') to `out`, which has room for all of `bytes`, and gives how many
  /// they are; bytes after them may be copied too.
  static size_t copyPlain(std::string_view bytes, char* out);

 private:
  /// Takes the sequence carried from the last piece on with the first bytes of `bytes`, and
  /// gives how many of them it used.
  size_t addCarried(std::string_view bytes, OutputBuffer& out);

  char carried_[4] = {};  // the start of a sequence that the last piece ended inside
  size_t carriedLength_ = 0;
};

/// `bytes` as a whole JSON string, quotes included.
std::string jsonString(std::string_view bytes);

}  // namespace viewer
