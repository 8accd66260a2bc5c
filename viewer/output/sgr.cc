/*
 * Parses an ESC "[" control sequence at the start of a text; sequenceAt keeps colour, marks
 * in-line erases and moves, and leaves the rest, while unfinishedSequence decides whether a
 * piece's tail is held for the next piece.
 */
#include "viewer/output/sgr.h"

namespace viewer {
namespace {

constexpr char kEscape = '\x1b';

bool parameterByte(char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; }

bool inLineFinal(char c) {
  switch (c) {
    case 'K':  // EL
    case 'X':  // ECH
    case 'P':  // DCH
    case 'G':  // CHA
    case '`':  // HPA
    case 'C':  // CUF
    case 'D':  // CUB
    case 'a':  // HPR
      return true;
    default: return false;
  }
}

}  // namespace

ControlSequence controlSequenceAt(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != kEscape || bytes[1] != '[') return {};
  bool colon = false;
  // The bound caps a sequence at kLongestSequence bytes: 253 parameter bytes put the final at
  // index 255, for a length of 256; one more parameter byte leaves no final.
  for (size_t i = 2; i < bytes.size() && i < kLongestSequence; ++i) {
    const char c = bytes[i];
    if (parameterByte(c)) {
      colon = colon || c == ':';
      continue;
    }
    return {i + 1, c, colon};
  }
  return {};
}

Sequence sequenceAt(std::string_view bytes) {
  const ControlSequence sequence = controlSequenceAt(bytes);
  if (sequence.length == 0) return {};
  if (sequence.final == 'm') return {SequenceKind::kColour, sequence.length};
  // A ":" marks sub-parameters, so "ESC[1:2K" is not taken as in-line.
  if (!sequence.subParameters && inLineFinal(sequence.final)) return {SequenceKind::kInLine, sequence.length};
  return {};
}

bool unfinishedSequence(std::string_view tail) {
  if (tail.empty() || tail[0] != kEscape || tail.size() >= kLongestSequence) return false;
  if (tail.size() == 1) return true;
  if (tail[1] != '[') return false;
  for (size_t i = 2; i < tail.size(); ++i) {
    if (!parameterByte(tail[i])) return false;
  }
  return true;
}

}  // namespace viewer
