/*
 * Finds the matrix row of each gene a model names, words the failures when that cannot be done,
 * and lays out samples in the model's order. modelRows first tries the cheap case of names already
 * in order, then a lookup by name, and falls back to checking the dimension alone. An empty row
 * list means the samples can be used as they stand, and GatheredSamples takes it that way.
 */
#include "predict/gene_match.h"

#include <cstring>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/status.h"

namespace {

constexpr std::size_t kNamesShown = 5; // in the line about missing genes

bool firstRowsInOrder(const std::vector<std::string> &modelGenes, const char *const *rowNames,
                      int nRows) {
  // Must come first: the loop below reads one row name per model gene and would run past the end
  // of a shorter matrix.
  if (modelGenes.size() > static_cast<std::size_t>(nRows))
    return false;
  for (std::size_t j = 0; j < modelGenes.size(); ++j)
    if (rowNames[j] == nullptr || modelGenes[j] != rowNames[j])
      return false;
  return true;
}

constexpr int kNotFound = -1;
constexpr int kTwice = -2;

// For each name the model uses, its row, or kTwice when more than one row holds it.
std::unordered_map<std::string_view, int> rowsByName(const std::vector<std::string> &modelGenes,
                                                     const char *const *rowNames, int nRows) {
  // The keys are views into modelGenes, so the map must not outlive those strings.
  std::unordered_map<std::string_view, int> rows;
  rows.reserve(modelGenes.size());
  for (const std::string &gene : modelGenes)
    rows.emplace(gene, kNotFound);
  for (int g = 0; g < nRows; ++g) {
    if (rowNames[g] == nullptr)
      continue;
    auto it = rows.find(std::string_view(rowNames[g], std::strlen(rowNames[g])));
    // The first match stores the row and a second replaces it with kTwice. Further matches keep
    // kTwice, since the entry is no longer kNotFound.
    if (it != rows.end())
      it->second = it->second == kNotFound ? g : kTwice;
  }
  return rows;
}

std::string missingLine(const std::vector<std::string> &missing, std::size_t modelGenes) {
  std::string line = withThousands(missing.size()) + " of " + withThousands(modelGenes) +
                     " model genes are not in the matrix: ";
  for (std::size_t i = 0; i < missing.size() && i < kNamesShown; ++i)
    line += (i > 0 ? ", " : "") + missing[i];
  if (missing.size() > kNamesShown)
    line += ", ...";
  return line;
}

} // namespace

std::string withThousands(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // in 12625 that is index 2, giving 12,625.
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

// A gene with a count above one ends the search at once, so it is reported even when genes before
// it were missing. Missing genes are collected to the end so that one line can give their total.
Status geneMismatch(const std::vector<std::string> &modelGenes, const std::vector<int> &counts) {
  std::vector<std::string> missing;
  for (std::size_t j = 0; j < modelGenes.size(); ++j) {
    if (counts[j] > 1)
      return Status(ERR_DATA_CORRUPTED,
                    "model gene " + modelGenes[j] + " is named by more than one row of the matrix");
    if (counts[j] == 0)
      missing.push_back(modelGenes[j]);
  }
  if (missing.empty())
    return Status();
  return Status(ERR_DATA_CORRUPTED, missingLine(missing, modelGenes.size()));
}

std::string genesAsColumnsLine(const std::vector<std::string> &modelGenes,
                               const char *const *columnNames, int nColumns) {
  if (modelGenes.empty() || nColumns <= 0)
    return "";
  const std::unordered_set<std::string_view> columns(columnNames, columnNames + nColumns);
  std::size_t found = 0;
  for (const std::string &gene : modelGenes)
    found += columns.count(gene);
  // Needs strictly more than half: with 10 model genes, 5 found among the columns gives no line
  // and 6 does.
  if (2 * found <= modelGenes.size())
    return "";
  return "the matrix has genes as columns (" + withThousands(found) + " of " +
         withThousands(modelGenes.size()) +
         " model genes name columns); norrigan wants one row per gene and one column per "
         "sample: transpose it first";
}

std::string widerThanMatrix(const char *modelPath, int dim, int nRows) {
  return std::string(modelPath) + ": the model's dimension " + std::to_string(dim) +
         " exceeds the matrix's " + std::to_string(nRows) + " gene rows";
}

namespace {

// The rows of named model genes: none when they are the first rows in order.
Checked<std::vector<int>> matchGenes(const std::vector<std::string> &modelGenes,
                                     const char *const *rowNames, int nRows) {
  if (firstRowsInOrder(modelGenes, rowNames, nRows))
    return std::vector<int>{};
  const auto byName = rowsByName(modelGenes, rowNames, nRows);
  std::vector<int> rows, counts;
  for (const std::string &gene : modelGenes) {
    // Every model gene was entered as a key, so at() always finds it.
    const int row = byName.at(gene);
    counts.push_back(row == kTwice ? 2 : row == kNotFound ? 0 : 1);
    // May store a negative marker, but geneMismatch fails for any such gene, so the list returned
    // below holds only real row indices.
    rows.push_back(row);
  }
  if (Status mismatch = geneMismatch(modelGenes, counts); !mismatch.ok())
    return mismatch;
  return rows;
}

} // namespace

Checked<std::vector<int>> modelRows(const std::vector<std::string> &modelGenes, int dim,
                                    const char *modelPath, const char *const *rowNames,
                                    int nRows) {
  if (rowNames != nullptr && !modelGenes.empty()) {
    Checked<std::vector<int>> rows = matchGenes(modelGenes, rowNames, nRows);
    // A failure or a real row list is final. An empty list means the first rows are the genes in
    // order, and goes on to the dimension check like a model without names.
    if (!rows.ok() || !rows->empty())
      return rows;
  }
  if (dim > nRows)
    return Status(ERR_DATA_CORRUPTED, widerThanMatrix(modelPath, dim, nRows));
  return std::vector<int>{};
}

GatheredSamples::GatheredSamples(const double *const *samples, int nSamples,
                                 const std::vector<int> &rows)
    : values_(static_cast<std::size_t>(nSamples) * rows.size()) {
  // Here values_ has size zero and the pointers are the caller's own, so the caller's sample
  // arrays must outlive this object.
  if (rows.empty()) {
    pointers_.assign(samples, samples + nSamples);
    return;
  }
  pointers_.reserve(static_cast<std::size_t>(nSamples));
  for (int k = 0; k < nSamples; ++k) {
    // Sample k owns the block starting at k · rows.size(). values_ has its full size from the
    // start and is not resized, so the pointers stored here stay valid. With rows 4, 0 the block
    // holds the sample's components 4 and 0, in that order.
    double *out = values_.data() + static_cast<std::size_t>(k) * rows.size();
    for (std::size_t j = 0; j < rows.size(); ++j)
      out[j] = samples[k][rows[j]];
    pointers_.push_back(out);
  }
}
