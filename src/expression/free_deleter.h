// FreeDeleter lets a std::unique_ptr own memory from malloc or calloc, for buffers that are handed
// on to, or were made like, arrays a C caller releases with free().
#pragma once

#include <cstdlib>

struct FreeDeleter {
  void operator()(void *p) const noexcept { std::free(p); }
};
