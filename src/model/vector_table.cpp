// The support vector table of a one-vs-one model file (model/vector_table.h): the writer's
// deduplication and choice of form, and the reader that gives the rows back in the machines' form.
#include "model/vector_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/huge_pages.h"

namespace model_format {

namespace {

// +0.0 is the one value a dense row's sparse list leaves out.
bool storedInList(double value) { return std::bit_cast<std::uint64_t>(value) != 0; }

template <typename T> void put(std::ostream &out, const T &value) {
  out.write(reinterpret_cast<const char *>(&value), sizeof value);
}

// The support vector i of the machine: the row its variable stands for.
const void *supportVector(const StandardSVM &svm, int i) {
  const int e = svm.svIndex[static_cast<std::size_t>(i)] % svm.nOriginal;
  return svm.sparse_mode ? static_cast<const void *>(svm.sparseExamples[e])
                         : static_cast<const void *>(svm.denseExamples[e]);
}

// A sparse list's entries before its terminator, whose value is never read.
std::string_view listBytes(const SparseEntry *list) {
  return {reinterpret_cast<const char *>(list),
          static_cast<std::size_t>(sparseLength(list)) * sizeof(SparseEntry)};
}

std::int32_t listedValues(const double *row, int dim) {
  return static_cast<std::int32_t>(std::count_if(row, row + dim, storedInList));
}

// A sparse machine's list can be stored as a dense row only when the dense row gives it back: every
// index inside the dimension and no entry of +0.0.
bool denseKeeps(const SparseEntry *list, int dim) {
  const std::int32_t k = sparseLength(list);
  if (!sparseIndicesWithin(list, k, dim))
    return false;
  for (std::int32_t j = 0; j < k; ++j)
    if (!storedInList(list[j].value))
      return false;
  return true;
}

} // namespace

VectorTable::VectorTable(const std::vector<const StandardSVM *> &machines) {
  sparseMachines_ = !machines.empty() && machines.front()->sparse_mode;
  dim_ = machines.empty() ? 0 : machines.front()->dim;
  std::unordered_map<const void *, std::int32_t> byPointer;
  std::unordered_multimap<std::size_t, std::int32_t> byContent;
  const auto bytesOf = [this](const void *row) {
    return sparseMachines_ ? listBytes(static_cast<const SparseEntry *>(row))
                           : std::string_view(static_cast<const char *>(row),
                                              static_cast<std::size_t>(dim_) * sizeof(double));
  };
  for (const StandardSVM *svm : machines) {
    std::vector<std::int32_t> &rows = pairRows_.emplace_back();
    for (int i = 0; i < svm->n_sv; ++i) {
      const void *row = supportVector(*svm, i);
      if (const auto known = byPointer.find(row); known != byPointer.end()) {
        rows.push_back(known->second);
        continue;
      }
      const std::string_view bytes = bytesOf(row);
      const std::size_t hash = std::hash<std::string_view>()(bytes);
      std::int32_t found = -1;
      for (auto [it, end] = byContent.equal_range(hash); it != end && found < 0; ++it)
        if (bytesOf(sparseMachines_ ? static_cast<const void *>(sparseRows_[it->second])
                                    : static_cast<const void *>(denseRows_[it->second])) == bytes)
          found = it->second;
      if (found < 0) {
        found = addRow(row);
        byContent.emplace(hash, found);
      }
      byPointer.emplace(row, found);
      rows.push_back(found);
    }
  }
  form_ = chooseForm();
}

int VectorTable::addRow(const void *row) {
  if (sparseMachines_) {
    sparseRows_.push_back(static_cast<const SparseEntry *>(row));
    lengths_.push_back(sparseLength(sparseRows_.back()));
  } else {
    denseRows_.push_back(static_cast<const double *>(row));
    lengths_.push_back(listedValues(denseRows_.back(), dim_));
  }
  return static_cast<int>(lengths_.size()) - 1;
}

// The smaller form that gives every row back; the dense form on a tie. A dense machine's rows go
// sparse only within the reader's bound on expansion.
TableForm VectorTable::chooseForm() const {
  const std::uint64_t rows = lengths_.size();
  const std::uint64_t denseBytes = rows * static_cast<std::uint64_t>(dim_) * sizeof(double);
  std::uint64_t sparseBytes = 0;
  for (std::int32_t k : lengths_)
    sparseBytes += sizeof(std::int32_t) + static_cast<std::uint64_t>(k) * sizeof(SparseEntry);
  if (sparseMachines_) {
    const bool denseFits =
        std::all_of(sparseRows_.begin(), sparseRows_.end(),
                    [this](const SparseEntry *list) { return denseKeeps(list, dim_); });
    return denseFits && denseBytes <= sparseBytes ? TableForm::dense : TableForm::sparse;
  }
  return sparseBytes < denseBytes && denseBytes <= kMaxExpansion * sparseBytes ? TableForm::sparse
                                                                               : TableForm::dense;
}

void VectorTable::writeDenseRow(std::ostream &out, int r, std::vector<double> &scratch) const {
  const std::size_t bytes = static_cast<std::size_t>(dim_) * sizeof(double);
  if (!sparseMachines_) {
    out.write(reinterpret_cast<const char *>(denseRows_[r]), static_cast<std::streamsize>(bytes));
    return;
  }
  scratch.assign(static_cast<std::size_t>(dim_), 0.0);
  for (const SparseEntry *e = sparseRows_[r]; e->index != -1; ++e)
    scratch[static_cast<std::size_t>(e->index)] = e->value;
  out.write(reinterpret_cast<const char *>(scratch.data()), static_cast<std::streamsize>(bytes));
}

void VectorTable::writeSparseRow(std::ostream &out, int r,
                                 std::vector<SparseEntry> &scratch) const {
  const std::int32_t k = lengths_[r];
  put(out, k);
  const SparseEntry *entries = sparseRows_.empty() ? nullptr : sparseRows_[r];
  if (!sparseMachines_) {
    scratch.clear();
    const double *row = denseRows_[r];
    for (int j = 0; j < dim_; ++j)
      if (storedInList(row[j]))
        scratch.push_back({j, row[j]});
    entries = scratch.data();
  }
  out.write(reinterpret_cast<const char *>(entries),
            static_cast<std::streamsize>(k) * static_cast<std::streamsize>(sizeof(SparseEntry)));
}

void VectorTable::write(std::ostream &out) const {
  put<std::int32_t>(out, dim_);
  put<std::uint8_t>(out, static_cast<std::uint8_t>(form_));
  put<std::int32_t>(out, rowCount());
  std::vector<double> denseScratch;
  std::vector<SparseEntry> sparseScratch;
  for (int r = 0; r < rowCount(); ++r) {
    if (form_ == TableForm::dense)
      writeDenseRow(out, r, denseScratch);
    else
      writeSparseRow(out, r, sparseScratch);
  }
}

namespace {

std::string rowName(int r) { return "stored vector " + std::to_string(r + 1); }

// One row's entry count and entries, appended to entries; the indices must rise strictly (and for
// a dense machine lie inside the dimension).
Status readList(BodyReader &r, int row, int withinDim, std::vector<SparseEntry> &entries) {
  std::int32_t k = 0;
  if (Status status = r.bytes(&k, sizeof k); !status.ok())
    return status;
  if (Status status = r.countFits("an entry count", k, sizeof(SparseEntry)); !status.ok())
    return status;
  const std::size_t start = entries.size();
  entries.resize(start + static_cast<std::size_t>(k));
  if (Status status =
          r.bytes(entries.data() + start, static_cast<std::uint64_t>(k) * sizeof(SparseEntry));
      !status.ok())
    return status;
  if (!sparseIndicesRise(entries.data() + start, k))
    return corrupt(rowName(row) + ": indices do not rise strictly");
  if (withinDim >= 0 && !sparseIndicesWithin(entries.data() + start, k, withinDim))
    return corrupt(rowName(row) + ": an index outside the dimension " + std::to_string(withinDim));
  return Status();
}

// Sparse lists for sparse machines, each given its terminator.
Status readListsAsLists(BodyReader &r, StoredRows &rows) {
  rows.starts.resize(static_cast<std::size_t>(rows.count));
  // Every entry and every entry count takes at least 4 bytes, so this bounds the whole table.
  rows.entries.reserve(r.remaining() / sizeof(SparseEntry) + static_cast<std::size_t>(rows.count));
  for (int row = 0; row < rows.count; ++row) {
    rows.starts[static_cast<std::size_t>(row)] = rows.entries.size();
    if (Status status = readList(r, row, -1, rows.entries); !status.ok())
      return status;
    rows.entries.push_back(SparseEntry{-1, 0});
  }
  return Status();
}

// Sparse lists for dense machines, spread over rows of zeros.
Status readListsAsRows(BodyReader &r, StoredRows &rows) {
  const std::uint64_t dim = static_cast<std::uint64_t>(rows.dim);
  // Within the writer's bound: count·dim doubles of at most kMaxExpansion times the bytes left.
  if (static_cast<std::uint64_t>(rows.count) * dim > kMaxExpansion / sizeof(double) * r.remaining())
    return corrupt(std::to_string(rows.count) + " stored vectors of dimension " +
                   std::to_string(rows.dim) + " would take more than " +
                   std::to_string(kMaxExpansion) + " times the remaining " +
                   std::to_string(r.remaining()) + " bytes");
  assignHuge(rows.values, std::max<std::size_t>(rows.count * dim, 1), 0.0);
  std::vector<SparseEntry> list;
  for (int row = 0; row < rows.count; ++row) {
    list.clear();
    if (Status status = readList(r, row, rows.dim, list); !status.ok())
      return status;
    double *values = rows.values.data() + static_cast<std::size_t>(row) * dim;
    for (const SparseEntry &e : list)
      values[e.index] = e.value;
  }
  return Status();
}

// Dense rows for dense machines: one read into place.
Status readRowsAsRows(BodyReader &r, StoredRows &rows) {
  const std::size_t doubles =
      static_cast<std::size_t>(rows.count) * static_cast<std::size_t>(rows.dim);
  assignHuge(rows.values, std::max<std::size_t>(doubles, 1), 0.0);
  return r.bytes(rows.values.data(), doubles * sizeof(double));
}

// Dense rows for sparse machines: each row's values other than +0.0 as its list.
Status readRowsAsLists(BodyReader &r, StoredRows &rows) {
  std::vector<double> row(static_cast<std::size_t>(rows.count > 0 ? rows.dim : 0));
  rows.starts.resize(static_cast<std::size_t>(rows.count));
  for (int i = 0; i < rows.count; ++i) {
    if (Status status = r.bytes(row.data(), row.size() * sizeof(double)); !status.ok())
      return status;
    rows.starts[static_cast<std::size_t>(i)] = rows.entries.size();
    for (std::size_t j = 0; j < row.size(); ++j)
      if (storedInList(row[j]))
        rows.entries.push_back({static_cast<std::int32_t>(j), row[j]});
    rows.entries.push_back(SparseEntry{-1, 0});
  }
  return Status();
}

Checked<TableForm> readForm(BodyReader &r) {
  const Checked<std::uint8_t> form = r.scalar<std::uint8_t>();
  if (!form.ok())
    return form.status();
  if (form.value() > 1)
    return corrupt("the vector table's form is " + std::to_string(form.value()) + ", not 0 or 1");
  return static_cast<TableForm>(form.value());
}

} // namespace

Checked<StoredRows> readVectorTable(BodyReader &r, bool sparseMachines,
                                    const SparseDimLimit &maxSparseDim) {
  StoredRows rows;
  const Checked<int> dim = r.count("the dimension", 0);
  if (!dim.ok())
    return dim.status();
  rows.dim = dim.value();
  if (sparseMachines)
    if (const int limit = maxSparseDim(); rows.dim > limit)
      return corrupt("the model's dimension " + std::to_string(rows.dim) +
                     " exceeds the matrix's " + std::to_string(limit) + " gene rows");
  const Checked<TableForm> form = readForm(r);
  if (!form.ok())
    return form.status();
  // A dense row of no values takes no bytes, but the writer never stores two equal rows.
  const std::uint64_t rowBytes =
      form.value() == TableForm::sparse
          ? sizeof(std::int32_t)
          : std::max<std::uint64_t>(static_cast<std::uint64_t>(rows.dim) * sizeof(double), 1);
  const Checked<int> count = r.count("the stored vector count", rowBytes);
  if (!count.ok())
    return count.status();
  rows.count = count.value();
  Status status;
  if (form.value() == TableForm::sparse)
    status = sparseMachines ? readListsAsLists(r, rows) : readListsAsRows(r, rows);
  else
    status = sparseMachines ? readRowsAsLists(r, rows) : readRowsAsRows(r, rows);
  if (!status.ok())
    return status;
  return rows;
}

} // namespace model_format
