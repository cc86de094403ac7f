// Kernel: the similarity k(a, b) over a machine's stored examples. A kernel is bound to one machine
// at construction (and becomes its current kernel), reads the machine's examples, dim, nExamples and
// sparse_mode at every call, and never owns them. Values are extended precision; each kernel says
// where it rounds to double. Type codes: 0 dot, 1 polynomial, 2 gaussian, 3 sigmoid, 4 user.
#pragma once

#include "common/extended.h"
#include "common/sparse.h"

class SVM;

class Kernel {
public:
  explicit Kernel(SVM* machine);
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Prepares per-example tables once the machine's examples are in place.
  virtual void init() {}
  virtual extended evalPair(int i, int j) const = 0;
  virtual extended evalDense(const double* x, int j) const = 0;
  virtual extended evalSparse(const SparseEntry* sx, int j) const = 0;
  virtual ~Kernel() = default;

  // Dot products in extended precision, summed strictly left to right.
  extended dotPair(int i, int j) const;
  extended dotDense(const double* x, int j) const;
  extended dotSparse(const SparseEntry* sx, int j) const;

  SVM* machine;
  int kernelType = -1;
};
