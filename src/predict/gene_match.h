// Matching the genes of a model that names them to the rows of an expression matrix by name, and
// the sample vectors rearranged into the model's gene order. A matrix whose first rows are the
// model's genes in order needs no rearranging and is used as it stands.
#pragma once

#include <string>
#include <vector>

// rows[j] = the matrix row named modelGenes[j], for each model gene; rows is left empty when
// modelGenes are the first rows of the matrix in order (or there are none). rowNames holds nRows
// names (null: a row without one). ERR_DATA_CORRUPTED, with problem as one line naming the genes,
// when a model gene is in no row or in more than one; rows the model does not name are ignored.
int matchGenes(const std::vector<std::string> &modelGenes, const char *const *rowNames, int nRows,
               std::vector<int> &rows, std::string &problem);

// The failure matchGenes reports when model gene j is named by counts[j] matrix rows: the first
// gene in the model's order named by two or more, else every gene named by none (STATUS_OK when
// each is named by exactly one).
int geneMismatch(const std::vector<std::string> &modelGenes, const std::vector<int> &counts,
                 std::string &problem);

// The line for a matrix laid out the other way round (a row per sample, a column per gene, as
// scikit-learn holds data), when most of the model's genes name columns of the matrix; empty
// otherwise. Said instead of the genes that match no row.
std::string genesAsColumnsLine(const std::vector<std::string> &modelGenes,
                               const char *const *columnNames, int nColumns);

// The line for a model without gene names that is wider than the matrix.
std::string widerThanMatrix(const char *modelPath, int dim, int nRows);

// The samples with component j taken from row rows[j], values copied bit for bit.
class GatheredSamples {
public:
  GatheredSamples(const double *const *samples, int nSamples, const std::vector<int> &rows);
  const double *const *samples() const { return pointers_.data(); }

private:
  std::vector<double> values_;
  std::vector<const double *> pointers_;
};

// n with a comma between groups of three digits ("12,625").
std::string withThousands(std::size_t n);
