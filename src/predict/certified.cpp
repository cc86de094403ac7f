// Certified decision values. For a sample x the exact path (StandardSVM::decision) returns
//
//   R = fl_d(S_n + b),  S_0 = 0,  S_i = fl_d(fl_e(S_{i−1} + fl_e(k_i · a_i))),
//
// with a_i the coefficients, k_i the exact kernel values (extended for the dot and polynomial
// kernels, already rounded to double for the others), fl_e rounding to extended (unit roundoff
// u_e = 2^-64, no underflow for anything built from doubles here) and fl_d rounding to double
// (u_d = 2^-53; a result in the subnormal range may be off by η = 2^-1075 instead). This file
// computes A, an approximation in extended, and a bound B with |A − R| ≤ B. When |A| > B, R is
// neither +0 nor −0 nor NaN and has A's sign.
//
// The derivations below are laid out by hand; the formatter would break their formulas.
// clang-format off
// Sum. With t_i = a_i·k_i, each step of the exact sum multiplies its running error by at most
// (1 + u_e)²(1 + u_d) ≤ 1 + ρ, ρ = u_d(1 + 2^-8), and adds at most η, so
//   |S_n − Σ t_i| ≤ γ_{n+1}(ρ) Σ|t_i| + 2nη,   γ_m(u) = m·u / (1 − m·u).
// The approximation sums a_i·k̂_i in extended:
//   |A' − (b + Σ a_i k̂_i)| ≤ γ_{n+1}(u_e)(|b| + Σ|a_i k̂_i|).
// With per-term bounds |k_i − k̂_i| ≤ E_i (below) and |t_i| ≤ |a_i|(|k̂_i| + E_i):
//   |A − (S_n + b)| ≤ B_S = γ_{n+1}(u_e)(|b| + Σ|a_i k̂_i|) + Σ|a_i|E_i
//                          + γ_{n+1}(ρ)Σ|a_i|(|k̂_i| + E_i) + 2nη,
// and the final addition of doubles is exact below the normal range, so |R − (S_n + b)| ≤
// u_d|S_n + b| ≤ u_d(|A| + B_S), giving B = B_S + u_d(|A| + B_S). None of this holds if the exact
// path overflows: a sample gets no bound when |b| + Σ|a_i|(|k̂_i| + E_i), any |k̂_i| + E_i (the
// exact radial value is rounded to double) or a squared norm exceeds 2^1000.
//
// Dot products. p̂ (blocked_product.h) has every term x_k·y_k rounded at most m = depth() times,
// plus at most η per fused multiply-add that underflows: |p̂ − P| ≤ e_A = γ_m(u_d)·Sxy + 2·dim·η,
// Sxy = Σ|x_k y_k| ≤ ‖x‖·‖y‖ (Cauchy–Schwarz). The exact path's extended sum, one product and one
// addition per term: |p_e − P| ≤ e_R = γ_dim(u_e)·Sxy. Squared norms N = ‖x‖² are computed the same
// blocked way, all terms non-negative: N ≤ (N̂ + 2·dim·η) / (1 − γ_m(u_d)).
//
// Kernels, with E = |k − k̂| (k exact, k̂ approximate):
// - dot: k̂ = p̂, k = p_e, E = e_A + e_R.
// - polynomial, sigmoid: t = P·s + c. Both paths form fl_e(fl_e(p·s) + c) from their own p, so
//   |t̂ − t| ≤ Δ_A = |s|e_A + 4u_e(|s|P⁺ + |c|) and |t_e − t| ≤ Δ_R = |s|e_R + 4u_e(|s|P⁺ + |c|),
//   P⁺ = |p̂| + e_A + e_R; Δ = Δ_A + Δ_R, T = |t̂| + Δ ≥ |t̂|, |t_e|.
//   Degree below 2: E = Δ. Degree d ≥ 2: either path's power (a chain or squaring, d − 1 rounded
//   multiplications in all) is within γ_{d−1}(u_e) relative of the power of its own t, and
//   |t_e^d − t̂^d| ≤ d·T^{d−1}·Δ, so E = 2γ_{d−1}(u_e)·T^d + d·T^{d−1}·Δ.
//   Sigmoid: both paths evaluate tanh by w = expm1l(−|2t|), w·(1/(w + 2)), sign flip. With expm1l
//   within ρ_x relative, q = w/(w + 2) moves by at most 2ρ_x relative (|w/(w + 2)| ≤ 1 on
//   [−1, 0]) and three more roundings follow: ρ_s = 2ρ_x + 4u_e. The exact value is then rounded to
//   double (u_d, η). tanh′ = sech² ≤ 4e^{−2|t|}, so between t̂ and t_e it is at most
//   min(1, 4e^{−2μ}), μ = max(0, |t̂| − Δ): E = Δ·min(1, 4e^{−2μ}) + (2ρ_s + 2u_d)·min(1, T) + η.
// - gaussian: the exact path sums −(x_k − y_k)² in extended (two roundings per term before the
//   addition, all terms of one sign) and multiplies by gamma: its exponent is gamma·D within
//   γ_{dim+3}(u_e) relative, D = ‖x − y‖². The approximation expands D = ‖x‖² + ‖y‖² − 2x·y:
//   D̂ = max(0, fl_e(fl_e(N̂x + N̂y) − 2p̂)), |D̂ − D| ≤ ΔD = γ_m(u_d)(Nx + Ny) + 4·dim·η + 2e_A
//   + 3u_e(N̂x + N̂y + 2|p̂|) (clamping at 0 only moves D̂ towards D ≥ 0). Both exponents (and the
//   approximation's own fl_e(D̂·gamma)) lie in [gamma·max(0, D̂ − r), gamma·(D̂ + r)] = [Zlo, Zhi],
//   r = ΔD + γ_{dim+3}(u_e)(D̂ + ΔD) + u_e·D̂.
// - user: the exact path forms fl_e(fl_e(2p_e − q) − n_j)·gamma with q = fl_d(‖x‖² summed in
//   extended), |q − Nx| ≤ (u_d + 2γ_dim(u_e))Nx + η, and the kernel's stored norm n_j (used by
//   both paths as it is). The approximation takes D̂ = fl_e(fl_e(N̂x + n_j) − 2p̂) with
//   |D̂ − (q + n_j − 2p_e)| ≤ |q − N̂x| + 2(e_A + e_R) + rounding ≤ r₀,
//   r₀ = (u_d + 2γ_dim(u_e) + γ_m(u_d))Nx + 2η + 2·dim·η + 2(e_A + e_R) + 8u_e(Nx + |n_j| + 2P⁺);
//   with the product by gamma, r = r₀ + 2u_e(|D̂| + r₀), and both exponents lie in
//   [gamma(D̂ − r), gamma(D̂ + r)] (no clamp: n_j need not be x's partner, and the exponent may
//   come out positive).
//   Radial kernels then: both exact exp(−Z) lie in [0, e^{−Zlo}], differ by at most
//   e^{−Zlo}·W (W = Zhi − Zlo, mean value theorem); expl adds ρ_x on either side, the exact
//   path's rounding to double u_d and η: E = e^{−Zlo}(min(W, 1) + 2ρ_x + 2u_d) + η. For W ≤ 1,
//   e^{−Zlo} ≤ e^{−Ẑ}e^{W} ≤ k̂(1 + 2W)/(1 − ρ_x); otherwise it is expl(−Zlo)(1 + 2ρ_x).
//
// Dot kernel, weight form. The exact path's value is linear in x, so a pair's approximation is one
// product with its weight vector w = Σ a_i·y_i: ŵ_k is the sum of a_i·y_ik in extended (each term
// and addition rounded, γ_{n+1}(u_e) relative of W_k = Σ|a_i y_ik|) rounded to double (u_d, η), so
// |ŵ_k − w_k| ≤ δ·W_k + η, δ = γ_{n+1}(u_e) + u_d(1 + γ_{n+1}(u_e)). With C = Σ|a_i|·‖y_i‖ ≥ ‖W‖
// (triangle inequality) and Cauchy–Schwarz everywhere, for A = fl_e(p̂ + b), p̂ ≈ ŵ·x:
//   |A − (p̂ + b)| ≤ u_e(|p̂| + |b|),   |p̂ − ŵ·x| ≤ γ_m(u_d)‖ŵ‖‖x‖ + 2·dim·η,
//   |ŵ·x − w·x| ≤ δ·C‖x‖ + η√dim‖x‖,
//   |w·x − S_n| ≤ Σ|a_i|e_R,i + γ_{n+1}(ρ)Σ|t_i| + 2nη ≤ (γ_dim(u_e) + γ_{n+1}(ρ)(1 + γ_dim(u_e)))·C‖x‖ + 2nη,
// and B follows from their sum B_S as above. The exact path cannot overflow while |b| +
// (1 + γ_dim(u_e))·C‖x‖ ≤ 2^1000. The same weight vectors serve every sample, so they are built
// once per model, and only for a model with more stored vectors than pairs.
//
// ρ_x = 2^-56 bounds the relative error of the x87 expl and expm1l (a few extended ulps in fact;
// tests/predict/certified_test.cpp checks them against a 113-bit reference).
//
// The bound itself is computed in extended with every operation on a non-negative quantity raised
// by 2^-61 relative (more than the operation's rounding and the raise's own), and lower bounds
// lowered alike, so the computed B is no smaller than the B above. Extended underflow can only lose
// amounts below 2^-16000; a floor of 2^-1070 covers them.
// clang-format on
#include "predict/certified.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernels/dot_family.h"
#include "kernels/kernel.h"
#include "predict/predict.h"
#include "predict/vote.h"
#include "machine/machine.h"

namespace {

constexpr extended kUd = 0x1p-53L;
constexpr extended kUe = 0x1p-64L;
constexpr extended kEta = 0x1p-1075L;
constexpr extended kRhoExp = 0x1p-56L;
constexpr extended kRaise = 0x1p-61L;
constexpr extended kFloor = 0x1p-1070L;
constexpr extended kHuge = 0x1p1000L;
constexpr extended kInfinity = std::numeric_limits<extended>::infinity();

// Upper bounds of non-negative results; lower and upper bounds of results of any sign.
extended up(extended x) { return x + x * kRaise; }
extended addUp(extended a, extended b) { return up(a + b); }
extended mulUp(extended a, extended b) { return up(a * b); }
extended lowerOf(extended x) { return x - std::fabs(x) * kRaise; }
extended upperOf(extended x) { return x + std::fabs(x) * kRaise; }

// γ_m(u) = m·u / (1 − m·u), raised; +∞ once m·u reaches 1.
extended gammaUp(extended m, extended u) {
  const extended mu = mulUp(m, u);
  if (!(mu < 1))
    return kInfinity;
  return up(mu / lowerOf(1 - mu));
}

// x^n for x ≥ 0, n ≥ 0, raised at every multiplication.
extended powerUp(extended x, long long n) {
  extended result = 1;
  for (; n > 0; n >>= 1) {
    if (n & 1)
      result = mulUp(result, x);
    if (n > 1)
      x = mulUp(x, x);
  }
  return result;
}

// t^n by squaring in extended: d − 1 rounded multiplications counted with multiplicity.
extended power(extended t, long long n) {
  extended result = 1;
  for (; n > 0; n >>= 1) {
    if (n & 1)
      result = result * t;
    if (n > 1)
      t = t * t;
  }
  return result;
}

using Family = KernelFormula::Family;

struct Term {
  extended value;
  extended error;
};

// Squared norm of a sample: the approximation and an upper bound of the true value and its root.
struct Squares {
  double approx;
  extended upper;
  extended normUpper;
};

// The rows the product runs over and what every pair's bound needs of them and of the kernel. The
// rows are the support vectors, each once however many pairs share it, or for the dot kernel one
// weight vector per pair.
struct Rows {
  Family family = Family::dot;
  int dim = 0;
  std::vector<Squares> rowSquares;
  std::vector<double> userNorms; // the user kernel's stored norm of each support vector
  std::vector<std::vector<double>> weights; // the dot kernel's rows, one per pair
  int degree = 0;
  extended scale = 0, shift = 0, absScale = 0, absShift = 0;
  extended gamma = 0;
  std::optional<BlockedProduct> product;

  extended gA = 0;           // γ_m(u_d), m the product's depth
  extended gR = 0;           // γ_dim(u_e), the exact path's dot product
  extended underflowDot = 0; // 2·dim·η
  extended oneMinusGA = 0;   // lower bound of 1 − gA
  extended twoGPower = 0;    // 2γ_{d−1}(u_e)
  extended gGauss = 0;       // γ_{dim+3}(u_e)
  extended cDot = 0, cSigmoid = 0, cRadial = 0, cUserSquares = 0, userEta = 0;
  extended invOneMinusRho = 0; // upper bound of 1 / (1 − ρ_x)

  Squares squares(double approx) const {
    const extended upper = up(addUp(approx, underflowDot) / oneMinusGA);
    return {approx, upper, up(sqrtl(upper))};
  }
};

// One machine's decision over the rows: its coefficients and the row of each support vector, or
// in the weight form its weight row and the constants of its bound.
struct Pair {
  double b = 0;
  std::vector<double> coef;
  std::vector<int> row;
  extended gSum = 0;  // γ_{n+1}(u_e), the approximate sum
  extended gPath = 0; // γ_{n+1}(ρ), the exact path's sum
  extended nEta = 0;  // 2nη
  // Weight form.
  int weightRow = -1;
  extended coefNorms = 0; // upper bound of C = Σ|a_i|·‖y_i‖
  extended perNorm = 0;   // the bound's multiple of ‖x‖
  extended fixed = 0;     // the bound's part that holds for every sample
};

// A model as the approximation sees it: one pair for a binary machine, or a one-vs-one model's
// pairs in model order over shared rows.
struct Model {
  Rows rows;
  std::vector<Pair> pairs;
  int classes = 2;
};

bool finite(extended v) { return std::isfinite(v); }

// The derivation assumes round-to-nearest everywhere, no flushing of subnormals in the vector unit
// and a 64-bit significand in the x87 unit; a process that changed any of that gets no bound.
bool defaultFloatingPoint() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int mxcsr = 0;
  unsigned short x87 = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(x87));
  const unsigned int flushOrRound = 0x8000 | 0x6000 | 0x0040; // FTZ, rounding control, DAZ
  const unsigned short precisionAndRound = 0x0F00;            // precision, rounding control
  return (mxcsr & flushOrRound) == 0 && (x87 & precisionAndRound) == 0x0300;
#else
  return false;
#endif
}

// A machine the approximation can read: a dense model whose every support vector is stored.
bool readable(const StandardSVM &machine) {
  const int n = machine.n_sv;
  if (!machine.modelReady || machine.sparse_mode || machine.kernel == nullptr ||
      machine.kernel->machine != &machine || n < 0 || machine.dim < 0 ||
      !std::isfinite(machine.b) || machine.svIndex.size() < static_cast<std::size_t>(n) ||
      machine.svCoef.size() < static_cast<std::size_t>(n) ||
      (n > 0 && (machine.nOriginal <= 0 || machine.denseExamples == nullptr)))
    return false;
  for (int i = 0; i < n; ++i)
    if (machine.svIndex[static_cast<std::size_t>(i)] < 0 ||
        machine.denseExamples[machine.svIndex[static_cast<std::size_t>(i)] % machine.nOriginal] ==
            nullptr ||
        !std::isfinite(machine.svCoef[static_cast<std::size_t>(i)]))
      return false;
  return true;
}

const double *supportVector(const StandardSVM &machine, int i) {
  return machine.denseExamples[machine.svIndex[static_cast<std::size_t>(i)] % machine.nOriginal];
}

// The kernel's numbers, which every pair of a model must share for one product to serve them all.
bool sameFormula(const KernelFormula &a, const KernelFormula &b) {
  return a.family == b.family && a.degree == b.degree && std::memcmp(&a.scale, &b.scale, sizeof a.scale) == 0 &&
         std::memcmp(&a.shift, &b.shift, sizeof a.shift) == 0 &&
         std::memcmp(&a.gamma, &b.gamma, sizeof a.gamma) == 0;
}

// The kernel's numbers into rows; false when the approximation does not cover the kernel.
bool takeFormula(Rows &rows, const KernelFormula &formula, int dim) {
  if (formula.family == Family::none ||
      (formula.family == Family::user && formula.norms == nullptr))
    return false;
  rows.family = formula.family;
  rows.dim = dim;
  rows.degree = formula.degree;
  rows.scale = formula.scale;
  rows.shift = formula.shift;
  rows.gamma = formula.gamma;
  if (!finite(rows.scale) || !finite(rows.shift) || !finite(rows.gamma) || rows.gamma < 0)
    return false;
  rows.absScale = std::fabs(rows.scale);
  rows.absShift = std::fabs(rows.shift);
  return true;
}

// The constants of the derivation that depend on the product and the kernel only.
bool takeConstants(Rows &m) {
  const extended dim = m.dim;
  m.gA = gammaUp(m.product->depth(), kUd);
  m.gR = gammaUp(dim, kUe);
  m.underflowDot = mulUp(2 * dim, kEta);
  m.oneMinusGA = lowerOf(1 - m.gA);
  if (!(m.oneMinusGA > 0))
    return false;
  m.twoGPower = 2 * gammaUp(m.degree > 1 ? m.degree - 1 : 0, kUe); // no overflow at INT_MIN
  m.gGauss = gammaUp(dim + 3, kUe);
  m.cDot = addUp(m.gA, m.gR);
  m.cSigmoid = up(4 * kRhoExp + 8 * kUe + 2 * kUd);
  m.cRadial = up(2 * kRhoExp + 2 * kUd);
  m.cUserSquares = addUp(addUp(kUd, 2 * m.gR), m.gA);
  m.userEta = addUp(2 * kEta, m.underflowDot);
  m.invOneMinusRho = up(1 / (1 - kRhoExp));
  return true;
}

// The sums' constants of a pair of n support vectors.
void takeSums(Pair &pair, int n) {
  pair.gSum = gammaUp(n + 1, kUe);
  pair.gPath = gammaUp(n + 1, up(kUd * (1 + 0x1p-8L)));
  pair.nEta = mulUp(2 * static_cast<extended>(n), kEta);
}

// Squared norms of the rows; false when one is too large for the bound.
bool takeRowSquares(Rows &m, const std::vector<const double *> &rows) {
  m.rowSquares.reserve(rows.size());
  for (const double *row : rows) {
    m.rowSquares.push_back(m.squares(m.product->sumSquares(row)));
    if (!(m.rowSquares.back().upper <= kHuge))
      return false;
  }
  return true;
}

// Support-vector rows: each distinct stored vector once, every pair's terms pointing at it.
bool shareSupportVectors(Model &m, const std::vector<const StandardSVM *> &machines,
                         ProductIsa isa) {
  std::unordered_map<const double *, int> rowOf;
  std::vector<const double *> rows;
  for (const StandardSVM *machine : machines) {
    Pair pair;
    pair.b = machine->b;
    const KernelFormula formula = machine->kernel->formula();
    for (int i = 0; i < machine->n_sv; ++i) {
      const double *vector = supportVector(*machine, i);
      const auto [at, added] = rowOf.emplace(vector, static_cast<int>(rows.size()));
      const int j = machine->svIndex[static_cast<std::size_t>(i)] % machine->nOriginal;
      if (m.rows.family == Family::user) {
        const std::vector<double> &norms = *formula.norms;
        if (static_cast<std::size_t>(j) >= norms.size() || !std::isfinite(norms[j]))
          return false;
        if (added)
          m.rows.userNorms.push_back(norms[j]);
        else if (std::memcmp(&m.rows.userNorms[static_cast<std::size_t>(at->second)], &norms[j],
                             sizeof(double)) != 0)
          return false;
      }
      if (added)
        rows.push_back(vector);
      pair.row.push_back(at->second);
      pair.coef.push_back(machine->svCoef[static_cast<std::size_t>(i)]);
    }
    takeSums(pair, machine->n_sv);
    m.pairs.push_back(std::move(pair));
  }
  m.rows.product.emplace(rows, m.rows.dim, isa);
  return takeConstants(m.rows) && takeRowSquares(m.rows, rows);
}

// The dot kernel's weight form: pair p's row is w_p = Σ a_i·y_i, summed in extended and rounded
// to double, and its bound holds the constants of the derivation's weight form.
bool weighSupportVectors(Model &m, const std::vector<const StandardSVM *> &machines,
                         ProductIsa isa) {
  Rows &rows = m.rows;
  const auto dim = static_cast<std::size_t>(rows.dim);
  rows.weights.assign(machines.size(), std::vector<double>(dim));
  std::vector<const double *> pointers;
  for (const std::vector<double> &w : rows.weights)
    pointers.push_back(w.data());
  rows.product.emplace(pointers, rows.dim, isa);
  if (!takeConstants(rows))
    return false;

  // Each distinct stored vector once, however many pairs hold it: where it is not zero (a zero
  // term leaves a sum as it is, up to the sign of a zero) and its squared norm.
  struct Stored {
    std::vector<std::int32_t> nonZero;
    Squares squares;
  };
  std::unordered_map<const double *, Stored> stored;
  const auto storedOf = [&](const double *y) -> const Stored & {
    auto [at, added] = stored.try_emplace(y);
    if (added) {
      for (std::size_t k = 0; k < dim; ++k)
        if (y[k] != 0)
          at->second.nonZero.push_back(static_cast<std::int32_t>(k));
      at->second.squares = rows.squares(rows.product->sumSquares(y));
    }
    return at->second;
  };

  const extended sqrtDim = up(sqrtl(static_cast<extended>(rows.dim)));
  std::vector<extended> sum(dim);
  for (std::size_t p = 0; p < machines.size(); ++p) {
    const StandardSVM &machine = *machines[p];
    Pair pair;
    pair.b = machine.b;
    pair.weightRow = static_cast<int>(p);
    takeSums(pair, machine.n_sv);
    std::fill(sum.begin(), sum.end(), 0.0L);
    for (int i = 0; i < machine.n_sv; ++i) {
      const double *y = supportVector(machine, i);
      const Stored &vector = storedOf(y);
      if (!(vector.squares.upper <= kHuge))
        return false;
      const extended a = machine.svCoef[static_cast<std::size_t>(i)];
      for (std::int32_t k : vector.nonZero)
        sum[static_cast<std::size_t>(k)] += a * y[k];
      pair.coefNorms = addUp(pair.coefNorms, mulUp(std::fabs(a), vector.squares.normUpper));
    }
    std::copy(sum.begin(), sum.end(), rows.weights[p].begin());
    if (!(pair.coefNorms <= kHuge))
      return false;
    const extended gWeight = gammaUp(machine.n_sv + 1, kUe);
    const extended delta = addUp(gWeight, mulUp(kUd, addUp(1, gWeight)));
    const extended exactPath = addUp(mulUp(pair.gPath, addUp(1, rows.gR)), rows.gR);
    pair.fixed = addUp(rows.underflowDot, pair.nEta);
    pair.perNorm = addUp(mulUp(addUp(delta, exactPath), pair.coefNorms), mulUp(kEta, sqrtDim));
    m.pairs.push_back(std::move(pair));
  }
  if (!takeRowSquares(rows, pointers))
    return false;
  // The blocked product's own error needs the weight vectors' norms, known only now.
  for (std::size_t p = 0; p < m.pairs.size(); ++p)
    m.pairs[p].perNorm =
        addUp(m.pairs[p].perNorm, mulUp(rows.gA, rows.rowSquares[p].normUpper));
  return true;
}

// The number of distinct stored vectors the machines' support vectors point at. The weight form
// pays off (and takes less memory than the vectors) only with more of them than pairs.
std::size_t distinctRows(const std::vector<const StandardSVM *> &machines) {
  std::unordered_set<const double *> rows;
  for (const StandardSVM *machine : machines)
    for (int i = 0; i < machine->n_sv; ++i)
      rows.insert(supportVector(*machine, i));
  return rows.size();
}

// The model in the form the approximation needs for machines (a binary machine, or a one-vs-one
// model's pairs in model order), or nothing when it does not cover them all.
std::optional<Model> prepareModel(const std::vector<const StandardSVM *> &machines, int classes,
                                  ProductIsa isa) {
  if (machines.empty() || !productIsaAvailable(isa) || !defaultFloatingPoint())
    return std::nullopt;
  const KernelFormula formula = machines.front()->kernel != nullptr
                                    ? machines.front()->kernel->formula()
                                    : KernelFormula{};
  for (const StandardSVM *machine : machines)
    if (!readable(*machine) || machine->dim != machines.front()->dim ||
        !sameFormula(machine->kernel->formula(), formula))
      return std::nullopt;
  Model m;
  m.classes = classes;
  if (!takeFormula(m.rows, formula, machines.front()->dim))
    return std::nullopt;
  const bool prepared = m.rows.family == Family::dot && machines.size() < distinctRows(machines)
                            ? weighSupportVectors(m, machines, isa)
                            : shareSupportVectors(m, machines, isa);
  if (!prepared)
    return std::nullopt;
  return m;
}

std::optional<Model> prepareModel(const StandardSVM &machine, ProductIsa isa) {
  return prepareModel(std::vector<const StandardSVM *>{&machine}, 2, isa);
}

// The parts of the dot product's error bound for one pair.
struct DotErrors {
  extended sxy, eA, eR, pMax;
};

DotErrors dotErrors(const Rows &m, double p, const Squares &x, const Squares &y) {
  DotErrors d;
  d.sxy = mulUp(x.normUpper, y.normUpper);
  d.eA = addUp(mulUp(m.gA, d.sxy), m.underflowDot);
  d.eR = mulUp(m.gR, d.sxy);
  d.pMax = addUp(addUp(std::fabs(static_cast<extended>(p)), d.eA), d.eR);
  return d;
}

// t = p·scale + shift as both paths form it, with Δ and T of the derivation.
struct Affine {
  extended t, delta, tMax;
};

Affine affine(const Rows &m, double p, const DotErrors &d) {
  const extended rounding = mulUp(4 * kUe, addUp(mulUp(m.absScale, d.pMax), m.absShift));
  Affine a;
  a.t = static_cast<extended>(p) * m.scale + m.shift;
  a.delta = addUp(mulUp(m.absScale, addUp(d.eA, d.eR)), 2 * rounding);
  a.tMax = addUp(std::fabs(a.t), a.delta);
  return a;
}

// A radial value k̂ = expl(−Ẑ) with its exponents' range [zlo, zlo + width].
Term radialTerm(const Rows &m, extended value, extended zlo, extended width) {
  extended top;
  if (width <= 1)
    top = mulUp(value, mulUp(addUp(1, 2 * width), m.invOneMinusRho));
  else
    top = mulUp(expl(-zlo), 1 + 2 * kRhoExp);
  return {value, addUp(mulUp(top, addUp(std::min<extended>(width, 1), m.cRadial)), kEta)};
}

template <Family F> Term term(const Rows &m, double p, const Squares &x, std::size_t i) {
  const Squares &y = m.rowSquares[i];
  const DotErrors d = dotErrors(m, p, x, y);
  if constexpr (F == Family::dot) {
    return {static_cast<extended>(p), addUp(d.eA, d.eR)};
  } else if constexpr (F == Family::polynomial) {
    const Affine a = affine(m, p, d);
    if (m.degree < 2)
      return {a.t, a.delta};
    const extended tPow = powerUp(a.tMax, m.degree - 1LL);
    const extended error =
        addUp(mulUp(m.twoGPower, mulUp(tPow, a.tMax)), mulUp(mulUp(m.degree, tPow), a.delta));
    return {power(a.t, m.degree), error};
  } else if constexpr (F == Family::sigmoid) {
    const Affine a = affine(m, p, d);
    const extended mu = std::max<extended>(0, lowerOf(std::fabs(a.t) - a.delta));
    const extended slope = std::min<extended>(1, mulUp(expl(-2 * mu), 4 + 8 * kRhoExp));
    const extended error =
        addUp(addUp(mulUp(a.delta, slope), mulUp(m.cSigmoid, std::min<extended>(1, a.tMax))), kEta);
    return {sigmoidTanh(a.t), error};
  } else if constexpr (F == Family::gaussian) {
    extended dHat = (static_cast<extended>(x.approx) + y.approx) - 2 * static_cast<extended>(p);
    dHat = std::max<extended>(dHat, 0);
    const extended rounding = mulUp(3 * kUe, addUp(static_cast<extended>(x.approx) + y.approx,
                                                   2 * std::fabs(static_cast<extended>(p))));
    const extended dRange = addUp(addUp(mulUp(m.gA, addUp(x.upper, y.upper)), 2 * m.underflowDot),
                                  addUp(2 * d.eA, rounding));
    const extended r = addUp(addUp(dRange, mulUp(m.gGauss, addUp(dHat, dRange))), mulUp(kUe, dHat));
    const extended low = lowerOf(dHat - r);
    const extended zlo = low > 0 ? lowerOf(low * m.gamma) : 0;
    const extended zhi = upperOf(upperOf(dHat + r) * m.gamma);
    return radialTerm(m, expl(-(dHat * m.gamma)), zlo, up(zhi - zlo));
  } else {
    const extended norm = m.userNorms[i];
    const extended dHat = (static_cast<extended>(x.approx) + norm) - 2 * static_cast<extended>(p);
    const extended size = addUp(addUp(x.upper, std::fabs(norm)), 2 * d.pMax);
    const extended r0 = addUp(addUp(mulUp(m.cUserSquares, x.upper), m.userEta),
                              addUp(2 * addUp(d.eA, d.eR), mulUp(8 * kUe, size)));
    const extended r = addUp(r0, mulUp(2 * kUe, addUp(std::fabs(dHat), r0)));
    const extended zlo = lowerOf(lowerOf(dHat - r) * m.gamma);
    const extended zhi = upperOf(upperOf(dHat + r) * m.gamma);
    return radialTerm(m, expl(-(dHat * m.gamma)), zlo, up(zhi - zlo));
  }
}

struct Certificate {
  extended value;
  extended bound;
};

constexpr Certificate kNoCertificate = {std::numeric_limits<extended>::quiet_NaN(), kInfinity};

// A and B for one pair and one sample, from the sample's row of dot products with the rows.
template <Family F>
Certificate certify(const Rows &m, const Pair &pair, const double *dots, const Squares &x) {
  extended sum = 0, absSum = 0, errSum = 0;
  for (std::size_t i = 0; i < pair.coef.size(); ++i) {
    const auto r = static_cast<std::size_t>(pair.row[i]);
    if (!std::isfinite(dots[r]))
      return kNoCertificate;
    const Term t = term<F>(m, dots[r], x, r);
    if (!(addUp(std::fabs(t.value), t.error) <= kHuge))
      return kNoCertificate; // the exact kernel value might overflow a double, or is not a number
    const extended a = pair.coef[i];
    sum += a * t.value;
    absSum = addUp(absSum, mulUp(std::fabs(a), std::fabs(t.value)));
    errSum = addUp(errSum, mulUp(std::fabs(a), t.error));
  }
  const extended value = sum + pair.b;
  const extended absB = std::fabs(static_cast<extended>(pair.b));
  const extended total = addUp(absB, addUp(absSum, errSum));
  if (!(total <= kHuge) || !finite(value))
    return kNoCertificate;
  const extended bS = addUp(addUp(mulUp(pair.gSum, addUp(absB, absSum)), errSum),
                            addUp(mulUp(pair.gPath, addUp(absSum, errSum)), pair.nEta));
  const extended bound = addUp(addUp(bS, mulUp(kUd, addUp(std::fabs(value), bS))), kFloor);
  return {value, bound};
}

// The weight form: A = p̂ + b from the pair's weight row, B from ‖x‖ and the pair's constants.
Certificate certifyWeights(const Rows &m, const Pair &pair, const double *dots, const Squares &x) {
  const double p = dots[static_cast<std::size_t>(pair.weightRow)];
  if (!std::isfinite(p))
    return kNoCertificate;
  const extended absB = std::fabs(static_cast<extended>(pair.b));
  // Σ|t_i| ≤ (1 + γ_dim(u_e))·‖x‖·C bounds every partial sum of the exact path.
  const extended total = addUp(absB, mulUp(mulUp(x.normUpper, pair.coefNorms), addUp(1, m.gR)));
  const extended value = static_cast<extended>(p) + pair.b;
  if (!(total <= kHuge) || !finite(value))
    return kNoCertificate;
  const extended bS = addUp(addUp(mulUp(kUe, addUp(std::fabs(static_cast<extended>(p)), absB)),
                                  mulUp(pair.perNorm, x.normUpper)),
                            pair.fixed);
  const extended bound = addUp(addUp(bS, mulUp(kUd, addUp(std::fabs(value), bS))), kFloor);
  return {value, bound};
}

// A and B for one pair and one sample, the kernel's family chosen once per pair (its terms are
// the loop).
Certificate certifyPair(const Model &m, const Pair &pair, const double *dots, const Squares &x) {
  switch (m.rows.family) {
  case Family::dot:
    return pair.weightRow >= 0 ? certifyWeights(m.rows, pair, dots, x)
                               : certify<Family::dot>(m.rows, pair, dots, x);
  case Family::polynomial:
    return certify<Family::polynomial>(m.rows, pair, dots, x);
  case Family::sigmoid:
    return certify<Family::sigmoid>(m.rows, pair, dots, x);
  case Family::gaussian:
    return certify<Family::gaussian>(m.rows, pair, dots, x);
  case Family::user:
    return certify<Family::user>(m.rows, pair, dots, x);
  case Family::none:
    break;
  }
  return kNoCertificate;
}

// The sample's squared norm as the bound needs it, or nothing when it is not finite or the exact
// path's own squared norm might overflow.
std::optional<Squares> sampleSquares(const Model &m, double squares) {
  const Squares x = m.rows.squares(squares);
  if (!(x.upper <= kHuge))
    return std::nullopt;
  return x;
}

// A and B of a binary machine for one sample.
Certificate certifyOne(const Model &m, const double *dots, double squares) {
  const std::optional<Squares> x = sampleSquares(m, squares);
  return x ? certifyPair(m, m.pairs.front(), dots, *x) : kNoCertificate;
}

bool decides(const Certificate &c) {
  return finite(c.value) && finite(c.bound) && std::fabs(c.value) > c.bound;
}

// The certified sign of every pair for one sample: 1 or -1, 0 where the certificate cannot tell.
void pairSigns(const Model &m, const double *dots, double squares, std::int8_t *signs) {
  const std::optional<Squares> x = sampleSquares(m, squares);
  for (std::size_t p = 0; p < m.pairs.size(); ++p) {
    const Certificate c = x ? certifyPair(m, m.pairs[p], dots, *x) : kNoCertificate;
    signs[p] = !decides(c) ? 0 : c.value > 0 ? 1 : -1;
  }
}

// The vote of certified signs (none of them 0).
std::int32_t voteOfSigns(const std::int8_t *signs, int pairs, int classes) {
  const std::vector<double> values(signs, signs + pairs);
  return votedClass(values.data(), classes);
}

// Samples per pass: the dot products of one pass take at most about 8 MiB.
int groupSize(const Model &m) {
  const std::size_t perSample = std::max<std::size_t>(m.rows.product->stride(), 1) * sizeof(double);
  const std::size_t group = std::max<std::size_t>((std::size_t{8} << 20) / perSample / 4 * 4, 4);
  return static_cast<int>(std::min<std::size_t>(group, 1 << 20));
}

// The rows of dot products of samples [0, n), n at most groupSize().
void productRows(const Model &m, const double *const *samples, int n, std::vector<double> &dots) {
  m.rows.product->dots(samples, n, dots);
}

const double *dotsOf(const Model &m, const std::vector<double> &dots, int s) {
  return dots.data() + static_cast<std::size_t>(s) * m.rows.product->stride();
}

// The machines of a model in pair order.
std::vector<const StandardSVM *> machinesOf(const ClassModel &model) {
  std::vector<const StandardSVM *> machines;
  for (const auto &machine : model.machines)
    machines.push_back(machine.get());
  return machines;
}

int classCount(const ClassModel &model) {
  return model.oneVsOne() ? static_cast<int>(model.classNames.size()) : 2;
}

} // namespace

void approximateDecisions(const StandardSVM &machine, const double *const *samples, int nSamples,
                          extended *values, extended *bounds, ProductIsa isa) {
  const std::optional<Model> model = prepareModel(machine, isa);
  const int group = model ? groupSize(*model) : 1;
  std::vector<double> dots;
  for (int s0 = 0; s0 < nSamples; s0 += group) {
    const int n = std::min(group, nSamples - s0);
    if (model)
      productRows(*model, samples + s0, n, dots);
    for (int s = 0; s < n; ++s) {
      const Certificate c =
          model ? certifyOne(*model, dotsOf(*model, dots, s),
                             model->rows.product->sumSquares(samples[s0 + s]))
                : kNoCertificate;
      values[s0 + s] = c.value;
      bounds[s0 + s] = c.bound;
    }
  }
}

namespace {

// Labels samples[0..n) with the exact decision values, several samples per pass over the model.
void exactLabels(const StandardSVM &machine, const double *const *samples, int n,
                 std::int32_t *labels) {
  constexpr int kBlock = 256;
  double values[kBlock];
  for (int done = 0; done < n; done += kBlock) {
    const int m = std::min(kBlock, n - done);
    machine.decisions(samples + done, m, values);
    for (int s = 0; s < m; ++s)
      labels[done + s] = labelOf(values[s]);
  }
}

} // namespace

int certifiedLabels(const StandardSVM &machine, const double *const *samples, int nSamples,
                    std::int32_t *labels, ProductIsa isa) {
  int exact = 0;
  int done = 0;
  try {
    const std::optional<Model> model = prepareModel(machine, isa);
    if (model) {
      const int group = groupSize(*model);
      std::vector<double> dots;
      std::vector<const double *> uncertain;
      std::vector<int> positions;
      std::vector<std::int32_t> exactOnes;
      for (; done < nSamples; done += std::min(group, nSamples - done)) {
        const int n = std::min(group, nSamples - done);
        productRows(*model, samples + done, n, dots);
        uncertain.clear();
        positions.clear();
        for (int s = 0; s < n; ++s) {
          const Certificate c = certifyOne(*model, dotsOf(*model, dots, s),
                                           model->rows.product->sumSquares(samples[done + s]));
          if (decides(c)) {
            labels[done + s] = c.value > 0 ? 1 : -1;
          } else {
            uncertain.push_back(samples[done + s]);
            positions.push_back(done + s);
          }
        }
        const int k = static_cast<int>(uncertain.size());
        exactOnes.resize(uncertain.size());
        exactLabels(machine, uncertain.data(), k, exactOnes.data());
        for (int u = 0; u < k; ++u)
          labels[positions[static_cast<std::size_t>(u)]] = exactOnes[static_cast<std::size_t>(u)];
        exact += k;
      }
    }
  } catch (const std::bad_alloc &) {
    // The approximation is an optimisation: without memory for it the rest is decided exactly.
  }
  exactLabels(machine, samples + done, nSamples - done, labels + done);
  return exact + (nSamples - done);
}

namespace {

// Classes of samples[0..n) by exact votes: voteSamples with the values asked for never comes back
// here.
void exactVotes(const ClassModel &model, const double *const *samples, int n,
                std::int32_t *classes) {
  if (n <= 0)
    return;
  VoteResult votes;
  voteSamples(model, samples, n, VoteRequest{true, false}, votes);
  std::copy(votes.classes.begin(), votes.classes.end(), classes);
}

// Samples [0, n) of a group whose products are in dots: each pair certified, the pairs it cannot
// tell decided exactly for just the samples that need them. Returns how many samples needed one.
int voteGroup(const ClassModel &model, const Model &m, const double *const *samples, int n,
              const std::vector<double> &dots, std::int32_t *classes) {
  const std::size_t pairs = m.pairs.size();
  std::vector<std::int8_t> signs(pairs * static_cast<std::size_t>(n));
  std::vector<std::vector<int>> uncertain(pairs);
  std::vector<char> anyExact(static_cast<std::size_t>(n), 0);
  for (int s = 0; s < n; ++s) {
    std::int8_t *own = signs.data() + static_cast<std::size_t>(s) * pairs;
    pairSigns(m, dotsOf(m, dots, s), m.rows.product->sumSquares(samples[s]), own);
    for (std::size_t p = 0; p < pairs; ++p)
      if (own[p] == 0) {
        uncertain[p].push_back(s);
        anyExact[static_cast<std::size_t>(s)] = 1;
      }
  }
  std::vector<const double *> some;
  std::vector<double> values;
  for (std::size_t p = 0; p < pairs; ++p) {
    some.clear();
    for (int s : uncertain[p])
      some.push_back(samples[s]);
    values.resize(some.size());
    model.machines[p]->decisions(some.data(), static_cast<int>(some.size()), values.data());
    for (std::size_t u = 0; u < some.size(); ++u) // the vote reads a value as its sign
      signs[static_cast<std::size_t>(uncertain[p][u]) * pairs + p] = values[u] > 0 ? 1 : -1;
  }
  for (int s = 0; s < n; ++s)
    classes[s] = voteOfSigns(signs.data() + static_cast<std::size_t>(s) * pairs,
                             static_cast<int>(pairs), m.classes);
  return static_cast<int>(std::count(anyExact.begin(), anyExact.end(), 1));
}

} // namespace

int certifiedVotes(const ClassModel &model, const double *const *samples, int nSamples,
                   std::int32_t *classes, ProductIsa isa) {
  int exact = 0;
  int done = 0;
  try {
    const std::optional<Model> m = prepareModel(machinesOf(model), classCount(model), isa);
    if (m) {
      const int group = groupSize(*m);
      std::vector<double> dots;
      for (; done < nSamples; done += std::min(group, nSamples - done)) {
        const int n = std::min(group, nSamples - done);
        productRows(*m, samples + done, n, dots);
        exact += voteGroup(model, *m, samples + done, n, dots, classes + done);
      }
    }
  } catch (const std::bad_alloc &) {
    // As for certifiedLabels: what is left is decided exactly.
  }
  exactVotes(model, samples + done, nSamples - done, classes + done);
  return exact + (nSamples - done);
}

struct Certifier::Impl {
  Model model;
};

Certifier::Certifier(const StandardSVM &machine, ProductIsa isa) {
  if (std::optional<Model> model = prepareModel(machine, isa))
    impl_ = std::make_unique<Impl>(Impl{std::move(*model)});
}

Certifier::Certifier(const ClassModel &model, ProductIsa isa) {
  if (std::optional<Model> m = prepareModel(machinesOf(model), classCount(model), isa))
    impl_ = std::make_unique<Impl>(Impl{std::move(*m)});
}

Certifier::~Certifier() = default;

const BlockedProduct &Certifier::product() const { return *impl_->model.rows.product; }

std::optional<std::int32_t> Certifier::label(const double *dots, double squares) const {
  const Model &m = impl_->model;
  if (m.classes == 2 && m.pairs.size() == 1) {
    const Certificate c = certifyOne(m, dots, squares);
    if (!decides(c))
      return std::nullopt;
    return c.value > 0 ? 1 : -1;
  }
  std::vector<std::int8_t> signs(m.pairs.size());
  pairSigns(m, dots, squares, signs.data());
  if (std::find(signs.begin(), signs.end(), 0) != signs.end())
    return std::nullopt;
  return voteOfSigns(signs.data(), static_cast<int>(signs.size()), m.classes);
}
