/*
 * Walks the text byte by byte. ASCII goes through appendAscii. A byte from 0x80 up is first
 * offered to decodeUtf8, and a valid sequence is copied whole unless it encodes a C1 control. A
 * byte that starts no valid sequence is kept or escaped on its own.
 */
#include "process/escape.h"

#include "process/utf8.h"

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

}  // namespace

void appendEscaped(std::string_view text, std::string& out) {
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      appendAscii(byte, out);
      ++at;
    } else if (const Utf8Step step = decodeUtf8(text, at); step.kind == Utf8Kind::kValid) {
      const size_t length = step.length;
      // U+0080 to U+009F are C2 80 to C2 9F.
      if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
        appendHex(byte, out);
        appendHex(static_cast<unsigned char>(text[at + 1]), out);
      } else {
        out.append(text.substr(at, length));
      }
      at += length;
    } else {
      // A byte that starts no valid sequence is judged alone, so "\xe2\x9b" keeps E2 and, on the
      // next pass, writes 9B as "\x9b".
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
