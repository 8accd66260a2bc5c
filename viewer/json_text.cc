#include "viewer/json_text.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "process/string_writer.h"

namespace viewer {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool plain(uint8_t byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

void escapeAscii(uint8_t byte, OutputBuffer& out) {
  switch (byte) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    default: break;
  }
  if (byte >= 0x20) {
    out.append(static_cast<char>(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append({escaped, sizeof escaped});
}

/// Whether none of the eight bytes of `x` needs a second look: each is ASCII from 0x20 up, and
/// neither '"' nor '\\'.
bool plainWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below = (x - 0x20 * kOnes) & ~x & kHigh;  // a byte under 0x20 (ASCII ones)
  return ((x & kHigh) | below | hasZero(x ^ ('"' * kOnes)) | hasZero(x ^ ('\\' * kOnes))) == 0;
}

#if defined(__SSE2__)
/// A bit for each of the sixteen bytes of `v` that needs a second look: a byte under 0x20 or from
/// 0x80 up (negative as a signed byte), '"' and '\\'.
unsigned oddBytes(__m128i v) {
  const __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm_movemask_epi8(odd));
}

__m128i load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
#endif

/// The end of the run of plain bytes from `at`.
size_t plainEnd(std::string_view bytes, size_t at) {
#if defined(__SSE2__)
  // Sixteen bytes at a time.
  for (; at + 16 <= bytes.size(); at += 16) {
    if (const unsigned odd = oddBytes(load16(bytes.data() + at)); odd != 0) {
      return at + static_cast<size_t>(std::countr_zero(odd));
    }
  }
  // The last bytes as one more block that overlaps the bytes already found plain.
  if (at < bytes.size() && bytes.size() >= 16) {
    const size_t last = bytes.size() - 16;
    const unsigned odd = oddBytes(load16(bytes.data() + last));
    return odd != 0 ? last + static_cast<size_t>(std::countr_zero(odd)) : bytes.size();
  }
#endif
  while (at + 8 <= bytes.size()) {
    uint64_t x = 0;
    std::memcpy(&x, bytes.data() + at, sizeof x);
    if (!plainWord(x)) break;
    at += 8;
  }
  while (at < bytes.size() && plain(static_cast<uint8_t>(bytes[at]))) ++at;
  return at;
}

}  // namespace

void JsonText::add(std::string_view bytes, OutputBuffer& out) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (needed_ == 0) {
      // Runs of plain ASCII go out as one block, found eight bytes at a time.
      const size_t end = plainEnd(bytes, at);
      if (end > at) {
        out.append(bytes.substr(at, end - at));
        at = end;
        continue;
      }
    }
    addByte(static_cast<uint8_t>(bytes[at++]), out);
  }
}

void JsonText::addByte(uint8_t byte, OutputBuffer& out) {
  if (needed_ == 0) {
    if (byte < 0x80) {
      escapeAscii(byte, out);
      return;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed_ = 2;
      if (byte == 0xE0) lower_ = 0xA0;
      if (byte == 0xED) upper_ = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed_ = 3;
      if (byte == 0xF0) lower_ = 0x90;
      if (byte == 0xF4) upper_ = 0x8F;  // nothing past U+10FFFF
    } else {
      out.append(kReplacement);
      return;
    }
    sequence_[0] = static_cast<char>(byte);
    seen_ = 1;
    return;
  }
  if (byte < lower_ || byte > upper_) {
    // The sequence so far is one invalid unit; the byte that broke it starts afresh.
    needed_ = 0;
    lower_ = 0x80;
    upper_ = 0xBF;
    out.append(kReplacement);
    addByte(byte, out);
    return;
  }
  lower_ = 0x80;
  upper_ = 0xBF;
  sequence_[seen_++] = static_cast<char>(byte);
  if (--needed_ == 0) out.append({sequence_, static_cast<size_t>(seen_)});
}

size_t JsonText::copyPlain(std::string_view bytes, char* out) {
#if defined(__SSE2__)
  // Each block is looked at and stored from the same register: one pass over the text.
  if (bytes.size() >= 16) {
    size_t at = 0;
    for (; at + 16 <= bytes.size(); at += 16) {
      const __m128i v = load16(bytes.data() + at);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
      if (const unsigned odd = oddBytes(v); odd != 0) return at + static_cast<size_t>(std::countr_zero(odd));
    }
    if (at == bytes.size()) return at;
    const size_t last = bytes.size() - 16;
    const __m128i v = load16(bytes.data() + last);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), v);
    const unsigned odd = oddBytes(v);
    return odd != 0 ? last + static_cast<size_t>(std::countr_zero(odd)) : bytes.size();
  }
#endif
  const size_t end = plainEnd(bytes, 0);
  if (end > 0) std::memcpy(out, bytes.data(), end);
  return end;
}

void JsonText::finish(OutputBuffer& out) {
  if (needed_ != 0) out.append(kReplacement);
  needed_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
}

std::string jsonString(std::string_view bytes) {
  process::StringWriter writer;
  {
    OutputBuffer out(writer);
    out.append('"');
    JsonText text;
    text.add(bytes, out);
    text.finish(out);
    out.append('"');
    out.flush();
  }
  return std::move(writer.text);
}

}  // namespace viewer
