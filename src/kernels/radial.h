// The radial kernels exp(-gamma·‖a - b‖²). GaussianKernel takes its width σ as a number
// (gamma = 1/σ²), UserKernel as a decimal text (gamma = 1/(2σ²)); only gamma is stored. Both keep
// the squared norms of the machine's stored examples, built by init(), which must run before
// evalPair (and before the UserKernel's evalDense and evalSparse). Values are rounded to double.
#pragma once

#include <string>
#include <vector>

#include "kernels/kernel.h"

// What the radial kernels share: gamma, the table of squared norms and the values over pairs of
// stored examples, which expand ‖a - b‖² through the table.
class RadialKernel : public Kernel {
public:
  using Kernel::Kernel;
  void init() override;
  extended evalPair(int i, int j) const override;
  void evalPairs(int i, const int *js, int n, extended *out) const override;

  double gamma = 0;
  std::vector<double> norms; // squared norm of each stored example, as of the last init()
  bool normsReady = false;
};

class GaussianKernel : public RadialKernel {
public:
  static constexpr std::int32_t kType = 2; // the model file's code (kernels/registry.h)
  explicit GaussianKernel(SVM *machine);
  extended evalDense(const double *x, int j) const override;
  extended evalSparse(const SparseEntry *sx, int j) const override;
  void evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                      extended *out) const override;
  void evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                       extended *out) const override;
  KernelParameters parameterValues() const override;
  void setParameterValues(const KernelParameters &values) override;
  KernelFormula formula() const override;

  void setParameters(double stdDev);
  void getParameters(double &stdDevOut) const;

  // The width a kernel set to stdDev gives back (and a model file holds), with no kernel made:
  // 0 or infinite when gamma cannot hold it.
  static double storedStdDev(double stdDev);
};

class UserKernel : public RadialKernel {
public:
  static constexpr std::int32_t kType = 4;
  explicit UserKernel(SVM *machine);
  extended evalDense(const double *x, int j) const override;
  extended evalSparse(const SparseEntry *sx, int j) const override;
  void evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                      extended *out) const override;
  void evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                       extended *out) const override;
  KernelParameters parameterValues() const override;
  void setParameterValues(const KernelParameters &values) override;
  KernelFormula formula() const override;

  // The width is the number strtod reads at the start of the text (0 when there is none); the
  // getter gives it back with "%g", six significant digits.
  void setParameters(const std::string &widthText);
  void getParameters(std::string &widthTextOut) const;

  // The width text a kernel set to widthText gives back (and a model file holds), with no kernel
  // made: "0" or "inf" when gamma cannot hold it.
  static std::string storedWidth(const std::string &widthText);

private:
  static double gammaOf(const std::string &widthText);
  static std::string widthTextOf(double gamma);
};
