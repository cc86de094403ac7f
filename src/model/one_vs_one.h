// Models of more than two classes, one-vs-one: one binary machine per pair of classes, all with
// the same kernel settings, dimension and storage form, in one model file. The file has a binary
// model's comment lines (the classes line names all K classes; one probability line per pair, in
// pair order, when trained for probabilities), then a body that a binary-only reader refuses as an
// unknown kernel: the flag bytes 0 (regression) and the pairs' sparse flag, the int32 code
// kOneVsOneSharedCode where a kernel type stands, the int32 class count K, the table of the
// distinct support vectors, each stored once (model/vector_table.h), then the K(K−1)/2 pairs in
// classPairs order, each its kernel type and parameters, its double bias, its int32 support vector
// count n and n entries (int32 row of the table, double coefficient) in the machine's order. Pair
// (i, j)'s machine gives positive values for class i. Files of the earlier layout, which has the
// code kOneVsOneCode and then each pair's complete binary body with its own copies of its vectors,
// are read as well. Readers here take either kind of file (readClassModel).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "model/provenance.h"

// Stand where a binary body's kernel type does; no kernel has them ("ovos" and "ovov" in the file's
// bytes). The first opens the layout that stores each vector once, the second the earlier one.
constexpr std::int32_t kOneVsOneSharedCode = 0x736F766F;
constexpr std::int32_t kOneVsOneCode = 0x766F766F;
// Beyond it the classes could not be named within one 999-byte comment line anyway.
constexpr int kMaxOneVsOneClasses = 500;

// The pairs of k classes in model order: (0,1), (0,2) … (0,k−1), (1,2) … (k−2,k−1).
inline std::vector<std::pair<int, int>> classPairs(int k) {
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < k; ++i)
    for (int j = i + 1; j < k; ++j)
      pairs.emplace_back(i, j);
  return pairs;
}

// A model file's machines: one for a binary model (its names and sigmoid in the machine, the
// fields below empty but the provenance), or one per class pair with the names here and each
// pair's sigmoid in its machine.
struct ClassModel {
  std::vector<std::string> classNames; // one-vs-one: K ≥ 3
  std::vector<std::string> geneNames;  // one-vs-one: empty, or one per dimension
  TrainingShape trainingShape;         // one-vs-one: empty, or of the whole training set
  ModelProvenance provenance;          // either kind: empty, or what norrigan-train recorded
  std::vector<std::unique_ptr<StandardSVM>> machines;
  // Read from a file that stores each vector once: the one store of the support vectors, which
  // the pairs' machines point into (a pair's denseExamples or sparseExamples are rows of it, the
  // same row for the same vector in every pair), as dense rows of dim values or as sparse lists
  // each ended by index -1. Empty otherwise: the machines borrow their training set's rows, or own
  // their copies. Moving the model keeps the buffers where they are.
  std::vector<double> sharedValues;
  std::vector<SparseEntry> sharedEntries;

  bool oneVsOne() const { return machines.size() > 1 || classNames.size() > 2; }
  int dim() const { return machines.front()->dim; }
};

// Reads a model file of either kind (and a one-vs-one file of either layout); throws FatalError as
// StandardSVM::readModel does, a one-vs-one body that is truncated, has fewer than 3 classes or a
// regression pair, a table the vector_table.h reader refuses, a pair's row outside the table, or
// whose classes line does not name its K classes being corrupt (20). The pairs of a file that
// stores each vector once point into the model's shared store: no pair holds a copy.
// maxSparseDim as for StandardSVM::readModel.
ClassModel readClassModel(const std::string &path,
                          int maxSparseDim = std::numeric_limits<int>::max());

// The limit asked for when a body turns out sparse, before its vectors are read (once per body):
// a caller that learns the matrix's gene rows only by reading the matrix reads it only then.
using SparseDimLimit = std::function<int()>;
ClassModel readClassModel(const std::string &path, const SparseDimLimit &maxSparseDim);

// Writes a one-vs-one model (K = classNames.size() ≥ 3, one trained machine per pair, all of one
// dimension, storage form and kernel class, sigmoids in every pair or none), with its provenance
// lines, each distinct support vector once: pairs' vectors at the same row pointer, or of the same
// bytes, are one row of the table. The header's support vector counts are summed over the pairs.
// STATUS_OK; ERR_INTERNAL for a pair count that does not match K; ERR_EMPTY_MODEL for an untrained
// pair; ERR_DATA_CORRUPTED for what the reader would refuse (names, sigmoids, provenance,
// regression pairs, kernel parameters) and for pairs of different storage forms; otherwise as
// StandardSVM::writeModel.
int writeClassModel(const std::string &path, const ClassModel &model);
