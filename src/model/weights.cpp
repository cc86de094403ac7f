/*
 * Folds a machine's support vectors, dense or sparse, into one dense vector by scaled additions.
 */
#include "model/weights.h"

void addWeights(const StandardSVM &svm, double *w) {
  for (int i = 0; i < svm.n_sv; ++i) {
    // The remainder maps a variable to its example: with nOriginal 100, index 130 reads row 30.
    const int e = svm.svIndex[i] % svm.nOriginal;
    const double c = svm.svCoef[i];
    if (svm.sparse_mode) {
      for (const SparseEntry *p = svm.sparseExamples[e]; p->index != -1; ++p)
        if (p->index >= 0 && p->index < svm.dim)
          w[p->index] = p->value * c + w[p->index];
    } else {
      const double *x = svm.denseExamples[e];
      for (int k = 0; k < svm.dim; ++k)
        w[k] = x[k] * c + w[k];
    }
  }
}

std::vector<double> modelWeights(const StandardSVM &svm) {
  // A negative dim would convert to a huge size.
  std::vector<double> w(svm.dim > 0 ? svm.dim : 0, 0.0);
  addWeights(svm, w.data());
  return w;
}
