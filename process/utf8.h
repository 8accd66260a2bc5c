#pragma once

// The one UTF-8 decoder of the tools: what each byte sequence of a text is, as the WHATWG
// decoder reads it. Inline, since the viewer's output runs through it for every byte that is
// not ASCII.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace process {

/// What a place in a text starts.
enum class Utf8Kind : uint8_t {
  kValid,      ///< a whole sequence (ASCII, or two to four bytes) for one code point
  kInvalid,    ///< a maximal subpart that no valid sequence continues, or a byte no sequence starts with
  kTruncated,  ///< the start of a valid sequence that the text ends inside
};

/// One step of decoding.
struct Utf8Step {
  Utf8Kind kind = Utf8Kind::kInvalid;
  /// kValid: the sequence's bytes (1 to 4). kInvalid: the bytes of its maximal subpart, which
  /// stand for one U+FFFD (1 to 3); the byte after them starts afresh. kTruncated: the bytes up
  /// to the text's end (1 to 3).
  uint8_t length = 1;
  /// kValid: the code point (never a surrogate nor past U+10FFFF); otherwise 0.
  uint32_t codePoint = 0;
};

/// The sequence at `text[at]`, which must exist: overlong forms, surrogates and code points past
/// U+10FFFF are invalid, each maximal subpart (as WHATWG defines it) one step.
[[gnu::always_inline]] inline Utf8Step decodeUtf8(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return {Utf8Kind::kValid, 1, lead};
  size_t needed = 0;
  uint32_t codePoint = 0;
  // The range the second byte must fall in: it rules out overlong forms, surrogates and code
  // points past U+10FFFF.
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    codePoint = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    codePoint = lead & 0x0FU;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    codePoint = lead & 0x07U;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {Utf8Kind::kInvalid, 1, 0};
  }
  for (size_t i = 1; i <= needed; ++i) {
    if (at + i >= text.size()) return {Utf8Kind::kTruncated, static_cast<uint8_t>(i), 0};
    const auto byte = static_cast<uint8_t>(text[at + i]);
    if (byte < lower || byte > upper) return {Utf8Kind::kInvalid, static_cast<uint8_t>(i), 0};
    lower = 0x80;
    upper = 0xBF;
    codePoint = codePoint << 6 | (byte & 0x3FU);
  }
  return {Utf8Kind::kValid, static_cast<uint8_t>(needed + 1), codePoint};
}

}  // namespace process
