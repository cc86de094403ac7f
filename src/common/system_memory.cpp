// The machine's physical memory, from sysconf.
#include "common/system_memory.h"

#include <unistd.h>

std::optional<PhysicalMemory> physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 on failure, which the casts to std::size_t would turn into a huge count.
  if (pages <= 0 || pageSize <= 0)
    return std::nullopt;
  return PhysicalMemory{static_cast<std::size_t>(pages), static_cast<std::size_t>(pageSize)};
}

double physicalMemoryMegabytes() {
  const std::optional<PhysicalMemory> memory = physicalMemory();
  if (!memory)
    return 0;
  // Multiplying as doubles keeps the byte count from wrapping std::size_t; 262144 pages of 4096
  // bytes give 1024.
  return static_cast<double>(memory->pages) * static_cast<double>(memory->pageSize) /
         (1024.0 * 1024.0);
}
