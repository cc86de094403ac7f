// Dot, polynomial and sigmoid kernels.
#include "kernels/dot_family.h"

#include <cmath>

DotKernel::DotKernel(SVM *svm) : Kernel(svm) { kernelType = 0; }

extended DotKernel::evalPair(int i, int j) const { return dotPair(i, j); }
extended DotKernel::evalDense(const double *x, int j) const { return dotDense(x, j); }
extended DotKernel::evalSparse(const SparseEntry *sx, int j) const { return dotSparse(sx, j); }
void DotKernel::evalPairs(int i, const int *js, int n, extended *out) const {
  dotPairs(i, js, n, out);
}
void DotKernel::evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                               extended *out) const {
  dotDenseBatch(xs, nSamples, js, n, out);
}
void DotKernel::evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                                extended *out) const {
  dotSparseBatch(sxs, nSamples, js, n, out);
}

PolynomialKernel::PolynomialKernel(SVM *svm) : Kernel(svm) { kernelType = 1; }

void PolynomialKernel::setParameters(int newDegree, double newScale, double newShift) {
  degree = newDegree;
  scale = newScale;
  shift = newShift;
}

void PolynomialKernel::getParameters(int &degreeOut, double &scaleOut, double &shiftOut) const {
  degreeOut = degree;
  scaleOut = scale;
  shiftOut = shift;
}

// The power is a chain of multiplications, not powl, so that every value is reproducible; a degree
// below 2 gives t itself (degree 0 too).
extended PolynomialKernel::value(extended p) const {
  const extended t = p * scale + shift;
  extended result = t;
  for (int n = 1; n < degree; ++n)
    result = result * t;
  return result;
}

extended PolynomialKernel::evalPair(int i, int j) const { return value(dotPair(i, j)); }
extended PolynomialKernel::evalDense(const double *x, int j) const { return value(dotDense(x, j)); }
extended PolynomialKernel::evalSparse(const SparseEntry *sx, int j) const {
  return value(dotSparse(sx, j));
}
void PolynomialKernel::evalPairs(int i, const int *js, int n, extended *out) const {
  dotPairs(i, js, n, out);
  for (int m = 0; m < n; ++m)
    out[m] = value(out[m]);
}
void PolynomialKernel::evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                                      extended *out) const {
  dotDenseBatch(xs, nSamples, js, n, out);
  for (int s = 0; s < nSamples; ++s, out += n)
    for (int m = 0; m < n; ++m)
      out[m] = value(out[m]);
}
void PolynomialKernel::evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js,
                                       int n, extended *out) const {
  dotSparseBatch(sxs, nSamples, js, n, out);
  for (int s = 0; s < nSamples; ++s, out += n)
    for (int m = 0; m < n; ++m)
      out[m] = value(out[m]);
}

SigmoidKernel::SigmoidKernel(SVM *svm) : Kernel(svm) { kernelType = 3; }

void SigmoidKernel::setParameters(double newScale, double newShift) {
  scale = newScale;
  shift = newShift;
}

void SigmoidKernel::getParameters(double &scaleOut, double &shiftOut) const {
  scaleOut = scale;
  shiftOut = shift;
}

// tanh(t) as -sign(t)·w/(w + 2) with w = exp(-|2t|) - 1: the exponent is never positive, so no
// finite t overflows, and large |t| gives exactly ±1.
extended SigmoidKernel::value(extended p) const {
  const extended t = p * scale + shift;
  const extended u = -std::fabs(t + t);
  extended w = expm1l(u);
  if (w == 0)
    w = u; // keeps the sign of zero and the tiniest values that underflow
  const extended q = w * (1 / (w + 2));
  const extended signed_q = std::signbit(t) ? q * 1 : q * -1;
  return static_cast<double>(signed_q);
}

extended SigmoidKernel::evalPair(int i, int j) const { return value(dotPair(i, j)); }
extended SigmoidKernel::evalDense(const double *x, int j) const { return value(dotDense(x, j)); }
extended SigmoidKernel::evalSparse(const SparseEntry *sx, int j) const {
  return value(dotSparse(sx, j));
}
void SigmoidKernel::evalPairs(int i, const int *js, int n, extended *out) const {
  dotPairs(i, js, n, out);
  for (int m = 0; m < n; ++m)
    out[m] = value(out[m]);
}
void SigmoidKernel::evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                                   extended *out) const {
  dotDenseBatch(xs, nSamples, js, n, out);
  for (int s = 0; s < nSamples; ++s, out += n)
    for (int m = 0; m < n; ++m)
      out[m] = value(out[m]);
}
void SigmoidKernel::evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js,
                                    int n, extended *out) const {
  dotSparseBatch(sxs, nSamples, js, n, out);
  for (int s = 0; s < nSamples; ++s, out += n)
    for (int m = 0; m < n; ++m)
      out[m] = value(out[m]);
}
