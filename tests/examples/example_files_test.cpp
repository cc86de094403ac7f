/*
 * Checks the readers and writers of dense and sparse example sets, in text and in binary, by
 * comparing file bytes, values read back and the error raised. A test gets its own temporary
 * folder from a fixture, writes a file there by hand or through a writer, and then reads it back
 * as an owning set or as raw arrays the caller must free. The exact layouts are pinned first, then
 * round trips run over the combinations of form, encoding and targets. After those come malformed
 * files, refused writes and input or output that cannot be used. Doubles are often compared by
 * their bits, so that the sign of zero counts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/fatal.h"
#include "common/status.h"
#include "examples/example_files.h"
#include "support/files.h"

namespace {

// Expected text for a failed open, whether the file was to be read or written; the status code
// tells the two apart.
const std::string kFileError = "$ File error. Check your data.\n\n";

// Little-endian binary fixtures, assembled field by field.
struct Bytes {
  std::string data;
  // Appends the four bytes of v as they lie in memory, so i32(1) gives 01 00 00 00 on a
  // little-endian machine. Returning the object lets a whole file be written as one chain in field
  // order.
  Bytes &i32(std::int32_t v) {
    data.append(reinterpret_cast<const char *>(&v), sizeof v);
    return *this;
  }
  // Adds eight bytes straight after the previous field, with no alignment padding even when an odd
  // number of i32 fields came before.
  Bytes &f64(double v) {
    data.append(reinterpret_cast<const char *>(&v), sizeof v);
    return *this;
  }
};

// Binary mode keeps line ends as they are in the file. A file that cannot be opened comes back as
// an empty string, so compare against non-empty content when the file must exist.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the action and demands a FatalError with exactly this status and text. An exception of
// another type is not caught here and fails the test through googletest.
void expectFatal(const std::function<void()> &run, int status, const std::string &text) {
  try {
    run();
    // Reached only when run() returned normally. The failure is recorded without throwing a
    // FatalError, so the handler below does not see it.
    ADD_FAILURE() << "no FatalError, expected status " << status;
  } catch (const FatalError &e) {
    EXPECT_EQ(e.status(), status);
    EXPECT_EQ(e.text(), text);
  }
}

// Checks the message as well as the status, so a corrupt-data error raised with some other text
// fails too.
void expectCorrupt(const std::function<void()> &run) {
  expectFatal(run, ERR_DATA_CORRUPTED, statusMessage(ERR_DATA_CORRUPTED));
}

// Comparing bits separates -0.0 from 0.0, which == calls equal, and lets a NaN match itself, which
// == never does.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Googletest builds a new fixture object for each test, so files written by one test are not seen
// by the next.
class ExampleFiles : public ::testing::Test {
protected:
  // Only forms the name; nothing is created, which is how tests get paths for files that do not
  // exist yet.
  std::string path(const std::string &name) const { return dir_.file(name); }
  // Writes the content and gives back the path to hand to a reader. The default name is shared, so
  // a second call in the same test replaces the first file.
  std::string file(const std::string &content, const std::string &name = "in") const {
    return dir_.write(name, content);
  }

  TempDir dir_;
};

// The worked example: two rows of (x1, x2, target).
const char *const kDenseText = "2 3\n1 2 1\n3 4 -1\n";

// The header's 3 counts the target column, so with targets the dimension is 3 - 1 = 2 and the last
// number of each row moves to the target array.
TEST_F(ExampleFiles, DenseTextWithTargetsSplitsOffTheLastColumn) {
  const DenseExamples set = readDenseExamples(file(kDenseText), false, 0, true);
  ASSERT_EQ(set.count, 2);
  ASSERT_EQ(set.dim, 2);
  EXPECT_EQ(std::vector<double>(set.vectors()[0], set.vectors()[0] + 2), (std::vector{1.0, 2.0}));
  EXPECT_EQ(std::vector<double>(set.vectors()[1], set.vectors()[1] + 2), (std::vector{3.0, 4.0}));
  ASSERT_NE(set.targetArray(), nullptr);
  EXPECT_EQ(set.targetArray()[0], 1.0);
  EXPECT_EQ(set.targetArray()[1], -1.0);
}

// The file itself does not say whether it holds targets; the caller's flag does. The same bytes
// read without targets give dimension 3 and a null target array.
TEST_F(ExampleFiles, DenseTextWithoutTargetsKeepsEveryColumn) {
  const DenseExamples set = readDenseExamples(file(kDenseText), false, 0, false);
  ASSERT_EQ(set.count, 2);
  ASSERT_EQ(set.dim, 3);
  EXPECT_EQ(set.targetArray(), nullptr);
  EXPECT_EQ(std::vector<double>(set.vectors()[1], set.vectors()[1] + 3),
            (std::vector{3.0, 4.0, -1.0}));
}

// A blank follows each component. With targets the row then ends in the target, "1 2 1"; without
// them the blank stays before the line end, "1 2 ", and the header counts one column fewer.
TEST_F(ExampleFiles, DenseTextRowsEndWithTargetOrBlank) {
  const double a[] = {1, 2}, b[] = {3, 4};
  const double *rows[] = {a, b};
  const double targets[] = {1, -1};
  writeDenseExamples(path("t"), rows, targets, 2, 2, false, 0, true);
  EXPECT_EQ(slurp(path("t")), kDenseText);
  writeDenseExamples(path("n"), rows, nullptr, 2, 2, false, 0, false);
  EXPECT_EQ(slurp(path("n")), "2 2\n1 2 \n3 4 \n");
}

// The header is two int32 values, 1 row and 2 + 1 = 3 columns, and the target follows its row as a
// third double. 0.1 has no exact binary form, so equal bytes show that nothing was rounded through
// text.
TEST_F(ExampleFiles, DenseBinaryIsHeaderThenRawDoubles) {
  const double a[] = {0.1, -2.5};
  const double *rows[] = {a};
  const double target = 1;
  writeDenseExamples(path("b"), rows, &target, 1, 2, true, 0, true);
  EXPECT_EQ(slurp(path("b")), Bytes{}.i32(1).i32(3).f64(0.1).f64(-2.5).f64(1).data);
}

// The entry with index -1 ends the vector in memory and is not written to the file. Rows therefore
// carry their own entry count.
const SparseEntry kSparseRow[] = {{0, 1.5}, {3, -2}, {-1, 0}};

// In "2 0 1.5 3 -2 1" the first 2 is the number of entries, then come the index and value pairs,
// then the target. The header's 5 is dimension 4 plus the target column.
TEST_F(ExampleFiles, SparseTextRowLayout) {
  const SparseEntry *rows[] = {kSparseRow};
  const double target = 1;
  writeSparseExamples(path("t"), rows, &target, 1, 4, false, 0, true);
  EXPECT_EQ(slurp(path("t")), "1 5\n2 0 1.5 3 -2 1\n");
  writeSparseExamples(path("n"), rows, nullptr, 1, 4, false, 0, false);
  EXPECT_EQ(slurp(path("n")), "1 4\n2 0 1.5 3 -2 \n");
}

// A record is a 4-byte index directly followed by an 8-byte value. The total is 8 for the header,
// 4 for the count, 2 * 12 for the entries and 8 for the target.
TEST_F(ExampleFiles, SparseBinaryRowIsCountThenTwelveByteRecords) {
  const SparseEntry *rows[] = {kSparseRow};
  const double target = 1;
  writeSparseExamples(path("b"), rows, &target, 1, 4, true, 0, true);
  const std::string expected =
      Bytes{}.i32(1).i32(5).i32(2).i32(0).f64(1.5).i32(3).f64(-2).f64(1).data;
  // Checks the hand-made fixture itself before it is used as the expected file.
  ASSERT_EQ(expected.size(), 8u + 4u + 24u + 8u);
  EXPECT_EQ(slurp(path("b")), expected);
}

// The values sit where %g changes its form: 999999.5 rounds up to 1e+06, 0.0001 stays in fixed
// notation while 1e-5 becomes 1e-05, and -0.0 keeps its sign. The extremes of double are included
// as well.
TEST_F(ExampleFiles, TextRealsHaveSixSignificantDigitsAsPercentG) {
  const std::vector<double> values = {3.14159265,
                                      0.0000001,
                                      -0.0,
                                      123456.5,
                                      999999.5,
                                      1e6,
                                      0.0001,
                                      1e-5,
                                      -1.0 / 3,
                                      1e300,
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::max()};
  const double *rows[] = {values.data()};
  writeDenseExamples(path("r"), rows, nullptr, 1, static_cast<std::int32_t>(values.size()), false,
                     0, false);
  std::string expected = "1 " + std::to_string(values.size()) + "\n";
  // Builds the expected row with snprintf, one number and one blank at a time, to match the blank
  // the writer leaves after each component.
  for (double v : values) {
    char text[64];
    std::snprintf(text, sizeof text, "%g ", v);
    expected += text;
  }
  expected += "\n";
  EXPECT_EQ(slurp(path("r")), expected);
  // Holds the first two fields, 14 characters with their blanks, to literal text, so the
  // expectation does not rest on snprintf alone.
  EXPECT_EQ(expected.compare(expected.find('\n') + 1, 14, "3.14159 1e-07 "), 0);
}

// Line ends carry no meaning beyond white space here: CRLF, tabs, empty lines and trailing blanks
// are all passed over. 1e-400 is too small for a double and reads as zero with its sign kept,
// which is why those two checks compare bits.
TEST_F(ExampleFiles, TextReaderTakesAnyWhiteSpaceAndSigns) {
  const std::string text = "2 3\r\n+1\t1e-400  -7\r\n\n -3 -1e-400 +2.5e1\n \n";
  const DenseExamples set = readDenseExamples(file(text), false, 0, true);
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(set.vectors()[0][0], 1.0);
  EXPECT_EQ(bits(set.vectors()[0][1]), bits(0.0));
  EXPECT_EQ(set.targetArray()[0], -7.0);
  EXPECT_EQ(set.vectors()[1][0], -3.0);
  EXPECT_EQ(bits(set.vectors()[1][1]), bits(-0.0));
  EXPECT_EQ(set.targetArray()[1], 25.0);
}

// Round trips of the four variants, with and without targets.
struct Variant {
  bool sparse;
  bool binary;
  bool withTargets;
};

// Googletest finds this by argument lookup and uses it to describe the parameter when a test
// fails.
void PrintTo(const Variant &v, std::ostream *os) {
  *os << (v.sparse ? "sparse " : "dense ") << (v.binary ? "binary " : "text ")
      << (v.withTargets ? "with targets" : "without targets");
}

// Builds the test name suffix from letters alone, as googletest accepts only letters, digits and
// underscores. Variant{true, false, true} becomes SparseTextWithTargets, and each combination gets
// a different name.
std::string variantName(const ::testing::TestParamInfo<Variant> &info) {
  return std::string(info.param.sparse ? "Sparse" : "Dense") +
         (info.param.binary ? "Binary" : "Text") +
         (info.param.withTargets ? "WithTargets" : "WithoutTargets");
}

// Three examples of dimension 4. Text keeps six digits, so its values are exact in six digits;
// binary keeps every bit, so its values are not.
std::vector<std::vector<double>> sampleRows(bool binary) {
  // The values stress exact storage: the smallest subnormal, a negative zero, a large power and
  // fractions without a finite binary form. The row of zeros becomes a sparse vector with no
  // entries at all.
  if (binary)
    return {{0.1, -1.0 / 3, 0, 5e-324}, {0, 0, 0, 0}, {-0.0, 1e300, 0, 2.0 / 7}};
  // 123456 uses all six digits and 1e-07 needs an exponent, yet both come back bit for bit from
  // text.
  return {{1.5, -2, 0, 0.25}, {0, 0, 0, 0}, {1e-07, 0, -4.5, 123456}};
}
std::vector<double> sampleTargets(bool binary) {
  return binary ? std::vector{1.0 / 3, -1.0, 0.7} : std::vector{1.0, -1.0, 0.5};
}

// Writes the sample with the variant's writer and reads it back into dense rows and targets.
struct Loaded {
  std::int32_t count = 0;
  std::int32_t dim = 0;
  std::vector<std::vector<double>> rows;
  std::vector<double> targets;
  // Recorded apart from the targets themselves, so that a null target array can be told from an
  // empty set that has one.
  bool hasTargets = false;
};

// Expands a sparse vector to dim numbers, with 0.0 wherever no entry is given: {0, 1.5}, {3, -2},
// {-1, 0} with dim 4 gives 1.5, 0, 0, -2.
std::vector<double> densify(const SparseEntry *v, std::int32_t dim) {
  std::vector<double> row(static_cast<std::size_t>(dim), 0.0);
  // Starting at -1 lets index 0 pass as the first entry, while the strict comparison catches
  // repeated and falling indices.
  std::int32_t previous = -1;
  for (std::int32_t j = 0; v[j].index != -1; ++j) {
    EXPECT_GT(v[j].index, previous);
    previous = v[j].index;
    // at() throws when the index is not below dim, so a bad index ends the test instead of writing
    // outside the row.
    row.at(static_cast<std::size_t>(v[j].index)) = v[j].value;
  }
  return row;
}

class RoundTrip : public ExampleFiles, public ::testing::WithParamInterface<Variant> {
protected:
  // Writes the three sample rows of dimension 4 in the form the parameter selects, passing
  // maxExamples on to the writer. The local vectors own the numbers, and the pointer tables stay
  // valid until the writer returns.
  void write(const std::string &out, std::int32_t maxExamples) {
    const Variant v = GetParam();
    const auto rows = sampleRows(v.binary);
    const auto targets = sampleTargets(v.binary);
    // Without targets the writer gets a null pointer, matching the false flag passed with it.
    const double *target = v.withTargets ? targets.data() : nullptr;
    if (!v.sparse) {
      std::vector<const double *> table;
      for (const auto &r : rows)
        table.push_back(r.data());
      writeDenseExamples(out, table.data(), target, 3, 4, v.binary, maxExamples, v.withTargets);
      return;
    }
    std::vector<std::vector<SparseEntry>> vectors;
    std::vector<const SparseEntry *> table;
    for (const auto &r : rows) {
      std::vector<SparseEntry> entries;
      // Entries that are zero are left out, except negative zero. -0.0 != 0 is false, so without
      // the signbit test it would be dropped and read back as +0.0, failing the bitwise
      // comparison.
      for (std::int32_t k = 0; k < 4; ++k)
        if (r[static_cast<std::size_t>(k)] != 0 || std::signbit(r[static_cast<std::size_t>(k)]))
          entries.push_back({k, r[static_cast<std::size_t>(k)]});
      // The vector carries no length, so this entry is what tells the writer where it ends; a row
      // of zeros consists of it alone.
      entries.push_back({-1, 0});
      vectors.push_back(std::move(entries));
    }
    // The pointers are collected after the last push_back, once the vectors have stopped moving.
    for (const auto &e : vectors)
      table.push_back(e.data());
    writeSparseExamples(out, table.data(), target, 3, 4, v.binary, maxExamples, v.withTargets);
  }

  // Reads with the owning functions and copies everything into a Loaded, so nothing returned
  // points into a set that has already been destroyed.
  Loaded read(const std::string &in, std::int32_t maxExamples) {
    const Variant v = GetParam();
    Loaded loaded;
    // Shared by both set types; the row argument turns one stored vector into dim doubles. It is
    // densify for sparse vectors and a plain copy for dense ones.
    auto take = [&](const auto &set, auto row) {
      loaded.count = set.count;
      loaded.dim = set.dim;
      loaded.hasTargets = set.targetArray() != nullptr;
      for (std::int32_t i = 0; i < set.count; ++i) {
        loaded.rows.push_back(row(set.vectors()[i], set.dim));
        if (loaded.hasTargets)
          loaded.targets.push_back(set.targetArray()[i]);
      }
    };
    if (v.sparse)
      take(readSparseExamples(in, v.binary, maxExamples, v.withTargets), densify);
    else
      take(readDenseExamples(in, v.binary, maxExamples, v.withTargets),
           [](const double *r, std::int32_t dim) { return std::vector<double>(r, r + dim); });
    return loaded;
  }

  // Compares against the first rows of the sample. The ASSERT checks come first because the loops
  // index by the expected sizes; when one fails, it returns from this helper and not from the
  // calling test.
  void expectSampleRows(const Loaded &loaded, std::int32_t rows) {
    const Variant v = GetParam();
    ASSERT_EQ(loaded.count, rows);
    ASSERT_EQ(loaded.dim, 4);
    ASSERT_EQ(loaded.hasTargets, v.withTargets);
    const auto sample = sampleRows(v.binary);
    for (std::int32_t i = 0; i < rows; ++i) {
      const auto &expected = sample[static_cast<std::size_t>(i)];
      for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(bits(loaded.rows[static_cast<std::size_t>(i)][k]), bits(expected[k]))
            << "row " << i << " component " << k;
      if (v.withTargets) {
        EXPECT_EQ(bits(loaded.targets[static_cast<std::size_t>(i)]),
                  bits(sampleTargets(v.binary)[static_cast<std::size_t>(i)]));
      }
    }
  }
};

TEST_P(RoundTrip, ReadsBackWhatWasWritten) {
  write(path("set"), 0);
  expectSampleRows(read(path("set"), 0), 3);
}

// Zero and any negative limit mean no limit, down to the smallest int32, and a limit above the
// file's count gives the three rows there are. One written file serves all the cases.
TEST_P(RoundTrip, MaxExamplesLimitsTheRowsRead) {
  write(path("set"), 0);
  const struct {
    std::int32_t maxExamples;
    std::int32_t rows;
  } cases[] = {{0, 3}, {-1, 3}, {std::numeric_limits<std::int32_t>::min(), 3}, {1, 1}, {2, 2},
               {3, 3}, {4, 3},  {std::numeric_limits<std::int32_t>::max(), 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.maxExamples);
    expectSampleRows(read(path("set"), c.maxExamples), c.rows);
  }
}

// The file is read back without a limit, so the header must hold the number of rows written. If a
// write limited to 1 still announced 3, the reader would find two rows missing and report corrupt
// data.
TEST_P(RoundTrip, LimitedWriteAnnouncesTheRowsItWrote) {
  const struct {
    std::int32_t maxExamples;
    std::int32_t rows;
  } cases[] = {{0, 3}, {-1, 3}, {1, 1}, {2, 2}, {5, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.maxExamples);
    write(path("set"), c.maxExamples);
    expectSampleRows(read(path("set"), 0), c.rows);
  }
}

// The raw overloads hand over arrays that the caller releases with the matching free function and
// the count. They must give the same bits as the owning sets.
TEST_P(RoundTrip, RawArrayReadersMatchTheOwningSets) {
  const Variant v = GetParam();
  write(path("set"), 0);
  const Loaded owned = read(path("set"), 0);
  double *targets = nullptr;
  // Both start at -1, which no successful read can give, so an output left unset would be noticed.
  std::int32_t count = -1, dim = -1;
  std::vector<std::vector<double>> rows;
  if (v.sparse) {
    SparseEntry **vectors = nullptr;
    readSparseExamples(path("set"), vectors, targets, count, dim, v.binary, 0, v.withTargets);
    // The rows are copied out here because the arrays are freed before the comparison at the end.
    for (std::int32_t i = 0; i < count; ++i)
      rows.push_back(densify(vectors[i], dim));
    // Testing withTargets in the loop condition keeps targets[i] from being read when the array is
    // null.
    for (std::int32_t i = 0; v.withTargets && i < count; ++i) {
      EXPECT_EQ(bits(targets[i]), bits(owned.targets[static_cast<std::size_t>(i)]));
    }
    freeSparseExamples(vectors, targets, count);
  } else {
    double **vectors = nullptr;
    readDenseExamples(path("set"), vectors, targets, count, dim, v.binary, 0, v.withTargets);
    for (std::int32_t i = 0; i < count; ++i)
      rows.emplace_back(vectors[i], vectors[i] + dim);
    for (std::int32_t i = 0; v.withTargets && i < count; ++i) {
      EXPECT_EQ(bits(targets[i]), bits(owned.targets[static_cast<std::size_t>(i)]));
    }
    freeDenseExamples(vectors, targets, count);
  }
  EXPECT_EQ(count, owned.count);
  EXPECT_EQ(dim, owned.dim);
  EXPECT_EQ(targets != nullptr, v.withTargets);
  // Must hold before the loops below, which index owned.rows by the size of rows.
  ASSERT_EQ(rows.size(), owned.rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t k = 0; k < rows[i].size(); ++k)
      EXPECT_EQ(bits(rows[i][k]), bits(owned.rows[i][k]));
}

// Three flags give 2 * 2 * 2 = 8 variants, all listed here.
INSTANTIATE_TEST_SUITE_P(AllVariants, RoundTrip,
                         ::testing::Values(Variant{false, false, false},
                                           Variant{false, false, true}, Variant{false, true, false},
                                           Variant{false, true, true}, Variant{true, false, false},
                                           Variant{true, false, true}, Variant{true, true, false},
                                           Variant{true, true, true}),
                         variantName);

// The header promises three rows, but with a limit of 1 the set has one and the words after it are
// not parsed. Damage beyond the limit is therefore not reported.
TEST_F(ExampleFiles, LimitedReadLeavesTheRestUnread) {
  const DenseExamples set = readDenseExamples(file("3 2\n1 2\nnot numbers\n"), false, 1, false);
  ASSERT_EQ(set.count, 1);
  EXPECT_EQ(set.vectors()[0][1], 2.0);
}

// The header's 9 columns are dimension 8 plus the target, which makes 7 the largest index allowed.
// The first row, "0 1", has no entries and target 1, so its vector is the terminator alone.
TEST_F(ExampleFiles, SparseVectorsEndWithTerminatorAfterTheirEntries) {
  const SparseExamples set =
      readSparseExamples(file("3 9\n0 1\n2 0 1 7 2 1\n1 4 3 -1\n"), false, 0, true);
  ASSERT_EQ(set.count, 3);
  const std::int32_t lengths[] = {0, 2, 1};
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sparseLength(set.vectors()[i]), lengths[i]);
    EXPECT_EQ(set.vectors()[i][lengths[i]].index, -1);
  }
  EXPECT_EQ(set.vectors()[1][0].index, 0); // indices start at 0
  EXPECT_EQ(set.targetArray()[2], -1.0);
}

// Short and malformed files: each is status 20, never a crash or an allocation sized by the file.
struct Malformed {
  const char *name;
  // A std::string rather than a C string, because the binary cases contain zero bytes.
  std::string content;
  bool sparse;
  bool binary;
  bool withTargets;
};

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// Each entry has one defect, named by the first field. Some files end too soon:
// BinarySparseTruncatedTarget has 4 bytes where the 8 of a target belong. Others announce far more
// than they hold, such as 2000000000 rows followed by three numbers. Rows without numbers take no
// room in a binary file, so its size cannot bound their count; 1048577 is 2^20 + 1, one above the
// limit. For sparse rows, indices must rise strictly, and -1 may not appear as an index.
const Malformed kMalformed[] = {
    {"EmptyFile", "", false, false, false},
    {"HeaderWithoutColumnCount", "2", false, false, false},
    {"NegativeCount", "-1 3\n", false, false, false},
    {"NegativeColumnCount", "1 -2\n1\n", false, false, false},
    {"NoColumnForTheTarget", "1 0\n1\n", false, false, true},
    {"TooManyRowsWithoutNumbers", "1048577 0\n", false, false, false},
    {"MissingRow", "2 3\n1 2 1\n", false, false, true},
    {"RowEndsEarly", "2 3\n1 2 1\n3 4\n", false, false, true},
    {"NonNumber", "2 3\n1 x 1\n3 4 -1\n", false, false, true},
    {"NumberWithTrailingJunk", "1 2\n1.5abc 2\n", false, false, false},
    {"FractionalCount", "1.5 2\n1 2\n", false, false, false},
    {"CountBeyondInt32", "99999999999 2\n1 2\n", false, false, false},
    {"RealBeyondDouble", "1 2\n1e999 2\n", false, false, false},
    {"AbsurdCount", "2000000000 3\n1 2 1\n", false, false, true},
    {"AbsurdColumnCount", "1 2000000000\n1 2\n", false, false, false},
    {"SparseNegativeK", "1 3\n-1\n", true, false, false},
    {"SparseKBeyondFile", "1 3\n1000000000 0 1\n", true, false, false},
    {"SparseAbsurdCount", "2000000000 3\n0\n", true, false, false},
    {"SparseIndicesDescending", "1 3\n2 1 1.0 0 2.0\n", true, false, false},
    {"SparseIndexRepeated", "1 3\n2 1 1.0 1 2.0\n", true, false, false},
    {"SparseTerminatorIndex", "1 3\n1 -1 1.0\n", true, false, false},
    {"SparseIndexNotInteger", "1 3\n1 0.5 1.0\n", true, false, false},
    {"SparseMissingTarget", "1 3\n1 0 1.0\n", true, false, true},
    {"BinaryShortHeader", Bytes{}.i32(1).data, false, true, false},
    {"BinaryNegativeCount", Bytes{}.i32(-1).i32(2).data, false, true, false},
    {"BinaryTruncatedRow", Bytes{}.i32(1).i32(2).f64(1).data, false, true, false},
    {"BinaryMissingTarget", Bytes{}.i32(1).i32(3).f64(1).f64(2).data, false, true, true},
    {"BinaryAbsurdCount", Bytes{}.i32(kMaxInt).i32(3).f64(1).f64(2).f64(3).data, false, true,
     false},
    {"BinaryAbsurdColumnCount", Bytes{}.i32(1).i32(kMaxInt).f64(1).data, false, true, true},
    {"BinaryTooManyRowsWithoutNumbers", Bytes{}.i32((1 << 20) + 1).i32(0).data, false, true, false},
    {"BinarySparseNegativeK", Bytes{}.i32(1).i32(3).i32(-2).data, true, true, false},
    {"BinarySparseKBeyondFile", Bytes{}.i32(1).i32(3).i32(1 << 30).i32(0).f64(1).data, true, true,
     false},
    {"BinarySparseAbsurdCount", Bytes{}.i32(kMaxInt).i32(3).i32(0).data, true, true, false},
    {"BinarySparseIndicesDescending", Bytes{}.i32(1).i32(3).i32(2).i32(2).f64(1).i32(1).f64(1).data,
     true, true, false},
    {"BinarySparseTerminatorIndex", Bytes{}.i32(1).i32(3).i32(1).i32(-1).f64(1).data, true, true,
     false},
    {"BinarySparseTruncatedTarget", Bytes{}.i32(1).i32(3).i32(0).i32(7).data, true, true, true},
};

// Prints the name only, since the content may hold raw bytes.
void PrintTo(const Malformed &m, std::ostream *os) { *os << m.name; }

class MalformedFile : public ExampleFiles, public ::testing::WithParamInterface<Malformed> {};

// The limit is 0, so the whole file is read and the defect is reached wherever it lies.
TEST_P(MalformedFile, IsReportedAsCorruptData) {
  const Malformed &m = GetParam();
  const std::string in = file(m.content);
  if (m.sparse)
    expectCorrupt([&] { readSparseExamples(in, m.binary, 0, m.withTargets); });
  else
    expectCorrupt([&] { readDenseExamples(in, m.binary, 0, m.withTargets); });
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFile, ::testing::ValuesIn(kMalformed),
                         [](const auto &item) { return std::string(item.param.name); });

// The first file fails after one good row, the second at an index that falls from 1 to 0. Both
// leave the pointers null and the counts at 7 and 8, so the caller has nothing to free after an
// error.
TEST_F(ExampleFiles, FailedRawReadLeavesTheOutPlacesAlone) {
  double **dense = nullptr;
  SparseEntry **sparse = nullptr;
  double *targets = nullptr;
  std::int32_t count = 7, dim = 8;
  expectCorrupt(
      [&] { readDenseExamples(file("2 3\n1 2 1\n"), dense, targets, count, dim, false, 0, true); });
  expectCorrupt([&] {
    readSparseExamples(file("1 3\n2 1 1 0 1\n"), sparse, targets, count, dim, false, 0, false);
  });
  EXPECT_EQ(dense, nullptr);
  EXPECT_EQ(sparse, nullptr);
  EXPECT_EQ(targets, nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(dim, 8);
}

// Dense rows of no numbers (dimension 0, no targets): nothing to read per row, so the header's
// count alone makes the set, up to 2^20 rows in either form.
TEST_F(ExampleFiles, RowsWithoutColumnsReadBack) {
  for (bool binary : {false, true}) {
    // Covers the empty set, small sets and 2^20, the largest count allowed for rows without
    // columns.
    for (std::int32_t count : {0, 1, 3, 1 << 20}) {
      SCOPED_TRACE(std::string(binary ? "binary, " : "text, ") + std::to_string(count) + " rows");
      // Null row pointers are enough here, because with dimension 0 a row has no number to fetch.
      const std::vector<const double *> rows(static_cast<std::size_t>(count), nullptr);
      writeDenseExamples(path("set"), rows.data(), nullptr, count, 0, binary, 0, false);
      const DenseExamples set = readDenseExamples(path("set"), binary, 0, false);
      EXPECT_EQ(set.count, count);
      EXPECT_EQ(set.dim, 0);
      EXPECT_EQ(set.rows.size(), static_cast<std::size_t>(count));
      double **vectors = nullptr;
      double *targets = nullptr;
      std::int32_t readCount = -1, dim = -1;
      readDenseExamples(path("set"), vectors, targets, readCount, dim, binary, 0, false);
      EXPECT_EQ(readCount, count);
      EXPECT_EQ(dim, 0);
      freeDenseExamples(vectors, targets, readCount);
    }
  }
  // The last pass of the loops was binary with 2^20 rows, and its file is just the 8-byte header.
  EXPECT_EQ(slurp(path("set")), Bytes{}.i32(1 << 20).i32(0).data);
  // Even the table of rows may be null when the dimension is 0. In text each row still gets its
  // own line end, hence three empty lines after the header.
  writeDenseExamples(path("set"), nullptr, nullptr, 3, 0, false, 0, false);
  EXPECT_EQ(slurp(path("set")), "3 0\n\n\n\n");
}

// What the readers would refuse is refused by the writers too, with 20 and before the file is
// touched; only the rows written count.
TEST_F(ExampleFiles, WritersRefuseWhatTheReadersWouldRefuse) {
  // A valid vector for dimension 8, whose last index, 7, is the largest allowed. The four vectors
  // after it each break one rule.
  const std::vector<SparseEntry> rising = {{0, 1}, {2, 2}, {7, 3}, {-1, 0}};
  const std::vector<SparseEntry> beyond = {{0, 1}, {8, 2}, {-1, 0}};
  // -5 is negative but is not the terminator, so it has to be refused rather than taken as the end
  // of the vector.
  const std::vector<SparseEntry> negative = {{-5, 1}, {0, 2}, {-1, 0}};
  const std::vector<SparseEntry> falling = {{3, 1}, {1, 2}, {-1, 0}};
  const std::vector<SparseEntry> repeated = {{2, 1}, {2, 2}, {-1, 0}};
  const double values[] = {1, 2};
  const std::vector<const double *> dense(3, values);
  const std::vector<const double *> empty((1 << 20) + 1, nullptr);
  const double targets[] = {1, -1, 1};
  // rowsBack: the rows the written file reads back with, or kRefused.
  constexpr std::int32_t kRefused = -1;
  struct Case {
    const char *name;
    bool sparse;
    bool withTargets;
    std::int32_t rowsBack;
    // The lambdas hold the local arrays by reference, so they may run only while this test body is
    // active.
    std::function<void(const std::string &, bool binary)> write;
  } cases[] = {
      {"negative count", false, false, kRefused,
       [&](const std::string &out, bool binary) {
         writeDenseExamples(out, dense.data(), nullptr, -1, 2, binary, 0, false);
       }},
      {"negative dimension", true, false, kRefused,
       [&](const std::string &out, bool binary) {
         writeSparseExamples(out, nullptr, nullptr, 0, -1, binary, 0, false);
       }},
      {"negative dimension with targets", false, true, kRefused,
       [&](const std::string &out, bool binary) {
         // The header would announce -1 + 1 = 0 columns, a number that is not negative itself, yet
         // the call must still be refused.
         writeDenseExamples(out, dense.data(), targets, 0, -1, binary, 0, true);
       }},
      {"column count beyond int32", false, true, kRefused,
       [&](const std::string &out, bool binary) {
         // The target needs one column more, and 2147483647 + 1 does not fit the header's int32.
         // Without targets, as in the next case, the same dimension is accepted.
         writeDenseExamples(out, nullptr, nullptr, 0, kMaxInt, binary, 0, true);
       }},
      {"largest column count", false, false, 0,
       [&](const std::string &out, bool binary) {
         writeDenseExamples(out, nullptr, nullptr, 0, kMaxInt, binary, 0, false);
       }},
      {"2^20 + 1 rows without columns", false, false, kRefused,
       [&](const std::string &out, bool binary) {
         writeDenseExamples(out, empty.data(), nullptr, (1 << 20) + 1, 0, binary, 0, false);
       }},
      {"2^20 of them written", false, false, 1 << 20,
       [&](const std::string &out, bool binary) {
         // The same oversized table passes once the limit brings the rows written down to 2^20.
         writeDenseExamples(out, empty.data(), nullptr, (1 << 20) + 1, 0, binary, 1 << 20, false);
       }},
      {"sparse indices falling", true, true, kRefused,
       [&](const std::string &out, bool binary) {
         // The first row is valid, so the refusal shows that later rows are checked before
         // anything is written.
         const SparseEntry *rows[] = {rising.data(), falling.data()};
         writeSparseExamples(out, rows, targets, 2, 8, binary, 0, true);
       }},
      {"sparse index repeated", true, false, kRefused,
       [&](const std::string &out, bool binary) {
         const SparseEntry *rows[] = {repeated.data()};
         writeSparseExamples(out, rows, nullptr, 1, 8, binary, 0, false);
       }},
      {"sparse index at the dimension", true, false, kRefused,
       [&](const std::string &out, bool binary) {
         const SparseEntry *rows[] = {beyond.data()};
         writeSparseExamples(out, rows, nullptr, 1, 8, binary, 0, false);
       }},
      {"negative sparse index", true, false, kRefused,
       [&](const std::string &out, bool binary) {
         const SparseEntry *rows[] = {negative.data()};
         writeSparseExamples(out, rows, nullptr, 1, 8, binary, 0, false);
       }},
      {"falling row left unwritten", true, true, 1,
       [&](const std::string &out, bool binary) {
         // A limit of 1 keeps the falling row out of the file, and so out of the check.
         const SparseEntry *rows[] = {rising.data(), falling.data()};
         writeSparseExamples(out, rows, targets, 2, 8, binary, 1, true);
       }},
  };
  for (bool binary : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (binary ? ", binary" : ", text"));
      // Restored for each case, so that a writer which emptied the file before refusing would be
      // caught by the comparison below.
      const std::string out = file("old content", "out");
      if (c.rowsBack == kRefused) {
        expectCorrupt([&] { c.write(out, binary); });
        EXPECT_EQ(slurp(out), "old content");
      } else {
        c.write(out, binary);
        EXPECT_EQ(c.sparse ? readSparseExamples(out, binary, 0, c.withTargets).count
                           : readDenseExamples(out, binary, 0, c.withTargets).count,
                  c.rowsBack);
      }
    }
  }
}

// Text files hold finite numbers only: the text writer refuses the others, binary keeps every bit.
TEST_F(ExampleFiles, TextWriterRefusesValuesThatAreNotFinite) {
  // The NaN is negated so that its sign bit is set, which the binary round trip below has to
  // preserve.
  for (double bad :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::quiet_NaN()}) {
    const double values[] = {1, bad};
    const double *rows[] = {values};
    const std::string out = file("old content", "out");
    expectCorrupt([&] { writeDenseExamples(out, rows, nullptr, 1, 2, false, 0, false); });
    // The same bad value, now passed as the target: dimension 1 uses only the good component, and
    // values + 1 points at the bad one.
    expectCorrupt([&] { writeDenseExamples(out, rows, values + 1, 1, 1, false, 0, true); });
    EXPECT_EQ(slurp(out), "old content");
    writeDenseExamples(out, rows, nullptr, 1, 2, true, 0, false);
    // The temporary set lives until the end of the full expression, so the pointer from vectors()
    // is still valid here.
    EXPECT_EQ(bits(readDenseExamples(out, true, 0, false).vectors()[0][1]), bits(bad));
  }
}

// Covers a missing input, a directory given as input and an output whose parent folder does not
// exist.
TEST_F(ExampleFiles, UnopenableFilesEndTheRunWithFileError) {
  const std::string missing = path("missing");
  const std::string noFolder = path("no/such/folder");
  for (bool binary : {false, true}) {
    expectFatal([&] { readDenseExamples(missing, binary, 0, true); }, ERR_OPEN_INPUT, kFileError);
    expectFatal([&] { readSparseExamples(missing, binary, 0, true); }, ERR_OPEN_INPUT, kFileError);
    // On Linux a directory can be opened for reading and only the read itself fails, yet the error
    // expected is the one for opening.
    expectFatal([&] { readDenseExamples(dir_.path().string(), binary, 0, true); }, ERR_OPEN_INPUT,
                kFileError);
    // No rows are passed, so the null table is harmless and the path alone causes the error.
    expectFatal([&] { writeDenseExamples(noFolder, nullptr, nullptr, 0, 2, binary, 0, false); },
                ERR_OPEN_OUTPUT, kFileError);
    expectFatal([&] { writeSparseExamples(noFolder, nullptr, nullptr, 0, 2, binary, 0, false); },
                ERR_OPEN_OUTPUT, kFileError);
  }
}

// On Linux, writing to /dev/full fails as if the disk were full. Output this small may stay in a
// buffer until it is flushed or closed, so an error at that point has to be reported too.
TEST_F(ExampleFiles, FailedWriteIsReported) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  const double a[] = {1, 2};
  const double *rows[] = {a};
  for (bool binary : {false, true})
    expectFatal([&] { writeDenseExamples("/dev/full", rows, nullptr, 1, 2, binary, 0, false); },
                ERR_FILE_WRITE, statusMessage(ERR_FILE_WRITE));
}

// A named pipe has no size to ask for and cannot be rewound, so the reader cannot check the header
// against a file size in advance.
TEST_F(ExampleFiles, StreamWithoutSizeIsReadWholeAndChecked) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto feed = [&](const std::string &content) {
    // Opening a pipe waits for the other end, so the writer needs a thread of its own. Path and
    // content are captured by value because feed may return before the thread uses them.
    return std::thread([fifo, content] { std::ofstream(fifo, std::ios::binary) << content; });
  };
  std::thread writer = feed(kDenseText);
  const DenseExamples set = readDenseExamples(fifo, false, 0, true);
  // Needed before the variable is reused: assigning to a std::thread that is still joinable ends
  // the program.
  writer.join();
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(set.targetArray()[1], -1.0);

  // The absurd row count must also be caught when the data comes from a pipe.
  writer = feed("2000000000 3\n1 2 1\n");
  expectCorrupt([&] { readDenseExamples(fifo, false, 0, true); });
  writer.join();
}

} // namespace
