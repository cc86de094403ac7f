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

namespace {

// out[m] = the sum of x[k]·y_k over the listed components of lists[js[m]], in increasing k, as
// Kernel::dotPair takes it; two sums at a time keep two x87 chains in flight.
void listedDots(const double *x, const SparseEntry *const *lists, const int *js, int n,
                extended *out) {
  int m = 0;
  for (; m + 1 < n; m += 2) {
    const SparseEntry *a = lists[js[m]], *b = lists[js[m + 1]];
    extended sa = 0, sb = 0;
    for (; a->index != -1 && b->index != -1; ++a, ++b) {
      sa += static_cast<extended>(x[a->index]) * a->value;
      sb += static_cast<extended>(x[b->index]) * b->value;
    }
    for (; a->index != -1; ++a)
      sa += static_cast<extended>(x[a->index]) * a->value;
    for (; b->index != -1; ++b)
      sb += static_cast<extended>(x[b->index]) * b->value;
    out[m] = sa;
    out[m + 1] = sb;
  }
  for (; m < n; ++m) {
    extended s = 0;
    for (const SparseEntry *a = lists[js[m]]; a->index != -1; ++a)
      s += static_cast<extended>(x[a->index]) * a->value;
    out[m] = s;
  }
}

} // namespace

void Kernel::dotPairs(int i, const int *js, int n, extended *out) const {
  if (machine->sparse_mode) {
    for (int m = 0; m < n; ++m)
      out[m] = dotPair(i, js[m]);
    return;
  }
  const double *const *examples = machine->denseExamples;
  if (machine->nonZeroExamples != nullptr) {
    listedDots(examples[i], machine->nonZeroExamples, js, n, out);
    return;
  }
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
