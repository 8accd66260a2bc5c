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

Sequence sequenceAt(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != kEscape || bytes[1] != '[') return {};
  bool colon = false;  // a sub-parameter, which only colours have
  for (size_t i = 2; i < bytes.size() && i < kLongestSequence; ++i) {
    const char c = bytes[i];
    if (parameterByte(c)) {
      colon = colon || c == ':';
      continue;
    }
    if (c == 'm') return {SequenceKind::kColour, i + 1};
    if (!colon && inLineFinal(c)) return {SequenceKind::kInLine, i + 1};
    return {};
  }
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
