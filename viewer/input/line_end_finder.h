#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace viewer {

/// Finds the line ends (LF) in a buffer that is read line by line. The LFs of a 64-byte block are
/// found at once, a bit each, and the bits kept for the next call: lines of some tens of bytes
/// then cost a block's scan between them, not a search each. The blocks are counted from the
/// buffer's start and read whole, so the buffer must have kSlack bytes past its end that may be
/// read (what they hold does not matter: they are never reported).
class LineEndFinder {
 public:
  static constexpr size_t kSlack = 64;

  /// To be called whenever the buffer's bytes or its end change: what was kept is forgotten.
  void forget() { block_ = kNoBlock; }

  /// The index of the first LF in buffer[from, end), or end when there is none.
  [[gnu::always_inline]] size_t find(const char* buffer, size_t from, size_t end) {
#if defined(__SSE2__)
    size_t block = from & ~(kBlock - 1);
    uint64_t ends = (block == block_ ? bits_ : scan(buffer, block, end)) & (~uint64_t{0} << (from - block));
    while (ends == 0) {
      block += kBlock;
      if (block >= end) return end;
      ends = scan(buffer, block, end);
    }
    return block + static_cast<size_t>(std::countr_zero(ends));
#else
    const void* lf = std::memchr(buffer + from, '\n', end - from);
    return lf == nullptr ? end : static_cast<size_t>(static_cast<const char*>(lf) - buffer);
#endif
  }

 private:
  static constexpr size_t kBlock = 64;
  static constexpr size_t kNoBlock = ~size_t{0};

#if defined(__SSE2__)
  /// The LFs of the block at `block` (which is before `end`) as bits, the first byte's the lowest;
  /// none past `end`. Kept as the last block's.
  [[gnu::always_inline]] uint64_t scan(const char* buffer, size_t block, size_t end) {
    const __m128i lf = _mm_set1_epi8('\n');
    auto sixteen = [&](size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + block + at));
      return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))} << at;
    };
    uint64_t ends = sixteen(0) | sixteen(16) | sixteen(32) | sixteen(48);
    if (end - block < kBlock) ends &= (uint64_t{1} << (end - block)) - 1;
    block_ = block;
    bits_ = ends;
    return ends;
  }
#endif

  size_t block_ = kNoBlock;  // the block whose LFs bits_ holds
  uint64_t bits_ = 0;
};

}  // namespace viewer
