// A machine that only stores examples, for exercising kernels without training: the same vectors
// are kept both as dense rows and as sparse lists (nonzero components, terminated by index -1).
#pragma once

#include <vector>

#include "common/sparse.h"
#include "machine/machine.h"

struct ExampleMachine : SVM {
  void updatePair(int, int) override {}

  // Stores rows as the machine's examples in both forms; dim is the length of the first row.
  void store(const std::vector<std::vector<double>> &rows) {
    denseRows = rows;
    sparseLists.clear();
    for (const auto &row : denseRows)
      sparseLists.push_back(toSparse(row));
    storeLists();
    densePointers.clear();
    for (const auto &row : denseRows)
      densePointers.push_back(row.data());
    denseExamples = densePointers.data();
    dim = denseRows.empty() ? 0 : static_cast<int>(denseRows[0].size());
    nExamples = static_cast<int>(denseRows.size());
  }

  // Stores hand-made sparse lists (each must end with index -1) as the sparse examples only.
  void storeSparse(const std::vector<std::vector<SparseEntry>> &lists) {
    sparseLists = lists;
    storeLists();
    nExamples = static_cast<int>(sparseLists.size());
  }

  static std::vector<SparseEntry> toSparse(const std::vector<double> &row) {
    std::vector<SparseEntry> list;
    for (std::size_t k = 0; k < row.size(); ++k)
      if (row[k] != 0)
        list.push_back({static_cast<int>(k), row[k]});
    list.push_back({-1, 0});
    return list;
  }

  std::vector<std::vector<double>> denseRows;
  std::vector<const double *> densePointers;
  std::vector<std::vector<SparseEntry>> sparseLists;
  std::vector<const SparseEntry *> sparsePointers;

private:
  void storeLists() {
    sparsePointers.clear();
    for (const auto &list : sparseLists)
      sparsePointers.push_back(list.data());
    sparseExamples = sparsePointers.data();
  }
};
