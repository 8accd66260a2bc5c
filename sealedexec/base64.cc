/*
 * Decodes and encodes standard base64 with '=' padding. Decoding skips CR and LF, gathers symbol
 * values four at a time and passes each group to decodeGroup, which checks where the padding sits
 * and appends one to three bytes. A stray character, a symbol after a padded group or a partial
 * last group rejects the whole text.
 */
#include "sealedexec/base64.h"

#include <cstdint>

namespace sealedexec {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside 0..63, so padding is never confused with a symbol.
constexpr int kPad = 64;
constexpr int kInvalid = -1;

int symbolValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPad;
  return kInvalid;
}

/// Appends the bytes of one group of four symbol values; false when its padding is misplaced.
/// Returns through `padded` whether the group ended the encoding.
bool decodeGroup(const int (&group)[4], std::string& out, bool& padded) {
  // Padding may fill only the last one or two places.
  if (group[0] == kPad || group[1] == kPad) return false;
  if (group[2] == kPad && group[3] != kPad) return false;
  uint32_t bits = 0;
  // Example: "TQ==" gives values 19, 16, pad, pad, so bits is 0x4D0000 and one byte, 0x4D, is
  // appended.
  for (int v : group) bits = (bits << 6) | static_cast<uint32_t>(v == kPad ? 0 : v);
  out += static_cast<char>(bits >> 16);
  if (group[2] != kPad) out += static_cast<char>((bits >> 8) & 0xFF);
  if (group[3] != kPad) out += static_cast<char>(bits & 0xFF);
  padded = group[3] == kPad;
  return true;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  int group[4];
  int filled = 0;
  bool finished = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    int v = symbolValue(c);
    // Checked before the value is stored, so anything after a padded group is rejected.
    if (finished || v == kInvalid) return std::nullopt;
    group[filled++] = v;
    if (filled < 4) continue;
    if (!decodeGroup(group, out, finished)) return std::nullopt;
    filled = 0;
  }
  // Leftover symbols mean the text, without its line breaks, was not a multiple of four long.
  if (filled != 0) return std::nullopt;
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // n is 1 to 3. Missing bytes count as zero, and their symbols become '='.
    size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t bits = 0;
    for (size_t k = 0; k < 3; ++k) {
      bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    out += kAlphabet[(bits >> 18) & 0x3F];
    out += kAlphabet[(bits >> 12) & 0x3F];
    out += n > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
    out += n > 2 ? kAlphabet[bits & 0x3F] : '=';
  }
  return out;
}

}  // namespace sealedexec
