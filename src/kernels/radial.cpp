// Gaussian and user kernels.
#include "kernels/radial.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kernels/dense_blocks.h"
#include "kernels/sparse_blocks.h"
#include "machine/machine.h"

namespace {

// Squared norm of every stored example, each rounded to double.
std::vector<double> squaredNorms(const Kernel &kernel, int nExamples) {
  // A zero or negative count gives an empty table; converting a negative one straight to size_t
  // would ask for an enormous vector.
  std::vector<double> norms(nExamples > 0 ? static_cast<std::size_t>(nExamples) : 0);
  for (std::size_t i = 0; i < norms.size(); ++i)
    norms[i] = static_cast<double>(kernel.dotPair(static_cast<int>(i), static_cast<int>(i)));
  return norms;
}

// exp(gamma·(2d - ‖a‖² - ‖b‖²)), the expansion of exp(-gamma·‖a - b‖²) that needs only the dot
// product d once the squared norms are known.
extended expandedValue(extended d, double normA, double normB, double gamma) {
  // For a = (1, 2) and b = (3, 4), d = 11 and the norms are 5 and 25, so z = 22 - 5 - 25 = -8,
  // minus the squared distance. Since the norms are rounded to double and d is not, z for equal
  // points can miss zero by a rounding error.
  const extended z = ((d + d) - normA) - normB;
  return static_cast<double>(expl(z * gamma));
}

extended denseSquaredNorm(const double *x, int dim) {
  extended sum = 0;
  for (int k = 0; k < dim; ++k)
    sum += static_cast<extended>(x[k]) * x[k];
  return sum;
}

// The next partial sums of a squared distance: negated in the dense form, s − (x − y)², and
// positive in the sparse form, s + (x − y)².
struct SubtractSquaredDifference {
  // The sum runs downwards from 0 in the same steps as GaussianKernel::evalDense, so the batched
  // result matches it bit for bit and is multiplied by gamma without a sign change.
  static extended next(extended s, extended x, const double *y) {
    const extended diff = x - dense_blocks::widen(y);
    return s - diff * diff;
  }
};
struct AddSquaredDifference {
  static extended next(extended s, extended x, const double *y) {
    const extended diff = x - dense_blocks::widen(y);
    return s + diff * diff;
  }
};

// Merge on index: a component present in one list only counts against zero.
extended sparseSquaredDistance(const SparseEntry *p, const SparseEntry *q) {
  // Terms are added in increasing index. For p = {1: 2, 3: 1} and q = {1: 5, 2: 4} they are (2 -
  // 5)² = 9, then 4² = 16 from q alone, then 1² = 1 from the rest of p, 26 in all.
  extended s = 0;
  while (p->index != -1 && q->index != -1) {
    if (p->index == q->index) {
      const extended diff = static_cast<extended>(p->value) - q->value;
      s = s + diff * diff;
      ++p;
      ++q;
    } else if (p->index < q->index) {
      s = s + static_cast<extended>(p->value) * p->value;
      ++p;
    } else {
      s = s + static_cast<extended>(q->value) * q->value;
      ++q;
    }
  }
  // The merge stops at the first terminator, but what remains of the other list still adds to a
  // distance, unlike in a dot product. At most one of these two loops has work left.
  for (; p->index != -1; ++p)
    s = s + static_cast<extended>(p->value) * p->value;
  for (; q->index != -1; ++q)
    s = s + static_cast<extended>(q->value) * q->value;
  return s;
}

extended sparseSquaredNorm(const SparseEntry *sx) {
  extended sum = 0;
  for (; sx->index != -1; ++sx)
    sum += static_cast<extended>(sx->value) * sx->value;
  return sum;
}

} // namespace

// The table depends on the examples but not on gamma, so it must be rebuilt when the examples
// change, while a new width leaves it valid.
void RadialKernel::init() {
  norms = squaredNorms(*this, machine->nExamples);
  normsReady = true;
}

// Reads the table without a check, so init() must have covered both indices, for the Gaussian
// kernel too.
extended RadialKernel::evalPair(int i, int j) const {
  return expandedValue(dotPair(i, j), norms[i], norms[j], gamma);
}

// out first receives the dot products and is then overwritten in place, each entry by the same
// formula as evalPair.
void RadialKernel::evalPairs(int i, const int *js, int n, extended *out) const {
  dotPairs(i, js, n, out);
  for (int m = 0; m < n; ++m)
    out[m] = expandedValue(out[m], norms[i], norms[js[m]], gamma);
}

GaussianKernel::GaussianKernel(SVM *svm) : RadialKernel(svm) {
  kernelType = kType;
  // Equals a standard deviation of 10: 1 / (10·10).
  gamma = 0.01;
}

namespace {

// There is no factor 2 here, unlike in UserKernel::gammaOf: a deviation of 2 gives 0.25. The sign
// is lost in the square, so -2 reads back as 2.
double gaussianGamma(double stdDev) {
  const extended sigma = stdDev;
  return static_cast<double>(1 / (sigma * sigma));
}

double gaussianStdDev(double gamma) { return static_cast<double>(1 / sqrtl(gamma)); }

} // namespace

void GaussianKernel::setParameters(double stdDev) { gamma = gaussianGamma(stdDev); }

void GaussianKernel::getParameters(double &stdDevOut) const { stdDevOut = gaussianStdDev(gamma); }

// Gives what getParameters would return after setParameters(stdDev), both roundings to double
// included, without changing gamma.
double GaussianKernel::storedStdDev(double stdDev) { return gaussianStdDev(gaussianGamma(stdDev)); }

KernelParameters GaussianKernel::parameterValues() const {
  double stdDev;
  getParameters(stdDev);
  return {stdDev};
}

// A missing value or one of another type throws before gamma is touched.
void GaussianKernel::setParameterValues(const KernelParameters &values) {
  setParameters(std::get<double>(values.at(0)));
}

KernelFormula GaussianKernel::formula() const {
  KernelFormula f{KernelFormula::Family::gaussian};
  f.gamma = gamma;
  return f;
}

// The squared distance is summed directly, which stays accurate for points that are close compared
// with their norms; the table of norms is not needed.
extended GaussianKernel::evalDense(const double *x, int j) const {
  const double *y = machine->denseExamples[j];
  extended s = 0;
  for (int k = 0; k < machine->dim; ++k) {
    // Widening before the subtraction keeps the difference from being rounded to double first.
    const extended diff = static_cast<extended>(x[k]) - y[k];
    s = s - diff * diff;
  }
  return static_cast<double>(expl(s * gamma));
}

void GaussianKernel::evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                                    extended *out) const {
  dense_blocks::sumBlocks<SubtractSquaredDifference>(xs, nSamples, machine->denseExamples, js, n,
                                                     machine->dim, out);
  for (int s = 0; s < nSamples; ++s, out += n)
    for (int m = 0; m < n; ++m)
      out[m] = static_cast<double>(expl(out[m] * gamma));
}

extended GaussianKernel::evalSparse(const SparseEntry *sx, int j) const {
  const extended s = sparseSquaredDistance(sx, machine->sparseExamples[j]);
  // The sparse sum is positive, so the minus sign goes on gamma here.
  return static_cast<double>(expl(s * -static_cast<extended>(gamma)));
}

void GaussianKernel::evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js,
                                     int n, extended *out) const {
  const SparseEntry *const *examples = machine->sparseExamples;
  // The callback computes the same distance as evalSparse, over the same example lists.
  sparse_blocks::sumBlocks<AddSquaredDifference>(
      sxs, nSamples, examples, js, n, false, out,
      [examples](const SparseEntry *sx, int j) { return sparseSquaredDistance(sx, examples[j]); });
  for (int s = 0; s < nSamples; ++s, out += n)
    for (int m = 0; m < n; ++m)
      out[m] = static_cast<double>(expl(out[m] * -static_cast<extended>(gamma)));
}

UserKernel::UserKernel(SVM *svm) : RadialKernel(svm) {
  kernelType = kType;
  setParameters("10");
}

// Width "10" gives 1 / (10·20) = 0.005. strtod reads the leading number and ignores what follows
// it; a text without a number counts as 0.
double UserKernel::gammaOf(const std::string &widthText) {
  const extended sigma = std::strtod(widthText.c_str(), nullptr);
  return static_cast<double>(1 / (sigma * (sigma + sigma)));
}

std::string UserKernel::widthTextOf(double gamma) {
  const extended g = gamma;
  // Doubling g undoes the factor 2 of gammaOf: 0.005 gives 1 / sqrt(0.01) = 10. "%g" keeps six
  // significant digits, so a width set as "3.14159265" reads back as "3.14159".
  const double width = static_cast<double>(1 / sqrtl(g + g));
  char text[32];
  std::snprintf(text, sizeof text, "%g", width);
  return text;
}

// Only gamma is kept, not the text, so "1e1" reads back as "10".
void UserKernel::setParameters(const std::string &widthText) { gamma = gammaOf(widthText); }

void UserKernel::getParameters(std::string &widthTextOut) const {
  widthTextOut = widthTextOf(gamma);
}

std::string UserKernel::storedWidth(const std::string &widthText) {
  return widthTextOf(gammaOf(widthText));
}

KernelParameters UserKernel::parameterValues() const {
  std::string widthText;
  getParameters(widthText);
  return {std::move(widthText)};
}

void UserKernel::setParameterValues(const KernelParameters &values) {
  setParameters(std::get<std::string>(values.at(0)));
}

KernelFormula UserKernel::formula() const {
  KernelFormula f{KernelFormula::Family::user};
  f.gamma = gamma;
  // The pointer refers to this kernel's own table and must not outlive the kernel; gamma, in
  // contrast, is a copy that later setter calls do not update.
  f.norms = normsReady ? &norms : nullptr;
  return f;
}

// The sample's squared norm is summed in the order init() uses for stored examples, so a copy of
// stored example i gives exactly evalPair(i, j).
extended UserKernel::evalDense(const double *x, int j) const {
  // Rounded to double like the entries of norms; an extended q would break the match with
  // evalPair.
  const double q = static_cast<double>(denseSquaredNorm(x, machine->dim));
  return expandedValue(dotDense(x, j), q, norms[j], gamma);
}

// Each sample's squared norm is summed once for all the stored examples.
void UserKernel::evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                                extended *out) const {
  dotDenseBatch(xs, nSamples, js, n, out);
  for (int s = 0; s < nSamples; ++s, out += n) {
    const double q = static_cast<double>(denseSquaredNorm(xs[s], machine->dim));
    for (int m = 0; m < n; ++m)
      out[m] = expandedValue(out[m], q, norms[js[m]], gamma);
  }
}

void UserKernel::evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                                 extended *out) const {
  dotSparseBatch(sxs, nSamples, js, n, out);
  for (int s = 0; s < nSamples; ++s, out += n) {
    // An empty sample has norm 0 and dot products 0, which leaves exp(-gamma·‖b‖²).
    const double q = static_cast<double>(sparseSquaredNorm(sxs[s]));
    for (int m = 0; m < n; ++m)
      out[m] = expandedValue(out[m], q, norms[js[m]], gamma);
  }
}

extended UserKernel::evalSparse(const SparseEntry *sx, int j) const {
  const double q = static_cast<double>(sparseSquaredNorm(sx));
  return expandedValue(dotSparse(sx, j), q, norms[j], gamma);
}
