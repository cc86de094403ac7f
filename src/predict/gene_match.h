// Matching the genes of a model that names them to the rows of an expression matrix by name, and
// the sample vectors rearranged into the model's gene order. A matrix whose first rows are the
// model's genes in order needs no rearranging and is used as it stands.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"

// Where a model of dim genes (named modelGenes, or none) finds each gene in a matrix of nRows rows
// named rowNames (null: no names; a null name: a row without one), for labels of either kind of
// model. rows[j] is the row named modelGenes[j]; rows is empty when the model takes the first dim
// rows as they stand (they are its genes in order, or it names none, or the matrix names none).
// ERR_DATA_CORRUPTED, with one line naming the genes, when a model gene is in no row or in more
// than one, or, when it takes the first rows, with widerThanMatrix when there are fewer than dim.
// Rows the model does not name are ignored.
Checked<std::vector<int>> modelRows(const std::vector<std::string> &modelGenes, int dim,
                                    const char *modelPath, const char *const *rowNames, int nRows);

// The failure modelRows reports when model gene j is named by counts[j] matrix rows: the first
// gene in the model's order named by two or more, else every gene named by none (success when
// each is named by exactly one).
Status geneMismatch(const std::vector<std::string> &modelGenes, const std::vector<int> &counts);

// The line for a matrix laid out the other way round (a row per sample, a column per gene, as
// scikit-learn holds data), when most of the model's genes name columns of the matrix; empty
// otherwise. Said instead of the genes that match no row.
std::string genesAsColumnsLine(const std::vector<std::string> &modelGenes,
                               const char *const *columnNames, int nColumns);

// The line for a model without gene names that is wider than the matrix.
std::string widerThanMatrix(const char *modelPath, int dim, int nRows);

// The samples with component j taken from row rows[j], values copied bit for bit; with no rows,
// the samples as they stand.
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
