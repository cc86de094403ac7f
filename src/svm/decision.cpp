// Decision value f(x) = sum over the support vectors of svCoef[i]·k(x, example of i), plus b. Each
// term is formed in extended precision and the running sum is rounded to double after every
// addition, in the order of svIndex.
#include "common/fatal.h"
#include "common/status.h"
#include "kernels/kernel.h"
#include "svm/machine.h"

namespace {

// A decision needs a model whose examples are stored in the form the caller asks for; anything
// else ends the run silently, like a missing model.
void requireModel(bool modelReady, int nSv, const Kernel *kernel, const void *examples) {
  if (!modelReady || (nSv > 0 && (kernel == nullptr || examples == nullptr)))
    throw FatalError(ERR_INTERNAL, "");
}

} // namespace

double StandardSVM::decision(const double *x) const {
  requireModel(modelReady, n_sv, kernel, denseExamples);
  double sum = 0;
  for (int i = 0; i < n_sv; ++i) {
    const int j = svIndex[i] % nOriginal;
    sum = static_cast<double>(sum + kernel->evalDense(x, j) * svCoef[i]);
  }
  return sum + b;
}

double StandardSVM::decisionSparse(const SparseEntry *sx) const {
  requireModel(modelReady, n_sv, kernel, sparseExamples);
  double sum = 0;
  for (int i = 0; i < n_sv; ++i) {
    const int j = svIndex[i] % nOriginal;
    sum = static_cast<double>(sum + kernel->evalSparse(sx, j) * svCoef[i]);
  }
  return sum + b;
}
