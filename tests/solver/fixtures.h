// Test fixtures of the training engine: a kernel over a fixed matrix that counts and logs its
// evaluations, deterministic generated problems, and independent re-computations of the solver's
// quantities (objective, gradient, optimality gap) from the kernel matrix alone.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "kernels/kernel.h"
#include "machine/machine.h"
#include "solver/cache.h"

namespace fixtures {

// K(i, j) = values[i·n + j]; the machine's stored examples are ignored. Every evalPair is counted,
// and every batched call logs the solver's iteration, shrink state and the indices asked for.
class MatrixKernel : public Kernel {
public:
  struct Call {
    int iter;
    bool shrunk;
    int nActive;
    int i;
    std::vector<int> js;
  };

  MatrixKernel(SVM *svm, int n, std::vector<double> values)
      : Kernel(svm), n_(n), values_(std::move(values)) {}

  extended evalPair(int i, int j) const override {
    ++evaluations;
    return values_[static_cast<std::size_t>(i) * n_ + j];
  }
  extended evalDense(const double *, int) const override { return 0; }
  extended evalSparse(const SparseEntry *, int) const override { return 0; }
  void evalPairs(int i, const int *js, int n, extended *out) const override {
    calls.push_back({machine->iter, machine->shrunk, machine->nActive, i, {js, js + n}});
    if (onFill)
      onFill(*machine);
    Kernel::evalPairs(i, js, n, out);
  }
  void init() override { ++inits; }

  double at(int i, int j) const { return values_[static_cast<std::size_t>(i) * n_ + j]; }

  mutable long evaluations = 0;
  mutable std::vector<Call> calls;
  // Runs at every batched call, before it evaluates: a window onto the solver between steps.
  std::function<void(const SVM &)> onFill;
  int inits = 0;

private:
  int n_;
  std::vector<double> values_;
};

// Deterministic uniform numbers in [-1, 1) (splitmix64).
class Random {
public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
  }

private:
  std::uint64_t state_;
};

// Examples as rows of doubles, with the pointer array train takes.
struct Problem {
  int dim = 0;
  std::vector<std::vector<double>> rows;
  std::vector<const double *> pointers;
  std::vector<double> targets;

  int size() const { return static_cast<int>(rows.size()); }
  const double *const *dense() const { return pointers.data(); }
};

// n points uniform in [-1, 1)^dim; label +1 where w·x + 0.1 > 0 for a fixed w, flipped for every
// `flipEvery`-th point (0: none) so that the classes overlap.
inline Problem classification(int n, int dim, std::uint64_t seed, int flipEvery = 0) {
  Random random(seed);
  Problem p;
  p.dim = dim;
  for (int e = 0; e < n; ++e) {
    std::vector<double> x(dim);
    double score = 0.1;
    for (int k = 0; k < dim; ++k) {
      x[k] = random.next();
      score += x[k] * (k % 2 == 0 ? 1.0 : -0.5);
    }
    double label = score > 0 ? 1 : -1;
    if (flipEvery > 0 && e % flipEvery == flipEvery - 1)
      label = -label;
    p.rows.push_back(std::move(x));
    p.targets.push_back(label);
  }
  for (const auto &row : p.rows)
    p.pointers.push_back(row.data());
  return p;
}

// n points uniform in [-1, 1)^dim with target sin(3·x0) + x1 (dim >= 2).
inline Problem regression(int n, int dim, std::uint64_t seed) {
  Problem p = classification(n, dim, seed);
  for (int e = 0; e < n; ++e)
    p.targets[e] = std::sin(3 * p.rows[e][0]) + p.rows[e][1];
  return p;
}

inline std::vector<double> linearMatrix(const Problem &p) {
  const int n = p.size();
  std::vector<double> k(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int d = 0; d < p.dim; ++d)
        s += p.rows[i][d] * p.rows[j][d];
      k[static_cast<std::size_t>(i) * n + j] = s;
    }
  return k;
}

inline std::vector<double> gaussianMatrix(const Problem &p, double gamma) {
  const int n = p.size();
  std::vector<double> k(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int d = 0; d < p.dim; ++d) {
        const double diff = p.rows[i][d] - p.rows[j][d];
        s += diff * diff;
      }
      k[static_cast<std::size_t>(i) * n + j] = std::exp(-gamma * s);
    }
  return k;
}

// Cache size in MiB that holds exactly `columns` columns of nVars doubles (plus half a column).
inline double cacheMegFor(int columns, int nVars) {
  return (columns + 0.5) * 8.0 * nVars / 1048576;
}

// A machine with a matrix kernel over a problem; train() trains it with the options set so far.
struct Machine {
  StandardSVM svm;
  MatrixKernel kernel;
  const Problem &problem;

  Machine(const Problem &p, std::vector<double> k, bool regression = false)
      : kernel(&svm, p.size(), std::move(k)), problem(p) {
    svm.regression_mode = regression;
  }
  int train(int maxIterMillions = 1) {
    return svm.train(problem.dense(), nullptr, problem.targets.data(), problem.size(), problem.dim,
                     maxIterMillions);
  }
  // Sets what train sets before prepareTraining, and prepares: for driving the solver by hand.
  int prepare() {
    const int l = problem.size();
    svm.nVars = svm.regression_mode ? 2 * l : l;
    svm.nOriginal = l;
    svm.nExamples = l;
    svm.dim = problem.dim;
    svm.denseExamples = problem.dense();
    svm.targets = problem.targets.data();
    if (!svm.regression_mode)
      svm.y = svm.targets;
    return svm.prepareTraining();
  }
  // One pair step as solve makes it, without the gradient update.
  void step(int i, int j) {
    svm.colI = svm.cache->getColumn(i);
    svm.colJ = svm.cache->getColumn(j);
    svm.alphaOldI = svm.alpha[i];
    svm.alphaOldJ = svm.alpha[j];
    svm.updatePair(i, j);
  }
};

// Q[s][t] of the trained problem, from the kernel matrix and the machine's y (variables map to
// examples modulo nOriginal).
inline long double q(const StandardSVM &svm, const MatrixKernel &k, int s, int t) {
  const int l = svm.nOriginal;
  return static_cast<long double>(svm.y[s]) * svm.y[t] * k.at(s % l, t % l);
}

// The linear term p[t] that the gradient starts from.
inline long double linearTerm(const StandardSVM &svm, int t) {
  if (!svm.regression_mode)
    return -1;
  const int l = svm.nOriginal;
  return t < l ? svm.eps_regression + svm.targets[t] : svm.eps_regression - svm.targets[t - l];
}

// The gradient Q·alpha + p at every variable, recomputed from scratch.
inline std::vector<long double> freshGradient(const StandardSVM &svm, const MatrixKernel &k) {
  std::vector<long double> g(svm.nVars);
  for (int t = 0; t < svm.nVars; ++t) {
    long double sum = linearTerm(svm, t);
    for (int s = 0; s < svm.nVars; ++s)
      sum += q(svm, k, t, s) * svm.alpha[s];
    g[t] = sum;
  }
  return g;
}

// ½·alphaᵀQ·alpha + pᵀalpha for any alpha.
inline long double objective(const StandardSVM &svm, const MatrixKernel &k,
                             const std::vector<double> &alpha) {
  long double f = 0;
  for (int t = 0; t < svm.nVars; ++t) {
    long double qa = 0;
    for (int s = 0; s < svm.nVars; ++s)
      qa += q(svm, k, t, s) * alpha[s];
    f += alpha[t] * (0.5L * qa + linearTerm(svm, t));
  }
  return f;
}

// Largest violation of the optimality conditions over all variables, with a fresh gradient:
// max over variables free to rise of −y·G minus min over variables free to fall of −y·G.
inline long double kktGap(const StandardSVM &svm, const MatrixKernel &k) {
  const std::vector<long double> g = freshGradient(svm, k);
  long double up = -INFINITY;
  long double low = INFINITY;
  for (int t = 0; t < svm.nVars; ++t) {
    const long double v = -svm.y[t] * g[t];
    const double bound = svm.upperBound.empty() ? svm.C : svm.upperBound[t];
    const bool belowC = svm.alpha[t] < bound - svm.eps_bornes;
    const bool aboveZero = svm.alpha[t] > svm.eps_bornes;
    const bool canRise = svm.y[t] > 0 ? belowC : aboveZero;
    const bool canFall = svm.y[t] > 0 ? aboveZero : belowC;
    if (canRise)
      up = std::fmax(up, v);
    if (canFall)
      low = std::fmin(low, v);
  }
  return up - low;
}

// Decision value at stored example e from the extracted model, computed here from the kernel
// matrix: sum of svCoef · K(e, example of the support vector) + b.
inline double decisionAt(const Machine &m, int e) {
  long double f = 0;
  for (int k = 0; k < m.svm.n_sv; ++k)
    f += m.svm.svCoef[k] * m.kernel.at(e, m.svm.svIndex[k] % m.svm.nOriginal);
  return static_cast<double>(f + m.svm.b);
}

} // namespace fixtures
