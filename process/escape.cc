#include "process/escape.h"

namespace process {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(unsigned char byte, std::string& out) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void appendAscii(unsigned char byte, std::string& out) {
  switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      if (byte < 0x20 || byte == 0x7F) {
        appendHex(byte, out);
      } else {
        out += static_cast<char>(byte);
      }
  }
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  // The range the second byte must fall in: it rules out overlong forms, surrogates and code
  // points past U+10FFFF.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < lower || second > upper) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

void appendEscaped(std::string_view text, std::string& out) {
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      appendAscii(byte, out);
      ++at;
    } else if (const size_t length = utf8SequenceLength(text.substr(at))) {
      // U+0080 to U+009F are C2 80 to C2 9F.
      if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
        appendHex(byte, out);
        appendHex(static_cast<unsigned char>(text[at + 1]), out);
      } else {
        out.append(text.substr(at, length));
      }
      at += length;
    } else {
      if (byte <= 0x9F) {
        appendHex(byte, out);
      } else {
        out += text[at];
      }
      ++at;
    }
  }
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(text, out);
  return out;
}

}  // namespace process
