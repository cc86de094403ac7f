// Blocked sums over sparse lists for the batched kernel evaluations. Where the lists of a batch
// fill most of their index range, each chunk of the range is spread into dense rows (a missing
// component as 0) and summed by the dense lanes of dense_blocks.h. Walking every index in
// increasing order meets the merge's terms in the merge's order when every list's indices rise
// strictly, and the terms it adds besides change nothing:
//  - a squared difference with one side missing is (p − 0)² = p·p or (0 − q)² = q·q, bit for bit,
//    and with both missing +0;
//  - a product with a missing side is ±0 when the other side is finite, and ±0 added to a sum that
//    started at +0 leaves it unchanged (such a sum is never −0).
// Pairs whose lists do not qualify, and batches whose lists are too sparse for the walk to pay, are
// left to the merge. Internal to the kernels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/extended.h"
#include "common/sparse.h"
#include "kernels/dense_blocks.h"

namespace sparse_blocks {

using dense_blocks::kChunk;
using dense_blocks::kLanes;
// Samples per pass. Each pass reads every stored list twice from memory (to check it and to spread
// it), so it takes more samples than a dense pass; their spread chunks (512 KB) stay in L2.
constexpr int kSampleBlock = 128;

// Fewest samples in a batch for the walk.
constexpr int kWalkSamples = 4;

// What the walk needs to know of a list: whether it qualifies (indices rising strictly, and values
// finite when the terms are products), its length and its first and last index.
struct ListShape {
  bool qualifies = true;
  std::int64_t length = 0, first = 0, last = -1;
};

inline ListShape shapeOf(const SparseEntry *list, bool finiteValues) {
  ListShape shape;
  for (const SparseEntry *e = list; e->index != -1; ++e) {
    if ((shape.length > 0 && e->index <= e[-1].index) || (finiteValues && !std::isfinite(e->value)))
      shape.qualifies = false;
    ++shape.length;
  }
  if (shape.length > 0) {
    shape.first = list[0].index;
    shape.last = list[shape.length - 1].index;
  }
  return shape;
}

// The lists of one side of a batch that qualify for the walk, and the extent of their indices.
struct Side {
  std::vector<const SparseEntry *> lists;
  std::vector<int> slot; // position of each list of the batch among the walked ones, or −1
  std::int64_t entries = 0, first = INT32_MAX, last = INT32_MIN;

  void add(const SparseEntry *list, bool finiteValues) {
    const ListShape shape = shapeOf(list, finiteValues);
    slot.push_back(shape.qualifies ? static_cast<int>(lists.size()) : -1);
    if (!shape.qualifies)
      return;
    lists.push_back(list);
    entries += shape.length;
    if (shape.length > 0) {
      first = std::min(first, shape.first);
      last = std::max(last, shape.last);
    }
  }
  double averageLength() const { return static_cast<double>(entries) / lists.size(); }
};

// Spreads the entries from cursor on whose indices lie below end into row, index i at position
// i − start, and leaves cursor at the first entry not spread. The caller has zeroed the row.
inline void spread(const SparseEntry *&cursor, std::int64_t start, std::int64_t end, double *row) {
  for (; cursor->index != -1 && cursor->index < end; ++cursor)
    row[cursor->index - start] = cursor->value;
}

// sums[s·stored.size() + e] = the sum of Step over indices first … first+range−1 of samples[s]
// against stored[e], blocked like the dense sums: a block of samples' chunks spread once, each
// group's chunks spread once per block, the next group's lists fetched ahead.
template <class Step>
void walk(const std::vector<const SparseEntry *> &samples,
          const std::vector<const SparseEntry *> &stored, std::int64_t first, std::int64_t range,
          extended *sums) {
  const std::size_t nS = samples.size(), nE = stored.size();
  std::fill(sums, sums + nS * nE, extended(0));
  std::vector<double> sampleRows(std::min<std::size_t>(kSampleBlock, nS) * kChunk);
  std::vector<double> storedRows(static_cast<std::size_t>(kLanes) * kChunk);
  std::vector<const SparseEntry *> sampleAt(samples), storedAt(nE);
  for (std::size_t b0 = 0, b1; b0 < nS; b0 = b1) {
    b1 = b0 + std::min<std::size_t>(kSampleBlock, nS - b0);
    std::copy(stored.begin(), stored.end(), storedAt.begin());
    for (std::int64_t k0 = 0, k1; k0 < range; k0 = k1) {
      k1 = k0 + std::min<std::int64_t>(kChunk, range - k0);
      const int count = static_cast<int>(k1 - k0);
      std::fill(sampleRows.begin(), sampleRows.end(), 0.0);
      for (std::size_t s = b0; s < b1; ++s)
        spread(sampleAt[s], first + k0, first + k1, &sampleRows[(s - b0) * kChunk]);
      for (std::size_t e = 0, lanes; e < nE; e += lanes) {
        lanes = std::min<std::size_t>(kLanes, nE - e);
        std::fill(storedRows.begin(), storedRows.end(), 0.0);
        const double *y[kLanes];
        for (std::size_t l = 0; l < lanes; ++l) {
          spread(storedAt[e + l], first + k0, first + k1, &storedRows[l * kChunk]);
          y[l] = &storedRows[l * kChunk];
        }
        // Indices rise strictly, so each of the next group's lists holds at most count entries in
        // this chunk (fetching past a list's end is harmless).
        const std::size_t nextLanes = std::min<std::size_t>(kLanes, nE - e - lanes);
        const void *next[kLanes];
        for (std::size_t l = 0; l < nextLanes; ++l)
          next[l] = storedAt[e + lanes + l];
        dense_blocks::ChunkPrefetch prefetch(next, static_cast<int>(nextLanes),
                                             count * static_cast<int>(sizeof(SparseEntry)),
                                             static_cast<int>(b1 - b0));
        for (std::size_t s = b0; s < b1; ++s) {
          prefetch.step();
          dense_blocks::sumGroup<Step>(static_cast<int>(lanes), &sampleRows[(s - b0) * kChunk], y,
                                       count, &sums[s * nE + e]);
        }
      }
    }
  }
}

// out[s·n + m] = the sum of Step over the components of sxs[s] and examples[js[m]], walked where
// the lists qualify and merge(sxs[s], js[m]) elsewhere. finiteValues: the terms are products.
template <class Step, class Merge>
void sumBlocks(const SparseEntry *const *sxs, int nSamples, const SparseEntry *const *examples,
               const int *js, int n, bool finiteValues, extended *out, Merge merge) {
  // Checking and spreading the stored lists costs about two merges' worth per call, which only
  // several samples repay.
  if (nSamples < kWalkSamples) {
    for (int s = 0; s < nSamples; ++s, out += n)
      for (int m = 0; m < n; ++m)
        out[m] = merge(sxs[s], js[m]);
    return;
  }
  Side samples, stored;
  for (int s = 0; s < nSamples; ++s)
    samples.add(sxs[s], finiteValues);
  for (int m = 0; m < n; ++m)
    stored.add(examples[js[m]], finiteValues);
  const std::int64_t first = std::min(samples.first, stored.first);
  const std::int64_t range =
      std::max<std::int64_t>(0, std::max(samples.last, stored.last) - first + 1);
  // A merge step costs several walk steps, so the walk pays while the lists fill a fair part of
  // their range.
  const bool walked =
      !samples.lists.empty() && !stored.lists.empty() &&
      static_cast<double>(range) <= 2 * (samples.averageLength() + stored.averageLength());
  std::vector<extended> sums;
  if (walked) {
    sums.resize(samples.lists.size() * stored.lists.size());
    walk<Step>(samples.lists, stored.lists, first, range, sums.data());
  }
  for (int s = 0; s < nSamples; ++s, out += n)
    for (int m = 0; m < n; ++m) {
      const int sampleSlot = samples.slot[s], storedSlot = stored.slot[m];
      out[m] = walked && sampleSlot >= 0 && storedSlot >= 0
                   ? sums[static_cast<std::size_t>(sampleSlot) * stored.lists.size() + storedSlot]
                   : merge(sxs[s], js[m]);
    }
}

} // namespace sparse_blocks
