// Throughput of the example file readers and writers on a 1000 x 200 set (targets included).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "examples/example_files.h"

namespace {

// The set has 1000 × 200 = 200,000 components; setBytes also counts kCount rows as items for each
// iteration.
constexpr std::int32_t kCount = 1000;
constexpr std::int32_t kDim = 200;

// The process id keeps concurrent runs from writing each other's files, and name keeps the
// benchmarks of one run apart.
std::string scratchPath(const char *name) {
  return (std::filesystem::temp_directory_path() /
          ("example-bench-" + std::to_string(getpid()) + "-" + name))
      .string();
}

// Half of the components are zero, so the sparse files hold about 100 entries a row.
DenseExamples denseSample() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> value(-10, 10);
  DenseExamples set;
  set.count = kCount;
  set.dim = kDim;
  set.withTargets = true;
  // The rows point into this buffer, so it gets its full size before the first pointer is taken
  // and must not grow afterwards.
  set.values.resize(std::size_t{kCount} * kDim);
  // k runs over the whole buffer, but kDim is even, so its parity is also the column's: the odd
  // columns are zero in every row.
  for (std::size_t k = 0; k < set.values.size(); ++k)
    set.values[k] = k % 2 ? 0.0 : value(random);
  for (std::int32_t i = 0; i < kCount; ++i) {
    set.rows.push_back(set.values.data() + std::size_t(i) * kDim);
    set.targets.push_back(i % 2 ? 1.0 : -1.0);
  }
  return set;
}

SparseExamples sparseSample(const DenseExamples &dense) {
  SparseExamples set;
  set.count = dense.count;
  set.dim = dense.dim;
  set.withTargets = true;
  set.targets = dense.targets;
  // Offsets rather than pointers, because entries may reallocate while it grows. With 100 nonzero
  // components and the end mark in row 0, row 1 starts at 101.
  std::vector<std::size_t> starts;
  for (std::int32_t i = 0; i < dense.count; ++i) {
    starts.push_back(set.entries.size());
    for (std::int32_t k = 0; k < dense.dim; ++k)
      if (dense.rows[std::size_t(i)][k] != 0)
        set.entries.push_back({k, dense.rows[std::size_t(i)][k]});
    // Index -1 ends the list, so even a row of zeros has one entry to point to.
    set.entries.push_back({-1, 0});
  }
  for (std::size_t start : starts)
    set.rows.push_back(set.entries.data() + start);
  return set;
}

// Call this after the timing loop, when the iteration count is final, and before the file is
// removed, since its size is read from disk.
void setBytes(benchmark::State &state, const std::string &path) {
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.SetItemsProcessed(state.iterations() * kCount);
}

void readDense(benchmark::State &state) {
  const bool binary = state.range(0) != 0;
  const std::string path = scratchPath(binary ? "dense.bin" : "dense.txt");
  // Written once ahead of the loop, so that only reading is timed.
  writeDenseExamples(path, denseSample(), binary, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(readDenseExamples(path, binary, 0, true));
  setBytes(state, path);
  std::remove(path.c_str());
}

void readSparse(benchmark::State &state) {
  const bool binary = state.range(0) != 0;
  const std::string path = scratchPath(binary ? "sparse.bin" : "sparse.txt");
  writeSparseExamples(path, sparseSample(denseSample()), binary, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(readSparseExamples(path, binary, 0, true));
  setBytes(state, path);
  std::remove(path.c_str());
}

void writeDense(benchmark::State &state) {
  const bool binary = state.range(0) != 0;
  const std::string path = scratchPath(binary ? "dense-out.bin" : "dense-out.txt");
  const DenseExamples set = denseSample();
  // Every pass writes the same path; the file left by the last one supplies the size for setBytes.
  for (auto _ : state)
    writeDenseExamples(path, set, binary, 0);
  setBytes(state, path);
  std::remove(path.c_str());
}

} // namespace

// Argument: 0 text, 1 binary.
BENCHMARK(readDense)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(readSparse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(writeDense)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
