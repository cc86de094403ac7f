// SplitMix64: a small generator whose sequence is fixed by its seed on every platform and library,
// so sampled pairs and shuffled folds are the same everywhere.
#pragma once

#include <cstdint>

inline std::uint64_t nextRandom(std::uint64_t &state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
