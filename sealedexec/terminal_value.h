#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sealedexec {

/// The value in what a terminal delivers, read piece by piece: a typed line ends at its line
/// feed; a pasted block (between kPasteStart and kPasteEnd) is taken whole, line feeds and all,
/// up to its end mark, with what was typed before it on the line. The marks are not part of the
/// value. Grows without leaving copies behind (reserveWiped); the caller wipes value().
class TerminalValue {
 public:
  /// Takes the next piece read; false once the value is complete, and the rest of `piece` (and
  /// anything after it) is not part of it.
  bool add(std::string_view piece);

  /// Ends the value at the end of input; a mark begun and never finished is kept as text.
  void finish();

  /// Whether a paste was begun.
  bool pasted() const { return pasted_; }

  std::string& value() { return value_; }

 private:
  void append(std::string_view bytes);
  void clearMark();

  std::string value_;
  char mark_[8] = {};  ///< the start of a mark read so far
  size_t markSize_ = 0;
  bool inPaste_ = false;
  bool pasted_ = false;
};

}  // namespace sealedexec
