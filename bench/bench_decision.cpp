// Exact decision values against this machine's x87 limit. BM_X87Limit runs independent x87
// multiply-adds, the most the floating-point unit sustains for terms of the form s + a·b; the
// decision benchmarks run a 500-support-vector model of 20,000 components and report kernel terms
// per second (items/s) and their share of that limit (x87_share). A gaussian term is a squared
// difference, s − (x − y)², whose two additions make its limit half the multiply-add rate.
// BM_Decisions and BM_DecisionsSparse decide 64 samples in one call, as the prediction driver
// does; BM_Decision decides one sample at a time; BM_DecisionPlain and BM_DecisionPlainSparse run
// the plain loop, one kernel evaluation per support vector, for comparison.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/extended.h"
#include "kernels/dot_family.h"
#include "kernels/radial.h"
#include "machine/machine.h"

namespace {

constexpr int kSv = 500;
constexpr int kDim = 20000;
constexpr int kSamples = 64;      // decided together
constexpr int kSingleSamples = 8; // decided one at a time

// *p widened and pinned to the top of the x87 stack, so that each product is one load and one
// multiplication by a register (the compiler would otherwise load b afresh for every product).
inline extended pinned(const double *p) {
  extended v = *p;
  asm("" : "+t"(v));
  return v;
}

// Six independent chains s = s + a·b, each term an x87 load, multiplication and addition: the
// additions of one chain wait on each other, those of different chains overlap. The loads cycle
// through eight doubles in L1, so no product can be hoisted, and every sum is used.
[[gnu::noipa]] extended multiplyAdds(const double *a, extended b, std::int64_t n) {
  extended s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const double *p = a + (k & 7);
    s0 = s0 + pinned(p) * b;
    s1 = s1 + pinned(p + 1) * b;
    s2 = s2 + pinned(p + 2) * b;
    s3 = s3 + pinned(p + 3) * b;
    s4 = s4 + pinned(p + 4) * b;
    s5 = s5 + pinned(p + 5) * b;
  }
  return s0 + s1 + s2 + s3 + s4 + s5;
}
constexpr int kChains = 6;
constexpr std::int64_t kLimitSteps = 1 << 22;
// Operands whose products and sums are inexact, like any kernel's: a run of exact results leaves
// the x87 precision flag clear, and this processor then runs x87 arithmetic at half its rate.
const double kLimitOperands[16] = {1.1, 0.9, 1.3, 0.7, 1.05, 0.95, 1.2, 0.8,
                                   1.1, 0.9, 1.3, 0.7, 1.05, 0.95, 1.2, 0.8};
constexpr extended kLimitFactor = 0.999L;

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_X87Limit(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(multiplyAdds(kLimitOperands, kLimitFactor, kLimitSteps));
  state.SetItemsProcessed(state.iterations() * kChains * kLimitSteps);
}
BENCHMARK(BM_X87Limit)->Unit(benchmark::kMillisecond);

// The share of the x87 limit that a piece of work reaches. The machine is shared, and how much of
// the core's floating-point units another tenant takes changes from moment to moment, so each
// piece of work sits between two runs of the limit loop that together last about as long, all
// timed by thread CPU time, and the share is taken between the sums.
class LimitShare {
public:
  // A gaussian term takes two x87 additions, so its limit is half the multiply-add rate.
  explicit LimitShare(double additions) : additionsPerTerm(additions) {}

  template <class Work> void measure(benchmark::State &state, double terms, Work work) {
    const auto steps = static_cast<std::int64_t>(terms / kChains / 2);
    state.PauseTiming();
    runLimit(steps);
    state.ResumeTiming();
    const double start = threadSeconds();
    work();
    workSeconds += threadSeconds() - start;
    workTerms += terms;
    state.PauseTiming();
    runLimit(steps);
    state.ResumeTiming();
  }

  void report(benchmark::State &state) const {
    const double limit = limitTerms / limitSeconds / additionsPerTerm;
    state.counters["x87_limit"] = limit;
    state.counters["x87_share"] = workTerms / workSeconds / limit;
  }

private:
  void runLimit(std::int64_t steps) {
    const double start = threadSeconds();
    benchmark::DoNotOptimize(multiplyAdds(kLimitOperands, kLimitFactor, steps));
    limitSeconds += threadSeconds() - start;
    limitTerms += static_cast<double>(steps * kChains);
  }

  double additionsPerTerm;
  double workSeconds = 0, workTerms = 0, limitSeconds = 0, limitTerms = 0;
};

// Components uniform in [-1, 1) (splitmix64), the same on every run.
std::vector<double> uniformValues(std::size_t n, std::uint64_t state) {
  std::vector<double> values(n);
  for (double &v : values) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    v = static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-52 - 1.0;
  }
  return values;
}

std::vector<const double *> rowsOf(const std::vector<double> &values, int n) {
  std::vector<const double *> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back(values.data() + static_cast<std::size_t>(i) * kDim);
  return rows;
}

struct Data {
  std::vector<double> support = uniformValues(std::size_t{kSv} * kDim, 1);
  std::vector<double> samples = uniformValues(std::size_t{kSamples} * kDim, 2);
  std::vector<double> coefs = uniformValues(kSv, 3);
  std::vector<const double *> supportRows = rowsOf(support, kSv);
  std::vector<const double *> sampleRows = rowsOf(samples, kSamples);
};

const Data &data() {
  static const Data d;
  return d;
}

enum class Kind { dot, polynomial, sigmoid, gaussian, user };

// A loaded-like model over the shared data: support vector i is stored example i. Parameters keep
// the values away from saturation (squared distances are about 13,000, dot products about 80).
struct Model {
  StandardSVM svm;
  std::unique_ptr<Kernel> kernel;

  explicit Model(Kind kind) {
    const Data &d = data();
    svm.denseExamples = d.supportRows.data();
    svm.dim = kDim;
    svm.nExamples = svm.nOriginal = svm.nVars = svm.n_sv = kSv;
    for (int i = 0; i < kSv; ++i)
      svm.svIndex.push_back(i);
    svm.svCoef = d.coefs;
    svm.b = 0.125;
    svm.modelReady = true;
    switch (kind) {
    case Kind::dot:
      kernel = std::make_unique<DotKernel>(&svm);
      break;
    case Kind::polynomial: {
      auto k = std::make_unique<PolynomialKernel>(&svm);
      k->setParameters(3, 0.01, 1);
      kernel = std::move(k);
      break;
    }
    case Kind::sigmoid: {
      auto k = std::make_unique<SigmoidKernel>(&svm);
      k->setParameters(0.01, 0.5);
      kernel = std::move(k);
      break;
    }
    case Kind::gaussian: {
      auto k = std::make_unique<GaussianKernel>(&svm);
      k->setParameters(115);
      kernel = std::move(k);
      break;
    }
    case Kind::user: {
      auto k = std::make_unique<UserKernel>(&svm);
      k->setParameters("80");
      kernel = std::move(k);
      break;
    }
    }
    kernel->init();
  }
};

LimitShare shareFor(Kind kind) { return LimitShare(kind == Kind::gaussian ? 2 : 1); }

constexpr double kTermsPerSample = static_cast<double>(kSv) * kDim;

// All samples in one call: the road the prediction driver takes.
void BM_Decisions(benchmark::State &state, Kind kind) {
  const Model m(kind);
  const double *const *rows = data().sampleRows.data();
  std::vector<double> out(kSamples);
  LimitShare share = shareFor(kind);
  for (auto _ : state)
    share.measure(state, kSamples * kTermsPerSample,
                  [&] { m.svm.decisions(rows, kSamples, out.data()); });
  benchmark::DoNotOptimize(out.data());
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * kSamples * kTermsPerSample));
  share.report(state);
}

// One sample at a time through decision.
void BM_Decision(benchmark::State &state, Kind kind) {
  const Model m(kind);
  LimitShare share = shareFor(kind);
  for (auto _ : state)
    for (int s = 0; s < kSingleSamples; ++s)
      share.measure(state, kTermsPerSample,
                    [&] { benchmark::DoNotOptimize(m.svm.decision(data().sampleRows[s])); });
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * kSingleSamples * kTermsPerSample));
  share.report(state);
}

// The plain loop, one evalDense per support vector: the baseline the fast paths replace.
double plainDecision(const Model &m, const double *x) {
  double sum = 0;
  for (int i = 0; i < kSv; ++i)
    sum = static_cast<double>(sum + m.kernel->evalDense(x, i) * m.svm.svCoef[i]);
  return sum + m.svm.b;
}

void BM_DecisionPlain(benchmark::State &state, Kind kind) {
  const Model m(kind);
  LimitShare share = shareFor(kind);
  for (auto _ : state)
    for (int s = 0; s < kSingleSamples; ++s)
      share.measure(state, kTermsPerSample,
                    [&] { benchmark::DoNotOptimize(plainDecision(m, data().sampleRows[s])); });
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * kSingleSamples * kTermsPerSample));
  share.report(state);
}

// The same model and samples as sparse lists holding every component, as the prediction driver
// makes them from dense samples without zeros.
std::vector<SparseEntry> listOf(const double *row) {
  std::vector<SparseEntry> list;
  for (int k = 0; k < kDim; ++k)
    list.push_back({k, row[k]});
  list.push_back({-1, 0});
  return list;
}

struct SparseData {
  std::vector<std::vector<SparseEntry>> support, samples;
  std::vector<const SparseEntry *> supportLists, sampleLists;

  SparseData() {
    for (const double *row : data().supportRows)
      support.push_back(listOf(row));
    for (const double *row : data().sampleRows)
      samples.push_back(listOf(row));
    for (const auto &list : support)
      supportLists.push_back(list.data());
    for (const auto &list : samples)
      sampleLists.push_back(list.data());
  }
};

const SparseData &sparseData() {
  static const SparseData d;
  return d;
}

// Switches a model to the sparse lists.
void useSparse(Model &m) {
  m.svm.sparse_mode = true;
  m.svm.denseExamples = nullptr;
  m.svm.sparseExamples = sparseData().supportLists.data();
  m.kernel->init();
}

void BM_DecisionsSparse(benchmark::State &state, Kind kind) {
  Model m(kind);
  useSparse(m);
  const SparseEntry *const *lists = sparseData().sampleLists.data();
  std::vector<double> out(kSamples);
  LimitShare share = shareFor(kind);
  for (auto _ : state)
    share.measure(state, kSamples * kTermsPerSample,
                  [&] { m.svm.decisionsSparse(lists, kSamples, out.data()); });
  benchmark::DoNotOptimize(out.data());
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * kSamples * kTermsPerSample));
  share.report(state);
}

double plainDecisionSparse(const Model &m, const SparseEntry *sx) {
  double sum = 0;
  for (int i = 0; i < kSv; ++i)
    sum = static_cast<double>(sum + m.kernel->evalSparse(sx, i) * m.svm.svCoef[i]);
  return sum + m.svm.b;
}

void BM_DecisionPlainSparse(benchmark::State &state, Kind kind) {
  Model m(kind);
  useSparse(m);
  LimitShare share = shareFor(kind);
  for (auto _ : state)
    for (int s = 0; s < kSingleSamples; ++s)
      share.measure(state, kTermsPerSample, [&] {
        benchmark::DoNotOptimize(plainDecisionSparse(m, sparseData().sampleLists[s]));
      });
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * kSingleSamples * kTermsPerSample));
  share.report(state);
}

BENCHMARK_CAPTURE(BM_Decisions, dot, Kind::dot)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decisions, polynomial, Kind::polynomial)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decisions, sigmoid, Kind::sigmoid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decisions, gaussian, Kind::gaussian)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decisions, user, Kind::user)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decision, dot, Kind::dot)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decision, gaussian, Kind::gaussian)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionsSparse, dot, Kind::dot)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionsSparse, gaussian, Kind::gaussian)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionsSparse, user, Kind::user)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionPlain, dot, Kind::dot)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionPlain, gaussian, Kind::gaussian)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionPlainSparse, dot, Kind::dot)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionPlainSparse, gaussian, Kind::gaussian)->Unit(benchmark::kMillisecond);

} // namespace
