// Kernel: the similarity k(a, b) over a machine's stored examples. A kernel is bound to one machine
// at construction (and becomes its current kernel), reads the machine's examples, dim, nExamples
// and sparse_mode at every call, and never owns them. Values are extended precision; each kernel
// says where it rounds to double. The kernel classes, their type codes and names are listed in
// kernels/registry.h.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/extended.h"
#include "common/sparse.h"

class SVM;

// One parameter as a kernel takes it: a whole number, a real or a text (the alternatives are in
// the order of ParameterType, kernels/registry.h).
using KernelParameter = std::variant<std::int32_t, double, std::string>;
using KernelParameters = std::vector<KernelParameter>;

// What the certified decision stage needs in order to bound a kernel's values: the formula and its
// numbers exactly as the kernel stores them. A kernel without one is always evaluated exactly.
struct KernelFormula {
  enum class Family { none, dot, polynomial, sigmoid, gaussian, user };
  Family family = Family::none;
  int degree = 0;
  double scale = 0, shift = 0; // polynomial and sigmoid: t = p·scale + shift
  double gamma = 0;            // gaussian and user: exp(-gamma·‖a - b‖²)
  // user: the squared norm of each stored example, or null while init() has not built them
  const std::vector<double> *norms = nullptr;
};

class Kernel {
public:
  explicit Kernel(SVM *machine);
  Kernel(const Kernel &) = delete;
  Kernel &operator=(const Kernel &) = delete;

  // Prepares per-example tables once the machine's examples are in place.
  virtual void init() {}
  virtual extended evalPair(int i, int j) const = 0;
  virtual extended evalDense(const double *x, int j) const = 0;
  virtual extended evalSparse(const SparseEntry *sx, int j) const = 0;
  virtual ~Kernel() = default;
  // k(i, js[m]) into out[m] for m = 0 … n−1, each bit for bit what evalPair(i, js[m]) returns.
  // Kernels override it to keep several evaluations in flight; the cache fills columns with it.
  virtual void evalPairs(int i, const int *js, int n, extended *out) const {
    for (int m = 0; m < n; ++m)
      out[m] = evalPair(i, js[m]);
  }
  // k(xs[s], stored example js[m]) into out[s·n + m] for s = 0 … nSamples−1 and m = 0 … n−1, each
  // bit for bit what evalDense(xs[s], js[m]) returns. Kernels override it to keep several sums in
  // flight and to reuse each stored example across the samples; the decision functions call it.
  virtual void evalDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                              extended *out) const {
    for (int s = 0; s < nSamples; ++s, out += n)
      for (int m = 0; m < n; ++m)
        out[m] = evalDense(xs[s], js[m]);
  }
  // The same for sparse samples, each bit for bit what evalSparse(sxs[s], js[m]) returns.
  virtual void evalSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                               extended *out) const {
    for (int s = 0; s < nSamples; ++s, out += n)
      for (int m = 0; m < n; ++m)
        out[m] = evalSparse(sxs[s], js[m]);
  }

  // The parameters in the order and alternatives of the kernel's registry row; setParameterValues
  // takes a list of that shape (anything else throws std::bad_variant_access) and sets them as the
  // kernel's typed setter does.
  virtual KernelParameters parameterValues() const { return {}; }
  virtual void setParameterValues(const KernelParameters &) {}
  virtual KernelFormula formula() const { return {}; }

  // Dot products in extended precision, summed strictly left to right. Between two stored examples
  // of a dense machine that has nonZeroExamples (machine/machine.h) only the second one's non-zero
  // components are visited, which leaves every sum as it is.
  extended dotPair(int i, int j) const;
  extended dotDense(const double *x, int j) const;
  extended dotSparse(const SparseEntry *sx, int j) const;
  // dotPair(i, js[m]) into out[m] for m = 0 … n−1, bit for bit; dense products run several sums
  // side by side, each in its own order (kernels/dot_batch.cpp).
  void dotPairs(int i, const int *js, int n, extended *out) const;
  // dotDense(xs[s], js[m]) into out[s·n + m], bit for bit, in the layout of evalDenseBatch.
  void dotDenseBatch(const double *const *xs, int nSamples, const int *js, int n,
                     extended *out) const;
  // dotSparse(sxs[s], js[m]) into out[s·n + m], bit for bit, in the layout of evalSparseBatch.
  void dotSparseBatch(const SparseEntry *const *sxs, int nSamples, const int *js, int n,
                      extended *out) const;

  SVM *machine;
  int kernelType = -1;
};
