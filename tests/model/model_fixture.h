// A StandardSVM that holds a hand-made model (as training would leave it: examples borrowed from
// this fixture, svIndex as variable indices), plus helpers for temporary files and hand-made bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/fatal.h"
#include "common/sparse.h"
#include "kernels/kernel.h"
#include "support/bytes.h"
#include "support/files.h"
#include "machine/machine.h"

struct ModelFixture {
  // Dense examples; svIndex[i] picks the example (modulo the number of rows).
  void dense(std::vector<std::vector<double>> examples, std::vector<int> index,
             std::vector<double> coefs, double bias) {
    rows = std::move(examples);
    for (const auto &row : rows)
      rowPointers.push_back(row.data());
    svm.sparse_mode = false;
    svm.denseExamples = rowPointers.data();
    svm.dim = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    setModel(static_cast<int>(rows.size()), std::move(index), std::move(coefs), bias);
  }

  // Sparse examples (each list ended by index -1) of dimension dim.
  void sparse(std::vector<std::vector<SparseEntry>> examples, int dim, std::vector<int> index,
              std::vector<double> coefs, double bias) {
    lists = std::move(examples);
    for (const auto &list : lists)
      listPointers.push_back(list.data());
    svm.sparse_mode = true;
    svm.sparseExamples = listPointers.data();
    svm.dim = dim;
    setModel(static_cast<int>(lists.size()), std::move(index), std::move(coefs), bias);
  }

  template <typename K> K &use() {
    auto k = std::make_unique<K>(&svm);
    K &ref = *k;
    kernel = std::move(k);
    kernel->init();
    return ref;
  }

  StandardSVM svm;
  std::vector<std::vector<double>> rows;
  std::vector<const double *> rowPointers;
  std::vector<std::vector<SparseEntry>> lists;
  std::vector<const SparseEntry *> listPointers;
  std::unique_ptr<Kernel> kernel;

private:
  void setModel(int nExamples, std::vector<int> index, std::vector<double> coefs, double bias) {
    svm.nExamples = svm.nOriginal = svm.nVars = nExamples;
    svm.n_sv = static_cast<int>(coefs.size());
    svm.svIndex = std::move(index);
    svm.svCoef = std::move(coefs);
    svm.b = bias;
    svm.modelReady = true;
  }
};


inline std::string readBytes(const std::string &path) { return readFile(path); }
inline void writeBytes(const std::string &path, const std::string &bytes) {
  writeFile(path, bytes);
}

// Runs f and returns the FatalError it throws; fails the test when it throws nothing.
template <typename F> FatalError fatalOf(F &&f) {
  try {
    f();
  } catch (const FatalError &e) {
    return e;
  }
  ADD_FAILURE() << "no FatalError";
  return FatalError(-1, "");
}
