#pragma once

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace sealedexec {

/// Overwrites the bytes of `s` with zeros in a way the compiler keeps, then empties it.
void wipe(std::string& s);

/// Wipes every string of `strings`, then empties the list.
void wipe(std::vector<std::string>& strings);

/// Makes room in `s` for `more` bytes past its size, so that appending them does not reallocate.
/// When its capacity falls short, the bytes move into a buffer of at least twice that capacity,
/// and the old buffer is wiped, spare capacity included, before it is freed: growing this way
/// leaves no copy behind. Throws std::bad_alloc, with `s` unchanged, when the memory cannot be had.
template <class String>
void reserveWiped(String& s, size_t more) {
  if (s.capacity() - s.size() >= more) return;
  String larger(s.get_allocator());
  larger.reserve(std::max(s.size() + more, 2 * s.capacity()));
  larger.assign(s.data(), s.size());
  // Within the capacity, so in place; the bytes past the size may be left from earlier content.
  s.resize(s.capacity());
  sodium_memzero(s.data(), s.size());
  s.swap(larger);
}

}  // namespace sealedexec
