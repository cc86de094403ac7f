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

} // namespace

Kernel::Kernel(SVM *svm) : machine(svm) { svm->setKernel(this); }

extended Kernel::dotPair(int i, int j) const {
  if (machine->sparse_mode)
    return sparseDot(machine->sparseExamples[i], machine->sparseExamples[j]);
  return denseDot(machine->denseExamples[i], machine->denseExamples[j], machine->dim);
}

extended Kernel::dotDense(const double *x, int j) const {
  return denseDot(x, machine->denseExamples[j], machine->dim);
}

extended Kernel::dotSparse(const SparseEntry *sx, int j) const {
  return sparseDot(sx, machine->sparseExamples[j]);
}
