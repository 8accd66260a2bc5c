#pragma once

// The escape sequences that coloured tools write inside a line, as the text view and the page
// read them: colour (SGR) kept, erasing and cursor moves within the line dropped, everything
// else escaped.

#include <cstddef>
#include <string_view>

namespace viewer {

/// The longest sequence taken as one; a longer run is escaped, so that a piece's end never holds
/// back more than this.
inline constexpr size_t kLongestSequence = 256;

/// What a sequence does to the line a terminal shows.
enum class SequenceKind {
  kOther,   ///< none taken here, or not finished within kLongestSequence bytes: escaped
  kColour,  ///< SGR, ESC "[" then digits, ";" and ":" then "m": kept
  /// ESC "[" then digits and ";" then K (erase in line), X (erase characters), P (delete
  /// characters), G or ` (to a column), C, D or a (forward or back): dropped, since it only
  /// erases or moves within the line, which the text shown in full does not need.
  kInLine,
};

/// A sequence at the start of a text: its kind and its length in bytes (0 for kOther).
struct Sequence {
  SequenceKind kind = SequenceKind::kOther;
  size_t length = 0;
};

/// A control sequence as the parser reads it, before anyone decides what it does: ESC "[", then
/// digits, ";" and ":", then one other byte, its final.
struct ControlSequence {
  size_t length = 0;        ///< 0 when `bytes` starts none within kLongestSequence bytes
  char final = '\0';
  bool subParameters = false;  ///< a ":" among the parameters, which only colours have
};

/// The control sequence that `bytes` starts with. The terminal view and the page each take from
/// it the kinds they keep and drop.
ControlSequence controlSequenceAt(std::string_view bytes);

/// The sequence that `bytes` starts with (an ESC first, or kOther), as the terminal view takes it.
Sequence sequenceAt(std::string_view bytes);

/// Whether `tail`, from an ESC to the end of a piece of text, may be the start of a colour or
/// in-line sequence that the next piece finishes.
bool unfinishedSequence(std::string_view tail);

/// The parameters of a colour sequence that `sequenceAt` found ("1;31" of "ESC[1;31m").
inline std::string_view sgrParameters(std::string_view sequence) {
  return sequence.substr(2, sequence.size() - 3);
}

}  // namespace viewer
