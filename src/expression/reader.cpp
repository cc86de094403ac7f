// The file is read into one buffer and split in place: the byte that ends a cell is overwritten
// with a zero byte, values are converted straight from the buffer and only names are copied out.
// Two passes over the data: the first counts the gene rows (and looks for zero bytes) so the sample
// vectors can be sized, the second reads the cells of each line into its row.
#include "expression/reader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <emmintrin.h>

#include "common/status.h"
#include "expression/cells.h"
#include "expression/file_buffer.h"

namespace {

constexpr char kTab = '\t';

bool isBreak(char c) { return c == '\n' || c == '\r'; }

// Zero-filled array of count elements (at least one, so an empty array is not mistaken for a
// failed allocation).
template <typename T> T *allocateArray(std::size_t count) {
  return static_cast<T *>(std::calloc(std::max<std::size_t>(count, 1), sizeof(T)));
}

char *copyText(const char *text, std::size_t length) {
  char *copy = static_cast<char *>(std::malloc(length + 1));
  if (copy) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

char *skipTabs(char *p) {
  while (*p == kTab)
    ++p;
  return p;
}

__m128i load16(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Lanes of bytes that hold a TAB, LF or CR.
unsigned cellEndLanes(__m128i bytes) {
  const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}

// The first TAB, LF or CR at or after p, sixteen bytes at a time. The content ends with the LF that
// loadFile appends, then padding, so every scan stops there and reads inside the buffer.
char *findCellEnd(char *p) {
  static_assert(kPaddingBytes >= 15);
  for (;; p += 16) {
    if (const unsigned lanes = cellEndLanes(load16(p)); lanes != 0)
      return p + std::countr_zero(lanes);
  }
}

struct DataScan {
  std::size_t lines = 0; // stretches of bytes between runs of line breaks
  bool hasZeroByte = false;
};

// One pass over the data part; the byte before begin is the line break that ends the header. Lines
// are counted by their first bytes (no break, a break before), sixteen at a time: each vector of
// starts adds one to the byte counters of its lanes, which are summed before they can overflow.
DataScan scanData(const char *begin, const char *end) {
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  DataScan scan;
  __m128i previousBreaks = _mm_set1_epi8(-1); // lane 15 stands for begin[-1]
  __m128i zeros = zero;
  const char *p = begin;
  for (auto vectors = static_cast<std::size_t>(end - begin) / 16; vectors > 0;) {
    const std::size_t batch = std::min<std::size_t>(vectors, 255);
    vectors -= batch;
    __m128i counts = zero;
    for (const char *batchEnd = p + 16 * batch; p < batchEnd; p += 16) {
      const __m128i bytes = load16(p);
      const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
      const __m128i before =
          _mm_or_si128(_mm_slli_si128(breaks, 1), _mm_srli_si128(previousBreaks, 15));
      counts = _mm_sub_epi8(counts, _mm_andnot_si128(breaks, before));
      zeros = _mm_or_si128(zeros, _mm_cmpeq_epi8(bytes, zero));
      previousBreaks = breaks;
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    scan.lines += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  scan.hasZeroByte = _mm_movemask_epi8(zeros) != 0;
  for (; p < end; ++p) {
    scan.lines += static_cast<std::size_t>(!isBreak(p[0]) && isBreak(p[-1]));
    scan.hasZeroByte |= p[0] == '\0';
  }
  return scan;
}

// A line of the data part needs nSamples + 1 cells of at least one byte, separated by TABs, and
// lines are separated by line breaks: the rows claimed must fit in the bytes there are.
bool rowsCanFit(std::size_t nGenes, std::size_t nSamples, std::size_t dataBytes) {
  const std::size_t bytesPerLine = 2 * (nSamples + 1); // cells, separators and the line break
  return nGenes <= (dataBytes + 1) / bytesPerLine;
}

// Rows are converted into a block of up to kBlockRows rows, one row after the other, and the block
// is then copied into the sample vectors one vector at a time. Storing one value per vector per row
// instead touches a new cache line and page for every value, and vectors of equal size start at the
// same offset within their pages, so they also evict each other from the cache.
constexpr std::size_t kBlockRows = 32;

class RowBlock {
public:
  bool allocate(std::size_t nSamples, std::size_t nGenes) {
    nSamples_ = nSamples;
    rows_ = std::min(kBlockRows, nGenes);
    values_.reset(allocateArray<double>(rows_ * nSamples));
    return values_ != nullptr;
  }
  double *row(std::size_t g) { return values_.get() + (g % rows_) * nSamples_; }
  // Copies the block into the vectors once row g has filled it or is the last row.
  void flushAfter(std::size_t g, std::size_t nGenes, double *const *samples) {
    const std::size_t filled = g % rows_ + 1;
    if (filled != rows_ && g + 1 != nGenes)
      return;
    const std::size_t firstRow = g + 1 - filled;
    for (std::size_t k = 0; k < nSamples_; ++k) {
      double *out = samples[k] + firstRow;
      const double *in = values_.get() + k;
      for (std::size_t r = 0; r < filled; ++r)
        out[r] = in[r * nSamples_];
    }
  }

private:
  std::unique_ptr<double[], FreeDeleter> values_;
  std::size_t nSamples_ = 0;
  std::size_t rows_ = 1;
};

using SampleBlock = std::unique_ptr<double[], FreeDeleter>;

class MatrixParser {
public:
  // With sampleBlock, the sample vectors are carved out of one block stored there; without it each
  // is an allocation of its own.
  MatrixParser(FileContents &file, ExpressionMatrix &matrix, bool wantSamples, bool wantSampleNames,
               bool wantGeneNames, SampleBlock *sampleBlock)
      : text_(file.bytes.get()), contentEnd_(text_ + file.length), matrix_(matrix),
        wantSamples_(wantSamples), wantSampleNames_(wantSampleNames), wantGeneNames_(wantGeneNames),
        sampleBlock_(sampleBlock) {}

  int parse() {
    char *dataStart = nullptr;
    if (const int status = readHeader(dataStart))
      return status;
    if (const int status = countRowsAndAllocate(dataStart))
      return status;
    return readRows(dataStart);
  }

private:
  int readHeader(char *&dataStart) {
    char *headerEnd = std::find_if(text_, contentEnd_, isBreak);
    if (headerEnd == contentEnd_)
      return ERR_DATA_CORRUPTED; // no line break in the file
    // A zero byte would end a cell early and silently shorten a name or a value.
    if (std::memchr(text_, '\0', static_cast<std::size_t>(headerEnd - text_)))
      return ERR_DATA_CORRUPTED;
    if (headerEnd > text_ && headerEnd[-1] == kTab)
      return ERR_DATA_CORRUPTED; // a TAB run with no sample name after it
    std::size_t nSamples = 0;
    for (const char *p = text_; p < headerEnd; ++p)
      nSamples += static_cast<std::size_t>(p[0] == kTab && (p == text_ || p[-1] != kTab));
    if (nSamples > INT_MAX)
      return ERR_OUT_OF_MEMORY;
    matrix_.nSamples = static_cast<int>(nSamples);
    if (wantSampleNames_) {
      if (const int status = copySampleNames(headerEnd))
        return status;
    }
    dataStart = headerEnd;
    while (dataStart < contentEnd_ && isBreak(*dataStart))
      ++dataStart;
    return STATUS_OK;
  }

  int copySampleNames(char *headerEnd) {
    matrix_.sampleNames = allocateArray<char *>(static_cast<std::size_t>(matrix_.nSamples));
    if (!matrix_.sampleNames)
      return ERR_OUT_OF_MEMORY;
    char *p = std::find(text_, headerEnd, kTab); // past the title cell
    for (int k = 0; k < matrix_.nSamples; ++k) {
      char *name = p;
      while (*name == kTab)
        ++name;
      p = std::find(name, headerEnd, kTab);
      matrix_.sampleNames[k] = copyText(name, static_cast<std::size_t>(p - name));
      if (!matrix_.sampleNames[k])
        return ERR_OUT_OF_MEMORY;
    }
    return STATUS_OK;
  }

  int countRowsAndAllocate(const char *dataStart) {
    const DataScan scan = scanData(dataStart, contentEnd_);
    if (scan.hasZeroByte)
      return ERR_DATA_CORRUPTED;
    const std::size_t nGenes = scan.lines;
    if (nGenes == 0)
      return ERR_DATA_CORRUPTED; // no cell in the data part
    const auto nSamples = static_cast<std::size_t>(matrix_.nSamples);
    if (!rowsCanFit(nGenes, nSamples, static_cast<std::size_t>(contentEnd_ - dataStart)))
      return ERR_DATA_CORRUPTED;
    if (nGenes > INT_MAX)
      return ERR_OUT_OF_MEMORY;
    matrix_.nGenes = static_cast<int>(nGenes);
    if (wantSamples_) {
      matrix_.samples = allocateArray<double *>(nSamples);
      if (!matrix_.samples || !block_.allocate(nSamples, nGenes) || !allocateSamples(nGenes))
        return ERR_OUT_OF_MEMORY;
    }
    if (wantGeneNames_) { // control names: ExpressionMatrix keeps them, readExpressionFile not
      matrix_.geneNames = allocateArray<char *>(nGenes);
      matrix_.controlNames = allocateArray<char *>(nGenes);
      if (!matrix_.geneNames || !matrix_.controlNames)
        return ERR_OUT_OF_MEMORY;
    }
    return STATUS_OK;
  }

  // rowsCanFit bounds nSamples * nGenes by the file's length, so the block's size cannot overflow.
  bool allocateSamples(std::size_t nGenes) {
    const auto nSamples = static_cast<std::size_t>(matrix_.nSamples);
    if (sampleBlock_) {
      sampleBlock_->reset(allocateArray<double>(nSamples * nGenes));
      double *values = sampleBlock_->get();
      for (std::size_t k = 0; values && k < nSamples; ++k)
        matrix_.samples[k] = values + k * nGenes;
      return values != nullptr;
    }
    for (std::size_t k = 0; k < nSamples; ++k) {
      matrix_.samples[k] = allocateArray<double>(nGenes);
      if (!matrix_.samples[k])
        return false;
    }
    return true;
  }

  int readRows(char *p) {
    const auto nGenes = static_cast<std::size_t>(matrix_.nGenes);
    for (std::size_t g = 0; g < nGenes; ++g) {
      if (const int status = readLine(p, g, wantSamples_ ? block_.row(g) : nullptr))
        return status;
      if (wantSamples_)
        block_.flushAfter(g, nGenes, matrix_.samples);
    }
    return STATUS_OK;
  }

  // Reads the line at p as row g, values into values[0, nSamples) when they are wanted, and leaves
  // p at the start of the next line. A line holds exactly nSamples + 1 cells: the gene name, then
  // one value per sample. TAB runs separate cells; TABs at the start or end of a line make no cell.
  int readLine(char *&p, std::size_t g, double *values) {
    const int nSamples = matrix_.nSamples;
    p = skipTabs(p);
    if (isBreak(*p))
      return ERR_DATA_CORRUPTED; // a line of TABs alone
    char *name = p;
    p = findCellEnd(p);
    char stop = *p;
    *p = '\0';
    if (std::strncmp(name, "AFFX-", 5) == 0) { // a control row keeps its place, with 0.0 values
      if (values)
        std::fill_n(values, nSamples, 0.0);
      values = nullptr;
      if (wantGeneNames_) {
        matrix_.controlNames[g] = copyText(name, static_cast<std::size_t>(p - name));
        if (!matrix_.controlNames[g])
          return ERR_OUT_OF_MEMORY;
      }
    } else if (wantGeneNames_) {
      matrix_.geneNames[g] = copyText(name, static_cast<std::size_t>(p - name));
      if (!matrix_.geneNames[g])
        return ERR_OUT_OF_MEMORY;
    }
    for (int k = 0; k < nSamples; ++k) {
      if (stop != kTab)
        return ERR_DATA_CORRUPTED; // too few cells
      p = skipTabs(p + 1);
      if (isBreak(*p))
        return ERR_DATA_CORRUPTED; // too few cells, TABs at the end
      p = values ? readValue(p, values[k]) : findCellEnd(p);
      stop = *p;
      *p = '\0';
    }
    if (stop == kTab) {
      p = skipTabs(p + 1);
      if (!isBreak(*p))
        return ERR_DATA_CORRUPTED; // too many cells
    }
    // p is on the line break that ended the line (the appended LF after the last one).
    for (++p; p < contentEnd_ && isBreak(*p);)
      ++p;
    return STATUS_OK;
  }

  // Converts the value cell at p into value and returns the cell's end, the separator still in
  // place. The sixteen bytes at p give the end of a short cell and, most often, its value; longer
  // and other cells are cut and converted whole.
  static char *readValue(char *p, double &value) {
    const __m128i bytes = load16(p);
    if (const unsigned ends = cellEndLanes(bytes); ends != 0) {
      const int length = std::countr_zero(ends);
      if (convertDecimalLanes(bytes, length, value))
        return p + length;
    }
    char *end = findCellEnd(p);
    const char separator = *end;
    *end = '\0';
    value = convertCell(p, static_cast<std::size_t>(end - p));
    *end = separator; // the caller reads it before cutting the cell for good
    return end;
  }

  char *text_;
  char *contentEnd_; // where the appended LF stands
  ExpressionMatrix &matrix_;
  bool wantSamples_;
  bool wantSampleNames_;
  bool wantGeneNames_;
  SampleBlock *sampleBlock_;
  RowBlock block_;
};

// Reads into an empty matrix; on failure leaves it empty and sampleBlock (when given) released.
int readMatrix(const char *path, ExpressionMatrix &matrix, bool wantSamples, bool wantSampleNames,
               bool wantGeneNames, SampleBlock *sampleBlock, const char **problem = nullptr) {
  FileContents file;
  int status = loadFile(path, file);
  if (problem)
    *problem = file.problem;
  if (status == STATUS_OK)
    status = MatrixParser(file, matrix, wantSamples, wantSampleNames, wantGeneNames, sampleBlock)
                 .parse();
  if (status != STATUS_OK) {
    if (sampleBlock) { // the vectors are not allocations of their own
      std::free(std::exchange(matrix.samples, nullptr));
      sampleBlock->reset();
    }
    matrix.clear();
  }
  return status;
}

} // namespace

void freeExpressionMatrix(double **samples, char **sampleNames, char **geneNames, int nSamples,
                          int nGenes) {
  for (int k = 0; samples && k < nSamples; ++k)
    std::free(samples[k]);
  for (int k = 0; sampleNames && k < nSamples; ++k)
    std::free(sampleNames[k]);
  for (int g = 0; geneNames && g < nGenes; ++g)
    std::free(geneNames[g]);
  std::free(samples);
  std::free(sampleNames);
  std::free(geneNames);
}

int readExpressionFile(const char *path, double ***samplesOut, char ***sampleNamesOut,
                       char ***geneNamesOut, int *nSamplesOut, int *nGenesOut) {
  if (!path || !nSamplesOut || !nGenesOut)
    return ERR_INTERNAL;
  ExpressionMatrix matrix;
  const int status = readMatrix(path, matrix, samplesOut != nullptr, sampleNamesOut != nullptr,
                                geneNamesOut != nullptr, nullptr);
  if (samplesOut)
    *samplesOut = std::exchange(matrix.samples, nullptr);
  if (sampleNamesOut)
    *sampleNamesOut = std::exchange(matrix.sampleNames, nullptr);
  if (geneNamesOut)
    *geneNamesOut = std::exchange(matrix.geneNames, nullptr);
  if (status == STATUS_OK) {
    *nSamplesOut = matrix.nSamples;
    *nGenesOut = matrix.nGenes;
  }
  return status;
}

ExpressionMatrix::ExpressionMatrix(ExpressionMatrix &&other) noexcept
    : samples(std::exchange(other.samples, nullptr)),
      sampleNames(std::exchange(other.sampleNames, nullptr)),
      geneNames(std::exchange(other.geneNames, nullptr)),
      controlNames(std::exchange(other.controlNames, nullptr)),
      nSamples(std::exchange(other.nSamples, 0)), nGenes(std::exchange(other.nGenes, 0)),
      sampleBlock_(std::move(other.sampleBlock_)) {}

ExpressionMatrix &ExpressionMatrix::operator=(ExpressionMatrix &&other) noexcept {
  if (this != &other) {
    clear();
    samples = std::exchange(other.samples, nullptr);
    sampleNames = std::exchange(other.sampleNames, nullptr);
    geneNames = std::exchange(other.geneNames, nullptr);
    controlNames = std::exchange(other.controlNames, nullptr);
    nSamples = std::exchange(other.nSamples, 0);
    nGenes = std::exchange(other.nGenes, 0);
    sampleBlock_ = std::move(other.sampleBlock_);
  }
  return *this;
}

int ExpressionMatrix::read(const char *path, const char **problem) {
  clear();
  if (problem)
    *problem = nullptr;
  if (!path)
    return ERR_INTERNAL;
  return readMatrix(path, *this, true, true, true, &sampleBlock_, problem);
}

void ExpressionMatrix::clear() {
  if (sampleBlock_) { // the vectors live in the block
    std::free(std::exchange(samples, nullptr));
    sampleBlock_.reset();
  }
  freeExpressionMatrix(samples, sampleNames, geneNames, nSamples, nGenes);
  freeExpressionMatrix(nullptr, nullptr, controlNames, 0, nGenes);
  samples = nullptr;
  sampleNames = nullptr;
  geneNames = nullptr;
  controlNames = nullptr;
  nSamples = 0;
  nGenes = 0;
}

std::vector<const char *> ExpressionMatrix::rowNames() const {
  std::vector<const char *> names(static_cast<std::size_t>(nGenes));
  for (int g = 0; g < nGenes; ++g)
    names[g] = geneNames && geneNames[g] ? geneNames[g] : controlNames ? controlNames[g] : nullptr;
  return names;
}
