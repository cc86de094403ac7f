/*
 * Checks the model format from both sides: the exact bytes writeModel produces, and what readModel
 * accepts, refuses and leaves untouched. Models come either from a ModelFixture, filled by hand or
 * by trainedLike and then written to a temporary folder, or from a Bytes chain that load writes
 * out and reads back, which allows files the writer would refuse to produce. Round trips join the
 * two sides by comparing fields, decisions and rewritten bytes. Refused reads end in a FatalError
 * caught by fatalOf, while refused writes return a status and must leave the old file as it was.
 */
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>

#include "common/status.h"
#include "kernels/dot_family.h"
#include "kernels/radial.h"
#include "model/model_fixture.h"

namespace {

// Both counts have one digit here. The length of this text also serves as the offset of the crc32
// line, so it fits files whose counts have one digit as well.
const std::string kHeaderOne = "# Maranth II V1.77 [Corvale]\n# \n# 1 support vectors inside\n"
                               "# With 0 support vectors at C\n";

// first, then count copies of fill, then a newline. (Built by appending: GCC 12 wrongly warns
// about overlapping copies when a literal is concatenated with a long temporary string.)
std::string line(char first, char fill, std::size_t count) {
  // The result has count + 2 bytes: line('#', 'x', 998) is 999 characters and the newline, the
  // longest comment the reader takes.
  std::string s(1, first);
  s.append(count, fill);
  s.push_back('\n');
  return s;
}

// The body of a file the library wrote without names: what follows the four header lines and the
// crc32 line, which sums it.
std::string bodyAfterHeader(const std::string &file) {
  // This offset holds for files written without names and with one-digit counts; a model of 12
  // support vectors would shift it by one.
  const std::size_t crcLine = kHeaderOne.size();
  // The search starts at the crc32 line, so the first newline found ends that line. Bytes of value
  // 0A in the binary body come later and cannot be mistaken for it.
  const std::size_t body = file.find('\n', crcLine) + 1;
  const std::string rest = file.substr(body);
  const std::uint32_t crc = libdeflate_crc32(0, rest.data(), rest.size());
  char expected[32];
  // Eight digits with leading zeros, so the line has the same length for every checksum.
  std::snprintf(expected, sizeof expected, "# crc32\t%08x\n", static_cast<unsigned>(crc));
  EXPECT_EQ(file.substr(crcLine, body - crcLine), expected);
  return rest;
}

// Each byte gives two digits and a space, so expected strings end in a space too. Reading the
// bytes as unsigned char matters: a signed F0 would be widened and print as FFFFFFF0.
std::string hex(const std::string &bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// Spells out a whole dense body: the regression and sparse flags (1 byte each), kernel type,
// support vector count and dimension (4 each) and the bias (8) make 22 bytes. The single record
// adds its coefficient and two components, 24 more, which gives the 46 below. Numbers are
// little-endian, so 0.5 ends in E0 3F.
TEST(ModelFileBytes, WorkedDenseBody) {
  ModelFixture f;
  f.dense({{1.0, 2.0}}, {0}, {1.0}, 0.5);
  f.use<DotKernel>();
  TempDir dir;
  ASSERT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), STATUS_OK);
  const std::string expected =
      "00 00 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 F0 3F "
      "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 ";
  const std::string file = readBytes(dir.file("m"));
  // The crc32 line is CRC-32 as zlib and gzip compute it: zlib.crc32 of the body gives 4168046e.
  const std::string crcLine = "# crc32\t4168046e\n";
  ASSERT_EQ(file.size(), kHeaderOne.size() + crcLine.size() + 46);
  EXPECT_EQ(file.substr(0, kHeaderOne.size()), kHeaderOne);
  EXPECT_EQ(file.substr(kHeaderOne.size(), crcLine.size()), crcLine);
  EXPECT_EQ(hex(file.substr(kHeaderOne.size() + crcLine.size())), expected);
}

TEST(ModelFileBytes, WorkedSparseRecord) {
  ModelFixture f;
  f.sparse({{{0, 1.5}, {3, -2.0}, {-1, 0}}}, 4, {0}, {-1.0}, 0.0);
  f.use<DotKernel>();
  TempDir dir;
  ASSERT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), STATUS_OK);
  const std::string file = bodyAfterHeader(readBytes(dir.file("m")));
  // The 36 bytes are one sparse record: coefficient 8, entry count 4, and two entries of 12, each
  // an index followed by its value. The terminator -1 is not stored. A shorter file must stop the
  // test here, or the substr below would start out of range.
  ASSERT_EQ(file.size(), 22u + 36);
  EXPECT_EQ(hex(file.substr(0, 2)), "00 01 ");
  EXPECT_EQ(hex(file.substr(file.size() - 36)),
            "00 00 00 00 00 00 F0 BF 02 00 00 00 00 00 00 00 00 00 00 00 00 00 F8 3F "
            "03 00 00 00 00 00 00 00 00 00 00 C0 ");
}

TEST(ModelFileBytes, HeaderCountsSupportVectorsAndThoseAtTheBound) {
  ModelFixture f;
  // All twelve support vectors name example 0, which is allowed. The two-digit count makes the
  // header longer than kHeaderOne, so this test compares its own text.
  f.dense(std::vector<std::vector<double>>(12, {1.0}), std::vector<int>(12, 0),
          std::vector<double>(12, 1.0), 0);
  // Set by hand to show that the header prints this field as it stands; it is not derived from the
  // coefficients.
  f.svm.n_sv_at_bound = 3;
  f.use<DotKernel>();
  TempDir dir;
  ASSERT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), STATUS_OK);
  const std::string header = "# Maranth II V1.77 [Corvale]\n# \n# 12 support vectors inside\n"
                             "# With 3 support vectors at C\n";
  EXPECT_EQ(readBytes(dir.file("m")).substr(0, header.size()), header);
}

struct ParameterCase {
  const char *name;
  std::function<void(ModelFixture &)> useKernel;
  std::string parameterBytes; // what follows the kernel type
};
// GoogleTest finds this overload through the argument's type and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ParameterCase &c, std::ostream *os) { *os << c.name; }

class KernelParameters : public testing::TestWithParam<ParameterCase> {};

TEST_P(KernelParameters, FollowTheKernelType) {
  ModelFixture f;
  f.dense({{1.0}}, {0}, {1.0}, 0);
  GetParam().useKernel(f);
  TempDir dir;
  ASSERT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), STATUS_OK);
  const std::string body = bodyAfterHeader(readBytes(dir.file("m")));
  const std::string &params = GetParam().parameterBytes;
  // In order: two flags, the kernel type, the parameters, the count, the dimension, the bias, and
  // one record of a coefficient and one component. The parameters therefore start at offset 6, and
  // every later field moves with their length.
  ASSERT_EQ(body.size(), 2 + 4 + params.size() + 4 + 4 + 8 + 16);
  EXPECT_EQ(body.substr(6, params.size()), params);
}

// Numeric parameters are stored in binary, but the user kernel's width is a line of text with six
// significant digits, so 0.123456789 is written as 0.123457 and loses the rest.
INSTANTIATE_TEST_SUITE_P(
    Types, KernelParameters,
    testing::Values(
        ParameterCase{"Dot", [](ModelFixture &f) { f.use<DotKernel>(); }, ""},
        ParameterCase{"Polynomial",
                      [](ModelFixture &f) { f.use<PolynomialKernel>().setParameters(3, 0.5, -2); },
                      Bytes().i32(3).f64(0.5).f64(-2).data},
        ParameterCase{"Gaussian", [](ModelFixture &f) { f.use<GaussianKernel>().setParameters(2); },
                      Bytes().f64(2).data},
        ParameterCase{"Sigmoid",
                      [](ModelFixture &f) { f.use<SigmoidKernel>().setParameters(0.25, 4); },
                      Bytes().f64(0.25).f64(4).data},
        ParameterCase{"User",
                      [](ModelFixture &f) { f.use<UserKernel>().setParameters("0.123456789"); },
                      "0.123457\n"}),
    [](const testing::TestParamInfo<ParameterCase> &item) { return std::string(item.param.name); });

// Round trips: every kernel type, dense and sparse, classification and regression.
struct RoundTripCase {
  const char *name;
  // The type code as the file stores it, 0 to 4; useKernel maps it to a class.
  int kernelType;
  bool sparse;
  bool regression;
};
void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

// The case numbers must stay equal to the file's type codes, since the round trip compares them
// with the loaded kernel's. Binary parameters such as 0.05 come back bit for bit; the user width
// passes through six-digit text, so it needs a short value like 2.5.
void useKernel(ModelFixture &f, int type) {
  switch (type) {
  case 0:
    f.use<DotKernel>();
    break;
  case 1:
    f.use<PolynomialKernel>().setParameters(3, 0.125, 1.5);
    break;
  case 2:
    f.use<GaussianKernel>().setParameters(4);
    break;
  case 3:
    f.use<SigmoidKernel>().setParameters(0.05, -0.5);
    break;
  default:
    f.use<UserKernel>().setParameters("2.5");
    break;
  }
}

// Four examples; regression variables 4..7 are the second copies, so svIndex 6 is example 2.
void trainedLike(ModelFixture &f, const RoundTripCase &c) {
  // No index list below names example 1, and the others are out of order, so a writer that stored
  // the examples as they stand instead of following svIndex would be noticed.
  const std::vector<std::vector<double>> rows = {
      {0.5, 0, -1.25, 3}, {0, 0, 0, 0}, {2, 1e-3, 0, -7}, {1, 1, 1, 1}};
  // In regression both 6 and 2 lead to example 2. The file holds it twice, each time with its own
  // coefficient, so the loaded model has four support vectors and not three.
  const std::vector<int> index =
      c.regression ? std::vector<int>{6, 0, 3, 2} : std::vector<int>{2, 0, 3};
  const std::vector<double> coefs = c.regression ? std::vector<double>{-0.75, 1.5, 0.125, 0.75}
                                                 : std::vector<double>{-0.75, 1.5, 0.125};
  if (c.sparse) {
    std::vector<std::vector<SparseEntry>> lists;
    for (const auto &row : rows) {
      std::vector<SparseEntry> list;
      for (int k = 0; k < 4; ++k)
        if (row[k] != 0)
          list.push_back({k, row[k]});
      // Index -1 ends the list. A sparse row without it would have no end for the code that walks
      // it.
      list.push_back({-1, 0});
      lists.push_back(list);
    }
    f.sparse(lists, 4, index, coefs, -0.375);
  } else {
    f.dense(rows, index, coefs, -0.375);
  }
  f.svm.regression_mode = c.regression;
  f.svm.n_sv_at_bound = 1;
  useKernel(f, c.kernelType);
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Saves a model, loads it into a fresh machine and saves it again. The loaded machine knows only
// the support vectors, so its indices and sizes differ from the writer's while its decisions and
// its file must not.
TEST_P(RoundTrip, LoadedModelDecidesAlikeAndWritesTheSameBytes) {
  const RoundTripCase &c = GetParam();
  ModelFixture f;
  trainedLike(f, c);
  TempDir dir;
  ASSERT_EQ(f.svm.writeModel(dir.file("first"), nullptr, nullptr), STATUS_OK);

  StandardSVM loaded;
  loaded.readModel(dir.file("first"));
  EXPECT_TRUE(loaded.modelReady);
  EXPECT_FALSE(loaded.trainingReady);
  EXPECT_EQ(loaded.regression_mode, c.regression);
  EXPECT_EQ(loaded.sparse_mode, c.sparse);
  EXPECT_EQ(loaded.n_sv, f.svm.n_sv);
  EXPECT_EQ(loaded.dim, 4);
  EXPECT_EQ(loaded.b, -0.375);
  EXPECT_EQ(loaded.svCoef, f.svm.svCoef);
  std::vector<int> expectedIndex(loaded.n_sv);
  // The loader numbers the support vectors 0, 1, 2 and so on in file order, so the writer's {6, 0,
  // 3, 2} becomes {0, 1, 2, 3}. With nOriginal equal to n_sv, taking an index modulo nOriginal
  // changes nothing, in regression mode too.
  std::iota(expectedIndex.begin(), expectedIndex.end(), 0);
  EXPECT_EQ(loaded.svIndex, expectedIndex);
  EXPECT_EQ(loaded.nVars, loaded.n_sv);
  EXPECT_EQ(loaded.nOriginal, loaded.n_sv);
  EXPECT_EQ(loaded.nExamples, loaded.n_sv);
  // The writer had 1 here. The count appears only in a comment line, which the reader skips, so
  // the fresh machine's 0 stays.
  EXPECT_EQ(loaded.n_sv_at_bound, 0);
  ASSERT_NE(loaded.kernel, nullptr);
  // The machine owns a kernel it has loaded through loadedKernel; kernel merely points to it.
  EXPECT_EQ(loaded.kernel, loaded.loadedKernel.get());
  EXPECT_EQ(loaded.kernel->kernelType, c.kernelType);
  EXPECT_EQ(loaded.kernel->machine, &loaded);

  // Support vector i of the file is example svIndex[i] mod nOriginal of the writer.
  for (int i = 0; i < loaded.n_sv; ++i) {
    // There are four examples, so variable 6 is example 2.
    const int e = f.svm.svIndex[i] % 4;
    if (c.sparse) {
      const SparseEntry *got = loaded.sparseExamples[i];
      const auto &want = f.lists[e];
      // sparseLength leaves the terminator out, while the fixture's list includes it, hence the -
      // 1. Equal lengths also keep the loop below inside both lists.
      ASSERT_EQ(sparseLength(got), static_cast<int>(want.size()) - 1) << i;
      // Stored entries are compared as raw bytes, the terminator only by its 4-byte index, because
      // its value never passes through the file.
      for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_EQ(std::memcmp(&got[k], &want[k], k + 1 < want.size() ? 12 : 4), 0) << i << "," << k;
    } else {
      EXPECT_EQ(std::vector<double>(loaded.denseExamples[i], loaded.denseExamples[i] + 4),
                f.rows[e])
          << i;
    }
  }

  // The last sample is all zeros; in sparse form it is nothing but a terminator.
  const std::vector<std::vector<double>> samples = {{1, 2, 3, 4}, {-0.5, 0, 0, 2}, {0, 0, 0, 0}};
  for (const auto &x : samples) {
    if (c.sparse) {
      std::vector<SparseEntry> sx;
      for (int k = 0; k < 4; ++k)
        if (x[k] != 0)
          sx.push_back({k, x[k]});
      sx.push_back({-1, 0});
      // Exact equality is fair here: the coefficients and entries come back unchanged and in the
      // same order, so each rounding step repeats.
      EXPECT_EQ(loaded.decisionSparse(sx.data()), f.svm.decisionSparse(sx.data()));
    } else {
      EXPECT_EQ(loaded.decision(x.data()), f.svm.decision(x.data()));
    }
  }

  f.svm.n_sv_at_bound = 0; // not restored by loading
  // The file "first" cannot serve for the comparison, as its header still says 1 support vector at
  // C. Writing again after the reset leaves the headers alike, and whole files can be compared,
  // checksum included.
  ASSERT_EQ(f.svm.writeModel(dir.file("original"), nullptr, nullptr), STATUS_OK);
  ASSERT_EQ(loaded.writeModel(dir.file("second"), nullptr, nullptr), STATUS_OK);
  EXPECT_EQ(readBytes(dir.file("second")), readBytes(dir.file("original")));
}

std::vector<RoundTripCase> allRoundTrips() {
  // Listed in the order of the type codes, because type is the index.
  static const char *names[] = {"Dot", "Polynomial", "Gaussian", "Sigmoid", "User"};
  // The cases hold bare pointers into these strings, and the test suite uses them long after this
  // function has returned, so the strings must be static.
  static std::vector<std::string> text;
  std::vector<RoundTripCase> cases;
  for (int type = 0; type < 5; ++type)
    for (bool sparse : {false, true})
      for (bool regression : {false, true}) {
        text.push_back(std::string(names[type]) + (sparse ? "Sparse" : "Dense") +
                       (regression ? "Regression" : "Classification"));
        cases.push_back({nullptr, type, sparse, regression});
      }
  // Names are linked in a second pass, once text has stopped growing. A push_back can move the
  // strings, and pointers taken earlier would then dangle.
  for (std::size_t i = 0; i < cases.size(); ++i)
    cases[i].name = text[i].c_str();
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllKernelsAndModes, RoundTrip, testing::ValuesIn(allRoundTrips()),
                         [](const testing::TestParamInfo<RoundTripCase> &item) {
                           return std::string(item.param.name);
                         });

// A body for hand-made files: dense, dot kernel, the given counts, no records unless added.
Bytes denseBody(std::int32_t nSv, std::int32_t dim) {
  Bytes body; // (named: GCC 12 warns falsely when the string moves out of a temporary's chain)
  // These 22 bytes match the order that WorkedDenseBody checks. The caller appends nSv records of
  // one coefficient and dim components. The bias is 0.5, which the decisions expected below
  // include.
  body.u8(0).u8(0).i32(0).i32(nSv).i32(dim).f64(0.5);
  return body;
}

// Each call overwrites the same file, so one folder serves many loads. When readModel ends in a
// FatalError, it passes through to the caller's fatalOf.
StandardSVM &load(StandardSVM &m, const TempDir &dir, const std::string &bytes) {
  writeBytes(dir.file("model"), bytes);
  m.readModel(dir.file("model"));
  return m;
}

TEST(ReadModel, CommentLinesAreOptionalAndIgnored) {
  TempDir dir;
  const std::string body = denseBody(1, 2).f64(1).f64(1).f64(2).data;
  std::string tenLines;
  for (int i = 0; i < 10; ++i)
    tenLines += "# line " + std::to_string(i) + "\n";
  // A comment line may have 999 characters before its newline. The short "#" line that follows
  // shows that reading resumes at the right byte after the longest one.
  const std::string longest = line('#', 'x', 998);
  for (const std::string &header : {std::string(), tenLines, longest + "#\n"}) {
    StandardSVM m;
    load(m, dir, header + body);
    ASSERT_TRUE(m.modelReady);
    EXPECT_EQ(m.n_sv, 1);
    const double x[2] = {1, 1};
    // The stored vector is (1, 2) with coefficient 1, so the sum is 1·1 + 1·2 = 3, plus the bias
    // 0.5.
    EXPECT_EQ(m.decision(x), 3.5);
  }
}

TEST(ReadModel, EmptyModelDecidesTheBias) {
  TempDir dir;
  StandardSVM m;
  load(m, dir, denseBody(0, 3).data);
  EXPECT_TRUE(m.modelReady);
  EXPECT_EQ(m.nVars, 0);
  const double x[3] = {1, 2, 3};
  EXPECT_EQ(m.decision(x), 0.5);
}

TEST(ReadModel, SparseVectorsGetTheirTerminator) {
  TempDir dir;
  StandardSVM m;
  load(m, dir,
       Bytes()
           .u8(1)
           .u8(1)
           .i32(0)
           .i32(2)
           .i32(9)
           .f64(0)
           .f64(1)
           .i32(0)
           .f64(2)
           .i32(2)
           .i32(-2)
           .f64(5)
           .i32(8)
           .f64(7)
           .data);
  ASSERT_TRUE(m.sparse_mode);
  ASSERT_TRUE(m.regression_mode);
  // The first vector has no entries, so its list consists of the terminator alone.
  EXPECT_EQ(m.sparseExamples[0][0].index, -1);
  EXPECT_EQ(sparseLength(m.sparseExamples[1]), 2);
  // Only -1 ends a list; other negative indices such as -2 are ordinary entries and must not
  // shorten it.
  EXPECT_EQ(m.sparseExamples[1][0].index, -2);
  EXPECT_EQ(m.sparseExamples[1][1].value, 7);
  EXPECT_EQ(m.sparseExamples[1][2].index, -1);
  EXPECT_EQ(m.denseExamples, nullptr);
}

TEST(ReadModel, LeavesOptionsAndTrainingFlagAlone) {
  TempDir dir;
  StandardSVM m;
  m.setOption("C", "3");
  m.setOption("eps_fin", "0.5");
  // Loading does not touch this count, so the 4 is still there afterwards, just like the options.
  m.n_sv_at_bound = 4;
  load(m, dir, denseBody(0, 1).data);
  EXPECT_EQ(m.C, 3);
  EXPECT_EQ(m.eps_fin, 0.5);
  EXPECT_EQ(m.n_sv_at_bound, 4);
  EXPECT_FALSE(m.trainingReady);
}

// Each polynomial value takes degree - 1 multiplications: degrees up to 1000 load, larger ones are
// refused (IsReportedAsCorruptBeforeAnyLargeAllocation) rather than run for hours.
TEST(ReadModel, PolynomialDegreeUpToTheBoundLoads) {
  TempDir dir;
  for (std::int32_t degree : {1, 3, 1000}) {
    StandardSVM m;
    // The degree is a 4-byte integer followed by two doubles. With no support vectors, a degree of
    // 1000 costs no kernel evaluation here.
    load(m, dir, Bytes().u8(0).u8(0).i32(1).i32(degree).f64(0.5).f64(2).i32(0).i32(1).f64(0).data);
    ASSERT_TRUE(m.modelReady);
    int d;
    double scale, shift;
    static_cast<const PolynomialKernel *>(m.kernel)->getParameters(d, scale, shift);
    EXPECT_EQ(d, degree);
  }
}

TEST(ReadModel, UserWidthLineIsPassedAsText) {
  TempDir dir;
  StandardSVM m;
  load(m, dir, Bytes().u8(0).u8(0).i32(4).text("2.5\n").i32(0).i32(1).f64(0).data);
  const auto *k = dynamic_cast<const UserKernel *>(m.kernel);
  ASSERT_NE(k, nullptr);
  // 0.08 is 1 / (2 · 2.5²).
  EXPECT_EQ(k->gamma, 0.08);
  // The longest line a text parameter may be: 999 bytes.
  const std::string longest = "2." + line('5', '0', 996);
  load(m, dir, Bytes().u8(0).u8(0).i32(4).text(longest).i32(0).i32(1).f64(0).data);
  EXPECT_TRUE(m.modelReady);
  EXPECT_EQ(dynamic_cast<const UserKernel *>(m.kernel)->gamma, 0.08);
}

// Loading again replaces the model; the first load's kernel and arrays are released (the leak
// sanitizer checks the latter).
TEST(ReadModel, SecondLoadReplacesTheFirst) {
  TempDir dir;
  ModelFixture dense;
  trainedLike(dense, {"", 2, false, false});
  ModelFixture sparse;
  trainedLike(sparse, {"", 1, true, true});
  ASSERT_EQ(dense.svm.writeModel(dir.file("dense"), nullptr, nullptr), STATUS_OK);
  ASSERT_EQ(sparse.svm.writeModel(dir.file("sparse"), nullptr, nullptr), STATUS_OK);

  StandardSVM m;
  // The same form is loaded twice, then the other form, then the first again, so both a
  // replacement in kind and a switch of storage are covered.
  m.readModel(dir.file("dense"));
  m.readModel(dir.file("dense"));
  m.readModel(dir.file("sparse"));
  EXPECT_EQ(m.kernel->kernelType, 1);
  // The unused table must be null after a switch: calls of the wrong form are refused because
  // their examples are absent.
  EXPECT_EQ(m.denseExamples, nullptr);
  EXPECT_EQ(m.n_sv, 4);
  const SparseEntry sx[] = {{0, 1}, {3, 2}, {-1, 0}};
  EXPECT_EQ(m.decisionSparse(sx), sparse.svm.decisionSparse(sx));
  m.readModel(dir.file("dense"));
  EXPECT_EQ(m.kernel->kernelType, 2);
  EXPECT_EQ(m.sparseExamples, nullptr);
  const double x[4] = {1, 0, 0, 2};
  EXPECT_EQ(m.decision(x), dense.svm.decision(x));
}

// A pipe has no size to ask for and cannot be rewound, so the reader must manage by reading
// forward to the end. The second round drops the last byte, which has to be noticed without
// knowing the length beforehand.
TEST(ReadModel, ReadsFromAPipe) {
  TempDir dir;
  ModelFixture f;
  trainedLike(f, {"", 4, false, false});
  ASSERT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), STATUS_OK);
  const std::string bytes = readBytes(dir.file("m"));
  const std::string fifo = dir.file("fifo");
  for (std::size_t length : {bytes.size(), bytes.size() - 1}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe blocks until the other end is opened too, so the writer needs its own thread;
    // in a single thread the test would hang.
    std::thread writer([&] { writeBytes(fifo, bytes.substr(0, length)); });
    StandardSVM m;
    if (length == bytes.size()) {
      m.readModel(fifo);
      const double x[4] = {1, 2, 3, 4};
      EXPECT_EQ(m.decision(x), f.svm.decision(x));
    } else {
      EXPECT_EQ(fatalOf([&] { m.readModel(fifo); }).status(), ERR_DATA_CORRUPTED);
    }
    writer.join();
    // mkfifo fails if the path exists, so the pipe must be gone before the next round.
    std::remove(fifo.c_str());
  }
}

TEST(ReadModelFailure, MissingFileOrFolder) {
  TempDir dir;
  // The second path is the folder itself. Linux lets a folder be opened for reading and fails only
  // at the first read, yet the caller must see the same open error as for an absent file.
  for (const std::string &path : {dir.file("absent"), dir.file("")}) {
    StandardSVM m;
    const FatalError e = fatalOf([&] { m.readModel(path); });
    EXPECT_EQ(e.status(), ERR_OPEN_INPUT) << path;
    EXPECT_EQ(e.text(), "$ File error. Arg.\n\n");
    EXPECT_FALSE(m.modelReady);
    EXPECT_EQ(m.kernel, nullptr);
  }
}

TEST(ReadModelFailure, UnknownKernelType) {
  TempDir dir;
  // 5 is the first code after the user kernel's 4; the negative ones would slip past a check of
  // the upper limit alone.
  for (std::int32_t type : {5, -1, INT_MIN}) {
    StandardSVM m;
    const FatalError e = fatalOf([&] {
      load(m, dir, kHeaderOne + Bytes().u8(0).u8(0).i32(type).i32(0).i32(0).f64(0).data);
    });
    EXPECT_EQ(e.status(), ERR_UNKNOWN_KERNEL) << type;
    EXPECT_EQ(e.text(), "$ C'est quoi ce foutu kernel, bordel d'ostie ?!?\n\n");
    EXPECT_EQ(m.kernel, nullptr);
  }
}

struct CorruptCase {
  const char *name;
  std::string bytes;
};
void PrintTo(const CorruptCase &c, std::ostream *os) { *os << c.name; }

class CorruptModel : public testing::TestWithParam<CorruptCase> {};

// Each case gives a complete file. Several claim sizes far beyond their few bytes, such as a
// dimension of INT_MAX, about 16 GB for one vector, and must end in this status rather than in a
// failed allocation. The machine must stay without model and kernel.
TEST_P(CorruptModel, IsReportedAsCorruptBeforeAnyLargeAllocation) {
  TempDir dir;
  StandardSVM m;
  const FatalError e = fatalOf([&] { load(m, dir, GetParam().bytes); });
  EXPECT_EQ(e.status(), ERR_DATA_CORRUPTED);
  EXPECT_EQ(e.text(), statusMessage(ERR_DATA_CORRUPTED));
  EXPECT_FALSE(m.modelReady);
  EXPECT_EQ(m.kernel, nullptr);
}

// The sparse counterpart of denseBody, with dimension 3 and bias 0. Each record to append is a
// coefficient, an entry count and that many pairs of index and value.
Bytes sparseBody(std::int32_t nSv) {
  Bytes body;
  body.u8(0).u8(1).i32(0).i32(nSv).i32(3).f64(0);
  return body;
}

// Dense sizes must be checked without overflow: 2^20 · 2^20 components need more than 32 bits, and
// INT_MAX · INT_MAX doubles more than 64. With dimension 0 a record still holds its 8-byte
// coefficient, so the count stays limited by the file. Sparse indices must rise strictly, and a
// stored -1 would cut its list short. In SparseEntriesEndEarly the first record is complete, and
// the second promises an entry that never comes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptModel,
    testing::Values(
        CorruptCase{"Empty", ""}, CorruptCase{"OnlyComments", kHeaderOne},
        CorruptCase{"CommentWithoutNewline", "# no end"},
        CorruptCase{"CommentLongerThan999Bytes", line('#', 'x', 999) + denseBody(0, 1).data},
        CorruptCase{"WidthLineWithoutNewline", Bytes().u8(0).u8(0).i32(4).text("10").data},
        CorruptCase{"WidthLineLongerThan999Bytes",
                    Bytes().u8(0).u8(0).i32(4).text(line('1', '1', 999)).i32(0).i32(1).f64(0).data},
        CorruptCase{"PolynomialDegreeBeyondTheBound",
                    Bytes().u8(0).u8(0).i32(1).i32(1001).f64(1).f64(1).i32(0).i32(1).f64(0).data},
        CorruptCase{
            "PolynomialDegreeLargest",
            Bytes().u8(0).u8(0).i32(1).i32(INT_MAX).f64(1).f64(1).i32(0).i32(1).f64(0).data},
        CorruptCase{"NegativeCount", denseBody(-1, 2).data},
        CorruptCase{"NegativeDimension", denseBody(1, -2).f64(1).data},
        CorruptCase{"CountBeyondTheFile", denseBody(1 << 20, 1 << 20).f64(1).f64(2).data},
        CorruptCase{"CountTimesDimensionOverflows", denseBody(INT_MAX, INT_MAX).f64(1).data},
        CorruptCase{"LargestDimension", denseBody(1, INT_MAX).f64(1).data},
        CorruptCase{"ZeroDimensionCountBeyondTheFile", denseBody(INT_MAX, 0).f64(1).data},
        CorruptCase{"RecordsEndEarly", denseBody(2, 2).f64(1).f64(1).f64(2).f64(3).data},
        CorruptCase{"SparseCountBeyondTheFile", sparseBody(INT_MAX).f64(1).i32(0).data},
        CorruptCase{"SparseNegativeEntryCount", sparseBody(1).f64(1).i32(-1).data},
        CorruptCase{"SparseEntryCountBeyondTheFile",
                    sparseBody(1).f64(1).i32(INT_MAX).i32(0).f64(1).data},
        CorruptCase{"SparseStoredTerminator",
                    sparseBody(1).f64(1).i32(2).i32(0).f64(1).i32(-1).f64(2).data},
        CorruptCase{"SparseIndicesRepeated",
                    sparseBody(1).f64(1).i32(2).i32(4).f64(1).i32(4).f64(2).data},
        CorruptCase{"SparseIndicesDescending",
                    sparseBody(1).f64(1).i32(2).i32(4).f64(1).i32(-3).f64(2).data},
        CorruptCase{"SparseEntriesEndEarly",
                    sparseBody(2).f64(1).i32(1).i32(0).f64(1).f64(1).i32(1).data}),
    [](const testing::TestParamInfo<CorruptCase> &item) { return std::string(item.param.name); });

// Every proper prefix of a valid model, for each kernel type and both storage forms, is reported
// as corrupt: never a crash, never a partial load.
TEST(ReadModelFailure, EveryTruncationIsCorrupt) {
  TempDir dir;
  for (int type = 0; type < 5; ++type)
    for (bool sparse : {false, true}) {
      ModelFixture f;
      trainedLike(f, {"", type, sparse, false});
      ASSERT_EQ(f.svm.writeModel(dir.file("full"), nullptr, nullptr), STATUS_OK);
      const std::string bytes = readBytes(dir.file("full"));
      // The cuts fall everywhere: inside the comment lines, the checksum line, the counts, the
      // user kernel's text and the records. Length 0 is the empty file.
      for (std::size_t length = 0; length < bytes.size(); ++length) {
        StandardSVM m;
        const FatalError e = fatalOf([&] { load(m, dir, bytes.substr(0, length)); });
        ASSERT_EQ(e.status(), ERR_DATA_CORRUPTED) << type << sparse << " at " << length;
        ASSERT_FALSE(m.modelReady);
      }
      // The uncut file must load, which shows that the refusals above come from the cut and not
      // from the model itself.
      StandardSVM m;
      load(m, dir, bytes);
      EXPECT_TRUE(m.modelReady);
    }
}

TEST(WriteModel, WithoutModelLeavesTheFileAlone) {
  TempDir dir;
  writeBytes(dir.file("m"), "old content");
  StandardSVM m;
  // Any recognizable address will do as a marker; it is compared and never dereferenced.
  double *w = reinterpret_cast<double *>(&m); // must stay untouched
  EXPECT_EQ(m.writeModel(dir.file("m"), &w, nullptr), ERR_EMPTY_MODEL);
  EXPECT_EQ(w, reinterpret_cast<double *>(&m));
  EXPECT_EQ(readBytes(dir.file("m")), "old content");
  EXPECT_EQ(m.writeModel(dir.file("new"), nullptr, nullptr), ERR_EMPTY_MODEL);
  // A refused write must not leave an empty new file behind either.
  EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
}

TEST(WriteModel, UnopenablePath) {
  TempDir dir;
  ModelFixture f;
  f.dense({{1}}, {0}, {1}, 0);
  f.use<DotKernel>();
  // The parent folders do not exist, and the writer does not create them.
  EXPECT_EQ(f.svm.writeModel(dir.file("no/such/folder"), nullptr, nullptr), ERR_OPEN_OUTPUT);
}

TEST(WriteModel, WriteErrorsAreReported) {
  ModelFixture f;
  f.dense(std::vector<std::vector<double>>(8, std::vector<double>(1000, 1.0)),
          std::vector<int>(8, 0), std::vector<double>(8, 1.0), 0);
  f.use<DotKernel>();
  // On Linux /dev/full opens normally but fails every write as if the disk were full. The records
  // come to about 64 KB.
  EXPECT_EQ(f.svm.writeModel("/dev/full", nullptr, nullptr), ERR_FILE_WRITE);
}

// A kernel the writer cannot describe fails the write: the file stays as it was.
TEST(WriteModel, UnknownKernelTypeLeavesTheFileAlone) {
  TempDir dir;
  ModelFixture f;
  f.dense({{1}}, {0}, {1}, 0);
  // The object is still a DotKernel; just its type code is changed, to one that no kernel has.
  f.use<DotKernel>().kernelType = 7;
  writeBytes(dir.file("m"), "old content");
  EXPECT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), ERR_UNKNOWN_KERNEL);
  EXPECT_EQ(readBytes(dir.file("m")), "old content");

  // A type code that names another class than the kernel's is not written with wrong parameters.
  f.kernel->kernelType = 2;
  EXPECT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), ERR_UNKNOWN_KERNEL);
  EXPECT_EQ(readBytes(dir.file("m")), "old content");

  f.svm.kernel = nullptr;
  EXPECT_EQ(f.svm.writeModel(dir.file("m"), nullptr, nullptr), ERR_UNKNOWN_KERNEL);
  EXPECT_EQ(readBytes(dir.file("m")), "old content");
  // The folder holds only "m", so the three refused writes left no temporary file next to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), {}), 1);
}

// A model the reader would refuse is refused by the writer with 20 before the file is touched;
// the boundary cases and an unordered example that is no support vector write and read back.
TEST(WriteModel, RefusesWhatTheReaderWouldRefuse) {
  // Returns a builder that runs later, in the loop below, so the degree is captured by value.
  const auto polynomial = [](int degree) {
    return [degree](ModelFixture &f) {
      f.dense({{1, 2}}, {0}, {1}, 0);
      f.use<PolynomialKernel>().setParameters(degree, 1, 1);
    };
  };
  // first becomes example 0 and example 1 is always in order. index decides which of them are
  // support vectors and so reach the file.
  const auto sparse = [](std::vector<SparseEntry> first, std::vector<int> index) {
    return [first, index](ModelFixture &f) {
      f.sparse({first, {{0, 1}, {-1, 0}}}, 4, index, std::vector<double>(index.size(), 1.0), 0);
      f.use<DotKernel>();
    };
  };
  // The degree limits are 1 and 1000, both included. In "falling example not stored" the index
  // list names example 1 alone, so the disorder in example 0 never reaches the file and the write
  // succeeds.
  const struct {
    const char *name;
    std::function<void(ModelFixture &)> build;
    int expected;
  } cases[] = {
      {"degree 1001", polynomial(1001), ERR_DATA_CORRUPTED},
      {"degree INT_MAX", polynomial(INT_MAX), ERR_DATA_CORRUPTED},
      {"degree 1000", polynomial(1000), STATUS_OK},
      {"degree 1", polynomial(1), STATUS_OK},
      {"degree 0", polynomial(0), ERR_DATA_CORRUPTED},
      {"degree INT_MIN", polynomial(INT_MIN), ERR_DATA_CORRUPTED},
      {"sparse indices falling", sparse({{2, 1}, {1, 1}, {-1, 0}}, {1, 0}), ERR_DATA_CORRUPTED},
      {"sparse index repeated", sparse({{2, 1}, {2, 1}, {-1, 0}}, {0}), ERR_DATA_CORRUPTED},
      {"sparse indices rising", sparse({{-7, 1}, {0, 1}, {3, 1}, {-1, 0}}, {0, 1}), STATUS_OK},
      {"falling example not stored", sparse({{2, 1}, {1, 1}, {-1, 0}}, {1}), STATUS_OK},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    c.build(f);
    writeBytes(dir.file("m"), "old content");
    double *w = reinterpret_cast<double *>(&f); // must stay untouched when refused
    const int status = f.svm.writeModel(dir.file("m"), &w, nullptr);
    EXPECT_EQ(status, c.expected);
    if (status != STATUS_OK) {
      EXPECT_EQ(readBytes(dir.file("m")), "old content");
      EXPECT_EQ(w, reinterpret_cast<double *>(&f));
      continue;
    }
    // The weights are allocated for the caller, who releases them with free. On success the marker
    // must have been replaced, or this call would receive the address of f.
    std::free(w);
    StandardSVM back;
    back.readModel(dir.file("m"));
    EXPECT_TRUE(back.modelReady);
    EXPECT_EQ(back.n_sv, f.svm.n_sv);
  }
}

TEST(WriteModel, WeightsAndBias) {
  TempDir dir;
  ModelFixture dense;
  trainedLike(dense, {"", 0, false, true});
  double *w = nullptr;
  double bias = 0;
  ASSERT_EQ(dense.svm.writeModel(dir.file("m"), &w, &bias), STATUS_OK);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(bias, -0.375);
  // svIndex {6, 0, 3, 2} with coefficients {-0.75, 1.5, 0.125, 0.75}: examples 2, 0, 3, 2.
  std::vector<double> expected(4, 0.0);
  const int examples[] = {2, 0, 3, 2};
  const double coefs[] = {-0.75, 1.5, 0.125, 0.75};
  // Adds in support vector order, as the writer does, because rounding depends on it: component 1
  // contains 1e-3, which has no exact binary form. For component 0 the sum runs -1.5, -0.75,
  // -0.625, 0.875.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      expected[k] = dense.rows[examples[i]][k] * coefs[i] + expected[k];
  EXPECT_EQ(std::vector<double>(w, w + 4), expected);

  // A sparse machine builds w from its entries: the same vector as the dense form gives.
  ModelFixture sparse;
  trainedLike(sparse, {"", 0, true, true});
  double *ws = nullptr;
  ASSERT_EQ(sparse.svm.writeModel(dir.file("s"), &ws, nullptr), STATUS_OK);
  ASSERT_NE(ws, nullptr);
  // Components that a sparse vector does not list count as zero, so w still has one value for each
  // of the four dimensions.
  EXPECT_EQ(std::vector<double>(ws, ws + 4), expected);
  std::free(w);
  std::free(ws);
}

} // namespace
