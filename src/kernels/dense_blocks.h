// Blocked sums over dense vectors for the batched kernel evaluations: several samples against
// several stored examples, each sum taken term by term in increasing k exactly as the plain loop
// takes it (every partial sum in extended precision), so results match it bit for bit. Only
// independent sums are interleaved; internal to the kernels.
#pragma once

#include <algorithm>
#include <cstddef>

#include "common/extended.h"

namespace dense_blocks {

// Four stored examples against one sample: four x87 chains in flight, the sample's component held
// in a register while the four products are formed.
constexpr int kLanes = 4;
// Components per pass: the four stored rows' chunks (16 KB) stay in L1 while the block's samples
// run past them.
constexpr int kChunk = 512;
// Samples per pass: their chunks (128 KB) stay in L2 while every stored example runs past them, and
// each chunk of a stored example is read from memory once per block.
constexpr int kSampleBlock = 32;

// *p widened to extended and pinned to the top of the x87 stack. Without the pin the compiler
// takes the operand straight from memory into an operation that overwrites the register holding
// the sample's component, and must copy that register for every term. The value is exact.
inline extended widen(const double *p) {
  extended v = *p;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+t"(v));
#endif
  return v;
}

// The next partial sum of a dot product: s + x·y.
struct ProductStep {
  static extended next(extended s, extended x, const double *y) { return s + x * widen(y); }
};

// sums[l] continues over the count components of x against y[l], for l < L.
template <class Step, int L>
void sumLanes(const double *x, const double *const *y, int count, extended *sums) {
  extended s[L];
  for (int l = 0; l < L; ++l)
    s[l] = sums[l];
  for (int k = 0; k < count; ++k) {
    const extended xk = x[k];
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l)
      s[l] = Step::next(s[l], xk, y[l] + k);
  }
  for (int l = 0; l < L; ++l)
    sums[l] = s[l];
}

// One group's sums, with as many lanes as the group has rows (1 … kLanes).
template <class Step>
void sumGroup(int lanes, const double *x, const double *const *y, int count, extended *sums) {
  switch (lanes) {
  case 4:
    return sumLanes<Step, 4>(x, y, count, sums);
  case 3:
    return sumLanes<Step, 3>(x, y, count, sums);
  case 2:
    return sumLanes<Step, 2>(x, y, count, sums);
  default:
    return sumLanes<Step, 1>(x, y, count, sums);
  }
}

// Brings the next group's chunks (bytes from each of starts[0 … nRows−1]) into L2 a slice at a
// time, one slice before each pass of the current group, so that the next group's first pass need
// not wait on memory. With a single pass (a column fill) it fetches nothing: the whole next group
// would be asked for at once, and that burst stalls on the queue of misses (a seventh of the
// profile of a training run on rows of 2,000 components) while the processor's own prefetch
// follows rows read in order.
class ChunkPrefetch {
public:
  ChunkPrefetch(const void *const *rowStarts, int nRows, int bytes, int passes)
      : starts(rowStarts), rows(passes > 1 ? nRows : 0), linesPerRow((bytes + kLine - 1) / kLine),
        perPass((nRows * linesPerRow + passes - 1) / passes) {}

  void step() {
    for (int left = perPass; left > 0 && row < rows;) {
      const char *const p = static_cast<const char *>(starts[row]) + line * kLine;
      const int n = std::min(left, linesPerRow - line);
      for (int k = 0; k < n; ++k)
        __builtin_prefetch(p + k * kLine, 0, 2);
      left -= n;
      line += n;
      if (line == linesPerRow) {
        line = 0;
        ++row;
      }
    }
  }

private:
  static constexpr int kLine = 64; // bytes in a cache line
  const void *const *starts;
  int rows, linesPerRow, perPass;
  int row = 0, line = 0;
};

// out[s·n + m] = the sum of Step over k = 0 … dim−1 of xs[s] against examples[js[m]], from 0. A
// partial sum waits in out between chunks; storing and reloading an extended value is exact.
template <class Step>
void sumBlocks(const double *const *xs, int nSamples, const double *const *examples, const int *js,
               int n, int dim, extended *out) {
  if (nSamples <= 0 || n <= 0)
    return;
  const auto row = [n](int s) { return static_cast<std::size_t>(s) * static_cast<std::size_t>(n); };
  std::fill(out, out + row(nSamples), extended(0));
  for (int s0 = 0, s1; s0 < nSamples; s0 = s1) {
    s1 = s0 + std::min(kSampleBlock, nSamples - s0);
    for (int k0 = 0, k1; k0 < dim; k0 = k1) {
      k1 = k0 + std::min(kChunk, dim - k0);
      for (int m = 0, lanes; m < n; m += lanes) {
        lanes = std::min(kLanes, n - m);
        const int nextLanes = std::min(kLanes, n - m - lanes);
        const double *y[kLanes];
        const void *next[kLanes];
        for (int l = 0; l < lanes; ++l)
          y[l] = examples[js[m + l]] + k0;
        for (int l = 0; l < nextLanes; ++l)
          next[l] = examples[js[m + lanes + l]] + k0;
        ChunkPrefetch prefetch(next, nextLanes, (k1 - k0) * sizeof(double), s1 - s0);
        for (int s = s0; s < s1; ++s) {
          prefetch.step();
          sumGroup<Step>(lanes, xs[s] + k0, y, k1 - k0, out + row(s) + m);
        }
      }
    }
  }
}

} // namespace dense_blocks
