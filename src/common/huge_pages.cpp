/*
 * Asks the kernel to back the whole 2 MiB blocks inside a buffer with huge pages, where the
 * platform defines that advice.
 */
#include "common/huge_pages.h"

#include <cstdint>

#include <sys/mman.h>

void adviseHugePages(void *begin, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  // The start rounds up and the end down: a buffer from 1 MiB to 7 MiB is advised from 2 to 6.
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first)
    ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}
