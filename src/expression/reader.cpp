// The file is read into one buffer and read in place: values are converted straight from the
// buffer and only names are copied out, to the start of that same buffer, which then shrinks to
// them. readExpressionFile copies the results out of an ExpressionMatrix at its edge.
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
#include <string_view>
#include <utility>

#include <emmintrin.h>

#include "common/huge_pages.h"
#include "common/status.h"
#include "expression/cells.h"
#include "expression/file_buffer.h"
#include "expression/formats.h"
#include "expression/gene_lines.h"
#include "expression/matrix_header.h"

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
using gene_text::isControlName;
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

// Where the matrix keeps its vectors and names: the sample vectors are carved out of one block,
// and the names are gathered at the start of the file's own buffer, which becomes the name block.
struct Blocks {
  SampleBlock &samples;
  NameBlock &names;
  char **&rowNames;
};

class MatrixParser {
public:
  // wantSamples false: the values are checked but not kept (no sample vector is made).
  MatrixParser(const char *path, FileContents &file, ExpressionMatrix &matrix, bool wantSamples,
               const Blocks &blocks)
      : path_(path), file_(file), text_(file.bytes.get()), contentEnd_(text_ + file.length),
        names_(text_), matrix_(matrix), wantSamples_(wantSamples), blocks_(blocks) {}

  Status parse() {
    char *dataStart = nullptr;
    if (Status status = readHeader(dataStart); !status.ok())
      return status;
    if (Status status = countRowsAndAllocate(dataStart); !status.ok())
      return status;
    if (Status status = readRows(dataStart); !status.ok())
      return status;
    return placeNames();
  }

private:
  Status outOfMemory(const std::string &what) const {
    return Status(ERR_OUT_OF_MEMORY, std::string(path_) + ": out of memory for " + what);
  }

  Status readHeader(char *&dataStart) {
    char *headerEnd = std::find_if(text_, contentEnd_, isBreak);
    const std::string_view header(text_, static_cast<std::size_t>(headerEnd - text_));
    const Checked<int> nSamples =
        matrix_header::readHeader(path_, header, file_.length, headerEnd != contentEnd_);
    if (!nSamples.ok())
      return nSamples.status();
    matrix_.nSamples = nSamples.value();
    if (Status status = matrix_header::refuseTwinSamples(path_, header); !status.ok())
      return status;
    keepSampleNames(headerEnd);
    dataStart = headerEnd;
    while (dataStart < contentEnd_ && isBreak(*dataStart))
      ++dataStart;
    line_ = 1 + lineBreaks(headerEnd, dataStart);
    return Status();
  }

  // A name into the name block, at its end, which never passes the text still to be read.
  void keepName(const char *name, std::size_t length) {
    std::memmove(names_, name, length);
    names_[length] = '\0';
    names_ += length + 1;
  }

  void keepSampleNames(char *headerEnd) {
    char *p = std::find(text_, headerEnd, kTab); // past the title cell
    for (int k = 0; k < matrix_.nSamples; ++k) {
      char *name = p;
      while (*name == kTab)
        ++name;
      p = std::find(name, headerEnd, kTab);
      keepName(name, static_cast<std::size_t>(p - name));
    }
  }

  Status countRowsAndAllocate(char *dataStart) {
    const DataScan scan = scanData(dataStart, contentEnd_);
    if (scan.hasZeroByte) {
      const char *zero = static_cast<const char *>(
          std::memchr(dataStart, '\0', static_cast<std::size_t>(contentEnd_ - dataStart)));
      return matrix_header::zeroByte(path_, line_ + lineBreaks(dataStart, zero));
    }
    const std::size_t nGenes = scan.lines;
    if (nGenes == 0)
      return matrix_header::noGeneLine(path_);
    const auto nSamples = static_cast<std::size_t>(matrix_.nSamples);
    if (!rowsCanFit(nGenes, nSamples, static_cast<std::size_t>(contentEnd_ - dataStart)))
      return describeFirstMisshapenLine(dataStart);
    if (nGenes > INT_MAX)
      return matrix_header::tooManyGeneLines(path_);
    matrix_.nGenes = static_cast<int>(nGenes);
    if (wantSamples_) {
      matrix_.samples = allocateArray<double *>(nSamples);
      if (!matrix_.samples || !block_.allocate(nSamples, nGenes) || !allocateSamples(nGenes))
        return outOfMemory(std::to_string(nSamples) + " x " + std::to_string(nGenes) + " values");
    }
    return Status();
  }

  // The lines cannot all hold a full row: the first that does not (nor holds empty cells, which
  // the rows are read with) is named, before anything is read or allocated, so the text is still
  // whole.
  Status describeFirstMisshapenLine(const char *p) const {
    const std::size_t expected = static_cast<std::size_t>(matrix_.nSamples) + 1;
    const GeneLineReader lines(path_, matrix_.nSamples, matrix_.nonNumbers);
    std::size_t line = line_;
    while (p < contentEnd_) {
      const char *const start = p;
      const std::size_t cells = cellsOfLine(p);
      if (cells != expected && !lines.holdsEmptyCells(start))
        return lines.wrongCellCount(line, cells);
      const char *next = p;
      while (next < contentEnd_ && isBreak(*next))
        ++next;
      line += lineBreaks(p, next);
      p = next;
    }
    return Status(ERR_DATA_CORRUPTED, std::string(path_) +
                                          ": the gene lines hold fewer cells than the header's " +
                                          std::to_string(matrix_.nSamples) + " samples need");
  }

  // rowsCanFit bounds nSamples * nGenes by the file's length, so the block's size cannot overflow.
  bool allocateSamples(std::size_t nGenes) {
    const auto nSamples = static_cast<std::size_t>(matrix_.nSamples);
    blocks_.samples.reset(allocateArray<double>(nSamples * nGenes));
    double *values = blocks_.samples.get();
    adviseHugePages(values, nSamples * nGenes * sizeof(double));
    for (std::size_t k = 0; values && k < nSamples; ++k)
      matrix_.samples[k] = values + k * nGenes;
    return values != nullptr;
  }

  Status readRows(char *p) {
    const auto nGenes = static_cast<std::size_t>(matrix_.nGenes);
    GeneLineReader lines(path_, matrix_.nSamples, matrix_.nonNumbers);
    lines.setLine(line_);
    for (std::size_t g = 0; g < nGenes; ++g) {
      char *name = nullptr;
      std::size_t nameLength = 0;
      double *values = wantSamples_ ? block_.row(g) : nullptr;
      if (Status status = lines.read(p, contentEnd_, g, values, name, nameLength); !status.ok())
        return status;
      keepName(name, nameLength);
      if (wantSamples_)
        block_.flushAfter(g, nGenes, matrix_.samples);
    }
    return Status();
  }

  // The names stand at the start of the file's buffer now: the buffer shrinks to them and becomes
  // the name block, and the name arrays point into it (sample names, then every row's name).
  Status placeNames() {
    const auto used = static_cast<std::size_t>(names_ - text_);
    char *block =
        static_cast<char *>(std::realloc(file_.bytes.get(), std::max<std::size_t>(used, 1)));
    if (!block)
      return outOfMemory("the names");
    static_cast<void>(file_.bytes.release());
    blocks_.names.reset(block);
    const auto nSamples = static_cast<std::size_t>(matrix_.nSamples);
    const auto nGenes = static_cast<std::size_t>(matrix_.nGenes);
    matrix_.sampleNames = allocateArray<char *>(nSamples);
    char **rows = allocateArray<char *>(nGenes);
    blocks_.rowNames = rows;
    if (!matrix_.sampleNames || !rows)
      return outOfMemory("the names");
    char *p = block;
    for (std::size_t k = 0; k < nSamples; ++k, p += std::strlen(p) + 1)
      matrix_.sampleNames[k] = p;
    bool anyControl = false;
    for (std::size_t g = 0; g < nGenes; ++g, p += std::strlen(p) + 1) {
      rows[g] = p;
      anyControl |= isControlName(p);
    }
    if (!anyControl) {
      matrix_.geneNames = rows;
      return Status();
    }
    matrix_.geneNames = allocateArray<char *>(nGenes);
    if (!matrix_.geneNames)
      return outOfMemory("the names");
    for (std::size_t g = 0; g < nGenes; ++g)
      matrix_.geneNames[g] = isControlName(rows[g]) ? nullptr : rows[g];
    return Status();
  }

  const char *path_;
  FileContents &file_;
  char *text_;
  char *contentEnd_; // where the appended LF stands
  char *names_;      // where the next name goes
  ExpressionMatrix &matrix_;
  bool wantSamples_;
  const Blocks &blocks_;
  RowBlock block_;
  std::size_t line_ = 1; // of the first gene line
};

// A copy of the matrix's results as readExpressionFile hands them out: every vector and every
// name an allocation of its own, control rows without a name. False when memory is out, nothing
// then left allocated.
struct LooseMatrix {
  double **samples = nullptr;
  char **sampleNames = nullptr;
  char **geneNames = nullptr;
  int nSamples = 0;
  int nGenes = 0;

  LooseMatrix(int samplesCount, int genesCount) : nSamples(samplesCount), nGenes(genesCount) {}
  LooseMatrix(const LooseMatrix &) = delete;
  LooseMatrix &operator=(const LooseMatrix &) = delete;
  ~LooseMatrix() { freeExpressionMatrix(samples, sampleNames, geneNames, nSamples, nGenes); }

  bool copySamples(const double *const *from) {
    samples = allocateArray<double *>(static_cast<std::size_t>(nSamples));
    for (int k = 0; samples && k < nSamples; ++k) {
      samples[k] = allocateArray<double>(static_cast<std::size_t>(nGenes));
      if (!samples[k])
        return false;
      std::memcpy(samples[k], from[k], static_cast<std::size_t>(nGenes) * sizeof(double));
    }
    return samples != nullptr;
  }

  // Copies count names (a null name stays null).
  static bool copyNames(const char *const *from, int count, char **&to) {
    to = allocateArray<char *>(static_cast<std::size_t>(count));
    for (int i = 0; to && i < count; ++i)
      if (from[i] && !(to[i] = copyText(from[i], std::strlen(from[i]))))
        return false;
    return to != nullptr;
  }
};

// Parses a loaded text into an empty matrix; on failure leaves it empty and its blocks released.
Status parseMatrix(const char *path, FileContents &file, ExpressionMatrix &matrix, bool wantSamples,
                   const Blocks &blocks) {
  if (Status rewritten = rewriteAsPlainMatrix(file); !rewritten.ok())
    return Status(rewritten.code(), std::string(path) + ": " + rewritten.cause());
  Status status = MatrixParser(path, file, matrix, wantSamples, blocks).parse();
  if (!status.ok()) // clear knows the blocks: they are the matrix's own
    matrix.clear();
  return status;
}

} // namespace

Status ExpressionMatrix::readMatrix(const char *path, bool wantSamples) {
  clear();
  FileContents file;
  if (Status loaded = loadFile(path, file); !loaded.ok())
    return loaded;
  return parseMatrix(path, file, *this, wantSamples, Blocks{sampleBlock_, nameBlock_, rowNames_});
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

// Read as ExpressionMatrix reads (the values only when they are wanted), then copied out in the
// form this interface has always handed over.
int readExpressionFile(const char *path, double ***samplesOut, char ***sampleNamesOut,
                       char ***geneNamesOut, int *nSamplesOut, int *nGenesOut) {
  if (!path || !nSamplesOut || !nGenesOut)
    return ERR_INTERNAL;
  for (char ***names : {sampleNamesOut, geneNamesOut})
    if (names)
      *names = nullptr;
  if (samplesOut)
    *samplesOut = nullptr;
  ExpressionMatrix matrix;
  if (Status status = matrix.readMatrix(path, samplesOut != nullptr); !status.ok())
    return status.code();
  LooseMatrix out(matrix.nSamples, matrix.nGenes);
  if ((samplesOut && !out.copySamples(matrix.samples)) ||
      (sampleNamesOut &&
       !LooseMatrix::copyNames(matrix.sampleNames, matrix.nSamples, out.sampleNames)) ||
      (geneNamesOut && !LooseMatrix::copyNames(matrix.geneNames, matrix.nGenes, out.geneNames)))
    return ERR_OUT_OF_MEMORY;
  if (samplesOut)
    *samplesOut = std::exchange(out.samples, nullptr);
  if (sampleNamesOut)
    *sampleNamesOut = std::exchange(out.sampleNames, nullptr);
  if (geneNamesOut)
    *geneNamesOut = std::exchange(out.geneNames, nullptr);
  *nSamplesOut = matrix.nSamples;
  *nGenesOut = matrix.nGenes;
  return STATUS_OK;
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
    sampleBlock_ = std::move(other.sampleBlock_);
    nameBlock_ = std::move(other.nameBlock_);
    rowNames_ = std::exchange(other.rowNames_, nullptr);
  }
  return *this;
}

Status ExpressionMatrix::read(const char *path) {
  if (!path) {
    clear();
    return Status(ERR_INTERNAL, "");
  }
  return readMatrix(path, true);
}

Status ExpressionMatrix::readText(const char *path, FileContents &&text) {
  clear();
  FileContents file = std::move(text);
  return parseMatrix(path, file, *this, true, Blocks{sampleBlock_, nameBlock_, rowNames_});
}

// The vectors live in the sample block and the names in the name block: only the arrays that
// point into them are freed one by one.
void ExpressionMatrix::clear() {
  std::free(std::exchange(samples, nullptr));
  sampleBlock_.reset();
  if (geneNames != rowNames_)
    std::free(geneNames);
  geneNames = nullptr;
  std::free(std::exchange(rowNames_, nullptr));
  std::free(std::exchange(sampleNames, nullptr));
  nameBlock_.reset();
  nSamples = 0;
  nGenes = 0;
  nonNumbers = NonNumberCells{};
}
