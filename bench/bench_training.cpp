// Training engine benchmarks over generated, deterministic dense problems of 100 components:
// filling one kernel column (batched, as the cache does, and one evaluation at a time for
// comparison) over 1,000 examples (they fit the L2 cache) and 5,000 (they do not), and a whole
// training run on 5,000 examples with the gaussian kernel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kernels/dot_family.h"
#include "kernels/radial.h"
#include "machine/machine.h"
#include "solver/cache.h"

namespace {

constexpr int kExamples = 5000;
constexpr int kDim = 100;

// n points uniform in [-1, 1)^100 (splitmix64); label +1 where a fixed linear score is positive,
// with every 20th label flipped so that the classes overlap.
struct Problem {
  int n;
  std::vector<double> values;
  std::vector<const double *> rows;
  std::vector<double> labels;

  explicit Problem(int count) : n(count), values(static_cast<std::size_t>(count) * kDim) {
    std::uint64_t state = 12345;
    for (double &v : values) {
      std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      v = static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-52 - 1.0;
    }
    for (int e = 0; e < n; ++e) {
      const double *x = values.data() + static_cast<std::size_t>(e) * kDim;
      rows.push_back(x);
      double score = 0.1;
      for (int k = 0; k < kDim; ++k)
        score += x[k] * (k % 3 == 0 ? 1.0 : -0.5);
      const double label = score > 0 ? 1 : -1;
      labels.push_back(e % 20 == 19 ? -label : label);
    }
  }
};

const Problem &problem(int n) {
  static std::map<int, Problem> problems;
  return problems.try_emplace(n, n).first->second;
}

// Counts the kernel evaluations of a training run.
class CountingGaussian : public GaussianKernel {
public:
  using GaussianKernel::GaussianKernel;
  void evalPairs(int i, const int *js, int n, extended *out) const override {
    evaluations += n;
    GaussianKernel::evalPairs(i, js, n, out);
  }
  mutable std::int64_t evaluations = 0;
};

// A machine holding the problem with its solver state and cache prepared, as training sets it up.
struct Prepared {
  StandardSVM svm;
  std::unique_ptr<Kernel> kernel;

  Prepared(bool gaussian, int n) {
    if (gaussian) {
      auto k = std::make_unique<GaussianKernel>(&svm);
      k->setParameters(8.0);
      kernel = std::move(k);
    } else {
      kernel = std::make_unique<DotKernel>(&svm);
    }
    const Problem &p = problem(n);
    svm.nVars = svm.nExamples = svm.nOriginal = n;
    svm.dim = kDim;
    svm.denseExamples = p.rows.data();
    svm.targets = svm.y = p.labels.data();
    svm.prepareTraining();
  }
};

void columnFill(benchmark::State &state, bool gaussian) {
  const int n = static_cast<int>(state.range(0));
  Prepared m(gaussian, n);
  std::vector<double> column(n);
  int t = 0;
  for (auto _ : state) {
    m.svm.cache->fillColumn(t, column.data());
    benchmark::DoNotOptimize(column.data());
    t = (t + 1) % n;
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The same column, one evalPair per entry: the fill before batching.
void columnFillSingle(benchmark::State &state, bool gaussian) {
  const int n = static_cast<int>(state.range(0));
  Prepared m(gaussian, n);
  std::vector<double> column(n);
  int t = 0;
  for (auto _ : state) {
    for (int u = 0; u < n; ++u)
      column[u] = static_cast<double>(m.kernel->evalPair(t, u) * m.svm.y[u]);
    benchmark::DoNotOptimize(column.data());
    t = (t + 1) % n;
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ColumnFillDot(benchmark::State &state) { columnFill(state, false); }
void BM_ColumnFillDotSingle(benchmark::State &state) { columnFillSingle(state, false); }
void BM_ColumnFillGaussian(benchmark::State &state) { columnFill(state, true); }
void BM_ColumnFillGaussianSingle(benchmark::State &state) { columnFillSingle(state, true); }
BENCHMARK(BM_ColumnFillDot)->Arg(1000)->Arg(kExamples);
BENCHMARK(BM_ColumnFillDotSingle)->Arg(1000)->Arg(kExamples);
BENCHMARK(BM_ColumnFillGaussian)->Arg(1000)->Arg(kExamples);
BENCHMARK(BM_ColumnFillGaussianSingle)->Arg(1000)->Arg(kExamples);

void BM_TrainGaussian(benchmark::State &state) {
  const Problem &p = problem(kExamples);
  std::int64_t iterations = 0;
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    StandardSVM svm;
    CountingGaussian kernel(&svm);
    kernel.setParameters(8.0);
    const int status = svm.train(p.rows.data(), nullptr, p.labels.data(), kExamples, kDim, 1);
    if (status != 0)
      state.SkipWithError("training did not converge");
    iterations += svm.iter;
    evaluations += kernel.evaluations;
    state.counters["n_sv"] = svm.n_sv;
  }
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
  state.counters["evaluations/s"] =
      benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
  state.counters["iterations"] =
      static_cast<double>(iterations) / static_cast<double>(state.iterations());
}
// Rates are per second of process CPU time: steadier than wall time on a shared machine.
BENCHMARK(BM_TrainGaussian)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
