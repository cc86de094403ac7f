// Loading a large model and deciding with it: readModel throughput (bytes of model file per
// second) for dense and sparse bodies, and the exact decision loop in kernel terms per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "kernels/dot_family.h"
#include "kernels/radial.h"
#include "machine/machine.h"

namespace {

// A trained-like machine over random examples, written to a temporary file.
struct ModelOnDisk {
  // Fills the examples, points svm at them, attaches a kernel and only then writes the file. A
  // kernelType of 2 gives a gaussian, any other value a dot kernel.
  ModelOnDisk(int nSv, int dim, bool sparse, int kernelType) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> value(-2, 2);
    rows.assign(nSv, std::vector<double>(dim));
    for (auto &row : rows)
      for (double &v : row)
        v = value(gen);
    for (auto &row : rows) {
      rowPointers.push_back(row.data());
      std::vector<SparseEntry> list;
      // With dim 10 this keeps components 0 and 5; with dim 10,000 it keeps 2,000 a row.
      for (int k = 0; k < dim; k += 5) // a fifth of the components
        list.push_back({k, row[k]});
      list.push_back({-1, 0});
      lists.push_back(std::move(list));
    }
    for (auto &list : lists)
      listPointers.push_back(list.data());
    // Both forms of the examples are attached in either case; only this flag differs between a
    // dense and a sparse model.
    svm.sparse_mode = sparse;
    svm.denseExamples = rowPointers.data();
    svm.sparseExamples = listPointers.data();
    svm.dim = dim;
    svm.nExamples = svm.nOriginal = svm.nVars = svm.n_sv = nSv;
    // Every example is a support vector, number i being stored example i.
    for (int i = 0; i < nSv; ++i) {
      svm.svIndex.push_back(i);
      svm.svCoef.push_back(value(gen));
    }
    svm.modelReady = true;
    if (kernelType == 2)
      kernel = std::make_unique<GaussianKernel>(&svm);
    else
      kernel = std::make_unique<DotKernel>(&svm);
    // The name depends on the process alone, so only one ModelOnDisk may exist at a time: a second
    // would write to the same path, and whichever went first would remove it.
    path = (std::filesystem::temp_directory_path() /
            ("norrigan_bench_" + std::to_string(::getpid()) + ".model"))
               .string();
    svm.writeModel(path, nullptr, nullptr);
    bytes = std::filesystem::file_size(path);
  }
  ~ModelOnDisk() { std::filesystem::remove(path); }

  // svm holds raw pointers into the vectors below. The unique_ptr rules out copying and the
  // declared destructor suppresses the implicit move, so those addresses stay good for the
  // object's life.
  StandardSVM svm;
  std::vector<std::vector<double>> rows;
  std::vector<const double *> rowPointers;
  std::vector<std::vector<SparseEntry>> lists;
  std::vector<const SparseEntry *> listPointers;
  // Declared after svm, so it is destroyed before the machine whose address it was given.
  std::unique_ptr<Kernel> kernel;
  std::string path;
  std::uintmax_t bytes = 0;
};

void readModel(benchmark::State &state, bool sparse) {
  ModelOnDisk model(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), sparse, 0);
  // A fresh machine each time, so its construction and destruction are timed along with the read.
  for (auto _ : state) {
    StandardSVM m;
    m.readModel(model.path);
    benchmark::DoNotOptimize(m.svCoef.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model.bytes));
}

void BM_ReadDenseModel(benchmark::State &state) { readModel(state, false); }
void BM_ReadSparseModel(benchmark::State &state) { readModel(state, true); }

void BM_DecisionDense(benchmark::State &state) {
  const int nSv = static_cast<int>(state.range(0)), dim = static_cast<int>(state.range(1));
  ModelOnDisk model(nSv, dim, false, static_cast<int>(state.range(2)));
  StandardSVM m;
  m.readModel(model.path);
  // Support vector 0 reversed: values of the same range, but not a copy of a stored example, which
  // would put a gaussian distance at zero.
  const std::vector<double> x(model.rows[0].rbegin(), model.rows[0].rend());
  for (auto _ : state)
    benchmark::DoNotOptimize(m.decision(x.data()));
  // The 64-bit iteration count comes first, so the whole product is taken in 64 bits; 1000 ×
  // 10,000 makes 10 million terms a decision.
  state.SetItemsProcessed(state.iterations() * nSv * dim); // multiply-adds of the kernel terms
}

} // namespace

// Few long rows against many short ones: 10 million components in the first shape, 1 million in
// the second, where the work done once per support vector weighs more.
BENCHMARK(BM_ReadDenseModel)
    ->Args({1000, 10000})
    ->Args({100000, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSparseModel)
    ->Args({1000, 10000})
    ->Args({100000, 10})
    ->Unit(benchmark::kMillisecond);
// Third argument: kernel type (0 dot, 2 gaussian).
BENCHMARK(BM_DecisionDense)
    ->Args({1000, 10000, 0})
    ->Args({1000, 10000, 2})
    ->Unit(benchmark::kMillisecond);
