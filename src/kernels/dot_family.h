// The kernels built on one dot product p: DotKernel (p), PolynomialKernel ((p·scale +
// shift)^degree) and SigmoidKernel (tanh(p·scale + shift)). Parameters are stored as given, never
// validated (a degree beyond PolynomialKernel::kMaxDegree is refused later, by train and
// writeModel); the dot and polynomial values are returned in extended precision, the sigmoid value
// rounded to double.
#pragma once

#include "kernels/kernel.h"

// The evaluations of a kernel f(p) of the dot product: every one forms the same p as Kernel's dot
// products and hands it to Derived::value, so single and batched values agree bit for bit.
template <class Derived> class DotFunctionKernel : public Kernel {
public:
  using Kernel::Kernel;

  extended evalPair(int i, int j) const final { return self().value(dotPair(i, j)); }
  extended evalDense(const double *x, int j) const final { return self().value(dotDense(x, j)); }
  extended evalSparse(const SparseEntry *sx, int j) const final {
    return self().value(dotSparse(sx, j));
  }
  void evalPairs(int i, const int *js, int n, extended *out) const final {
    dotPairs(i, js, n, out);
    applyValue(1, n, out);
  }
  void evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                      extended *out) const final {
    dotDenseBatch(xs, nSamples, js, n, out);
    applyValue(nSamples, n, out);
  }
  void evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                       extended *out) const final {
    dotSparseBatch(sxs, nSamples, js, n, out);
    applyValue(nSamples, n, out);
  }

private:
  const Derived &self() const { return static_cast<const Derived &>(*this); }

  // Replaces the rows × n dot products in out by their kernel values.
  void applyValue(int rows, int n, extended *out) const {
    for (int s = 0; s < rows; ++s, out += n)
      for (int m = 0; m < n; ++m)
        out[m] = self().value(out[m]);
  }
};

class DotKernel : public DotFunctionKernel<DotKernel> {
public:
  static constexpr std::int32_t kType = 0; // the model file's code (kernels/registry.h)
  explicit DotKernel(SVM *machine);
  KernelFormula formula() const override;

  static extended value(extended p) { return p; }
};

class PolynomialKernel : public DotFunctionKernel<PolynomialKernel> {
public:
  static constexpr std::int32_t kType = 1;
  explicit PolynomialKernel(SVM *machine);
  KernelParameters parameterValues() const override;
  void setParameterValues(const KernelParameters &values) override;
  KernelFormula formula() const override;

  // Each value takes degree - 1 multiplications, so a larger degree would make every decision
  // run for hours; the model reader takes one as corrupt, and train and writeModel refuse it.
  static constexpr int kMaxDegree = 1000;

  void setParameters(int degree, double scale, double shift);
  void getParameters(int &degreeOut, double &scaleOut, double &shiftOut) const;

  extended value(extended p) const;

  int degree = 2;
  double scale = 1.0;
  double shift = 1.0;
};

class SigmoidKernel : public DotFunctionKernel<SigmoidKernel> {
public:
  static constexpr std::int32_t kType = 3;
  explicit SigmoidKernel(SVM *machine);
  KernelParameters parameterValues() const override;
  void setParameterValues(const KernelParameters &values) override;
  KernelFormula formula() const override;

  void setParameters(double scale, double shift);
  void getParameters(double &scaleOut, double &shiftOut) const;

  extended value(extended p) const;

  double scale = 1.0;
  double shift = 1.0;
};

// tanh(t) in extended precision as the sigmoid kernel evaluates it (before its rounding to
// double); the certified stage bounds its error against this very formula.
extended sigmoidTanh(extended t);
