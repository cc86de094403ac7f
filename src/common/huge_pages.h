// Storage in 2 MiB pages for large buffers that are written once and then read: on Linux each
// fresh 4 KiB page costs a fault on its first write, which on virtual machines made a tenth of a
// training run. Huge pages are a hint; where the system gives none, plain pages work the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace huge_pages {

inline constexpr std::size_t kPageBytes = std::size_t{1} << 21;

// At least `bytes` bytes aligned to a huge page, marked for huge pages; throws std::bad_alloc.
// Free with std::free.
inline void *allocate(std::size_t bytes) {
  if (bytes > SIZE_MAX - kPageBytes)
    throw std::bad_alloc();
  const std::size_t rounded = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  void *p = std::aligned_alloc(kPageBytes, rounded == 0 ? kPageBytes : rounded);
  if (p == nullptr)
    throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

// For std::vector: a buffer of a huge page or more goes to huge pages, a smaller one to the heap.
template <class T> struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U> Allocator(const Allocator<U> &) noexcept {}

  T *allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T))
      throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    return static_cast<T *>(bytes >= kPageBytes ? huge_pages::allocate(bytes)
                                                : ::operator new(bytes));
  }
  void deallocate(T *p, std::size_t n) noexcept {
    if (n * sizeof(T) >= kPageBytes)
      std::free(p);
    else
      ::operator delete(p);
  }
  template <class U> bool operator==(const Allocator<U> &) const noexcept { return true; }
};

} // namespace huge_pages
