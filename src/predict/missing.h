// Samples a model cannot judge: a cell of one of the model's genes holds no number (empty, NA,
// null, NaN, inf, a word, a decimal comma), so any label would be a guess. Cells of genes the
// model does not use do not matter. The readers list every such cell (NonNumberCells::places);
// this file tells which of them the model uses.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "expression/reader.h"

struct MissingValues {
  std::vector<unsigned char> samples; // per sample, 1 for one with a missing value; empty if none
  std::size_t cells = 0;              // missing cells of model genes
  std::size_t count = 0;              // samples with one or more
  CellPlace first{-1, -1};            // the first such cell in reading order
  std::string firstGene;              // the name of its row

  // Records the cell at place, of the model gene in the row named gene, in a matrix of nSamples
  // samples.
  void note(CellPlace place, int nSamples, const char *gene);
  bool any() const { return cells > 0; }
};

// The missing model-gene values of a matrix read whole, its genes in the rows modelRows gave
// (predict/gene_match.h; none: the first dim rows).
MissingValues missingModelValues(const std::vector<int> &rows, int dim,
                                 const char *const *rowNames, int nRows,
                                 const std::vector<CellPlace> &places, int nSamples);

// The line that says how many samples are labelled NA, and where the first missing value stands
// (sample and gene names as the matrix gives them).
std::string missingValuesLine(const MissingValues &missing, const char *const *sampleNames);
