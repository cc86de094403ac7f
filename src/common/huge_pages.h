// Huge pages for large buffers that are filled right after they are allocated: on Linux every fresh
// 4 KiB page costs a fault when first touched (on some virtual machines tens of microseconds each),
// and a 2 MiB page takes the place of 512 of them where the system grants one. Only a hint:
// contents and results never depend on it, and where the system gives none plain pages work the
// same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// Asks for huge pages over the whole 2 MiB extents inside [begin, begin + bytes).
void adviseHugePages(void *begin, std::size_t bytes);

// v.assign(n, value) into storage advised as above.
template <typename T> void assignHuge(std::vector<T> &v, std::size_t n, const T &value) {
  if (v.capacity() < n) {
    std::vector<T>().swap(v);
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
  }
  v.assign(n, value);
}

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
  adviseHugePages(p, rounded);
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
