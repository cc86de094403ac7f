// A hint for large tables that are filled right after they are allocated: every fresh 4 KiB page
// costs a fault when first touched (on some virtual machines tens of microseconds each), and a
// 2 MiB page takes the place of 512 of them where the system grants one. Only a hint: contents
// and results never depend on it.
#pragma once

#include <cstddef>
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
