// Reading speed of expression matrices: a generated 20,000-gene x 1,000-sample matrix (about
// 200 MB, values like 7.123456, some AFFX- control rows) written once to a temporary file, and
// cell conversion alone on the same kind of cells; the file read whole and as a stream.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

#include <emmintrin.h>
#include <unistd.h>

#include "expression/cells.h"
#include "common/workers.h"
#include "expression/matrix_stream.h"
#include "expression/reader.h"

namespace {

constexpr int kGenes = 20000;
constexpr int kSamples = 1000;
constexpr int kControlEvery = 331; // about 60 control rows, as on a real array

// A fixed generator, so the matrix is the same on every machine.
struct Lcg {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  std::uint32_t next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// log2 expression levels between 2 and 15 with six decimals.
void appendValue(std::string &out, Lcg &rng) {
  char text[32];
  const std::uint32_t micro = rng.next() % 13000000u;
  const int n = std::snprintf(text, sizeof text, "%u.%06u", 2 + micro / 1000000u, micro % 1000000u);
  out.append(text, static_cast<std::size_t>(n));
}

std::string makeMatrixText() {
  std::string text = "ID_REF";
  for (int k = 0; k < kSamples; ++k)
    text += "\tSAMPLE_" + std::to_string(k);
  text += '\n';
  Lcg rng;
  for (int g = 0; g < kGenes; ++g) {
    text += (g % kControlEvery == 7 ? "AFFX-CTRL-" : "PROBE_") + std::to_string(g) + "_at";
    for (int k = 0; k < kSamples; ++k) {
      text += '\t';
      appendValue(text, rng);
    }
    text += '\n';
  }
  return text;
}

class MatrixFile {
public:
  MatrixFile() {
    path_ = (std::filesystem::temp_directory_path() /
             ("norrigan-bench-" + std::to_string(::getpid()) + ".txt"))
                .string();
    const std::string text = makeMatrixText();
    std::ofstream(path_, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    size_ = text.size();
  }
  ~MatrixFile() { std::remove(path_.c_str()); }
  const char *path() const { return path_.c_str(); }
  std::size_t size() const { return size_; }

private:
  std::string path_;
  std::size_t size_ = 0;
};

const MatrixFile &matrixFile() {
  // Keep glibc's fixed threshold for serving large blocks by mmap: otherwise it rises after the
  // first read frees its vectors, and later reads get recycled heap memory, which the one read of
  // a real run never does.
  static const int fixedThreshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  static const MatrixFile file;
  (void)fixedThreshold;
  return file;
}

void BM_ReadExpressionFile(benchmark::State &state) {
  const MatrixFile &file = matrixFile();
  for (auto _ : state) {
    ExpressionMatrix matrix;
    if (!matrix.read(file.path()).ok() || matrix.nGenes != kGenes) {
      state.SkipWithError("the matrix did not read");
      break;
    }
    benchmark::DoNotOptimize(matrix.samples);
    state.PauseTiming(); // releasing the matrix is not part of reading it
    matrix.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadExpressionFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same file tested without converting or copying anything: splitting and checking alone.
void BM_ReadExpressionFileCountsOnly(benchmark::State &state) {
  const MatrixFile &file = matrixFile();
  for (auto _ : state) {
    int nSamples = 0, nGenes = 0;
    if (readExpressionFile(file.path(), nullptr, nullptr, nullptr, &nSamples, &nGenes) != 0) {
      state.SkipWithError("the matrix did not read");
      break;
    }
    benchmark::DoNotOptimize(nGenes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadExpressionFileCountsOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same file read as a stream of row blocks (what norrigan does with a matrix file), with one
// or more threads converting the rows: the text buffer and the block are reused, so no fresh
// memory is touched after the first block.
void BM_StreamExpressionFile(benchmark::State &state) {
  const MatrixFile &file = matrixFile();
  Workers workers(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MatrixStream stream;
    MatrixStream::Rows rows;
    int status = stream.open(file.path());
    double sum = 0;
    while (status == 0 && stream.next(rows, 64, workers) == 0 && rows.count > 0)
      sum += rows.values[0];
    if (status != 0 || stream.rowsRead() != kGenes) {
      state.SkipWithError("the matrix did not stream");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_StreamExpressionFile)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime() // the workers' time is not the calling thread's
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

// One million cut cells of the matrix's kind, zero-terminated one after the other.
struct Cells {
  std::string text;
  std::vector<std::size_t> starts;
  Cells() {
    Lcg rng;
    for (int i = 0; i < 1000000; ++i) {
      starts.push_back(text.size());
      appendValue(text, rng);
      text += '\0';
    }
    starts.push_back(text.size());
    text.append(16, '\0'); // so that sixteen bytes can be loaded at every cell
  }
};

const Cells &cells() {
  static const Cells c;
  return c;
}

template <typename Convert> void convertAll(benchmark::State &state, Convert convert) {
  const Cells &c = cells();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < c.starts.size(); ++i)
      sum += convert(c.text.data() + c.starts[i], c.starts[i + 1] - c.starts[i] - 1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (c.starts.size() - 1)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.starts.back()));
}

void BM_ConvertCell(benchmark::State &state) { convertAll(state, convertCell); }
BENCHMARK(BM_ConvertCell)->Unit(benchmark::kMillisecond);

// The reader's path for short cells: the sixteen bytes at the cell, its length known.
void BM_ConvertDecimalLanes(benchmark::State &state) {
  convertAll(state, [](const char *cell, std::size_t length) {
    double value = 0.0;
    convertDecimalLanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cell)),
                        static_cast<int>(length), value);
    return value;
  });
}
BENCHMARK(BM_ConvertDecimalLanes)->Unit(benchmark::kMillisecond);

// References: what the conversion would cost through strtod or sscanf on each cut cell.
void BM_ConvertCellStrtod(benchmark::State &state) {
  convertAll(state, [](const char *cell, std::size_t) { return std::strtod(cell, nullptr); });
}
BENCHMARK(BM_ConvertCellStrtod)->Unit(benchmark::kMillisecond);

void BM_ConvertCellSscanf(benchmark::State &state) {
  convertAll(state, [](const char *cell, std::size_t) {
    double value = 0.0;
    std::sscanf(cell, "%lf", &value);
    return value;
  });
}
BENCHMARK(BM_ConvertCellSscanf)->Unit(benchmark::kMillisecond);

} // namespace
