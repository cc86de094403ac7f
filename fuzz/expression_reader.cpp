// Fuzz target: readExpressionFile on arbitrary bytes.
// Properties: the status is 0 or 20; the same file read without optional results gives the same
// status and counts; a successful read matches a plain reference split of the file (names verbatim,
// every value bit for bit what sscanf "%lf" gives for its cell, control rows zero and unnamed); the
// matrix written back with writeExpressionFile reads again as the same names and, for each value v,
// the value that v's "%lf" text converts to with strtod, which lies within 5e-7 of v; the cells
// counted as no finite number are those strtod does not read whole as one (the first one's place,
// text and value kept); a header of no sample is refused.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "expression/formats.h"
#include "expression/reader.h"
#include "expression/writer.h"
#include "support.h"

namespace {

using Cells = std::vector<std::string>;

bool isBreak(char c) { return c == '\n' || c == '\r'; }

// TAB runs separate cells; TABs at either end of a line make no cell.
Cells splitCells(std::string_view line) {
  Cells cells;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == '\t')
      ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != '\t')
      ++i;
    if (i > start)
      cells.emplace_back(line.substr(start, i - start));
  }
  return cells;
}

// Every TAB separates two cells, so two in a row hold an empty one; a line that starts with a TAB
// has no name, and no cells.
Cells everyTabSplits(std::string_view line) {
  if (line.empty() || line.front() == '\t')
    return {};
  Cells cells;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
    cells.emplace_back(line.substr(start, tab - start));
  cells.emplace_back(line.substr(start));
  return cells;
}

// The matrix as the format defines it, or the status 20 for a file that does not have that form.
struct Reference {
  int status = ERR_DATA_CORRUPTED;
  Cells sampleNames;
  std::vector<Cells> rows; // each row: the gene name, then one cell per sample
};

Reference referenceRead(std::string_view text) {
  Reference ref;
  if (text.find('\0') != std::string_view::npos)
    return ref;
  const std::size_t headerEnd = text.find_first_of("\n\r");
  if (headerEnd == std::string_view::npos)
    return ref;
  const std::string_view header = text.substr(0, headerEnd);
  if (!header.empty() && header.back() == '\t')
    return ref;
  // The title cell is whatever stands before the first TAB; each TAB run starts a sample name.
  const std::size_t firstTab = header.find('\t');
  if (firstTab != std::string_view::npos)
    ref.sampleNames = splitCells(header.substr(firstTab));
  if (ref.sampleNames.empty())
    return ref; // a header of no sample: not a tab-delimited matrix
  if (!foreignFormat(header.data(), header.size(), "matrix").empty())
    return ref; // compressed or UTF-16
  for (std::size_t a = 0; a < ref.sampleNames.size(); ++a)
    for (std::size_t b = a + 1; b < ref.sampleNames.size(); ++b)
      if (ref.sampleNames[a] == ref.sampleNames[b])
        return ref; // two columns of one name
  std::size_t i = headerEnd;
  while (i < text.size()) {
    while (i < text.size() && isBreak(text[i]))
      ++i;
    const std::size_t start = i;
    while (i < text.size() && !isBreak(text[i]))
      ++i;
    if (i > start) {
      Cells cells = splitCells(text.substr(start, i - start));
      if (cells.size() != ref.sampleNames.size() + 1)
        cells = everyTabSplits(text.substr(start, i - start)); // empty cells: missing values
      if (cells.size() != ref.sampleNames.size() + 1)
        return ref;
      ref.rows.push_back(std::move(cells));
    }
  }
  if (ref.rows.empty())
    return ref;
  ref.status = STATUS_OK;
  return ref;
}

double scanfValue(const std::string &cell) {
  double value = 0.0;
  std::sscanf(cell.c_str(), "%lf", &value);
  return value;
}

bool isControl(const std::string &name) { return name.compare(0, 5, "AFFX-") == 0; }

// Whether strtod reads the whole cell (spaces after it allowed) as one finite number.
bool isFiniteNumber(const std::string &cell) {
  char *end = nullptr;
  const double value = std::strtod(cell.c_str(), &end);
  if (end == cell.c_str() || !std::isfinite(value))
    return false;
  return std::string_view(end).find_first_not_of(" \v\f") == std::string_view::npos;
}

// The cells that are no finite number: their count, and the first one's place and text.
void checkNonNumbers(const ExpressionMatrix &m, const Reference &ref) {
  std::size_t count = 0;
  for (int g = 0; g < m.nGenes; ++g) {
    const Cells &row = ref.rows[g];
    for (int k = 0; k < m.nSamples && !isControl(row[0]); ++k) {
      if (isFiniteNumber(row[k + 1]))
        continue;
      if (count++ == 0) {
        FUZZ_CHECK(m.nonNumbers.gene == g && m.nonNumbers.sample == k);
        FUZZ_CHECK(m.nonNumbers.text == row[k + 1].substr(0, 40));
        FUZZ_CHECK(fuzz::sameDouble(m.nonNumbers.value, m.samples[k][g]));
      }
    }
  }
  FUZZ_CHECK(m.nonNumbers.count == count);
}

void checkAgainstReference(const ExpressionMatrix &m, const Reference &ref) {
  FUZZ_CHECK(static_cast<std::size_t>(m.nSamples) == ref.sampleNames.size());
  FUZZ_CHECK(static_cast<std::size_t>(m.nGenes) == ref.rows.size());
  FUZZ_CHECK(m.samples != nullptr && m.sampleNames != nullptr && m.geneNames != nullptr);
  for (int k = 0; k < m.nSamples; ++k) {
    FUZZ_CHECK(m.samples[k] != nullptr && m.sampleNames[k] != nullptr);
    FUZZ_CHECK(ref.sampleNames[k] == m.sampleNames[k]);
  }
  for (int g = 0; g < m.nGenes; ++g) {
    const Cells &row = ref.rows[g];
    if (isControl(row[0])) {
      FUZZ_CHECK(m.geneNames[g] == nullptr);
      for (int k = 0; k < m.nSamples; ++k)
        FUZZ_CHECK(fuzz::sameDouble(m.samples[k][g], 0.0));
      continue;
    }
    FUZZ_CHECK(m.geneNames[g] != nullptr && row[0] == m.geneNames[g]);
    for (int k = 0; k < m.nSamples; ++k)
      FUZZ_CHECK(fuzz::sameDouble(m.samples[k][g], scanfValue(row[k + 1])));
  }
}

// What a value becomes once written with "%lf" and converted back.
double sixDecimals(double v) {
  char text[400];
  std::snprintf(text, sizeof text, "%lf", v);
  return std::strtod(text, nullptr);
}

void checkRoundTrip(const ExpressionMatrix &m) {
  std::vector<int> kept; // rows the writer writes: those with a name
  for (int g = 0; g < m.nGenes; ++g)
    if (m.geneNames[g] != nullptr)
      kept.push_back(g);
  if (m.nSamples == 0 || kept.empty())
    return; // nothing the writer can write (it refuses zero counts; no row leaves a header alone)
  const std::string path = fuzz::scratch().path("rewritten");
  FUZZ_CHECK(writeExpressionFile(path.c_str(), m.samples, m.sampleNames, m.geneNames, m.nSamples,
                                 m.nGenes) == STATUS_OK);
  ExpressionMatrix back;
  FUZZ_CHECK(back.read(path.c_str()).ok());
  FUZZ_CHECK(back.nSamples == m.nSamples);
  FUZZ_CHECK(static_cast<std::size_t>(back.nGenes) == kept.size());
  for (int k = 0; k < m.nSamples; ++k)
    FUZZ_CHECK(std::strcmp(back.sampleNames[k], m.sampleNames[k]) == 0);
  for (std::size_t r = 0; r < kept.size(); ++r) {
    const int g = kept[r];
    FUZZ_CHECK(back.geneNames[r] != nullptr && std::strcmp(back.geneNames[r], m.geneNames[g]) == 0);
    for (int k = 0; k < m.nSamples; ++k) {
      const double v = m.samples[k][g];
      const double w = back.samples[k][r];
      FUZZ_CHECK(fuzz::sameDouble(w, sixDecimals(v)));
      FUZZ_CHECK(!std::isfinite(v) ||
                 std::fabs(w - v) <= 5e-7 * (1 + 1e-9) + std::fabs(v) * DBL_EPSILON);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path = fuzz::scratch().write("matrix", data, size);
  ExpressionMatrix m;
  const int status = m.read(path.c_str()).code();
  FUZZ_CHECK(status == STATUS_OK || status == ERR_DATA_CORRUPTED);
  FUZZ_CHECK(status == STATUS_OK || fuzz::inTable(status));

  // Other formats are rewritten into this one first (fuzz/formats.cpp); the reference knows only
  // the plain matrix.
  const bool plain =
      matrixFormat(reinterpret_cast<const char *>(data), size) == MatrixFormat::plain;
  const Reference ref = referenceRead(std::string_view(reinterpret_cast<const char *>(data), size));
  FUZZ_CHECK(!plain || status == ref.status);

  // Optional results left out: the file is tested the same way.
  int nSamples = -1, nGenes = -1;
  double **samples = nullptr;
  FUZZ_CHECK(readExpressionFile(path.c_str(), nullptr, nullptr, nullptr, &nSamples, &nGenes) ==
             status);
  FUZZ_CHECK(readExpressionFile(path.c_str(), &samples, nullptr, nullptr, &nSamples, &nGenes) ==
             status);
  if (status != STATUS_OK) {
    FUZZ_CHECK(samples == nullptr && nSamples == -1 && nGenes == -1);
    FUZZ_CHECK(m.samples == nullptr && m.sampleNames == nullptr && m.geneNames == nullptr);
    return 0;
  }
  FUZZ_CHECK(nSamples == m.nSamples && nGenes == m.nGenes);
  for (int k = 0; k < nSamples; ++k)
    for (int g = 0; g < nGenes; ++g)
      FUZZ_CHECK(fuzz::sameDouble(samples[k][g], m.samples[k][g]));
  freeExpressionMatrix(samples, nullptr, nullptr, nSamples, nGenes);
  if (!plain)
    return 0;

  checkAgainstReference(m, ref);
  checkNonNumbers(m, ref);
  checkRoundTrip(m);
  return 0;
}
