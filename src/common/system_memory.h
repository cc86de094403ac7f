// The machine's physical memory as the system reports it, for limits that scale with it (a file
// buffer's size, a kernel cache's megabytes).
#pragma once

#include <cstddef>
#include <optional>

struct PhysicalMemory {
  std::size_t pages = 0;
  std::size_t pageSize = 0;
};

// The page count and size, or nothing when the system cannot tell.
std::optional<PhysicalMemory> physicalMemory();

// The memory in megabytes (of 2^20 bytes); 0 when the system cannot tell.
double physicalMemoryMegabytes();
