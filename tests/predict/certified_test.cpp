// Certified labels against the exact decision, sample by sample: random models of every kernel,
// samples whose exact value is zero or a few ulps from it, huge and tiny magnitudes, values that
// are not finite; and the bound itself against the exact value.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/extended.h"
#include "kernels/radial.h"
#include "kernels/registry.h"
#include "predict/certified.h"
#include "model/one_vs_one.h"
#include "predict/predict.h"
#include "predict/vote.h"
#include "support/vectors.h"
#include "machine/machine.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gamma is optional rather than zero by default because 0 is itself a tested value. It may be set
// only for types whose kernel derives from RadialKernel, since the machine builders cast without a
// check.
struct KernelSetup {
  const char *name;
  int type;                         // a registry type code
  KernelParameters parameters = {}; // in the order of the registry row; empty keeps the defaults
  std::optional<double> gamma = {}; // a radial kernel's gamma, stored as it is
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of its raw bytes.
void PrintTo(const KernelSetup &setup, std::ostream *os) { *os << setup.name; }

// A machine over examples it owns, as a loaded model leaves it.
struct TestMachine {
  // The kernel is created with the address of svm, and svm points into the pointer table, so an
  // instance has to stay where it was built; moving it would leave the kernel with the old
  // address.
  TestMachine(const KernelSetup &setup, std::vector<std::vector<double>> examples,
              std::vector<double> coefs, double bias, int dim)
      : rows(std::move(examples)) {
    for (const auto &row : rows)
      pointers.push_back(row.data());
    const int n = static_cast<int>(rows.size());
    svm.denseExamples = pointers.data();
    svm.dim = dim;
    svm.nVars = svm.nExamples = svm.nOriginal = svm.n_sv = n;
    // Every example is a support vector here, so the index is the identity and coefficient i
    // belongs to row i.
    for (int i = 0; i < n; ++i)
      svm.svIndex.push_back(i);
    svm.svCoef = std::move(coefs);
    svm.b = bias;
    svm.modelReady = true;
    kernel = findKernelKind(setup.type)->create(&svm);
    if (!setup.parameters.empty())
      kernel->setParameterValues(setup.parameters);
    if (setup.gamma)
      static_cast<RadialKernel &>(*kernel).gamma = *setup.gamma;
    // Runs last, after the examples, the parameters and gamma are in place, so that anything it
    // derives from them sees their final values. A test that alters kernel state does so after
    // construction.
    kernel->init();
  }

  // Declaration order matters: members are destroyed in reverse, so the kernel goes first, while
  // the machine it refers to and the rows behind that machine still exist.
  std::vector<std::vector<double>> rows;
  std::vector<const double *> pointers;
  StandardSVM svm;
  std::unique_ptr<Kernel> kernel;
};

// Labels by the certified path on every instruction set, each compared with the exact labels.
void expectExactLabels(const StandardSVM &svm, const std::vector<std::vector<double>> &samples,
                       const std::string &what) {
  const auto p = pointersOf(samples);
  const int n = static_cast<int>(samples.size());
  // The reference labels are computed once, one sample at a time, and then serve every instruction
  // set.
  std::vector<std::int32_t> exact(samples.size());
  for (int i = 0; i < n; ++i)
    exact[i] = labelOf(svm.decision(p[i]));
  for (ProductIsa isa : availableProductIsas()) {
    // Filled with 7 so that an entry the call fails to write shows up as a mismatch.
    std::vector<std::int32_t> labels(samples.size(), 7);
    const int fellBack = certifiedLabels(svm, p.data(), n, labels.data(), isa);
    EXPECT_GE(fellBack, 0);
    EXPECT_LE(fellBack, n);
    // ASSERT leaves only this helper, at the first wrong sample; the calling test goes on with its
    // next model.
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(labels[i], exact[i]) << what << ", isa " << static_cast<int>(isa) << ", sample "
                                     << i << ", exact value " << svm.decision(p[i]);
  }
}

// A small-magnitude random vector (its dot products and squared distances stay near 1).
std::vector<double> randomVector(int dim, std::mt19937_64 &gen, double offset = 0) {
  // Dividing by the root of dim keeps the squared norm at 1 or less when offset is 0: for dim 1100
  // a component stays within about 0.03. The max avoids a division by zero for dim 0. An offset
  // undoes this: 1.5 in 900 components gives a squared norm near 2025.
  const double scale = 1 / std::sqrt(std::max(dim, 1));
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> v(static_cast<std::size_t>(dim));
  for (double &x : v)
    x = offset + value(gen) * scale;
  return v;
}

// Random samples plus the awkward ones: zero, copies and negations of support vectors, extreme
// scales and values that are not finite.
std::vector<std::vector<double>> testSamples(const TestMachine &m, int dim, std::mt19937_64 &gen) {
  // The 17 random samples come first and exist for every dim and model, so callers may index the
  // low positions directly. With support vectors and dim above 0 the list has 17 + 1 + 2 + 5 + 4 =
  // 29 samples.
  std::vector<std::vector<double>> samples;
  for (int i = 0; i < 17; ++i)
    samples.push_back(randomVector(dim, gen));
  samples.emplace_back(static_cast<std::size_t>(dim), 0.0);
  if (!m.rows.empty()) {
    samples.push_back(m.rows[0]);
    std::vector<double> negated = m.rows[0];
    for (double &v : negated)
      v = -v;
    samples.push_back(negated);
  }
  // Chosen around the limits of double when components are squared: 1e150 gives 1e300, which still
  // fits, 1e200 overflows, 1e-160 gives a subnormal 1e-320, 1e-200 vanishes, and 1e-310 is
  // subnormal before any arithmetic.
  for (double factor : {1e150, 1e200, 1e-160, 1e-200, 1e-310}) {
    std::vector<double> v = randomVector(dim, gen);
    for (double &x : v)
      x *= factor;
    samples.push_back(v);
  }
  if (dim > 0)
    for (double bad : {kNaN, kInf, -kInf, std::numeric_limits<double>::max()}) {
      // Only the middle component is replaced, index 3 for dim 7 and index 0 for dim 1, so the
      // value meets ordinary neighbours.
      std::vector<double> v = randomVector(dim, gen);
      v[static_cast<std::size_t>(dim) / 2] = bad;
      samples.push_back(v);
    }
  return samples;
}

// The names also become test name suffixes, so they must be unique and hold only letters, digits
// and underscores. Several rows share a type code and differ only in parameters or gamma, to reach
// saturation, overflow and underflow in the same kernel.
const KernelSetup kSetups[] = {
    {"Dot", 0},
    {"PolynomialDegree0", 1, {0, 0.5, 1.0}},
    {"PolynomialDegree1", 1, {1, 2.0, -0.25}},
    {"PolynomialDegree3", 1, {3, 1.0, 0.5}},
    {"PolynomialDegree40", 1, {40, 0.8, 0.3}},
    {"PolynomialNegativeDegree", 1, {-3, 1.0, 1.0}},
    // Model files never hold it, but a machine built otherwise may (no signed overflow).
    {"PolynomialLowestDegree", 1, {std::numeric_limits<std::int32_t>::min(), 1.0, 1.0}},
    {"PolynomialZeroShift", 1, {2, 1.0, 0.0}},
    {"Sigmoid", 3, {1.5, 0.1}},
    {"SigmoidSaturated", 3, {1e3, 1.0}},
    {"SigmoidHugeScale", 3, {1e300, 0.0}},
    {"Gaussian", 2, {}, 0.7},
    {"GaussianGammaZero", 2, {}, 0},
    {"GaussianHugeGamma", 2, {}, 1e300},
    {"GaussianUnderflow", 2, {}, 5e4},
    {"User", 4, {}, 0.4},
    {"UserHugeGamma", 4, {}, 1e250},
};

class CertifiedKernel : public ::testing::TestWithParam<KernelSetup> {};

} // namespace

TEST_P(CertifiedKernel, LabelsMatchTheExactPathOnRandomModels) {
  const KernelSetup &setup = GetParam();
  // Seeded by type, so setups of one kernel type run on the same support vectors, coefficients and
  // samples and differ only in their parameters.
  std::mt19937_64 gen(1234 + setup.type);
  std::uniform_real_distribution<double> coef(-1, 1);
  // The grid includes the empty cases: dim 0 has vectors without components, and nSv 0 has a
  // machine without support vectors.
  for (int dim : {0, 1, 7, 33, 1100})
    for (int nSv : {0, 1, 6, 13}) {
      std::vector<std::vector<double>> svs;
      std::vector<double> coefs;
      for (int i = 0; i < nSv; ++i) {
        svs.push_back(randomVector(dim, gen));
        coefs.push_back(coef(gen));
      }
      TestMachine m(setup, svs, coefs, coef(gen) * 0.1, dim);
      const auto samples = testSamples(m, dim, gen);
      const std::string what =
          std::string(setup.name) + " dim " + std::to_string(dim) + " nSv " + std::to_string(nSv);
      expectExactLabels(m.svm, samples, what);

      // A bias that makes the exact value of a sample exactly zero, or k ulps away from it.
      m.svm.b = 0;
      for (std::size_t s : {0, 1}) {
        const double sum = m.svm.decision(samples[s].data());
        // k counts neighbouring doubles: -2 takes two steps towards minus infinity, 0 none, and 3
        // takes three steps up. Stepping with nextafter, rather than adding a small constant,
        // moves by one ulp whatever the magnitude.
        for (int k = -3; k <= 3; ++k) {
          double bias = -sum;
          for (int step = 0; step < std::abs(k); ++step)
            bias = std::nextafter(bias, k > 0 ? kInf : -kInf);
          m.svm.b = bias;
          expectExactLabels(m.svm, {samples[s], samples[2], samples[3]},
                            what + " bias near zero, k " + std::to_string(k));
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, CertifiedKernel, ::testing::ValuesIn(kSetups),
                         [](const auto &item) { return std::string(item.param.name); });

TEST(CertifiedLabels, NonFiniteOrExtremeModelsMatchTheExactPath) {
  std::mt19937_64 gen(77);
  const int dim = 40;
  // An index of -1 switches that change off, so each case alters one ingredient of an otherwise
  // ordinary machine: a coefficient, a component of a support vector, or the bias.
  struct Case {
    const char *what;
    int coefIndex;
    double coef;
    int svComponent;
    double svValue;
    double bias;
  } cases[] = {
      {"coefficient NaN", 1, kNaN, -1, 0, 0.1},
      {"coefficient +inf", 2, kInf, -1, 0, 0.1},
      {"coefficient -inf", 0, -kInf, -1, 0, 0.1},
      {"support vector NaN", -1, 0, 5, kNaN, 0.1},
      {"support vector inf", -1, 0, 7, kInf, 0.1},
      {"support vector huge", -1, 0, 7, 1e300, 0.1},
      {"bias NaN", -1, 0, -1, 0, kNaN},
      {"bias +inf", -1, 0, -1, 0, kInf},
      {"bias -inf", -1, 0, -1, 0, -kInf},
      {"bias huge", -1, 0, -1, 0, 1e308},
      {"coefficient huge", 1, 1e300, -1, 0, 0},
      {"coefficient tiny", 1, 1e-300, -1, 0, 0},
      {"coefficient subnormal", 1, 4e-320, -1, 0, 0},
  };
  for (const KernelSetup &setup : kSetups)
    for (const Case &c : cases) {
      std::vector<std::vector<double>> svs;
      std::vector<double> coefs;
      for (int i = 0; i < 4; ++i) {
        svs.push_back(randomVector(dim, gen));
        coefs.push_back(i % 2 ? 0.5 : -0.75);
      }
      if (c.coefIndex >= 0) {
        coefs[static_cast<std::size_t>(c.coefIndex)] = c.coef;
        // A finite extreme coefficient is spread to all four terms with their signs kept, so 1e300
        // gives -1e300, 1e300, -1e300, 1e300. Left alone, a tiny one would be swamped by terms
        // near 0.5. NaN and infinity stay single, as one such term is enough to reach the sum.
        if (std::isfinite(c.coef) && std::fabs(c.coef) != 0)
          for (double &other : coefs)
            other = std::copysign(c.coef, other); // every term at that scale
      }
      // Only row 1 is changed; testSamples copies row 0, so its copied and negated samples stay
      // finite.
      if (c.svComponent >= 0)
        svs[1][static_cast<std::size_t>(c.svComponent)] = c.svValue;
      TestMachine m(setup, svs, coefs, c.bias, dim);
      expectExactLabels(m.svm, testSamples(m, dim, gen), std::string(setup.name) + ", " + c.what);
    }
}

TEST(CertifiedLabels, KernelValuesBeyondTheDoubleRangeAreDecidedExactly) {
  // Norms far below zero push the user kernel's exponent past 709: the exact path rounds both
  // kernel values to infinity and their terms cancel into a NaN (label -1), while the
  // approximation's finite terms, scaled by tiny coefficients, leave a positive sum.
  const int dim = 3;
  TestMachine m(KernelSetup{"User", 4, {}, 1.0}, {{0, 0, 0}, {0, 0, 0}}, {2e-300, -1e-300}, 0, dim);
  // Overwritten after construction, so init has already run. An exponent of 714 gives about 1e310,
  // above the double maximum of 1.8e308 but within extended range; times 2e-300 and -1e-300 that
  // leaves terms of order 1e10.
  static_cast<UserKernel &>(*m.kernel).norms = {-714, -714};
  expectExactLabels(m.svm, {{0.01, 0, 0}, {0, -0.02, 0.01}}, "user kernel past the double range");
}

TEST(CertifiedLabels, SymmetricSupportVectorsGiveAnExactZero) {
  // Two copies of one support vector with opposite power-of-two coefficients: each term is exact,
  // the sum is zero for every sample, and only the exact path can say so.
  std::mt19937_64 gen(5);
  const int dim = 50;
  const std::vector<double> sv = randomVector(dim, gen);
  for (const KernelSetup &setup : kSetups) {
    if (setup.type == 0 || setup.type == 1)
      continue; // unrounded extended kernel values: the first partial sum is rounded
    TestMachine m(setup, {sv, sv}, {0.5, -0.5}, 0, dim);
    std::vector<std::vector<double>> samples;
    for (int i = 0; i < 9; ++i)
      samples.push_back(randomVector(dim, gen));
    const auto p = pointersOf(samples);
    for (ProductIsa isa : availableProductIsas()) {
      std::vector<std::int32_t> labels(samples.size(), 7);
      // All nine samples must fall back: an approximation whose bound includes zero cannot settle
      // a sign, so a lower count would mean that a label was certified for a value that is exactly
      // zero.
      EXPECT_EQ(certifiedLabels(m.svm, p.data(), 9, labels.data(), isa), 9) << setup.name;
      for (std::int32_t label : labels)
        EXPECT_EQ(label, 0) << setup.name;
    }
  }
}

TEST(CertifiedLabels, OrdinarySamplesAreCertifiedWithoutTheExactPath) {
  // Gene-like data: positive values around 8, a few hundred genes.
  std::mt19937_64 gen(9);
  const int dim = 300;
  std::normal_distribution<double> noise(0, 1);
  auto geneVector = [&] {
    std::vector<double> v(dim);
    for (double &x : v)
      x = 8 + noise(gen);
    return v;
  };
  std::vector<std::vector<double>> svs, samples;
  std::vector<double> coefs;
  // Twenty coefficients of 0.5 and twenty of -0.4 sum to 2, which keeps typical decision values
  // well away from zero.
  for (int i = 0; i < 40; ++i) {
    svs.push_back(geneVector());
    coefs.push_back(i % 2 ? 0.5 : -0.4);
  }
  for (int i = 0; i < 100; ++i)
    samples.push_back(geneVector());
  const auto p = pointersOf(samples);
  // Two such vectors are about 2 * 300 = 600 apart in squared distance, so gamma 1/300 gives
  // kernel values near e^-2, about 0.14, rather than values crowded at 0 or 1.
  for (const KernelSetup &setup : {KernelSetup{"Gaussian", 2, {}, 1.0 / dim}, KernelSetup{"Dot", 0},
                                   KernelSetup{"User", 4, {}, 0.5 / dim}}) {
    std::vector<double> scaled = coefs;
    // A dot product of these vectors is about 64 * 300 = 19200. Dividing the coefficients by that
    // brings the terms back to the size of the original coefficients, so the bias of 0.01 plays a
    // similar part.
    if (setup.type == 0)
      for (double &c : scaled)
        c /= 64.0 * dim;
    TestMachine m(setup, svs, scaled, 0.01, dim);
    std::vector<std::int32_t> labels(samples.size());
    // Two of the hundred may fall back, since a random sample can land close to the boundary. Only
    // the count is checked here, not the labels.
    EXPECT_LE(certifiedLabels(m.svm, p.data(), 100, labels.data()), 2) << setup.name;
  }
}

TEST(ApproximateDecisions, BoundCoversTheExactValue) {
  std::mt19937_64 gen(2024);
  std::uniform_real_distribution<double> coef(-2, 2);
  int covered = 0, total = 0;
  for (int round = 0; round < 6; ++round)
    for (const KernelSetup &setup : kSetups) {
      const int dim = 1 + static_cast<int>(gen() % 900);
      const int nSv = 1 + static_cast<int>(gen() % 20);
      // Odd rounds shift support vectors and samples alike by 1.5, so the dot products grow with
      // dim while the differences between vectors stay small.
      const double offset = round % 2 ? 1.5 : 0;
      std::vector<std::vector<double>> svs;
      std::vector<double> coefs;
      for (int i = 0; i < nSv; ++i) {
        svs.push_back(randomVector(dim, gen, offset));
        coefs.push_back(coef(gen));
      }
      TestMachine m(setup, svs, coefs, coef(gen), dim);
      std::vector<std::vector<double>> samples;
      for (int i = 0; i < 30; ++i)
        samples.push_back(randomVector(dim, gen, offset));
      const auto p = pointersOf(samples);
      for (ProductIsa isa : availableProductIsas()) {
        std::vector<extended> values(samples.size()), bounds(samples.size());
        approximateDecisions(m.svm, p.data(), 30, values.data(), bounds.data(), isa);
        for (int i = 0; i < 30; ++i) {
          ++total;
          // An infinite bound makes no claim about the value, so there is nothing to compare; it
          // still counts in the total, which limits how often this may happen.
          if (!std::isfinite(bounds[i]))
            continue;
          ++covered;
          const double exact = m.svm.decision(p[i]);
          ASSERT_LE(std::fabs(values[i] - exact), bounds[i])
              << setup.name << " isa " << static_cast<int>(isa) << " sample " << i;
        }
      }
    }
  // Each instruction set contributes 6 rounds * 17 setups * 30 samples = 3060 values, of which
  // more than 2754 need a finite bound. Without this check, a version that never gave a bound
  // would pass.
  EXPECT_GT(covered, total * 9 / 10); // the bound is there for ordinary data
}

TEST(ApproximateDecisions, ModelsOutsideTheApproximationGetNoBound) {
  std::mt19937_64 gen(8);
  const int dim = 12;
  std::vector<std::vector<double>> svs = {randomVector(dim, gen), randomVector(dim, gen)};
  std::vector<std::vector<double>> samples = {randomVector(dim, gen)};
  const auto p = pointersOf(samples);
  // Shared by all the calls below; each call has to write the bound afresh before it is tested.
  extended value, bound;

  TestMachine sparse(KernelSetup{"Dot", 0}, svs, {1, -1}, 0.5, dim);
  // Only the flag changes; the dense rows stay in place, so the missing bound is due to the mode
  // and not to absent data.
  sparse.svm.sparse_mode = true;
  approximateDecisions(sparse.svm, p.data(), 1, &value, &bound);
  EXPECT_TRUE(std::isinf(bound));

  TestMachine noModel(KernelSetup{"Dot", 0}, svs, {1, -1}, 0.5, dim);
  noModel.svm.modelReady = false;
  approximateDecisions(noModel.svm, p.data(), 1, &value, &bound);
  EXPECT_TRUE(std::isinf(bound));

  // A kernel attached to another machine reads that machine's examples.
  TestMachine borrowed(KernelSetup{"Dot", 0}, svs, {1, -1}, 0.5, dim);
  StandardSVM other;
  borrowed.kernel->machine = &other;
  approximateDecisions(borrowed.svm, p.data(), 1, &value, &bound);
  EXPECT_TRUE(std::isinf(bound));
  // Put back because locals are destroyed in reverse order: other goes before borrowed, whose
  // kernel would otherwise be left pointing at a dead machine.
  borrowed.kernel->machine = &borrowed.svm;

  // Flushing subnormals to zero breaks the rounding model the bound rests on.
  TestMachine flushed(KernelSetup{"Dot", 0}, svs, {1, -1}, 0.5, dim);
  // The mode belongs to the whole thread, so the register is saved and restored straight after the
  // one call, before any check, to keep it out of the later tests.
  const unsigned int mxcsr = _mm_getcsr();
  _mm_setcsr(mxcsr | 0x8040);
  approximateDecisions(flushed.svm, p.data(), 1, &value, &bound);
  _mm_setcsr(mxcsr);
  EXPECT_TRUE(std::isinf(bound));
  // The same machine gets a finite bound once the mode is restored, which shows that the mode
  // alone withheld it.
  approximateDecisions(flushed.svm, p.data(), 1, &value, &bound);
  EXPECT_TRUE(std::isfinite(bound));

  // A user kernel whose table of norms was never built.
  TestMachine user(KernelSetup{"User", 4, {}, 0.5}, svs, {1, -1}, 0.5, dim);
  static_cast<UserKernel &>(*user.kernel).normsReady = false;
  approximateDecisions(user.svm, p.data(), 1, &value, &bound);
  EXPECT_TRUE(std::isinf(bound));
}

namespace {

// exp in 113-bit arithmetic: x = k·ln2 + r, exp(r) by its series.
__float128 quadLn2() {
  // Sums the series 1/(k * 2^k), which begins 1/2 + 1/8 + 1/24. After 129 terms the remainder is
  // below 2^-129, beyond the 113 bits carried.
  __float128 sum = 0, power = 1;
  for (int k = 1; k < 130; ++k) {
    power = power / 2;
    sum = sum + power / k;
  }
  return sum;
}

__float128 quadExp(long double x) {
  static const __float128 ln2 = quadLn2();
  // Taking the nearest k keeps |r| to about 0.35, where the series converges fast. For x = 10 the
  // quotient is 14.43, so k is 14 and r is about 0.296.
  const long double k = std::nearbyint(x / 0.6931471805599453094L);
  // The subtraction must be done in 113 bits: k reaches about 16300 here and magnifies the error
  // of ln2 by some 14 bits, which still leaves r far more accurate than the tested limit.
  const __float128 r = static_cast<__float128>(x) - static_cast<__float128>(k) * ln2;
  __float128 term = 1, sum = 1;
  for (int n = 1; n < 40; ++n) {
    term = term * r / n;
    sum = sum + term;
  }
  // Multiplies by 2^k in steps of 64 and then of 1: k = 16302 takes 254 large steps and 46
  // doublings. Powers of two add no rounding while the result stays in the normal range.
  const __float128 big = 18446744073709551616.0L; // 2^64
  long long e = static_cast<long long>(k);
  for (; e >= 64; e -= 64)
    sum = sum * big;
  for (; e <= -64; e += 64)
    sum = sum / big;
  for (; e > 0; --e)
    sum = sum * 2;
  for (; e < 0; ++e)
    sum = sum / 2;
  return sum;
}

__float128 quadExpm1(long double x) {
  // From 0.5 upwards in magnitude, subtracting 1 costs at most a bit or two. Nearer zero it would
  // cancel most digits, so the series starts at x itself and the 1 never appears.
  if (std::fabs(x) >= 0.5L)
    return quadExp(x) - 1;
  __float128 term = x, sum = x;
  for (int n = 2; n < 40; ++n) {
    term = term * static_cast<__float128>(x) / n;
    sum = sum + term;
  }
  return sum;
}

// The difference is taken in 113 bits and only the quotient is narrowed to double. The reference
// must not be zero: 0/0 gives NaN, which fails a less-or-equal check.
double relativeError(long double got, __float128 reference) {
  const __float128 diff = static_cast<__float128>(got) - reference;
  return static_cast<double>((diff < 0 ? -diff : diff) / (reference < 0 ? -reference : reference));
}

} // namespace

TEST(ExtendedExp, ExpAndExpm1StayWithinTheAssumedRelativeError) {
  // The bound assumes 2^-56 for both; a quarter of that is asked here.
  const double limit = std::ldexp(1.0, -58);
  std::mt19937_64 gen(31);
  // The widest range stops at 11300 because e^11300 is about 2^16302, just inside the extended
  // exponent range, and its reciprocal is still a normal number. The narrow ranges put many draws
  // near zero, where expm1 is delicate.
  struct Range {
    long double low, high;
  } ranges[] = {{-11300, 11300}, {-200, 60}, {-1, 1}, {-1e-6L, 1e-6L}};
  for (const Range &range : ranges) {
    std::uniform_real_distribution<long double> arg(range.low, range.high);
    for (int i = 0; i < 2000; ++i) {
      const long double x = arg(gen);
      EXPECT_LE(relativeError(expl(x), quadExp(x)), limit) << "expl " << static_cast<double>(x);
      // expm1l is checked only on (-200, 0]. The widest range rarely lands there, about 18 draws
      // in 2000, so the other three supply nearly all of these checks.
      if (x <= 0 && x > -200) {
        EXPECT_LE(relativeError(expm1l(x), quadExpm1(x)), limit)
            << "expm1l " << static_cast<double>(x);
      }
    }
  }
}

namespace {

// A one-vs-one model whose pairs share stored examples, as one trained from a single set does:
// every pair's machine points into the same rows and takes its own subset of them.
struct SharedModel {
  // The pointer table is built from the stored rows, not from the argument, which has been moved
  // from by then. This relies on rows being declared before pointers.
  SharedModel(const KernelSetup &setup, std::vector<std::vector<double>> examples, int classes,
              int dim, std::mt19937_64 &gen)
      : rows(std::move(examples)), pointers(pointersOf(rows)) {
    model.classNames.resize(static_cast<std::size_t>(classes));
    std::uniform_real_distribution<double> coef(-1, 1);
    const int n = static_cast<int>(rows.size());
    // One machine per unordered pair of classes: 3 classes give 3, 5 give 10 and 8 give 28. The
    // machines are stored in the order of the pairs, which the vote relies on.
    for (std::size_t p = 0; p < classPairs(classes).size(); ++p) {
      auto svm = std::make_unique<StandardSVM>();
      svm->denseExamples = pointers.data();
      svm->dim = dim;
      svm->nVars = svm->nExamples = svm->nOriginal = n;
      // Keeps about two thirds of the examples for each pair, so the subsets overlap but differ.
      // svIndex and svCoef grow together, and n_sv is set from them afterwards.
      for (int i = 0; i < n; ++i)
        if (gen() % 3 != 0) {
          svm->svIndex.push_back(i);
          svm->svCoef.push_back(coef(gen));
        }
      svm->n_sv = static_cast<int>(svm->svIndex.size());
      svm->b = coef(gen) * 0.1;
      svm->modelReady = true;
      kernels.push_back(findKernelKind(setup.type)->create(svm.get()));
      if (!setup.parameters.empty())
        kernels.back()->setParameterValues(setup.parameters);
      if (setup.gamma)
        static_cast<RadialKernel &>(*kernels.back()).gamma = *setup.gamma;
      kernels.back()->init();
      // Moving the unique_ptr hands over ownership without moving the machine, so the address the
      // kernel was given stays valid.
      model.machines.push_back(std::move(svm));
    }
  }

  std::vector<std::vector<double>> rows;
  std::vector<const double *> pointers;
  ClassModel model;
  std::vector<std::unique_ptr<Kernel>> kernels;
};

// The classes of the exact pair values.
std::vector<std::int32_t> exactClasses(const ClassModel &model,
                                       const std::vector<std::vector<double>> &samples) {
  std::vector<std::int32_t> classes;
  std::vector<double> values(model.machines.size());
  for (const auto &sample : samples) {
    // Every pair is evaluated exactly, with no shortcut, before the vote; the values buffer is
    // reused and fully overwritten for each sample.
    for (std::size_t p = 0; p < values.size(); ++p)
      values[p] = model.machines[p]->decision(sample.data());
    classes.push_back(votedClass(values.data(), static_cast<int>(model.classNames.size())));
  }
  return classes;
}

} // namespace

TEST(CertifiedVotes, ClassesMatchTheExactVotesForEveryKernel) {
  for (const KernelSetup &setup : kSetups)
    for (int dim : {0, 7, 600})
      for (int classes : {3, 5}) {
        std::mt19937_64 gen(99 + setup.type + dim + classes);
        std::vector<std::vector<double>> examples;
        for (int i = 0; i < 12; ++i)
          examples.push_back(randomVector(dim, gen));
        SharedModel shared(setup, examples, classes, dim, gen);
        // Serves only to give testSamples a row to copy and negate; its own decisions are never
        // evaluated.
        TestMachine probe(setup, examples, std::vector<double>(examples.size(), 1.0), 0, dim);
        std::vector<std::vector<double>> samples = testSamples(probe, dim, gen);
        // A pair whose exact value for the first sample is zero, or an ulp from it.
        StandardSVM &first = *shared.model.machines.front();
        // The bias is cleared first so that the next call returns the bare sum; its negation then
        // brings this pair to zero for samples[0], up to rounding. This must precede exactClasses,
        // or the reference would describe another model.
        first.b = 0;
        first.b = -first.decision(samples[0].data());
        samples.push_back(samples[0]);
        const std::vector<std::int32_t> exact = exactClasses(shared.model, samples);
        const auto p = pointersOf(samples);
        const int n = static_cast<int>(samples.size());
        const std::string what = std::string(setup.name) + " dim " + std::to_string(dim) +
                                 " classes " + std::to_string(classes);
        for (ProductIsa isa : availableProductIsas()) {
          // -7 is no class index, so an entry left unwritten cannot match. The count returned
          // below is of samples, not of pairs, hence the limit of n.
          std::vector<std::int32_t> got(samples.size(), -7);
          const int fellBack = certifiedVotes(shared.model, p.data(), n, got.data(), isa);
          EXPECT_GE(fellBack, 0) << what;
          EXPECT_LE(fellBack, n) << what;
          EXPECT_EQ(got, exact) << what << ", isa " << static_cast<int>(isa);
        }
        VoteResult votes;
        voteSamples(shared.model, p.data(), n, VoteRequest{}, votes);
        EXPECT_EQ(votes.classes, exact) << what;
        Certifier certifier(shared.model);
        // Checks the certifier on its own, without the fallback. A model it does not cover has
        // nothing to test here.
        if (certifier.covers() && dim > 0) {
          std::vector<double> dots;
          certifier.product().dots(p.data(), n, dots);
          for (int s = 0; s < n; ++s) {
            const auto label = certifier.label(dots.data() + s * certifier.product().stride(),
                                               certifier.product().sumSquares(p[s]));
            // An empty result means that the certifier could not decide, which is allowed; a class
            // that it does give has to be the exact one.
            if (label) {
              EXPECT_EQ(*label, exact[static_cast<std::size_t>(s)]) << what << ", sample " << s;
            }
          }
        }
      }
}

TEST(CertifiedVotes, OrdinarySamplesOfManyClassesAreCertified) {
  // Gene-like data of eight classes, each around its own centre: dot and gaussian models.
  std::mt19937_64 gen(31);
  const int dim = 400, classes = 8;
  std::normal_distribution<double> noise(0, 1);
  std::vector<std::vector<double>> centres(classes, std::vector<double>(dim));
  // Centres vary with deviation 2 and cells with 1, so the squared distance is about 2 * 400 = 800
  // within a class and 10 * 400 = 4000 across classes. With gamma 1/400 the kernel is near e^-2 or
  // e^-10.
  for (auto &centre : centres)
    for (double &x : centre)
      x = 8 + 2 * noise(gen);
  auto cell = [&](int c) {
    std::vector<double> v = centres[static_cast<std::size_t>(c)];
    for (double &x : v)
      x += noise(gen);
    return v;
  };
  std::vector<std::vector<double>> examples, samples;
  for (int i = 0; i < 40; ++i)
    examples.push_back(cell(i % classes));
  for (int i = 0; i < 200; ++i)
    samples.push_back(cell(i % classes));
  const auto p = pointersOf(samples);
  for (const KernelSetup &setup : {KernelSetup{"Gaussian", 2, {}, 1.0 / dim}, KernelSetup{"Dot", 0}}) {
    // The coefficients are random, not trained, so the votes need not recover a cell's class; they
    // are compared only with the exact votes.
    SharedModel shared(setup, examples, classes, dim, gen);
    std::vector<std::int32_t> got(samples.size());
    // Allows 4 fallbacks in 200 samples, using the default instruction set. The next check
    // confirms that the certified classes are also right.
    EXPECT_LE(certifiedVotes(shared.model, p.data(), 200, got.data()), 4) << setup.name;
    EXPECT_EQ(got, exactClasses(shared.model, samples)) << setup.name;
  }
}
