/*
 * Checks the text the expression matrix writer produces, byte by byte, and the status codes it
 * returns when it cannot write. A small holder keeps values and names in vectors and passes them
 * on as the pointer arrays the writer takes. Expected numbers come from printf's own conversion,
 * so they are not tied to the writer's formatting code. Some tests also read the file back with
 * the reader, which ties the two formats together: a change to quoting or rounding on one side
 * shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/status.h"
#include "expression/reader.h"
#include "expression/writer.h"
#include "support/files.h"

namespace {

// A matrix held by vectors, handed to the writer as the reader's kind of arrays.
struct Matrix {
  std::vector<std::vector<double>> values; // [k][g]
  std::vector<const char *> sampleNames;
  std::vector<const char *> geneNames;
  // Points into the buffers of values, so those vectors must not grow or be replaced once the
  // object is built.
  std::vector<const double *> samplePointers;

  // The pointers are taken in the body, after values has received its final buffers; the parameter
  // v is already moved from by then.
  Matrix(std::vector<std::vector<double>> v, std::vector<const char *> s,
         std::vector<const char *> g)
      : values(std::move(v)), sampleNames(std::move(s)), geneNames(std::move(g)) {
    for (const auto &sample : values)
      samplePointers.push_back(sample.data());
  }

  // Both counts come from the name vectors, so there must be one name entry, possibly null, for
  // every sample and gene, and each sample must hold as many values as there are genes.
  int write(const std::string &path) const {
    return writeExpressionFile(path.c_str(), samplePointers.data(), sampleNames.data(),
                               geneNames.data(), static_cast<int>(sampleNames.size()),
                               static_cast<int>(geneNames.size()));
  }
};

std::string fixed(double v) {
  // The longest finite result is that of the largest negative double: a sign, 309 digits, the
  // point and 6 decimals make 317 characters, plus the closing zero.
  char text[400];
  std::snprintf(text, sizeof text, "%lf", v);
  return text;
}

class WriterTest : public testing::Test {
protected:
  TempDir scratch;
  // Declared after scratch because members are initialised in that order and this one calls it.
  std::string path = scratch.path("out.txt");
};

TEST_F(WriterTest, WritesHeaderAndRowsInFixedNotation) {
  // Values go in by sample and come out by gene: {1, 3} for S1 ends up as the first number of each
  // row. The title cell is empty, so the header starts with a TAB.
  const Matrix m({{1, 3}, {2, 4.25}}, {"S1", "S2"}, {"G1", "G2"});
  ASSERT_EQ(m.write(path), STATUS_OK);
  EXPECT_EQ(TempDir::read(path), "\tS1\tS2\nG1\t1.000000\t2.000000\nG2\t3.000000\t4.250000\n");
}

TEST_F(WriterTest, LeavesOutRowsAndSamplesWithoutName) {
  // Sample 1 and gene 1 have no name, so their values 4, 5, 6, 2 and 8 must be missing, and the
  // later ones must keep their own names: 9 is still G3 of sample C.
  const Matrix m({{1, 2, 3}, {4, 5, 6}, {-0.5, 8, 9}}, {"A", nullptr, "C"}, {"G1", nullptr, "G3"});
  ASSERT_EQ(m.write(path), STATUS_OK);
  EXPECT_EQ(TempDir::read(path), "\tA\tC\nG1\t1.000000\t-0.500000\nG3\t3.000000\t9.000000\n");
}

TEST_F(WriterTest, CreatesTheFileWithMode0600AndEmptiesAnExistingOne) {
  // With a umask of 0 the file gets exactly the mode the writer asks for. The mask belongs to the
  // whole process, so it is put back afterwards.
  const mode_t saved = umask(0);
  const Matrix m({{1}}, {"S"}, {"G"});
  ASSERT_EQ(m.write(path), STATUS_OK);
  umask(saved);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Much longer than the new text, so x's would be left at the end if the old content were not cut
  // off.
  scratch.write("out.txt", std::string(10000, 'x'));
  ASSERT_EQ(m.write(path), STATUS_OK);
  EXPECT_EQ(TempDir::read(path), "\tS\nG\t1.000000\n");
}

TEST_F(WriterTest, MissingArgumentsOrCountsTouchNoFile) {
  const double values[] = {1.0};
  const double *samples[] = {values};
  const char *names[] = {"N"};
  const char *p = path.c_str();
  // Each call spoils one argument and keeps the others valid, so every check is reached by itself.
  EXPECT_EQ(writeExpressionFile(nullptr, samples, names, names, 1, 1), ERR_INTERNAL);
  EXPECT_EQ(writeExpressionFile(p, nullptr, names, names, 1, 1), ERR_INTERNAL);
  EXPECT_EQ(writeExpressionFile(p, samples, nullptr, names, 1, 1), ERR_INTERNAL);
  EXPECT_EQ(writeExpressionFile(p, samples, names, nullptr, 1, 1), ERR_INTERNAL);
  EXPECT_EQ(writeExpressionFile(p, samples, names, names, 0, 1), ERR_INTERNAL);
  EXPECT_EQ(writeExpressionFile(p, samples, names, names, 1, 0), ERR_INTERNAL);
  EXPECT_EQ(writeExpressionFile(p, samples, names, names, -1, 1), ERR_INTERNAL);
  struct stat info;
  // stat must fail: the arguments have to be checked before the file is created.
  EXPECT_NE(stat(p, &info), 0);
}

TEST_F(WriterTest, FailuresToOpenOrWriteGive16) {
  const Matrix m({{1}}, {"S"}, {"G"});
  EXPECT_EQ(m.write(scratch.path("no/such/folder.txt")), ERR_FILE_WRITE);
  // /dev/full opens normally but refuses every write for lack of space, so the error appears only
  // when bytes leave the buffer, perhaps as late as the last flush.
  EXPECT_EQ(m.write("/dev/full"), ERR_FILE_WRITE);
}

// Names and values far longer than 50 bytes a cell, which a buffer sized from the counts could not
// hold: every line is written whole.
TEST_F(WriterTest, LongNamesAndValuesAreWrittenWhole) {
  const std::string longSample(100000, 's');
  const std::string longGene(70000, 'g');
  const double huge = std::numeric_limits<double>::max();
  // The matrix keeps only the character pointers, so longSample and longGene must outlive it. The
  // largest double alone takes 309 digits before the point.
  const Matrix m({{1e300, -huge}}, {longSample.c_str()}, {longGene.c_str(), "G2"});
  ASSERT_EQ(m.write(path), STATUS_OK);
  EXPECT_EQ(TempDir::read(path), cat("\t", longSample, "\n", longGene, "\t", fixed(1e300), "\nG2\t",
                                     fixed(-huge), "\n"));
}

// Every kind of double is written exactly as printf's "%lf" writes it.
TEST_F(WriterTest, ValuesAreWrittenAsPrintfWritesThem) {
  // Several entries lie at or next to half a unit of the sixth decimal, where a conversion that
  // rounds too early goes wrong; the others cover negative zero, very large and very small
  // numbers, infinities and NaNs of both signs.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                0.0000005,
                                0.00000049999999999999,
                                0.0000015,
                                -2.5e-7,
                                1234567.1234565,
                                1e22,
                                1e300,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(17);
  for (int i = 0; i < 20000; ++i) {
    // Random bits taken as a double spread over all exponents, so most results are huge or vanish
    // to zero in six decimals.
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
    // These have more ordinary sizes: the upper 53 bits fit a double exactly and are divided by a
    // power of two from 0 to 89. An integer of 2 to the 52nd with a shift of 52 gives 1.
    values.push_back(std::ldexp(static_cast<double>(bits >> 11), -(static_cast<int>(bits % 90))));
  }
  // Every value becomes a sample of its own with a single gene, so all 40015 stand in one long
  // row.
  std::vector<std::vector<double>> samples;
  std::vector<const char *> names;
  std::string expected;
  for (double v : values) {
    samples.push_back({v});
    names.push_back("S");
    expected += "\tS";
  }
  expected += "\nG";
  for (double v : values)
    expected += cat("\t", fixed(v));
  expected += "\n";
  const Matrix m(samples, names, {"G"});
  ASSERT_EQ(m.write(path), STATUS_OK);
  // Compared inside EXPECT_TRUE so that a failure does not print both of these very long texts.
  EXPECT_TRUE(TempDir::read(path) == expected);
}

// A first gene name that starts with a double quote makes readers take the file for R's quoted
// table: names that stand between quotes are then quoted again, so that every name reads back as
// it was; without such a first name, every name is written as it is.
TEST_F(WriterTest, NamesInQuotesReadBackAsTheyWere) {
  // In the first case the first gene starts with a quote, so names enclosed in quotes have each
  // quote doubled and a pair put around them: the two quotes of the last gene become 2 * 2 + 2 =
  // 6. "open lacks a closing quote and stays as it is. In the second case the first gene is a
  // plain g, so even "x" is left alone.
  const struct {
    std::vector<const char *> samples, genes;
    const char *text;
  } cases[] = {
      {{"\"s\"", "t"},
       {"\"\"\"1\"", "\"open", "g\"\"2", "\"\""},
       "\t\"\"\"s\"\"\"\tt\n\"\"\"\"\"\"\"1\"\"\"\t1.000000\t2.000000\n"
       "\"open\t3.000000\t4.000000\ng\"\"2\t5.000000\t6.000000\n\"\"\"\"\"\"\t7.000000\t8.000000\n"},
      {{"\"s\""}, {"g", "\"x\""}, "\t\"s\"\ng\t1.000000\n\"x\"\t3.000000\n"},
  };
  for (const auto &c : cases) {
    const std::size_t genes = c.genes.size();
    std::vector<std::vector<double>> values;
    for (std::size_t k = 0; k < c.samples.size(); ++k) {
      values.emplace_back();
      // Numbers run along the rows of a file with two samples: gene 3 of sample 1 is 1 + 1 + 2 * 3
      // = 8.
      for (std::size_t g = 0; g < genes; ++g)
        values.back().push_back(static_cast<double>(1 + k + 2 * g));
    }
    const Matrix m(values, c.samples, c.genes);
    ASSERT_EQ(m.write(path), STATUS_OK);
    EXPECT_EQ(TempDir::read(path), c.text);
    ExpressionMatrix back;
    ASSERT_EQ(back.read(path.c_str()).code(), STATUS_OK);
    ASSERT_EQ(back.nGenes, static_cast<int>(genes));
    for (std::size_t k = 0; k < c.samples.size(); ++k)
      EXPECT_STREQ(back.sampleNames[k], c.samples[k]);
    for (std::size_t g = 0; g < genes; ++g)
      EXPECT_STREQ(back.geneNames[g], c.genes[g]);
  }
}

// Written and read back, a matrix keeps its names, control rows and samples, every value rounded to
// six decimals.
TEST_F(WriterTest, ReadsBackRoundedToSixDecimals) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> level(-3.0, 16.0);
  constexpr int kSamples = 9, kGenes = 200;
  std::vector<std::vector<double>> values(kSamples, std::vector<double>(kGenes));
  for (auto &sample : values)
    for (double &v : sample)
      v = level(rng);
  // All strings are in place before any c_str is taken below; a vector that grew later could move
  // them and leave the name pointers dangling.
  std::vector<std::string> sampleText, geneText;
  for (int k = 0; k < kSamples; ++k)
    sampleText.push_back(cat("Sample ", std::to_string(k)));
  for (int g = 0; g < kGenes; ++g)
    geneText.push_back(cat("gene_", std::to_string(g)));
  std::vector<const char *> sampleNames, geneNames;
  for (const auto &s : sampleText)
    sampleNames.push_back(s.c_str());
  for (const auto &g : geneText)
    geneNames.push_back(g.c_str());
  const Matrix m(values, sampleNames, geneNames);
  ASSERT_EQ(m.write(path), STATUS_OK);

  ExpressionMatrix back;
  ASSERT_EQ(back.read(path.c_str()).code(), STATUS_OK);
  ASSERT_EQ(back.nSamples, kSamples);
  ASSERT_EQ(back.nGenes, kGenes);
  for (int k = 0; k < kSamples; ++k)
    EXPECT_STREQ(back.sampleNames[k], sampleNames[k]);
  for (int g = 0; g < kGenes; ++g)
    EXPECT_STREQ(back.geneNames[g], geneNames[g]);
  for (int k = 0; k < kSamples; ++k)
    for (int g = 0; g < kGenes; ++g) {
      const double written = values[k][g];
      // The exact expectation is the double nearest to the printed text, not the original value.
      EXPECT_EQ(back.samples[k][g], std::strtod(fixed(written).c_str(), nullptr));
      // Six decimals may shift a value by half a unit, 5e-7; the slight excess allows for rounding
      // in the doubles themselves. 1.23456789, for instance, is written as 1.234568, about 1.1e-7
      // away.
      EXPECT_NEAR(back.samples[k][g], written, 5.0000001e-7);
    }
}

} // namespace
