// Fuzz target: one example-file reader (EXAMPLES_SPARSE, EXAMPLES_BINARY pick which) on arbitrary
// bytes, read once with targets and once without.
// Properties: a refused file throws FatalError 20 with its table message; a read set is consistent
// (counts match the arrays, sparse lists strictly increasing and terminated, back to back); a read
// limited to one row gives the first row; the raw-array reader gives the same set; the set written
// back and read again gives the same values: bit for bit in binary, in text the value its "%g" text
// converts to with strtod, within six significant digits of the original.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/fatal.h"
#include "examples/example_files.h"
#include "support.h"

#ifndef EXAMPLES_SPARSE
#error "EXAMPLES_SPARSE must be 0 or 1"
#endif
#ifndef EXAMPLES_BINARY
#error "EXAMPLES_BINARY must be 0 or 1"
#endif

namespace {

constexpr bool kBinary = EXAMPLES_BINARY != 0;

// What a value becomes once written in a text file and read back.
double sixDigits(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return std::strtod(text, nullptr);
}

void checkRewrittenValue(double original, double back) {
  if (kBinary) {
    FUZZ_CHECK(std::memcmp(&original, &back, sizeof original) == 0);
    return;
  }
  FUZZ_CHECK(fuzz::sameDouble(back, sixDigits(original)));
  FUZZ_CHECK(!std::isfinite(original) ||
             std::fabs(back - original) <=
                 std::fabs(original) * (5e-6 + DBL_EPSILON) + DBL_TRUE_MIN);
}

void checkTargets(const std::vector<double> &targets, std::int32_t count, bool withTargets,
                  const double *targetArray) {
  FUZZ_CHECK(targets.size() == (withTargets ? static_cast<std::size_t>(count) : 0));
  // An empty set with targets may give either.
  FUZZ_CHECK(withTargets ? (count == 0 || targetArray != nullptr) : targetArray == nullptr);
}

#if EXAMPLES_SPARSE
using Set = SparseExamples;

Set read(const std::string &path, std::int32_t maxExamples, bool withTargets) {
  return readSparseExamples(path, kBinary, maxExamples, withTargets);
}

std::int32_t lengthOf(const Set &set, std::size_t i) { return sparseLength(set.rows[i]); }

void checkConsistent(const Set &set, bool withTargets) {
  FUZZ_CHECK(set.count >= 0 && set.withTargets == withTargets);
  FUZZ_CHECK(set.rows.size() == static_cast<std::size_t>(set.count));
  checkTargets(set.targets, set.count, withTargets, set.targetArray());
  const SparseEntry *next = set.entries.data();
  const SparseEntry *end = next + set.entries.size();
  for (const SparseEntry *row : set.rows) {
    FUZZ_CHECK(row == next);
    const SparseEntry *p = row;
    for (; p < end && p->index != -1; ++p)
      FUZZ_CHECK(p == row || p[-1].index < p->index);
    FUZZ_CHECK(p < end);
    next = p + 1;
  }
  FUZZ_CHECK(next == end);
}

void checkSameRow(const Set &a, std::size_t i, const Set &b, std::size_t j, bool exact) {
  const std::int32_t k = lengthOf(a, i);
  FUZZ_CHECK(lengthOf(b, j) == k);
  for (std::int32_t e = 0; e < k; ++e) {
    FUZZ_CHECK(a.rows[i][e].index == b.rows[j][e].index);
    if (exact)
      FUZZ_CHECK(fuzz::sameDouble(a.rows[i][e].value, b.rows[j][e].value));
    else
      checkRewrittenValue(a.rows[i][e].value, b.rows[j][e].value);
  }
}

void checkRawReader(const std::string &path, const Set &set, bool withTargets) {
  SparseEntry **vectors = nullptr;
  double *targets = nullptr;
  std::int32_t count = -1, dim = -1;
  readSparseExamples(path, vectors, targets, count, dim, kBinary, 0, withTargets);
  FUZZ_CHECK(count == set.count && dim == set.dim && (targets != nullptr) == withTargets);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t k = sparseLength(set.rows[i]);
    FUZZ_CHECK(sparseLength(vectors[i]) == k);
    FUZZ_CHECK(std::memcmp(vectors[i], set.rows[i], sizeof(SparseEntry) * k) == 0);
    FUZZ_CHECK(!withTargets || fuzz::sameDouble(targets[i], set.targets[i]));
  }
  freeSparseExamples(vectors, targets, count);
}

void write(const std::string &path, const Set &set) { writeSparseExamples(path, set, kBinary, 0); }
#else
using Set = DenseExamples;

Set read(const std::string &path, std::int32_t maxExamples, bool withTargets) {
  return readDenseExamples(path, kBinary, maxExamples, withTargets);
}

void checkConsistent(const Set &set, bool withTargets) {
  FUZZ_CHECK(set.count >= 0 && set.dim >= 0 && set.withTargets == withTargets);
  const auto count = static_cast<std::size_t>(set.count);
  const auto dim = static_cast<std::size_t>(set.dim);
  FUZZ_CHECK(set.rows.size() == count && set.values.size() == count * dim);
  for (std::size_t i = 0; i < count; ++i)
    FUZZ_CHECK(set.rows[i] == set.values.data() + i * dim);
  checkTargets(set.targets, set.count, withTargets, set.targetArray());
}

void checkSameRow(const Set &a, std::size_t i, const Set &b, std::size_t j, bool exact) {
  FUZZ_CHECK(a.dim == b.dim);
  for (std::int32_t k = 0; k < a.dim; ++k) {
    if (exact)
      FUZZ_CHECK(fuzz::sameDouble(a.rows[i][k], b.rows[j][k]));
    else
      checkRewrittenValue(a.rows[i][k], b.rows[j][k]);
  }
}

void checkRawReader(const std::string &path, const Set &set, bool withTargets) {
  double **vectors = nullptr;
  double *targets = nullptr;
  std::int32_t count = -1, dim = -1;
  readDenseExamples(path, vectors, targets, count, dim, kBinary, 0, withTargets);
  FUZZ_CHECK(count == set.count && dim == set.dim && (targets != nullptr) == withTargets);
  for (std::int32_t i = 0; i < count; ++i) {
    FUZZ_CHECK(dim == 0 || std::memcmp(vectors[i], set.rows[i], sizeof(double) * dim) == 0);
    FUZZ_CHECK(!withTargets || fuzz::sameDouble(targets[i], set.targets[i]));
  }
  freeDenseExamples(vectors, targets, count);
}

void write(const std::string &path, const Set &set) { writeDenseExamples(path, set, kBinary, 0); }
#endif

void checkOneWay(const std::string &path, bool withTargets) {
  Set set;
  try {
    set = read(path, 0, withTargets);
  } catch (const FatalError &e) {
    FUZZ_CHECK(fuzz::inTable(e.status()));
    FUZZ_CHECK(e.status() == ERR_DATA_CORRUPTED);
    FUZZ_CHECK(e.text() == statusMessage(ERR_DATA_CORRUPTED));
    return;
  }
  checkConsistent(set, withTargets);
  checkRawReader(path, set, withTargets);

  // A limit of one row reads the first row and leaves the rest unread.
  const Set first = read(path, 1, withTargets);
  checkConsistent(first, withTargets);
  FUZZ_CHECK(first.count == std::min<std::int32_t>(set.count, 1) && first.dim == set.dim);
  if (first.count == 1) {
    checkSameRow(set, 0, first, 0, true);
    FUZZ_CHECK(!withTargets || fuzz::sameDouble(first.targets[0], set.targets[0]));
  }

  const std::string rewritten = fuzz::scratch().path("rewritten");
  write(rewritten, set);
  const Set back = read(rewritten, 0, withTargets);
  checkConsistent(back, withTargets);
  FUZZ_CHECK(back.count == set.count && back.dim == set.dim);
  for (std::size_t i = 0; i < static_cast<std::size_t>(set.count); ++i) {
    checkSameRow(set, i, back, i, false);
    if (withTargets)
      checkRewrittenValue(set.targets[i], back.targets[i]);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path = fuzz::scratch().write("examples", data, size);
  checkOneWay(path, false);
  checkOneWay(path, true);
  return 0;
}
