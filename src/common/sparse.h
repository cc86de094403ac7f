// A sparse vector is an array of SparseEntry in strictly increasing index order, ended by the first
// entry whose index is -1 (its value is never read). Missing components are zero; no other negative
// index is special. The record is 12 bytes with no gap, in memory and in binary files alike.
#pragma once

#include <cstdint>

struct [[gnu::packed]] SparseEntry {
  std::int32_t index;
  double value;
};
static_assert(sizeof(SparseEntry) == 12, "SparseEntry must be 12 bytes with no padding");

// Number of entries before the terminator (0 for a vector that is the terminator alone).
inline std::int32_t sparseLength(const SparseEntry *v) {
  std::int32_t n = 0;
  while (v[n].index != -1)
    ++n;
  return n;
}

// True when the indices of entries[0 … k−1] rise strictly and none is -1. Every reader of stored
// vectors (model and example files) refuses others, and train and the writers refuse them too:
// the sparse products merge two lists on the assumption that indices rise.
inline bool sparseIndicesRise(const SparseEntry *entries, std::int32_t k) {
  for (std::int32_t j = 0; j < k; ++j)
    if (entries[j].index == -1 || (j > 0 && entries[j].index <= entries[j - 1].index))
      return false;
  return true;
}

// True when the rising indices of entries[0 … k−1] all lie in [0, dim): an index beyond is a
// component the machine does not have. Only the first and the last need a look.
inline bool sparseIndicesWithin(const SparseEntry *entries, std::int32_t k, std::int32_t dim) {
  return k == 0 || (entries[0].index >= 0 && entries[k - 1].index < dim);
}
