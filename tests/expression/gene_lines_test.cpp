// One gene line at a time: its name and values, empty cells, control rows, the cells that are no
// number, the line count across every spelling of line breaks, and the line that names a fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "expression/gene_lines.h"
#include "support/bits.h"
#include "support/files.h"

namespace {

// A text as the readers hold it: its bytes, the LF loadFile appends, then the zero padding.
class Text {
public:
  explicit Text(std::string_view text) : bytes_(text.begin(), text.end()), length_(text.size()) {
    bytes_.push_back('\n');
    bytes_.resize(bytes_.size() + kPaddingBytes, '\0');
  }
  char *begin() { return bytes_.data(); }
  const char *contentEnd() const { return bytes_.data() + length_; }

private:
  std::vector<char> bytes_;
  std::size_t length_;
};

// What reading the first line of a text gives.
struct LineRead {
  Status status;
  std::string name;
  std::vector<double> values;
  std::size_t consumed = 0; // bytes up to the start of the next line
  std::size_t nextLine = 0;
  NonNumberCells nonNumbers;
};

LineRead readFirstLine(std::string_view text, int nSamples, std::size_t row = 0) {
  Text t(text);
  LineRead r;
  r.values.assign(static_cast<std::size_t>(nSamples), -7.0);
  GeneLineReader lines("m.txt", nSamples, r.nonNumbers);
  char *p = t.begin(), *name = nullptr;
  std::size_t nameLength = 0;
  r.status = lines.read(p, t.contentEnd(), row, r.values.data(), name, nameLength);
  if (r.status.ok())
    r.name.assign(name, nameLength);
  r.consumed = static_cast<std::size_t>(p - t.begin());
  r.nextLine = lines.line();
  return r;
}

TEST(GeneLineReader, ReadsANameAndOneValuePerSample) {
  struct Case {
    const char *what;
    std::string text;
    std::string name;
    std::vector<double> values;
  } cases[] = {
      {"plain", "G1\t1.5\t-2", "G1", {1.5, -2}},
      {"TAB runs and TABs at both ends", "\tG1\t\t1.5\t\t-2\t", "G1", {1.5, -2}},
      {"long cells", "G1\t1.00000000000000000001\t-2e-3", "G1", {1.0, -2e-3}},
      {"a name of blanks", " gene 1 \t1\t2", " gene 1 ", {1, 2}},
      {"control row: zeros", "AFFX-BioB\t9\tNA", "AFFX-BioB", {0, 0}},
      {"no control prefix", "AFFX\t9\t8", "AFFX", {9, 8}},
  };
  for (const Case &c : cases) {
    const LineRead r = readFirstLine(c.text + "\nG2\t3\t4\n", 2);
    ASSERT_TRUE(r.status.ok()) << c.what << ": " << r.status.cause();
    EXPECT_EQ(r.name, c.name) << c.what;
    EXPECT_EQ(r.values, c.values) << c.what;
    EXPECT_EQ(r.consumed, c.text.size() + 1) << c.what;
    EXPECT_EQ(r.nextLine, 2u) << c.what;
    EXPECT_EQ(r.nonNumbers.count, 0u) << c.what;
  }
}

// Two TABs in a row stand for a missing value (as pandas writes one) when the line is short of
// cells otherwise: the value is 0.0 and counted as no number.
TEST(GeneLineReader, EmptyCellsOfAShortLineAreMissingValues) {
  const LineRead r = readFirstLine("G1\t\t2\t", 3, 5);
  ASSERT_TRUE(r.status.ok()) << r.status.cause();
  EXPECT_EQ(r.name, "G1");
  EXPECT_TRUE(sameBits(r.values[0], 0.0));
  EXPECT_EQ(r.values[1], 2.0);
  EXPECT_TRUE(sameBits(r.values[2], 0.0));
  EXPECT_EQ(r.nonNumbers.count, 2u);
  ASSERT_EQ(r.nonNumbers.places.size(), 2u);
  EXPECT_EQ(r.nonNumbers.places[0].gene, 5);
  EXPECT_EQ(r.nonNumbers.places[0].sample, 0);
  EXPECT_EQ(r.nonNumbers.places[1].sample, 2);
  EXPECT_EQ(r.nonNumbers.text, "");
}

// Every cell that is no finite number is placed; the first is kept with its text and value.
TEST(GeneLineReader, CellsThatAreNoNumberAreCountedAndTheFirstKept) {
  NonNumberCells nonNumbers;
  GeneLineReader lines("m.txt", 3, nonNumbers);
  Text t("G1\t1\t2\t3\nG2\t7,59\tinf\t4\n");
  char *p = t.begin(), *name = nullptr;
  std::size_t nameLength = 0;
  double values[3];
  ASSERT_TRUE(lines.read(p, t.contentEnd(), 0, values, name, nameLength).ok());
  ASSERT_TRUE(lines.read(p, t.contentEnd(), 1, values, name, nameLength).ok());
  EXPECT_EQ(values[0], 7.0); // as "%lf" reads it
  EXPECT_EQ(nonNumbers.count, 2u);
  EXPECT_EQ(nonNumbers.line, 2u);
  EXPECT_EQ(nonNumbers.gene, 1);
  EXPECT_EQ(nonNumbers.sample, 0);
  EXPECT_EQ(nonNumbers.text, "7,59");
  EXPECT_EQ(nonNumbers.value, 7.0);
  ASSERT_EQ(nonNumbers.places.size(), 2u);
  EXPECT_EQ(nonNumbers.places[1].sample, 1);
}

// Values are checked though not kept: a reader without a place for them still finds the faults.
TEST(GeneLineReader, WithoutValuesTheLineIsCheckedAlike) {
  NonNumberCells nonNumbers;
  GeneLineReader lines("m.txt", 2, nonNumbers);
  Text t("G1\t1\n");
  char *p = t.begin(), *name = nullptr;
  std::size_t nameLength = 0;
  const Status status = lines.read(p, t.contentEnd(), 0, nullptr, name, nameLength);
  EXPECT_EQ(status.code(), ERR_DATA_CORRUPTED);
  EXPECT_EQ(status.cause(), "m.txt line 1: 2 cells, expected 3 (a name and 2 values)");
}

TEST(GeneLineReader, AFaultNamesThePathTheLineAndWhatIsWrong) {
  struct Case {
    const char *what;
    std::string text;
    std::string cause;
  } cases[] = {
      {"a value short", "G1\t1", "m.txt line 3: 2 cells, expected 3 (a name and 2 values)"},
      {"a value too many", "G1\t1\t2\t3",
       "m.txt line 3: 4 cells, expected 3 (a name and 2 values)"},
      {"two too many", "G1\t1\t2\t3\t4",
       "m.txt line 3: 5 cells, expected 3 (a name and 2 values)"},
      {"a name alone", "G1", "m.txt line 3: 1 cells, expected 3 (a name and 2 values)"},
      {"TABs after a short line", "G1\t1\t\t",
       "m.txt line 3: 2 cells, expected 3 (a name and 2 values)"},
      {"TABs alone", "\t\t\t", "m.txt line 3: only TABs, no gene name"},
      {"control row short", "AFFX-1\t1", "m.txt line 3: 2 cells, expected 3 (a name and 2 values)"},
  };
  for (const Case &c : cases) {
    NonNumberCells nonNumbers;
    GeneLineReader lines("m.txt", 2, nonNumbers);
    lines.setLine(3);
    Text t(c.text + "\n");
    char *p = t.begin(), *name = nullptr;
    std::size_t nameLength = 0;
    double values[2];
    const Status status = lines.read(p, t.contentEnd(), 0, values, name, nameLength);
    EXPECT_EQ(status.code(), ERR_DATA_CORRUPTED) << c.what;
    EXPECT_EQ(status.cause(), c.cause) << c.what;
  }
}

// Lines end at an LF, a CR LF or a lone CR; blank lines between rows are passed and counted.
TEST(GeneLineReader, CountsLinesAcrossEveryBreakAndBlankLine) {
  struct Case {
    const char *breaks;
    std::size_t nextLine;
  } cases[] = {{"\n", 2}, {"\r\n", 2}, {"\r", 2}, {"\n\n", 3}, {"\r\n\r\n\n", 4}, {"\r\r\n", 3}};
  for (const Case &c : cases) {
    const std::string text = cat(std::string("G1\t1\t2"), std::string(c.breaks), "G2\t3\t4");
    const LineRead r = readFirstLine(text, 2);
    ASSERT_TRUE(r.status.ok());
    EXPECT_EQ(r.nextLine, c.nextLine) << testing::PrintToString(std::string(c.breaks));
    EXPECT_EQ(r.consumed, std::strlen("G1\t1\t2") + std::strlen(c.breaks));
  }
}

// The fast path takes a line of the common shape as read() takes it, and leaves every other line
// to read().
TEST(GeneLineReader, CommonLinesReadAsReadReadsThem) {
  struct Case {
    std::string line;
    bool common;
  } cases[] = {
      {"G1\t1.5\t-2", true},
      {"gene with blanks\t0\t123456789012345", true},
      {"G1\t1.5\t1234567890123456", false}, // sixteen bytes
      {"G1\t1e5\t2", false},
      {"G1\t\t1\t2", false},
      {"G1\t1\t2\t", false},
      {"\tG1\t1\t2", false},
      {"AFFX-1\t1\t2", false},
      {"G1\t1\t2\t3", false},
      {"G1\t1", false},
      {"G1\tNA\t2", false},
  };
  for (const Case &c : cases) {
    Text t(c.line + "\n");
    NonNumberCells nonNumbers;
    const GeneLineReader lines("m.txt", 2, nonNumbers);
    double values[2] = {-7, -7};
    char *name = nullptr;
    std::size_t nameLength = 0;
    const bool common =
        lines.readCommon(t.begin(), t.begin() + c.line.size(), values, name, nameLength);
    EXPECT_EQ(common, c.common) << c.line;
    if (!common)
      continue;
    const LineRead r = readFirstLine(c.line, 2);
    ASSERT_TRUE(r.status.ok()) << c.line;
    EXPECT_EQ(std::string(name, nameLength), r.name) << c.line;
    EXPECT_TRUE(sameBits(values[0], r.values[0])) << c.line;
    EXPECT_TRUE(sameBits(values[1], r.values[1])) << c.line;
  }
}

// The text helpers count as the line reader splits: TAB runs separate, TABs at either end make no
// cell, and a header names one sample after every TAB run.
TEST(GeneText, CountsCellsSamplesAndLines) {
  struct Case {
    std::string line;
    std::size_t cells;
    std::size_t headerSamples;
  } cases[] = {
      {"", 0, 0},           {"ID", 1, 0},           {"ID\tA\tB", 3, 2},
      {"\tA\tB", 2, 2},     {"ID\t\tA\t\t\tB", 3, 2}, {"ID\tA\t", 2, 2},
      {"\t\t", 0, 1},       {"a b\tc d", 2, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gene_text::cellsOf(c.line), c.cells) << c.line;
    EXPECT_EQ(gene_text::headerSamples(c.line), c.headerSamples) << c.line;
    Text t(c.line + "\n");
    const char *p = t.begin();
    EXPECT_EQ(gene_text::cellsOfLine(p), c.cells) << c.line;
    EXPECT_EQ(p, t.begin() + c.line.size()) << c.line;
  }
  const std::string breaks = "\n\r\n\r\r\n\n";
  EXPECT_EQ(gene_text::lineBreaks(breaks.data(), breaks.data() + breaks.size()), 5u);
}

TEST(GeneText, ControlNamesStartWithTheExactPrefix) {
  for (const char *name : {"AFFX-BioB", "AFFX-", "AFFX-1\t2"})
    EXPECT_TRUE(gene_text::isControlName(name)) << name;
  for (const char *name : {"AFFX", "affx-1", "AFFX_3", " AFFX-1", ""})
    EXPECT_FALSE(gene_text::isControlName(name)) << name;
}

// A line takes at least a name byte, a separator per sample and a break: more rows than the data
// part's bytes allow cannot be.
TEST(GeneText, RowsMustFitTheirBytes) {
  EXPECT_TRUE(rowsCanFit(1, 2, 3));  // "G\t\t" and the appended break
  EXPECT_FALSE(rowsCanFit(2, 2, 6));
  EXPECT_TRUE(rowsCanFit(2, 2, 7));
  EXPECT_TRUE(rowsCanFit(0, 1000000, 0));
  EXPECT_FALSE(rowsCanFit(1, 1000000, 1000));
}

} // namespace
