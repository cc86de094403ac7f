/*
 * Feeds small text files to the expression matrix reader and compares the names, values and status
 * codes it gives back with expected ones. Most tests hand a literal to the fixture, which writes
 * it to a fresh scratch file; the matrix read from it is then copied into a plain value that can
 * be compared and printed. Tests of null arguments, optional results and bit-exact agreement call
 * readExpressionFile directly and release its arrays themselves. The last test runs the reader in
 * child processes, because a lowered address space limit would otherwise stay with the whole test
 * program.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "common/status.h"
#include "expression/reader.h"
#include "support/files.h"

namespace {

// Everything a read gives, in a form tests can compare.
struct ReadResult {
  int status = -1;
  int nSamples = 0;
  int nGenes = 0;
  std::vector<std::string> sampleNames;
  // An empty optional stands for a null name pointer, which is what a control row gets; an empty
  // string would be a different result.
  std::vector<std::optional<std::string>> geneNames;
  // Indexed by sample first and gene second, so a row of the file is spread over the inner
  // vectors.
  std::vector<std::vector<double>> samples;

  // Doubles are compared with ==, so 0 equals -0 and a NaN differs from itself. Tests that care
  // about either compare bytes with memcmp instead.
  bool operator==(const ReadResult &) const = default;
};

// GoogleTest finds this operator through the namespace of ReadResult and uses it to print both
// sides of a failed comparison. The stream's default precision is six significant digits, so two
// values that differ further down print alike.
std::ostream &operator<<(std::ostream &out, const ReadResult &r) {
  out << "status " << r.status << ", " << r.nSamples << " samples, " << r.nGenes << " genes:";
  for (const auto &name : r.sampleNames)
    out << " [" << name << "]";
  for (const auto &name : r.geneNames)
    out << " (" << (name ? *name : "null") << ")";
  for (const auto &sample : r.samples) {
    out << " {";
    for (double v : sample)
      out << " " << v;
    out << " }";
  }
  return out;
}

// Copies everything out of the matrix while m is still alive, so the result holds no pointer into
// it. A failed read gives its status together with whatever counts and arrays the matrix was left
// with, which lets a test check that nothing remained.
ReadResult readFile(const std::string &path) {
  ExpressionMatrix m;
  ReadResult r;
  r.status = m.read(path.c_str()).code();
  r.nSamples = m.nSamples;
  r.nGenes = m.nGenes;
  // The array pointer is tested before the count, so a matrix without arrays yields empty vectors
  // instead of a null dereference.
  for (int k = 0; m.sampleNames && k < m.nSamples; ++k)
    r.sampleNames.emplace_back(m.sampleNames[k]);
  // Each entry needs its own null test, since building a std::string from a null pointer is
  // undefined.
  for (int g = 0; m.geneNames && g < m.nGenes; ++g)
    r.geneNames.push_back(m.geneNames[g] ? std::optional<std::string>(m.geneNames[g])
                                         : std::nullopt);
  for (int k = 0; m.samples && k < m.nSamples; ++k)
    r.samples.emplace_back(m.samples[k], m.samples[k] + m.nGenes);
  return r;
}

// GoogleTest builds a new fixture for each test, so the folder and the file counter start afresh
// and no test sees another's files.
class ReaderTest : public testing::Test {
protected:
  ReadResult read(const std::string &content) {
    // The counter goes up before it is used: the first file is matrix1.txt, the next matrix2.txt.
    // Several reads in one test thus keep separate files.
    return readFile(scratch.write(cat("matrix", std::to_string(++files), ".txt"), content));
  }
  TempDir scratch;
  int files = 0;
};

ReadResult twoByTwo() {
  ReadResult r;
  r.status = STATUS_OK;
  r.nSamples = 2;
  r.nGenes = 2;
  r.sampleNames = {"S1", "S2"};
  r.geneNames = {"G1", "G2"};
  r.samples = {{1, 3}, {2, 4}};
  return r;
}

// The rows 1 2 and 3 4 must come out as S1 = {1, 3} and S2 = {2, 4}; a reader that kept the order
// of the file would give {1, 2} and {3, 4}.
TEST_F(ReaderTest, ReadsSamplesAsColumns) {
  EXPECT_EQ(read("Gene\tS1\tS2\nG1\t1\t2\nG2\t3\t4\n"), twoByTwo());
}

// The same matrix in every spelling of line breaks, blank lines and TAB runs the format allows.
TEST_F(ReaderTest, LineBreakAndTabRunsReadAlike) {
  // Only the separators vary here, apart from the last spelling, whose empty title cell shows that
  // the title is not kept. That header starts with a TAB which still counts as the end of the
  // title, while TABs at the start of a data line are skipped.
  const char *spellings[] = {
      "Gene\tS1\tS2\nG1\t1\t2\nG2\t3\t4",                 // no line break after the last row
      "Gene\tS1\tS2\rG1\t1\t2\rG2\t3\t4\r",               // CR
      "Gene\tS1\tS2\r\nG1\t1\t2\r\nG2\t3\t4\r\n",         // CRLF
      "Gene\tS1\tS2\n\n\nG1\t1\t2\n\r\n\rG2\t3\t4\n\n\n", // blank lines everywhere
      "Gene\t\tS1\t\t\tS2\nG1\t\t1\t\t2\nG2\t3\t\t\t4\n", // TAB runs between cells
      "Gene\tS1\tS2\nG1\t1\t2\t\t\nG2\t3\t4\t\n",         // TABs at the end of data lines
      "Gene\tS1\tS2\n\t\tG1\t1\t2\n\tG2\t3\t4\n",         // TABs at the start of data lines
      "\tS1\tS2\nG1\t1\t2\nG2\t3\t4\n",                   // empty title cell
  };
  // PrintToString escapes TABs and line breaks, so a failure shows which spelling it was.
  for (const char *content : spellings)
    EXPECT_EQ(read(content), twoByTwo()) << testing::PrintToString(std::string(content));
}

TEST_F(ReaderTest, ControlRowsKeepTheirPlaceWithZeroValuesAndNoName) {
  // The control row carries 9s, so a value that slipped through would show; zeros must stand in
  // the second place of both samples, and G3 must stay third rather than move up.
  const ReadResult middle = read("ID\tA\tB\nG1\t1\t2\nAFFX-BioB\t9\t9\nG3\t3\t4\n");
  EXPECT_EQ(middle.status, STATUS_OK);
  ASSERT_EQ(middle.nGenes, 3);
  EXPECT_EQ(middle.geneNames, (std::vector<std::optional<std::string>>{"G1", std::nullopt, "G3"}));
  EXPECT_EQ(middle.samples, (std::vector<std::vector<double>>{{1, 0, 3}, {2, 0, 4}}));

  // Here the control row is the last one and has no line break after it, so the end of the file
  // has to close it.
  const ReadResult last = read("ID\tA\tB\nG1\t1\t2\nAFFX-BioB\t9\t9");
  EXPECT_EQ(last.status, STATUS_OK);
  EXPECT_EQ(last.geneNames, (std::vector<std::optional<std::string>>{"G1", std::nullopt}));
  EXPECT_EQ(last.samples, (std::vector<std::vector<double>>{{1, 0}, {2, 0}}));
}

TEST_F(ReaderTest, OnlyTheExactControlPrefixMakesAControlRow) {
  // The prefix is AFFX with the hyphen, in capitals. The first three names each miss it by one
  // detail and keep their values 1, 2 and 3; the fourth is the bare prefix, which is enough to
  // lose its name and turn its 4 into 0.
  const ReadResult r = read("ID\tA\nAFFX\t1\naffx-1\t2\nAFFX_3\t3\nAFFX-\t4\n");
  EXPECT_EQ(r.status, STATUS_OK);
  EXPECT_EQ(r.geneNames,
            (std::vector<std::optional<std::string>>{"AFFX", "affx-1", "AFFX_3", std::nullopt}));
  EXPECT_EQ(r.samples, (std::vector<std::vector<double>>{{1, 2, 3, 0}}));
}

TEST_F(ReaderTest, NamesKeepBlanksAndOtherBytes) {
  // Only TABs and line breaks part cells, so blanks around a name belong to it. The bytes c3 and
  // a9 are above 127 and negative where char is signed, which a careless comparison with control
  // characters would mistake for separators.
  const ReadResult r = read("title with blanks\t S 1 \t\xc3\xa9\n gene 1 \t1\t2\n");
  EXPECT_EQ(r.status, STATUS_OK);
  EXPECT_EQ(r.sampleNames, (std::vector<std::string>{" S 1 ", "\xc3\xa9"}));
  EXPECT_EQ(r.geneNames, (std::vector<std::optional<std::string>>{" gene 1 "}));
}

TEST_F(ReaderTest, ValueCellsConvertAsScanfDoes) {
  // A cell gives the number at its start, or 0 when there is none: "2 x" stops at the blank and
  // gives 2, "0x1p3" is 1 times 2 to the 3rd, and "NA" gives 0. "infin" is where scanf and strtod
  // part: strtod would settle for the prefix "inf", but scanf has gone past it and fails without
  // the whole of "infinity".
  const std::vector<std::pair<std::string, double>> cells = {
      {"NA", 0.0},
      {"1.5e3", 1500.0},
      {"2 x", 2.0},
      {" 7", 7.0},
      {"+1", 1.0},
      {"-0.5", -0.5},
      {"0x1p3", 8.0},
      {"1e", 1.0},
      {"inf", HUGE_VAL},
      {"infin", 0.0},
      {"1e999", HUGE_VAL},
      {"7.123456", 7.123456},
      {"12345678901234567890", 12345678901234567890.0}};
  // One sample and one row per cell, so that cell i is found at samples[0][i].
  std::string content = "ID\tS\n";
  for (std::size_t i = 0; i < cells.size(); ++i)
    content += cat("G", std::to_string(i), "\t", cells[i].first, "\n");
  const ReadResult r = read(content);
  ASSERT_EQ(r.status, STATUS_OK);
  for (std::size_t i = 0; i < cells.size(); ++i)
    EXPECT_EQ(r.samples[0][i], cells[i].second) << cells[i].first;
}

// Random cells of every kind, read through the whole reader, against scanf on each cell.
TEST_F(ReaderTest, EveryCellMatchesScanfBitForBit) {
  // Forty of the 56 characters are digits, so many cells begin as numbers, while the rest produce
  // broken exponents, hex prefixes and pieces of inf and nan. There is no TAB or line break among
  // them, so a cell cannot split.
  static const char kAlphabet[] = "0123456789012345678901234567890123456789..-eE+xXpinfaNA ";
  // A fixed seed gives the same cells in every run, so a failure can be repeated.
  std::mt19937_64 rng(5);
  // sizeof counts the closing zero byte: 57 bytes, less 2, gives 55, the index of the last
  // character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  // At least one character, because an empty cell would merge its two TABs into one run and leave
  // the row a value short.
  std::uniform_int_distribution<int> length(1, 20);
  constexpr int kSamples = 7, kGenes = 3000;
  std::vector<std::string> cells;
  std::string content = "ID";
  for (int k = 0; k < kSamples; ++k)
    content += cat("\tS", std::to_string(k));
  for (int g = 0; g < kGenes; ++g) {
    content += cat("\nG", std::to_string(g));
    for (int k = 0; k < kSamples; ++k) {
      std::string cell;
      for (int n = length(rng); n > 0; --n)
        cell.push_back(kAlphabet[pick(rng)]);
      content += cat("\t", cell);
      cells.push_back(cell);
    }
  }
  const ReadResult r = read(content);
  ASSERT_EQ(r.status, STATUS_OK);
  int failures = 0;
  for (int g = 0; g < kGenes; ++g)
    for (int k = 0; k < kSamples; ++k) {
      // Cells were stored row by row, so gene 2 of sample 3 is cell 2 * 7 + 3 = 17, whereas the
      // result is indexed by sample first.
      const std::string &cell = cells[static_cast<std::size_t>(g * kSamples + k)];
      // sscanf leaves its target alone when nothing matches, so this 0 is the expected value of an
      // unreadable cell.
      double expected = 0.0;
      std::sscanf(cell.c_str(), "%lf", &expected);
      const double actual = r.samples[static_cast<std::size_t>(k)][static_cast<std::size_t>(g)];
      // Comparing bytes tells -0 from 0 and lets equal NaNs match. The counter rises only on a
      // mismatch, and after ten reports the rest are kept quiet.
      if (std::memcmp(&expected, &actual, sizeof actual) != 0 && ++failures <= 10)
        ADD_FAILURE() << "cell \"" << cell << "\": scanf " << expected << ", read " << actual;
    }
}

// Enough rows to fill several conversion blocks, with a partial block at the end.
TEST_F(ReaderTest, ManyRowsLandInTheirPlace) {
  // 101 is prime, so no block size from 2 to 100 rows divides it and some rows remain for a
  // partial block.
  constexpr int kSamples = 5, kGenes = 101;
  std::string content = "ID\tA\tB\tC\tD\tE\n";
  for (int g = 0; g < kGenes; ++g) {
    // Rows 3, 20, 37, 54, 71 and 88 become control rows, so zeroed rows fall at varying places.
    content += cat(g % 17 == 3 ? "AFFX-" : "G", std::to_string(g));
    // Each cell has a value of its own, such as 124.5 for gene 12 and sample 4, so a value in the
    // wrong place cannot go unnoticed. Halves are exact in binary, which allows the plain
    // comparison below.
    for (int k = 0; k < kSamples; ++k)
      content += cat("\t", std::to_string(g * 10 + k), ".5");
    content += "\n";
  }
  const ReadResult r = read(content);
  ASSERT_EQ(r.status, STATUS_OK);
  ASSERT_EQ(r.nGenes, kGenes);
  for (int k = 0; k < kSamples; ++k)
    for (int g = 0; g < kGenes; ++g)
      EXPECT_EQ(r.samples[k][g], g % 17 == 3 ? 0.0 : g * 10 + k + 0.5) << k << " " << g;
}

// ExpressionMatrix keeps its vectors in one block: it must hand out exactly what readExpressionFile
// hands out, NaN payloads and signs of zero included, for a matrix of every kind of cell.
TEST_F(ReaderTest, MatrixOwnerGivesTheReaderResultsBitForBit) {
  // Mixes decimal and hex numbers, overflow, negative zero, NaNs, leading blanks and cells that
  // are no number at all.
  static const char *kCells[] = {"7.123456",
                                 "-0",
                                 "NA",
                                 "nan",
                                 "-nan(5)",
                                 "1e999",
                                 "-.5",
                                 "12.",
                                 "0x1p-3",
                                 "  3",
                                 "12345678.123456789",
                                 "99999999999999.9",
                                 "x"};
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kCells) - 1);
  constexpr int kSamples = 9, kGenes = 150;
  std::string content = "ID";
  for (int k = 0; k < kSamples; ++k)
    content += cat("\tS", std::to_string(k));
  for (int g = 0; g < kGenes; ++g) {
    content += cat(g % 23 == 5 ? "\nAFFX-" : "\nG", std::to_string(g));
    for (int k = 0; k < kSamples; ++k)
      content += cat("\t", kCells[pick(rng)]);
  }
  // Both calls read this one file, so any difference comes from how the results are handed out.
  const std::string path = scratch.write("mixed.txt", content);
  double **samples = nullptr;
  char **sampleNames = nullptr, **geneNames = nullptr;
  int nSamples = 0, nGenes = 0;
  ASSERT_EQ(
      readExpressionFile(path.c_str(), &samples, &sampleNames, &geneNames, &nSamples, &nGenes),
      STATUS_OK);
  ExpressionMatrix m;
  ASSERT_EQ(m.read(path.c_str()).code(), STATUS_OK);
  ASSERT_EQ(m.nSamples, nSamples);
  ASSERT_EQ(m.nGenes, nGenes);
  for (int k = 0; k < nSamples; ++k) {
    EXPECT_STREQ(m.sampleNames[k], sampleNames[k]);
    // Compares the whole vector as bytes, since == would reject every NaN and overlook the sign of
    // a zero.
    EXPECT_EQ(std::memcmp(m.samples[k], samples[k], sizeof(double) * kGenes), 0) << k;
  }
  // Null becomes the text "null" on both sides, so two null names match. No row can be mistaken
  // for one, as the other names begin with G.
  for (int g = 0; g < nGenes; ++g)
    EXPECT_EQ(m.geneNames[g] == nullptr ? std::string("null") : std::string(m.geneNames[g]),
              geneNames[g] == nullptr ? std::string("null") : std::string(geneNames[g]));
  // These arrays belong to the caller and are released here; the ones in m are a separate set.
  freeExpressionMatrix(samples, sampleNames, geneNames, nSamples, nGenes);
}

// Thousands of rows ended by every spelling of line breaks, blank lines among them, in a file long
// enough for the line counter's batches: every row is counted and lands in its place.
TEST_F(ReaderTest, LongMatrixWithMixedLineBreaksCountsEveryRow) {
  // The last entry holds four line ends in a row, LF, CR, CRLF and LF, and therefore three blank
  // lines. Counting CR and LF of a pair separately, or a blank line as a row, would give a wrong
  // nGenes.
  static const char *kBreaks[] = {"\n", "\r", "\r\n", "\n\n", "\r\n\r\n", "\n\r\r\n\n"};
  std::mt19937_64 rng(23);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kBreaks) - 1);
  constexpr int kGenes = 5000;
  // The header has no line break of its own: each row is written after its break, so the header's
  // ending is random too and the last row has none.
  std::string content = "ID\tA\tB";
  for (int g = 0; g < kGenes; ++g)
    content += cat(kBreaks[pick(rng)], "G", std::to_string(g), "\t", std::to_string(g), "\t-",
                   std::to_string(g), ".5");
  const ReadResult r = read(content);
  ASSERT_EQ(r.status, STATUS_OK);
  ASSERT_EQ(r.nGenes, kGenes);
  for (int g = 0; g < kGenes; ++g) {
    ASSERT_EQ(r.samples[0][g], g) << g;
    ASSERT_EQ(r.samples[1][g], -(g + 0.5)) << g;
  }
  // Rows of sixteen bytes after a header of eight: every line starts in the same byte of its
  // sixteen, as often as the counter of that byte can bear.
  std::string aligned = "ID\tA\tB\n";
  // Sixteen characters and the closing zero. The five-digit number keeps every row the same
  // length, as long as kGenes stays within 100000.
  char row[17];
  for (int g = 0; g < kGenes; ++g) {
    std::snprintf(row, sizeof row, "G%05d\t1\t2.5000\n", g);
    aligned += row;
  }
  const ReadResult sixteen = read(aligned);
  ASSERT_EQ(sixteen.status, STATUS_OK);
  EXPECT_EQ(sixteen.nGenes, kGenes);
}

// A header of no sample is what a CSV or space-separated file gives: refused.
TEST_F(ReaderTest, FileBeginningWithALineBreakNamesNoSampleAndIsRefused) {
  // Apart from the status, the expected result is the default one, so the comparison also demands
  // zero counts and no arrays after the refusal.
  ReadResult expected;
  expected.status = ERR_DATA_CORRUPTED;
  EXPECT_EQ(read("\nG1\nG2\n"), expected);
}

// The content is a std::string because some cases hold zero bytes, at which a C string would end.
struct CorruptCase {
  const char *what;
  std::string content;
};

// Every shape the format refuses with 20.
TEST_F(ReaderTest, MalformedMatricesAreCorrupt) {
  // The cases with zero bytes pass a length, as the constructor would otherwise stop at the first
  // zero. Their literals are split after \0 where a digit follows, or the compiler would read both
  // as one octal escape. TABs at the end of a line are refused in the header but allowed in data
  // lines, where they add no empty cell: "1" and two TABs is still one value.
  const CorruptCase cases[] = {
      {"empty file", ""},
      {"header only", "Gene\tS1\tS2"},
      {"header only, with a line break", "Gene\tS1\tS2\n"},
      {"header and blank lines", "Gene\tS1\tS2\n\r\n\n"},
      {"header ending in a TAB", "Gene\tS1\tS2\t\nG1\t1\t2\n"},
      {"last row missing a value", "Gene\tS1\tS2\nG1\t1\t2\nG2\t3\n"},
      {"middle row missing a value", "Gene\tS1\tS2\nG1\t1\nG2\t3\t4\n"},
      {"row with a value too many", "Gene\tS1\tS2\nG1\t1\t2\t5\nG2\t3\t4\n"},
      {"last row with a value too many", "Gene\tS1\tS2\nG1\t1\t2\nG2\t3\t4\t5"},
      {"row of a name alone", "Gene\tS1\tS2\nG1\t1\t2\nG2\n"},
      {"row of TABs alone", "Gene\tS1\tS2\nG1\t1\t2\n\t\t\t\nG2\t3\t4\n"},
      {"row missing a value, TABs after it", "Gene\tS1\tS2\nG1\t1\t\t\nG2\t3\t4\n"},
      {"control row missing a value", "Gene\tS1\tS2\nAFFX-1\t1\nG2\t3\t4\n"},
      {"control row with a value too many", "Gene\tS1\tS2\nAFFX-1\t1\t2\t3\nG2\t3\t4\n"},
      {"zero byte in a value", std::string("Gene\tS1\tS2\nG1\t1\0"
                                           "5\t2\n",
                                           19)},
      {"zero byte in a name", std::string("Gene\tS\0"
                                          "1\tS2\nG1\t1\t2\n",
                                          19)},
      {"zero byte between cells", std::string("Gene\tS1\tS2\nG1\t1\t\0\t2\n", 19)},
  };
  for (const CorruptCase &c : cases)
    EXPECT_EQ(read(c.content).status, ERR_DATA_CORRUPTED) << c.what;
}

TEST_F(ReaderTest, FailureLeavesNothingBehindAndCountsUntouched) {
  const std::string path = scratch.write("bad.txt", "Gene\tS1\tS2\nG1\t1\t2\nG2\t3\n");
  // Each pointer starts as its own address, a value that is not null, so the null found afterwards
  // must have been written by the failed call.
  double **samples = reinterpret_cast<double **>(&samples);
  char **sampleNames = reinterpret_cast<char **>(&sampleNames);
  char **geneNames = reinterpret_cast<char **>(&geneNames);
  // Two different negative numbers, which no count can be, show that the counts were neither set
  // nor swapped.
  int nSamples = -5, nGenes = -6;
  EXPECT_EQ(
      readExpressionFile(path.c_str(), &samples, &sampleNames, &geneNames, &nSamples, &nGenes),
      ERR_DATA_CORRUPTED);
  EXPECT_EQ(samples, nullptr);
  EXPECT_EQ(sampleNames, nullptr);
  EXPECT_EQ(geneNames, nullptr);
  EXPECT_EQ(nSamples, -5);
  EXPECT_EQ(nGenes, -6);
}

// Hundreds of thousands of samples claimed by the header, and lines far too short to hold them:
// refused from the sizes alone, before anything is allocated for them.
TEST_F(ReaderTest, RowsThatCannotHoldTheClaimedSamplesAreCorrupt) {
  // The claimed matrix would need 300000 * 300000 * 8 bytes, 720 GB. A row of that many samples
  // takes at least 600001 bytes, a name and a TAB and a character for each value, but each row
  // here has one character and a line break.
  std::string content = "ID";
  for (int k = 0; k < 300000; ++k)
    content += "\tS" + std::to_string(k);
  content += "\n";
  for (int g = 0; g < 300000; ++g)
    content += "x\n";
  EXPECT_EQ(read(content).status, ERR_DATA_CORRUPTED);
}

TEST_F(ReaderTest, MissingRequiredArgumentsChangeNothing) {
  // The file is well formed, so the missing argument is the only reason for each refusal.
  const std::string path = scratch.write("ok.txt", "Gene\tS1\nG1\t1\n");
  double **samples = reinterpret_cast<double **>(&samples);
  int nSamples = 7, nGenes = 8;
  EXPECT_EQ(readExpressionFile(nullptr, &samples, nullptr, nullptr, &nSamples, &nGenes),
            ERR_INTERNAL);
  EXPECT_EQ(readExpressionFile(path.c_str(), &samples, nullptr, nullptr, nullptr, &nGenes),
            ERR_INTERNAL);
  EXPECT_EQ(readExpressionFile(path.c_str(), &samples, nullptr, nullptr, &nSamples, nullptr),
            ERR_INTERNAL);
  // Unlike a failure on the file's content, which sets the pointer to null, a missing path or
  // count must leave it as it was.
  EXPECT_EQ(samples, reinterpret_cast<double **>(&samples));
  EXPECT_EQ(nSamples, 7);
  EXPECT_EQ(nGenes, 8);
}

TEST_F(ReaderTest, OptionalResultsAreLeftOutButTheFileIsTestedTheSame) {
  const std::string good =
      scratch.write("good.txt", "ID\tS1\tS2\nG1\tx\t2\nAFFX-c\t1\t1\nG3\t5\t6");
  const std::string bad = scratch.write("bad.txt", "ID\tS1\tS2\nG1\t1\t2\nG2\t3\n");
  // Filled in a lambda so that it can be const. The check inside is an EXPECT because the ASSERT
  // macros return without a value and do not compile in a function that returns one.
  const ExpressionMatrix reference = [&] {
    ExpressionMatrix m;
    EXPECT_EQ(m.read(good.c_str()).code(), STATUS_OK);
    return m;
  }();
  // The three low bits choose the results asked for: 1 for the values, 2 for sample names, 4 for
  // gene names. Round 5, for example, asks for values and gene names, and round 0 for the counts
  // alone.
  for (int wanted = 0; wanted < 8; ++wanted) {
    double **samples = nullptr;
    char **sampleNames = nullptr, **geneNames = nullptr;
    int nSamples = 0, nGenes = 0;
    const auto readWanted = [&](const std::string &path) {
      return readExpressionFile(path.c_str(), wanted & 1 ? &samples : nullptr,
                                wanted & 2 ? &sampleNames : nullptr,
                                wanted & 4 ? &geneNames : nullptr, &nSamples, &nGenes);
    };
    // The short row must be noticed even when no result is wanted, so leaving results out may not
    // skip the checks.
    EXPECT_EQ(readWanted(bad), ERR_DATA_CORRUPTED) << wanted;
    ASSERT_EQ(readWanted(good), STATUS_OK) << wanted;
    EXPECT_EQ(nSamples, 2);
    EXPECT_EQ(nGenes, 3);
    if (wanted & 1) {
      for (int k = 0; k < 2; ++k)
        for (int g = 0; g < 3; ++g)
          EXPECT_EQ(samples[k][g], reference.samples[k][g]);
    }
    if (wanted & 2) {
      EXPECT_STREQ(sampleNames[1], "S2");
    }
    if (wanted & 4) {
      EXPECT_STREQ(geneNames[0], "G1");
      EXPECT_EQ(geneNames[1], nullptr);
    }
    // Arrays that were not asked for are still null here, so the release has to accept null for
    // each of them.
    freeExpressionMatrix(samples, sampleNames, geneNames, nSamples, nGenes);
  }
}

TEST_F(ReaderTest, FilesThatCannotBeOpenedOrReadWhole) {
  // A path that cannot be opened has its own code. The other three can be opened on Linux but not
  // read as a file of known length: /proc and /dev/zero report a length of 0 and still deliver
  // bytes, and /dev/zero never ends, so reading until the end would hang.
  EXPECT_EQ(readFile(scratch.path("missing.txt")).status, ERR_OPEN_INPUT);
  EXPECT_EQ(readFile(scratch.path("")).status, ERR_FILE_READ);    // the folder itself
  EXPECT_EQ(readFile("/proc/self/status").status, ERR_FILE_READ); // no length to take
  EXPECT_EQ(readFile("/dev/zero").status, ERR_FILE_READ);         // more bytes than its length
}

TEST(ExpressionMatrixTest, OwnsOneMatrixAtATime) {
  TempDir scratch;
  const std::string first = scratch.write("a.txt", "ID\tS1\tS2\nG1\t1\t2\n");
  // The second matrix has one sample and three genes against two and one before, so anything left
  // over from the first would show.
  const std::string second = scratch.write("b.txt", "ID\tS\nG1\t1\nG2\t2\nG3\t3\n");
  ExpressionMatrix m;
  ASSERT_EQ(m.read(first.c_str()).code(), STATUS_OK);
  ASSERT_EQ(m.read(second.c_str()).code(), STATUS_OK); // the first matrix is released
  EXPECT_EQ(m.nSamples, 1);
  EXPECT_EQ(m.nGenes, 3);
  // The source must end up empty; if both objects kept the pointers, both would release the same
  // arrays.
  ExpressionMatrix moved = std::move(m);
  EXPECT_EQ(m.samples, nullptr);
  EXPECT_EQ(m.nGenes, 0);
  EXPECT_EQ(moved.samples[0][2], 3.0);
  // A failed read also drops the matrix held before, so old values cannot be taken for the new
  // file's.
  EXPECT_EQ(moved.read(scratch.path("missing.txt").c_str()).code(), ERR_OPEN_INPUT);
  EXPECT_EQ(moved.samples, nullptr);
  EXPECT_EQ(moved.nSamples, 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// Caps the address space at 40 MB above what the process uses and exits with the status of
// readExpressionFile, or of ExpressionMatrix::read (one block for all vectors) when owned is set.
[[noreturn]] void readUnderCappedAddressSpace(const std::string &path, bool owned) {
  // The first number in statm is the size of the address space in pages, taken here as 4096 bytes
  // each. AddressSanitizer reserves a huge range of addresses for itself, which makes such a cap
  // useless, hence the condition around this part.
  long pages = 0;
  if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1)
      pages = 0;
    std::fclose(statm);
  }
  // With 25600 pages in use, the cap is 104857600 + 41943040 = 146800640 bytes. It has to leave
  // room for the text of the file but not for its values.
  const rlim_t cap = static_cast<rlim_t>(pages) * 4096 + (40u << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  if (owned) {
    ExpressionMatrix m;
    const int status = m.read(path.c_str()).code();
    // 100 stands for any other status and for a matrix that was not left empty, so the parent sees
    // either as a failure.
    std::exit(status == ERR_OUT_OF_MEMORY && m.samples == nullptr && m.nGenes == 0 ? status : 100);
  }
  int nSamples = 0, nGenes = 0;
  double **samples = nullptr;
  std::exit(readExpressionFile(path.c_str(), &samples, nullptr, nullptr, &nSamples, &nGenes));
}

// With the address space capped, a matrix whose vectors cannot be had gives 14 in a child process.
TEST(ReaderOutOfMemory, VectorsThatCannotBeAllocatedGive14) {
  // A fresh process: the cap is set from its size, which earlier tests' threads would distort.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In this style the child starts the program anew and runs this test again up to its
  // EXPECT_EXIT, so it makes a folder and file of its own.
  TempDir scratch;
  // 4000 rows of 2000 two-byte cells make about 16 MB of text, which fits under the extra 40 MB;
  // the 8 million doubles need 64 MB, which does not. Changing either size or the cap must keep
  // that order.
  std::string content = "ID";
  for (int k = 0; k < 2000; ++k)
    content += "\tS" + std::to_string(k);
  for (int g = 0; g < 4000; ++g) {
    content += "\nG";
    for (int k = 0; k < 2000; ++k)
      content += "\t1";
  }
  const std::string path = scratch.write("big.txt", content); // 16 MB of text, 64 MB of values
  // The empty pattern accepts any error output; only the exit status counts.
  EXPECT_EXIT(readUnderCappedAddressSpace(path, false), testing::ExitedWithCode(ERR_OUT_OF_MEMORY),
              "");
  EXPECT_EXIT(readUnderCappedAddressSpace(path, true), testing::ExitedWithCode(ERR_OUT_OF_MEMORY),
              "");
}
#endif

} // namespace
