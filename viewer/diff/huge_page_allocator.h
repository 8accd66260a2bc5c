#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace viewer::diff {

/// An allocator for the comparison's large arrays (a number per line, a slot per kind): blocks
/// of kHugePage bytes or more are mapped on their own and the kernel is asked to back them with
/// huge pages, so that filling millions of entries takes a few page faults instead of one per
/// 4 KiB (where the kernel has them only on request; elsewhere it changes nothing). Smaller
/// blocks come from the usual heap. Running out of memory throws std::bad_alloc, as `new` does.
template <class T>
class HugePageAllocator {
 public:
  using value_type = T;
  static constexpr size_t kHugePage = size_t{2} * 1024 * 1024;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT(google-explicit-constructor)

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return std::allocator<T>().allocate(n);
    void* at = ::mmap(nullptr, rounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    // Only advice: the memory is good without it.
    (void)::madvise(at, rounded(bytes), MADV_HUGEPAGE);
    return static_cast<T*>(at);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      std::allocator<T>().deallocate(p, n);
      return;
    }
    // A mapping of our own, whole: unmapping it cannot fail.
    (void)::munmap(p, rounded(bytes));
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }

 private:
  static size_t rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};

/// A vector of the comparison's large arrays.
template <class T>
using BigVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace viewer::diff
