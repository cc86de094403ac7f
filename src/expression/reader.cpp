// The file is read into one buffer and split in place: the byte that ends a cell is overwritten
// with a zero byte, values are converted straight from the buffer and only names are copied out
// (for ExpressionMatrix, to the start of that same buffer, which then shrinks to them).
// Two passes over the data: the first counts the gene rows (and looks for zero bytes) so the sample
// vectors can be sized, the second reads the cells of each line into its row.
#include "expression/reader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <emmintrin.h>

#include "common/huge_pages.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "expression/cells.h"
#include "expression/file_buffer.h"
#include "expression/formats.h"
#include "expression/gene_lines.h"

namespace {

bool isBreak(char c) { return gene_text::isBreak(c); }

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

using gene_text::cellsOfLine;
using gene_text::kTab;
using gene_text::lineBreaks;
using gene_text::load16;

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
using NameBlock = std::unique_ptr<char[], FreeDeleter>;

// Where ExpressionMatrix keeps its vectors and names; without it (readExpressionFile) every
// vector and every name is an allocation of its own.
struct Blocks {
  SampleBlock *samples;
  NameBlock *names;
  char ***rowNames;
};

class MatrixParser {
public:
  // With blocks, the sample vectors are carved out of one block and the names are gathered at the
  // start of the file's own buffer, which becomes the name block; without it each vector and each
  // name is an allocation of its own.
  MatrixParser(const char *path, FileContents &file, ExpressionMatrix &matrix, bool wantSamples,
               bool wantSampleNames, bool wantGeneNames, const Blocks *blocks)
      : file_(file), text_(file.bytes.get()), contentEnd_(text_ + file.length), names_(text_),
        matrix_(matrix), wantSamples_(wantSamples), wantSampleNames_(wantSampleNames),
        wantGeneNames_(wantGeneNames), blocks_(blocks),
        lines_(path, 0, matrix.nonNumbers, matrix.error) {}

  int parse() {
    char *dataStart = nullptr;
    if (const int status = readHeader(dataStart))
      return status;
    if (const int status = countRowsAndAllocate(dataStart))
      return status;
    if (const int status = readRows(dataStart))
      return status;
    return blocks_ ? placeNames() : STATUS_OK;
  }

private:
  int fail(int status, const std::string &what) { return lines_.fail(status, what); }
  int failAtLine(std::size_t line, const std::string &what) {
    return lines_.failAtLine(line, what);
  }

  int readHeader(char *&dataStart) {
    if (file_.length == 0)
      return fail(ERR_DATA_CORRUPTED, ": the file is empty");
    char *headerEnd = std::find_if(text_, contentEnd_, isBreak);
    if (headerEnd == contentEnd_)
      return fail(ERR_DATA_CORRUPTED, ": no line break, so no gene line");
    if (const int status = lines_.readHeader(text_, headerEnd, matrix_.nSamples))
      return status;
    if (const int status = lines_.refuseTwinSamples(text_, headerEnd))
      return status;
    if (wantSampleNames_) {
      if (const int status = copySampleNames(headerEnd))
        return status;
    }
    dataStart = headerEnd;
    while (dataStart < contentEnd_ && isBreak(*dataStart))
      ++dataStart;
    line_ = 1 + lineBreaks(headerEnd, dataStart);
    return STATUS_OK;
  }

  // A name into the name block (at its end, which never passes the text still to be read) or,
  // without blocks, into an allocation of its own (nullptr when memory is out).
  char *keepName(const char *name, std::size_t length) {
    if (!blocks_)
      return copyText(name, length);
    char *kept = names_;
    std::memmove(kept, name, length);
    kept[length] = '\0';
    names_ += length + 1;
    return kept;
  }

  int copySampleNames(char *headerEnd) {
    if (!blocks_) {
      matrix_.sampleNames = allocateArray<char *>(static_cast<std::size_t>(matrix_.nSamples));
      if (!matrix_.sampleNames)
        return fail(ERR_OUT_OF_MEMORY, ": out of memory for the sample names");
    }
    char *p = std::find(text_, headerEnd, kTab); // past the title cell
    for (int k = 0; k < matrix_.nSamples; ++k) {
      char *name = p;
      while (*name == kTab)
        ++name;
      p = std::find(name, headerEnd, kTab);
      char *kept = keepName(name, static_cast<std::size_t>(p - name));
      if (!kept)
        return fail(ERR_OUT_OF_MEMORY, ": out of memory for the sample names");
      if (!blocks_)
        matrix_.sampleNames[k] = kept;
    }
    return STATUS_OK;
  }

  int countRowsAndAllocate(char *dataStart) {
    const DataScan scan = scanData(dataStart, contentEnd_);
    if (scan.hasZeroByte) {
      const char *zero = static_cast<const char *>(
          std::memchr(dataStart, '\0', static_cast<std::size_t>(contentEnd_ - dataStart)));
      return failAtLine(line_ + lineBreaks(dataStart, zero), "a zero byte; is this a text file?");
    }
    const std::size_t nGenes = scan.lines;
    if (nGenes == 0)
      return fail(ERR_DATA_CORRUPTED, ": no gene line after the header");
    const auto nSamples = static_cast<std::size_t>(matrix_.nSamples);
    if (!rowsCanFit(nGenes, nSamples, static_cast<std::size_t>(contentEnd_ - dataStart)))
      return describeFirstMisshapenLine(dataStart);
    if (nGenes > INT_MAX)
      return fail(ERR_OUT_OF_MEMORY, ": more gene lines than a matrix can hold");
    matrix_.nGenes = static_cast<int>(nGenes);
    if (wantSamples_) {
      matrix_.samples = allocateArray<double *>(nSamples);
      if (!matrix_.samples || !block_.allocate(nSamples, nGenes) || !allocateSamples(nGenes))
        return fail(ERR_OUT_OF_MEMORY, ": out of memory for " + std::to_string(nSamples) + " x " +
                                           std::to_string(nGenes) + " values");
    }
    if (wantGeneNames_ && !blocks_) {
      matrix_.geneNames = allocateArray<char *>(nGenes);
      if (!matrix_.geneNames)
        return fail(ERR_OUT_OF_MEMORY, ": out of memory for the gene names");
    }
    return STATUS_OK;
  }

  // The lines cannot all hold a full row: the first that does not is named (before anything is
  // read or allocated, so the text is still whole).
  int describeFirstMisshapenLine(const char *p) {
    const std::size_t expected = static_cast<std::size_t>(matrix_.nSamples) + 1;
    std::size_t line = line_;
    while (p < contentEnd_) {
      const std::size_t cells = cellsOfLine(p);
      if (cells != expected)
        return wrongCellCount(line, cells);
      const char *next = p;
      while (next < contentEnd_ && isBreak(*next))
        ++next;
      line += lineBreaks(p, next);
      p = next;
    }
    return fail(ERR_DATA_CORRUPTED, ": the gene lines hold fewer cells than the header's " +
                                        std::to_string(matrix_.nSamples) + " samples need");
  }

  int wrongCellCount(std::size_t line, std::size_t cells) {
    return lines_.wrongCellCount(line, cells);
  }

  // rowsCanFit bounds nSamples * nGenes by the file's length, so the block's size cannot overflow.
  bool allocateSamples(std::size_t nGenes) {
    const auto nSamples = static_cast<std::size_t>(matrix_.nSamples);
    if (blocks_) {
      blocks_->samples->reset(allocateArray<double>(nSamples * nGenes));
      double *values = blocks_->samples->get();
      adviseHugePages(values, nSamples * nGenes * sizeof(double));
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

  // Reads the line at p as row g (values into its row when they are wanted) and keeps its name.
  int readLine(char *&p, std::size_t g, double *values) {
    lines_.setLine(line_);
    char *name = nullptr;
    std::size_t nameLength = 0;
    const int status = lines_.read(p, contentEnd_, g, values, name, nameLength);
    line_ = lines_.line();
    if (status != STATUS_OK)
      return status;
    // Control names: ExpressionMatrix keeps them, readExpressionFile not.
    if (wantGeneNames_ && (blocks_ || std::strncmp(name, "AFFX-", 5) != 0)) {
      char *kept = keepName(name, nameLength);
      if (!kept)
        return fail(ERR_OUT_OF_MEMORY, ": out of memory for the gene names");
      if (!blocks_)
        matrix_.geneNames[g] = kept;
    }
    return STATUS_OK;
  }

  // The names stand at the start of the file's buffer now: the buffer shrinks to them and becomes
  // the name block, and the name arrays point into it (sample names, then every row's name).
  int placeNames() {
    const auto used = static_cast<std::size_t>(names_ - text_);
    char *block =
        static_cast<char *>(std::realloc(file_.bytes.get(), std::max<std::size_t>(used, 1)));
    if (!block)
      return fail(ERR_OUT_OF_MEMORY, ": out of memory for the names");
    static_cast<void>(file_.bytes.release());
    blocks_->names->reset(block);
    const auto nSamples = static_cast<std::size_t>(matrix_.nSamples);
    const auto nGenes = static_cast<std::size_t>(matrix_.nGenes);
    matrix_.sampleNames = allocateArray<char *>(nSamples);
    char **rows = allocateArray<char *>(nGenes);
    *blocks_->rowNames = rows;
    if (!matrix_.sampleNames || !rows)
      return fail(ERR_OUT_OF_MEMORY, ": out of memory for the names");
    char *p = block;
    for (std::size_t k = 0; k < nSamples; ++k, p += std::strlen(p) + 1)
      matrix_.sampleNames[k] = p;
    bool anyControl = false;
    for (std::size_t g = 0; g < nGenes; ++g, p += std::strlen(p) + 1) {
      rows[g] = p;
      anyControl |= std::strncmp(p, "AFFX-", 5) == 0;
    }
    if (!anyControl) {
      matrix_.geneNames = rows;
      return STATUS_OK;
    }
    matrix_.geneNames = allocateArray<char *>(nGenes);
    if (!matrix_.geneNames)
      return fail(ERR_OUT_OF_MEMORY, ": out of memory for the names");
    for (std::size_t g = 0; g < nGenes; ++g)
      matrix_.geneNames[g] = std::strncmp(rows[g], "AFFX-", 5) == 0 ? nullptr : rows[g];
    return STATUS_OK;
  }

  FileContents &file_;
  char *text_;
  char *contentEnd_; // where the appended LF stands
  char *names_;      // with blocks: where the next name goes
  ExpressionMatrix &matrix_;
  bool wantSamples_;
  bool wantSampleNames_;
  bool wantGeneNames_;
  const Blocks *blocks_;
  RowBlock block_;
  GeneLineReader lines_;
  std::size_t line_ = 1; // of the line being read
};

// Parses a loaded text into an empty matrix; on failure leaves it empty and the blocks (when given)
// released.
int parseMatrix(const char *path, FileContents &file, ExpressionMatrix &matrix, bool wantSamples,
                bool wantSampleNames, bool wantGeneNames, const Blocks *blocks) {
  std::string problem;
  if (const int rewritten = rewriteAsPlainMatrix(file, problem); rewritten != STATUS_OK) {
    matrix.error = std::string(path) + ": " + problem;
    return rewritten;
  }
  const int status =
      MatrixParser(path, file, matrix, wantSamples, wantSampleNames, wantGeneNames, blocks).parse();
  if (status != STATUS_OK) { // clear knows the blocks: they are the matrix's own
    std::string error = std::move(matrix.error);
    matrix.clear();
    matrix.error = std::move(error);
  }
  return status;
}

int readMatrix(const char *path, ExpressionMatrix &matrix, bool wantSamples, bool wantSampleNames,
               bool wantGeneNames, const Blocks *blocks) {
  FileContents file;
  if (const int status = loadFile(path, file); status != STATUS_OK) {
    matrix.error = loadFailure(path, status, file.problem);
    return status;
  }
  return parseMatrix(path, file, matrix, wantSamples, wantSampleNames, wantGeneNames, blocks);
}

} // namespace

std::string loadFailure(const char *path, int status, const char *problem) {
  if (problem)
    return std::string(path) + ": " + problem;
  if (status == ERR_OUT_OF_MEMORY)
    return std::string(path) + ": out of memory for its bytes";
  return std::string(path) + ": " + whyUnreadable(path);
}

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

ExpressionMatrix::ExpressionMatrix(ExpressionMatrix &&other) noexcept { *this = std::move(other); }

ExpressionMatrix &ExpressionMatrix::operator=(ExpressionMatrix &&other) noexcept {
  if (this != &other) {
    clear();
    samples = std::exchange(other.samples, nullptr);
    sampleNames = std::exchange(other.sampleNames, nullptr);
    geneNames = std::exchange(other.geneNames, nullptr);
    nSamples = std::exchange(other.nSamples, 0);
    nGenes = std::exchange(other.nGenes, 0);
    nonNumbers = std::exchange(other.nonNumbers, NonNumberCells{});
    error = std::move(other.error);
    other.error.clear();
    sampleBlock_ = std::move(other.sampleBlock_);
    nameBlock_ = std::move(other.nameBlock_);
    rowNames_ = std::exchange(other.rowNames_, nullptr);
  }
  return *this;
}

int ExpressionMatrix::read(const char *path) {
  clear();
  if (!path)
    return ERR_INTERNAL;
  const Blocks blocks{&sampleBlock_, &nameBlock_, &rowNames_};
  return readMatrix(path, *this, true, true, true, &blocks);
}

int ExpressionMatrix::readText(const char *path, FileContents &&text) {
  clear();
  FileContents file = std::move(text);
  const Blocks blocks{&sampleBlock_, &nameBlock_, &rowNames_};
  return parseMatrix(path, file, *this, true, true, true, &blocks);
}

void ExpressionMatrix::clear() {
  if (sampleBlock_) { // the vectors live in the block
    std::free(std::exchange(samples, nullptr));
    sampleBlock_.reset();
  }
  if (nameBlock_ || rowNames_) { // the names live in the block: only the arrays are freed
    if (geneNames != rowNames_)
      std::free(geneNames);
    std::free(std::exchange(rowNames_, nullptr));
    std::free(std::exchange(sampleNames, nullptr));
    geneNames = nullptr;
    nameBlock_.reset();
  }
  freeExpressionMatrix(samples, sampleNames, geneNames, nSamples, nGenes);
  samples = nullptr;
  sampleNames = nullptr;
  geneNames = nullptr;
  nSamples = 0;
  nGenes = 0;
  nonNumbers = NonNumberCells{};
  error.clear();
}
