// Decision value f(x) = sum over the support vectors of svCoef[i]·k(x, example of i), plus b. Each
// term is formed in extended precision and the running sum is rounded to double after every
// addition, in the order of svIndex. The kernel values come in batches (several support vectors,
// and for decisions several samples, per call), which changes no value: a batch returns exactly
// what the single evaluations return.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/fatal.h"
#include "common/status.h"
#include "kernels/kernel.h"
#include "machine/machine.h"

namespace {

// Support vectors per kernel call of a single decision; the values wait on the stack.
constexpr int kSvGroup = 256;
// Kernel values per call of decisions (4 MB): up to kSvBlock support vectors against as many
// samples as fit, so that many samples share each pass over the stored examples while the block
// stays this size whatever the model's.
constexpr int kBlockValues = 1 << 18;
constexpr int kSvBlock = 1024;

// A decision needs a model whose examples are stored in the form the caller asks for; anything
// else ends the run silently, like a missing model.
void requireModel(bool modelReady, int nSv, const Kernel *kernel, const void *examples) {
  if (!modelReady || (nSv > 0 && (kernel == nullptr || examples == nullptr)))
    throw FatalError(ERR_INTERNAL, "");
}

// The stored example of each support vector first … first+n−1; regression variables from
// nOriginal on are second copies of the examples.
void exampleIndices(const StandardSVM &svm, int first, int n, int *js) {
  for (int m = 0; m < n; ++m)
    js[m] = svm.svIndex[first + m] % svm.nOriginal;
}

// sum + values[m]·coefs[m] for m = 0 … n−1 in order, rounded to double after each addition.
double addTerms(double sum, const extended *values, const double *coefs, int n) {
  for (int m = 0; m < n; ++m)
    sum = static_cast<double>(sum + values[m] * coefs[m]);
  return sum;
}

// One decision; evaluate(js, n, values) gives the kernel values of the sample against the stored
// examples js[0 … n−1].
template <class Evaluate> double decideOne(const StandardSVM &svm, Evaluate evaluate) {
  int js[kSvGroup];
  extended values[kSvGroup];
  double sum = 0;
  for (int first = 0, n; first < svm.n_sv; first += n) {
    n = std::min(kSvGroup, svm.n_sv - first);
    exampleIndices(svm, first, n, js);
    evaluate(js, n, values);
    sum = addTerms(sum, values, svm.svCoef.data() + first, n);
  }
  return sum + svm.b;
}

// Decisions of nSamples samples; evaluate(s0, ns, js, n, values) gives the kernel values of
// samples s0 … s0+ns−1 against the stored examples js[0 … n−1], sample by sample.
template <class Evaluate>
void decideMany(const StandardSVM &svm, int nSamples, double *out, Evaluate evaluate) {
  const int svBlock = std::max(1, std::min(svm.n_sv, kSvBlock));
  const int sampleBlock = std::max(1, std::min(nSamples, kBlockValues / svBlock));
  std::vector<int> js(static_cast<std::size_t>(svBlock));
  std::vector<extended> values(static_cast<std::size_t>(sampleBlock) * js.size());
  std::vector<double> sums(static_cast<std::size_t>(sampleBlock));
  for (int s0 = 0, ns; s0 < nSamples; s0 += ns) {
    ns = std::min(sampleBlock, nSamples - s0);
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int first = 0, n; first < svm.n_sv; first += n) {
      n = std::min(svBlock, svm.n_sv - first);
      exampleIndices(svm, first, n, js.data());
      evaluate(s0, ns, js.data(), n, values.data());
      for (int s = 0; s < ns; ++s)
        sums[s] = addTerms(sums[s], values.data() + static_cast<std::size_t>(s) * n,
                           svm.svCoef.data() + first, n);
    }
    for (int s = 0; s < ns; ++s)
      out[s0 + s] = sums[s] + svm.b;
  }
}

} // namespace

double StandardSVM::decision(const double *x) const {
  requireModel(modelReady, n_sv, kernel, denseExamples);
  return decideOne(*this, [&](const int *js, int n, extended *values) {
    kernel->evalDenseBatch(&x, 1, js, n, values);
  });
}

double StandardSVM::decisionSparse(const SparseEntry *sx) const {
  requireModel(modelReady, n_sv, kernel, sparseExamples);
  return decideOne(*this, [&](const int *js, int n, extended *values) {
    kernel->evalSparseBatch(&sx, 1, js, n, values);
  });
}

void StandardSVM::decisions(const double *const *samples, int nSamples, double *out) const {
  requireModel(modelReady, n_sv, kernel, denseExamples);
  decideMany(*this, nSamples, out, [&](int s0, int ns, const int *js, int n, extended *values) {
    kernel->evalDenseBatch(samples + s0, ns, js, n, values);
  });
}

void StandardSVM::decisionsSparse(const SparseEntry *const *samples, int nSamples,
                                  double *out) const {
  requireModel(modelReady, n_sv, kernel, sparseExamples);
  decideMany(*this, nSamples, out, [&](int s0, int ns, const int *js, int n, extended *values) {
    kernel->evalSparseBatch(samples + s0, ns, js, n, values);
  });
}
