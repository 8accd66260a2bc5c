/*
 * Tests reserveWiped through an allocator that inspects each buffer as it is freed. The first test
 * puts secret bytes into spare capacity and checks that growing frees no buffer still holding
 * them. The second checks that a string with enough room stays in place and one byte more moves
 * it.
 */
#include "sealedexec/wipe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace sealedexec {
namespace {

/// Counts what it frees, and how many of those buffers still held a byte that was not zero.
struct Freed {
  static inline int buffers = 0;
  static inline int unwiped = 0;
};

template <class T>
struct CheckingAllocator {
  using value_type = T;
  CheckingAllocator() = default;
  template <class U>
  CheckingAllocator(const CheckingAllocator<U>&) {}  // NOLINT(google-explicit-constructor)

  T* allocate(size_t n) {
    void* p = std::malloc(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  // This runs before free, so it sees what the string left in the buffer; only the first nonzero
  // byte counts, so each buffer is counted at most once.
  void deallocate(T* p, size_t n) {
    ++Freed::buffers;
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n * sizeof(T); ++i) {
      if (bytes[i] != 0) {
        ++Freed::unwiped;
        break;
      }
    }
    std::free(p);
  }
  friend bool operator==(const CheckingAllocator&, const CheckingAllocator&) { return true; }
};

using CheckedString = std::basic_string<char, std::char_traits<char>, CheckingAllocator<char>>;

TEST(ReserveWiped, GrowingLeavesNoUnwipedBufferBehind) {
  Freed::buffers = Freed::unwiped = 0;
  {
    CheckedString secret(100, 's');
    // Shrinking keeps the capacity, so the 60 's' bytes past the new size stay in the buffer, and
    // reserveWiped must zero them as well.
    secret.resize(40);  // spare capacity that still holds secret bytes
    size_t before = secret.capacity();
    for (int round = 0; round < 10; ++round) {
      reserveWiped(secret, 1000);
      size_t capacity = secret.capacity();
      secret.append(1000, 's');
      EXPECT_EQ(secret.capacity(), capacity) << "appending the reserved bytes reallocated";
    }
    EXPECT_GT(secret.capacity(), 2 * before);
    EXPECT_EQ(secret.size(), 40u + 10 * 1000);
    EXPECT_EQ(secret.find_first_not_of('s'), CheckedString::npos) << "growing changed the bytes";
    EXPECT_GT(Freed::buffers, 1);
    EXPECT_EQ(Freed::unwiped, 0) << "a buffer given back by growing still held its bytes";
    // The last buffer is freed by the string's own destructor, not by growing, so it is zeroed
    // here for the count checked after the scope.
    sodium_memzero(secret.data(), secret.size());
  }
  EXPECT_EQ(Freed::unwiped, 0);
}

TEST(ReserveWiped, EnoughRoomChangesNothing) {
  std::string s;
  s.reserve(64);
  s = "kept";
  // An address only, never read through.
  const auto data = reinterpret_cast<std::uintptr_t>(s.data());
  reserveWiped(s, 60);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.data()), data);
  EXPECT_EQ(s, "kept");
  // With size 4 and 64 of capacity there is room for only 60 more, so 61 moves the bytes into a
  // buffer of max(65, 2 * 64) = 128.
  reserveWiped(s, 61);
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(s.data()), data);
  EXPECT_EQ(s, "kept");
  EXPECT_GE(s.capacity(), 128u);
}

}  // namespace
}  // namespace sealedexec
