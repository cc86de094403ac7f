// Kernel construction and the three dot products every kernel is built on.
#include "kernels/kernel.h"

#include "machine/machine.h"

namespace {

// Products and partial sums in extended precision, added in increasing k.
extended denseDot(const double *a, const double *b, int dim) {
  extended sum = 0;
  for (int k = 0; k < dim; ++k)
    sum += static_cast<extended>(a[k]) * b[k];
  return sum;
}

// Merge of two index-sorted lists; an index without a partner contributes nothing. Only -1 ends a
// list, so the walk never reads past the first terminator of either.
extended sparseDot(const SparseEntry *a, const SparseEntry *b) {
  extended sum = 0;
  while (a->index != -1 && b->index != -1) {
    if (a->index == b->index) {
      sum += static_cast<extended>(a->value) * b->value;
      ++a;
      ++b;
    } else if (a->index < b->index) {
      ++a;
    } else {
      ++b;
    }
  }
  return sum;
}

// The dense sum over a finite row x and the listed components of y: the terms left out are x[k]·0,
// each ±0, and adding ±0 leaves an extended sum as it is (a sum that starts at +0 and rounds to
// nearest is never −0), so this is denseDot(x, y) bit for bit.
extended listedDot(const double *x, const SparseEntry *y) {
  extended sum = 0;
  for (; y->index != -1; ++y)
    sum += static_cast<extended>(x[y->index]) * y->value;
  return sum;
}

} // namespace

Kernel::Kernel(SVM *svm) : machine(svm) { svm->setKernel(this); }

extended Kernel::dotPair(int i, int j) const {
  if (machine->sparse_mode)
    return sparseDot(machine->sparseExamples[i], machine->sparseExamples[j]);
  if (machine->nonZeroExamples != nullptr)
    return listedDot(machine->denseExamples[i], machine->nonZeroExamples[j]);
  return denseDot(machine->denseExamples[i], machine->denseExamples[j], machine->dim);
}

extended Kernel::dotDense(const double *x, int j) const {
  return denseDot(x, machine->denseExamples[j], machine->dim);
}

extended Kernel::dotSparse(const SparseEntry *sx, int j) const {
  return sparseDot(sx, machine->sparseExamples[j]);
}
