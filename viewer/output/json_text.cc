#include "viewer/output/json_text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "process/string_writer.h"
#include "process/utf8.h"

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
#endif

/// The end of the run of plain bytes from `at`. kCopy: the bytes looked at are stored at the same
/// places of `out` as well (which has room for all of `bytes`), each block from the register
/// that checked it, so that a copy costs no second pass; bytes after the run may be stored too.
template <bool kCopy>
size_t plainRun(std::string_view bytes, size_t at, [[maybe_unused]] char* out) {
#if defined(__SSE2__)
  auto oddIn = [&](size_t from) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + from));
    if constexpr (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + from), v);
    return oddBytes(v);
  };
  // Sixteen bytes at a time.
  for (; at + 16 <= bytes.size(); at += 16) {
    if (const unsigned odd = oddIn(at); odd != 0) return at + static_cast<size_t>(std::countr_zero(odd));
  }
  // The last bytes as one more block that overlaps the bytes already found plain.
  if (bytes.size() >= 16) {
    if (at == bytes.size()) return at;
    const size_t last = bytes.size() - 16;
    const unsigned odd = oddIn(last);
    return odd != 0 ? last + static_cast<size_t>(std::countr_zero(odd)) : bytes.size();
  }
#endif
  const size_t from = at;
  while (at + 8 <= bytes.size()) {
    uint64_t x = 0;
    std::memcpy(&x, bytes.data() + at, sizeof x);
    if (!plainWord(x)) break;
    at += 8;
  }
  while (at < bytes.size() && plain(static_cast<uint8_t>(bytes[at]))) ++at;
  if constexpr (kCopy) {
    if (at > from) std::memcpy(out + from, bytes.data() + from, at - from);
  }
  return at;
}

size_t plainEnd(std::string_view bytes, size_t at) { return plainRun<false>(bytes, at, nullptr); }

}  // namespace

void JsonText::add(std::string_view bytes, OutputBuffer& out) {
  size_t at = carriedLength_ == 0 ? 0 : addCarried(bytes, out);
  while (at < bytes.size()) {
    // Runs of plain ASCII go out as one block, found sixteen or eight bytes at a time.
    const size_t end = plainEnd(bytes, at);
    if (end > at) {
      out.append(bytes.substr(at, end - at));
      at = end;
      continue;
    }
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte < 0x80) {
      escapeAscii(byte, out);
      ++at;
      continue;
    }
    const process::Utf8Step step = process::decodeUtf8(bytes, at);
    if (step.kind == process::Utf8Kind::kValid) {
      out.append(bytes.substr(at, step.length));
    } else if (step.kind == process::Utf8Kind::kInvalid) {
      out.append(kReplacement);
    } else {
      std::memcpy(carried_, bytes.data() + at, step.length);
      carriedLength_ = step.length;
    }
    at += step.length;
  }
}

size_t JsonText::addCarried(std::string_view bytes, OutputBuffer& out) {
  // The carried bytes are a valid start, so the step over them and these reaches past them.
  char joined[4];
  std::memcpy(joined, carried_, carriedLength_);
  const size_t taken = std::min(bytes.size(), sizeof joined - carriedLength_);
  std::memcpy(joined + carriedLength_, bytes.data(), taken);
  const process::Utf8Step step = process::decodeUtf8({joined, carriedLength_ + taken}, 0);
  if (step.kind == process::Utf8Kind::kTruncated) {
    std::memcpy(carried_, joined, step.length);
    carriedLength_ = step.length;
    return taken;
  }
  // An invalid sequence is one U+FFFD; the byte that broke it starts afresh.
  out.append(step.kind == process::Utf8Kind::kValid ? std::string_view(joined, step.length) : kReplacement);
  const size_t used = step.length - carriedLength_;
  carriedLength_ = 0;
  return used;
}

size_t JsonText::copyPlain(std::string_view bytes, char* out) { return plainRun<true>(bytes, 0, out); }

void JsonText::finish(OutputBuffer& out) {
  if (carriedLength_ != 0) out.append(kReplacement);
  carriedLength_ = 0;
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
