// The table of a one-vs-one model file that stores each support vector once for all the pairs
// that use it (model/one_vs_one.h). The writer finds the distinct vectors of the pairs' machines
// (the same row pointer, or failing that the same bytes) and stores them as dense rows or as sparse
// lists, whichever takes fewer bytes; the reader hands them back in the machines' own form (a dense
// machine's rows of dim doubles, a sparse machine's lists ended by index -1), every double bit for
// bit.
//
// In the file: the int32 dimension, the form byte (0 dense, 1 sparse), the int32 row count, then
// the rows: dense, dim doubles each; sparse, an int32 entry count k and k entries (int32 index,
// double value) of strictly rising index. A dense machine's row in the sparse form lists every
// value whose bits are not those of +0.0, so -0.0 and NaN payloads come back as they were; a sparse
// machine's list is stored as it is (explicit zeros and indices beyond the dimension included),
// and in the dense form only when that loses nothing.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "common/failure.h"
#include "common/sparse.h"
#include "machine/machine.h"
#include "model/body_reader.h"
#include "model/one_vs_one.h"

namespace model_format {

enum class TableForm : std::uint8_t { dense = 0, sparse = 1 };

// A sparse table read for dense machines expands to at most this many times the bytes that follow
// its row count: a file of a few kilobytes cannot ask for gigabytes. The writer stores a table that
// would expand more (rows of almost nothing but zeros) as dense rows.
inline constexpr std::uint64_t kMaxExpansion = 256;

// The writer's table: the distinct vectors of the machines and each machine's support vectors as
// rows of it.
class VectorTable {
public:
  // machines: every one trained or loaded, all of one storage form and dimension.
  explicit VectorTable(const std::vector<const StandardSVM *> &machines);

  int rowCount() const { return static_cast<int>(lengths_.size()); }
  TableForm form() const { return form_; }
  // The table's row of each support vector of machine p, in the machine's order.
  const std::vector<std::int32_t> &pairRows(std::size_t p) const { return pairRows_[p]; }
  void write(std::ostream &out) const;

private:
  int addRow(const void *row);
  TableForm chooseForm() const;
  void writeDenseRow(std::ostream &out, int r, std::vector<double> &scratch) const;
  void writeSparseRow(std::ostream &out, int r, std::vector<SparseEntry> &scratch) const;

  bool sparseMachines_ = false;
  int dim_ = 0;
  std::vector<const double *> denseRows_;
  std::vector<const SparseEntry *> sparseRows_;
  std::vector<std::int32_t> lengths_; // entries of each row in the sparse form
  std::vector<std::vector<std::int32_t>> pairRows_;
  TableForm form_ = TableForm::dense;
};

// The reader's table, in the machines' form.
struct StoredRows {
  int dim = 0;
  int count = 0;
  std::vector<double> values;       // dense machines: row r at r·dim
  std::vector<SparseEntry> entries; // sparse machines: row r's list from starts[r]
  std::vector<std::size_t> starts;
};

// Reads the table for machines of the given form. Corrupt (20): a count the remaining bytes cannot
// hold, a form byte other than 0 or 1, indices that do not rise strictly (or, for dense machines,
// that leave the dimension), a sparse table that would expand beyond kMaxExpansion, a sparse
// machines' dimension above maxSparseDim (asked before any row is read).
Checked<StoredRows> readVectorTable(BodyReader &r, bool sparseMachines,
                                    const SparseDimLimit &maxSparseDim);

} // namespace model_format
