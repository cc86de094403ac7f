// Batched dot products: one stored example against several others (the training's column fill)
// and several samples against several stored examples (the decisions). Each sum keeps dotPair's,
// dotDense's and dotSparse's order, so results match them bit for bit (kernels/dense_blocks.h,
// kernels/sparse_blocks.h).
#include "kernels/dense_blocks.h"
#include "kernels/kernel.h"
#include "kernels/sparse_blocks.h"
#include "machine/machine.h"

using dense_blocks::ProductStep;
using dense_blocks::sumBlocks;

void Kernel::dotPairs(int i, const int *js, int n, extended *out) const {
  if (machine->sparse_mode) {
    for (int m = 0; m < n; ++m)
      out[m] = dotPair(i, js[m]);
    return;
  }
  const double *const *examples = machine->denseExamples;
  sumBlocks<ProductStep>(&examples[i], 1, examples, js, n, machine->dim, out);
}

void Kernel::dotDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                           extended *out) const {
  sumBlocks<ProductStep>(xs, nSamples, machine->denseExamples, js, n, machine->dim, out);
}

void Kernel::dotSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                            extended *out) const {
  sparse_blocks::sumBlocks<ProductStep>(
      sxs, nSamples, machine->sparseExamples, js, n, true, out,
      [this](const SparseEntry *sx, int j) { return dotSparse(sx, j); });
}
