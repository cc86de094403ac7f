// Example files: dense or sparse training sets, rows optionally ending with a target, as text or
// little-endian binary. The caller says whether rows carry targets; the file does not record it.
// Failures throw FatalError: cannot open (18 reading, 19 writing), short or malformed file (20),
// read error (15), write error (16). Counts are checked against the file before any allocation.
// Ownership: the RAII sets own everything. The raw-array readers hand over new[] arrays (table,
// each vector, targets), freed with freeDenseExamples / freeSparseExamples; out places are set
// only on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/huge_pages.h"
#include "common/sparse.h"

// A dense example set: row i is values[i*dim .. i*dim+dim). Move-only, since rows point into
// values.
struct DenseExamples {
  DenseExamples() = default;
  DenseExamples(DenseExamples &&) = default;
  DenseExamples &operator=(DenseExamples &&) = default;
  DenseExamples(const DenseExamples &) = delete;
  DenseExamples &operator=(const DenseExamples &) = delete;

  const double *const *vectors() const { return rows.data(); }
  // The targets, or nullptr for a set without them.
  const double *targetArray() const { return withTargets ? targets.data() : nullptr; }

  std::int32_t count = 0;
  std::int32_t dim = 0;
  bool withTargets = false;
  std::vector<double, huge_pages::Allocator<double>> values; // written once, read by training
  std::vector<const double *> rows;
  std::vector<double> targets; // count values when withTargets, else empty
};

// A sparse example set: the vectors lie back to back in entries, each ended by its own terminator
// (index -1, value 0). Move-only, since rows point into entries.
struct SparseExamples {
  SparseExamples() = default;
  SparseExamples(SparseExamples &&) = default;
  SparseExamples &operator=(SparseExamples &&) = default;
  SparseExamples(const SparseExamples &) = delete;
  SparseExamples &operator=(const SparseExamples &) = delete;

  const SparseEntry *const *vectors() const { return rows.data(); }
  const double *targetArray() const { return withTargets ? targets.data() : nullptr; }

  std::int32_t count = 0;
  std::int32_t dim = 0;
  bool withTargets = false;
  std::vector<SparseEntry, huge_pages::Allocator<SparseEntry>> entries;
  std::vector<const SparseEntry *> rows;
  std::vector<double> targets;
};

// Readers. A maxExamples from 1 to below the header's count reads only that many rows and leaves
// the rest of the file unread; 0 or less reads every row. dim is the column count, less one with
// targets. Dense rows of no numbers at all (no columns, no targets) are taken up to 2^20 of them,
// since the file cannot vouch for more; sparse indices must rise strictly and lie in [0, dim). A
// text file keeps its lines: the header's two counts on the first, then each row on a line of its
// own holding exactly its numbers (blank lines between rows are skipped), every number finite, and
// after the last row (of a whole read) only blank lines. A refusal's detail names the file, and in
// text the line.
DenseExamples readDenseExamples(const std::string &path, bool binary, std::int32_t maxExamples,
                                bool withTargets);
SparseExamples readSparseExamples(const std::string &path, bool binary, std::int32_t maxExamples,
                                  bool withTargets);

void readDenseExamples(const std::string &path, double **&vectors, double *&targets,
                       std::int32_t &count, std::int32_t &dim, bool binary,
                       std::int32_t maxExamples, bool withTargets);
void readSparseExamples(const std::string &path, SparseEntry **&vectors, double *&targets,
                        std::int32_t &count, std::int32_t &dim, bool binary,
                        std::int32_t maxExamples, bool withTargets);

// Frees what a raw-array reader handed over (targets may be nullptr).
void freeDenseExamples(double **vectors, double *targets, std::int32_t count);
void freeSparseExamples(SparseEntry **vectors, double *targets, std::int32_t count);

// Writers. The file is written as an OutputFile: a failure leaves the path as it was. Rows
// written: the first maxExamples when maxExamples is from 1 to below count, all count otherwise;
// the header holds the number written. targets is read only when withTargets. Text reals carry
// six significant digits ("%g"), so text loses precision. What the readers would refuse throws 20
// before the file is opened: a negative count or dim, a column count beyond int32, more than 2^20
// dense rows of no numbers, a written sparse vector whose indices do not rise strictly or lie
// outside [0, dim), or, in text, a value or target that is not finite.
void writeDenseExamples(const std::string &path, const double *const *vectors,
                        const double *targets, std::int32_t count, std::int32_t dim, bool binary,
                        std::int32_t maxExamples, bool withTargets);
void writeSparseExamples(const std::string &path, const SparseEntry *const *vectors,
                         const double *targets, std::int32_t count, std::int32_t dim, bool binary,
                         std::int32_t maxExamples, bool withTargets);

void writeDenseExamples(const std::string &path, const DenseExamples &set, bool binary,
                        std::int32_t maxExamples);
void writeSparseExamples(const std::string &path, const SparseExamples &set, bool binary,
                         std::int32_t maxExamples);
