// readExpressionFile reads a tab-delimited expression matrix: a header line naming the samples,
// then one line per gene holding its name and one value per sample. Results are allocated with
// malloc/calloc, zero-filled, and belong to the caller (freeExpressionMatrix releases them); C++
// callers let an ExpressionMatrix own them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "expression/file_buffer.h"
#include "expression/free_deleter.h"

// path, nSamplesOut and nGenesOut are required (else 17 and nothing happens); each of samplesOut,
// sampleNamesOut and geneNamesOut may be null, and then that result is neither made nor stored,
// while the file is tested all the same. A header that names no sample (only a title cell) is
// refused (20): such a file is most likely not tab-delimited. samples[k][g] is sample k in gene row
// g; control rows
// ("AFFX-" names) keep their row with a null gene name and 0.0 values. Status: 0, 14, 15, 17, 18
// or 20. On failure nothing stays allocated, the requested results are null and the counts are
// left as they were.
int readExpressionFile(const char *path, double ***samplesOut, char ***sampleNamesOut,
                       char ***geneNamesOut, int *nSamplesOut, int *nGenesOut);

// Releases what readExpressionFile handed out; any of the arrays may be null.
void freeExpressionMatrix(double **samples, char **sampleNames, char **geneNames, int nSamples,
                          int nGenes);

// Where a cell stands: its gene row and its sample (column).
struct CellPlace {
  int gene;
  int sample;
};

// A cell whose text is not one finite number (NA, "7,59", nan, inf, 1e999, an empty cell): it is
// read as readExpressionFile reads every cell, and ExpressionMatrix::read counts such cells and
// keeps the place of the first, and the place of each (a labelling takes no guess where one of a
// model's genes has no value).
struct NonNumberCells {
  std::vector<CellPlace> places; // every one, in reading order
  std::size_t count = 0;
  std::size_t line = 0; // of the first, 1-based
  int sample = -1;      // its column (sample index)
  int gene = -1;        // its row (gene index)
  std::string text;     // its text, cut to 40 bytes
  double value = 0;     // what it was read as
};

// Owns one matrix, and frees it on destruction or the next read (readExpressionFile reads through
// one and copies the results out). Its sample vectors lie one after the other in a single block, and every name (samples',
// then rows') lies in a second block, one after the other: a matrix costs a handful of
// allocations whatever its shape, so its vectors and names cannot be freed one by one.
struct ExpressionMatrix {
  double **samples = nullptr;   // nSamples vectors of nGenes values
  char **sampleNames = nullptr; // nSamples names
  char **geneNames = nullptr;   // nGenes names, null for control rows
  int nSamples = 0;
  int nGenes = 0;
  NonNumberCells nonNumbers; // after a read: the value cells that are no finite number

  ExpressionMatrix() = default;
  ExpressionMatrix(const ExpressionMatrix &) = delete;
  ExpressionMatrix &operator=(const ExpressionMatrix &) = delete;
  ExpressionMatrix(ExpressionMatrix &&other) noexcept;
  ExpressionMatrix &operator=(ExpressionMatrix &&other) noexcept;
  ~ExpressionMatrix() { clear(); }

  // Reads all three results. A failure leaves the matrix empty and carries readExpressionFile's
  // status and one line naming the file, the place and the fault (for a file loadFile could not
  // give, its line: expression/file_buffer.h).
  Status read(const char *path);
  // The same from a text loadFile gave for path (which names the file in messages).
  Status readText(const char *path, FileContents &&text);
  void clear();
  // The name of every row, control rows included, in row order (nGenes names; null before a
  // read).
  const char *const *rowNames() const { return rowNames_; }

private:
  friend int readExpressionFile(const char *, double ***, char ***, char ***, int *, int *);
  // read, with the values only checked, not kept, when wantSamples is false.
  Status readMatrix(const char *path, bool wantSamples);

  std::unique_ptr<double[], FreeDeleter> sampleBlock_; // every sample vector, when there are any
  std::unique_ptr<char[], FreeDeleter> nameBlock_;     // every name, each ended by a zero byte
  char **rowNames_ = nullptr; // geneNames itself when there is no control row
};
