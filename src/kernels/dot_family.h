// The kernels built on one dot product p: DotKernel (p), PolynomialKernel ((p·scale +
// shift)^degree) and SigmoidKernel (tanh(p·scale + shift)). Parameters are stored as given, never
// validated (a degree beyond PolynomialKernel::kMaxDegree is refused later, by train and
// writeModel); the dot and polynomial values are returned in extended precision, the sigmoid value
// rounded to double.
#pragma once

#include "kernels/kernel.h"

class DotKernel : public Kernel {
public:
  explicit DotKernel(SVM *machine);
  extended evalPair(int i, int j) const override;
  extended evalDense(const double *x, int j) const override;
  extended evalSparse(const SparseEntry *sx, int j) const override;
  void evalPairs(int i, const int *js, int n, extended *out) const override;
  void evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                      extended *out) const override;
  void evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                       extended *out) const override;
};

class PolynomialKernel : public Kernel {
public:
  explicit PolynomialKernel(SVM *machine);
  extended evalPair(int i, int j) const override;
  extended evalDense(const double *x, int j) const override;
  extended evalSparse(const SparseEntry *sx, int j) const override;
  void evalPairs(int i, const int *js, int n, extended *out) const override;
  void evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                      extended *out) const override;
  void evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                       extended *out) const override;

  // Each value takes degree - 1 multiplications, so a larger degree would make every decision
  // run for hours; the model reader takes one as corrupt, and train and writeModel refuse it.
  static constexpr int kMaxDegree = 1000;

  void setParameters(int degree, double scale, double shift);
  void getParameters(int &degreeOut, double &scaleOut, double &shiftOut) const;
  bool parametersInRange() const override { return degree <= kMaxDegree; }

  int degree = 2;
  double scale = 1.0;
  double shift = 1.0;

private:
  extended value(extended p) const;
};

class SigmoidKernel : public Kernel {
public:
  explicit SigmoidKernel(SVM *machine);
  extended evalPair(int i, int j) const override;
  extended evalDense(const double *x, int j) const override;
  extended evalSparse(const SparseEntry *sx, int j) const override;
  void evalPairs(int i, const int *js, int n, extended *out) const override;
  void evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                      extended *out) const override;
  void evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                       extended *out) const override;

  void setParameters(double scale, double shift);
  void getParameters(double &scaleOut, double &shiftOut) const;

  double scale = 1.0;
  double shift = 1.0;

private:
  extended value(extended p) const;
};
