// readExpressionFile reads a tab-delimited expression matrix: a header line naming the samples,
// then one line per gene holding its name and one value per sample. Results are allocated with
// malloc/calloc, zero-filled, and belong to the caller (freeExpressionMatrix releases them); C++
// callers let an ExpressionMatrix own them.
#pragma once

#include <memory>
#include <vector>

#include "expression/free_deleter.h"

// path, nSamplesOut and nGenesOut are required (else 17 and nothing happens); each of samplesOut,
// sampleNamesOut and geneNamesOut may be null, and then that result is neither made nor stored,
// while the file is tested all the same. samples[k][g] is sample k in gene row g; control rows
// ("AFFX-" names) keep their row with a null gene name and 0.0 values. Status: 0, 14, 15, 17, 18
// or 20. On failure nothing stays allocated, the requested results are null and the counts are
// left as they were.
int readExpressionFile(const char *path, double ***samplesOut, char ***sampleNamesOut,
                       char ***geneNamesOut, int *nSamplesOut, int *nGenesOut);

// Releases what readExpressionFile handed out; any of the arrays may be null.
void freeExpressionMatrix(double **samples, char **sampleNames, char **geneNames, int nSamples,
                          int nGenes);

// Owns one matrix read as readExpressionFile reads it, and frees it on destruction or the next
// read. Its sample vectors lie one after the other in a single block (one allocation, filled as one
// run of memory), so unlike readExpressionFile's they cannot be freed one by one.
struct ExpressionMatrix {
  double **samples = nullptr;   // nSamples vectors of nGenes values
  char **sampleNames = nullptr; // nSamples names
  char **geneNames = nullptr;   // nGenes names, null for control rows
  char **controlNames = nullptr; // nGenes entries: the name of each control row, null for others
  int nSamples = 0;
  int nGenes = 0;

  ExpressionMatrix() = default;
  ExpressionMatrix(const ExpressionMatrix &) = delete;
  ExpressionMatrix &operator=(const ExpressionMatrix &) = delete;
  ExpressionMatrix(ExpressionMatrix &&other) noexcept;
  ExpressionMatrix &operator=(ExpressionMatrix &&other) noexcept;
  ~ExpressionMatrix() { clear(); }

  // Reads all three results; on failure the matrix is left empty. Returns the reader's status.
  // problem, when given, receives loadFile's sentence for a failure that has one (a corrupt gzip
  // stream, an input beyond the memory limit; expression/file_buffer.h), else null.
  int read(const char *path, const char **problem = nullptr);
  void clear();
  // The name of every row, control rows included, in row order.
  std::vector<const char *> rowNames() const;

private:
  std::unique_ptr<double[], FreeDeleter> sampleBlock_; // every sample vector, when there are any
};
