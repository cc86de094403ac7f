// The labels file as labs write it: quoted cells, a byte-order mark, comments, a header line, CLS
// files, and the mistakes that must be refused rather than trained on (a class mistyped, two
// classes written as numbers, UTF-16 text).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/status.h"
#include "support/files.h"
#include "expression/labels.h"

namespace {

// Writes small labels texts to a temporary file, reads them with readLabelFile and compares the
// outcome with a table. Two parameterized suites take that path: LabelsAsWritten passes kMatrix
// and checks class names and the notice, while LabelsFile passes no matrix and checks numeric
// targets. In both, the status is compared first and a refused case returns before the rows are
// looked at. The other tests call smallClassWarnings on rows built by hand and read a path that
// does not exist.
const char *const kColumns[] = {"S1", "S2", "S3", "S4"};
// The 4 must stay the length of kColumns. Expected results depend on these names: S9 is absent
// from them, and a CLS file, which lists classes only, gets S1 to S4 from here in column order.
const LabelContext kMatrix{kColumns, 4};

struct Case {
  const char *name;
  std::string text;
  int status;
  std::vector<std::pair<std::string, std::string>> rows; // sample, class (when STATUS_OK)
  // An accepted case with an empty part demands an empty notice. A refused case needs a non-empty
  // part, because an empty string is found in any error.
  std::string part;                                      // of the error, or of the notice
};

// GoogleTest finds this through the argument's type, so it must stay in the namespace of Case;
// without it a failure would show the struct as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class LabelsAsWritten : public testing::TestWithParam<Case> {};

TEST_P(LabelsAsWritten, ReadsOrRefusesWithTheCause) {
  const Case &c = GetParam();
  TempDir dir;
  const Checked<LabelFile> file = readLabelFile(dir.write("labels", c.text), false, kMatrix);
  const std::string &error = file.status().cause();
  // A wrong status ends the test here, so that file-> below is reached only after a successful
  // read.
  ASSERT_EQ(file.status().code(), c.status) << error;
  if (c.status != STATUS_OK) {
    EXPECT_NE(error.find(c.part), std::string::npos) << error;
    return;
  }
  const std::vector<LabelRow> &rows = file->rows;
  const std::string &notice = file->notice;
  // An empty part is compared for equality, because find("") succeeds on any text and would let an
  // unexpected notice pass.
  if (c.part.empty())
    EXPECT_EQ(notice, "");
  else
    EXPECT_NE(notice.find(c.part), std::string::npos) << notice;
  // The loop indexes c.rows by the size of rows, so a difference in length has to end the test
  // first.
  ASSERT_EQ(rows.size(), c.rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].sample, c.rows[i].first);
    EXPECT_EQ(rows[i].className, c.rows[i].second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelsAsWritten,
    testing::Values(
        Case{"QuotedWithMarkAndComments",
             "\xEF\xBB\xBF# exported\n\"S1\"\t\"ALL\"\n\n# more\n\"S2\"\t\"A\"\"ML\"\n",
             STATUS_OK,
             {{"S1", "ALL"}, {"S2", "A\"ML"}},
             ""},
        Case{"HeaderLine",
             "sample\tclass\nS1\tALL\nS2\tAML\n",
             STATUS_OK,
             {{"S1", "ALL"}, {"S2", "AML"}},
             "line 1 (sample, class) is taken as a header"},
        Case{"FirstSampleMissingIsNoHeader", // its class is used again: a sample, not titles
             "S9\tALL\nS1\tALL\nS2\tAML\n",
             STATUS_OK,
             {{"S9", "ALL"}, {"S1", "ALL"}, {"S2", "AML"}},
             ""},
        Case{"ClsByIndex",
             "4 2 1\n# ALL AML\n0 1 1 0\n",
             STATUS_OK,
             {{"S1", "ALL"}, {"S2", "AML"}, {"S3", "AML"}, {"S4", "ALL"}},
             ""},
        Case{"ClsByName",
             "4\t2\t1\r\n#\tB\tT\r\nT T B B\r\n",
             STATUS_OK,
             {{"S1", "T"}, {"S2", "T"}, {"S3", "B"}, {"S4", "B"}},
             ""},
        Case{"ClsOfAnotherMatrix",
             "5 2 1\n# A B\n0 1 0 1 0\n",
             ERR_DATA_CORRUPTED,
             {},
             "labels 5 samples (5 on line 3); the matrix has 4"},
        Case{"ClsNamesDisagree",
             "4 3 1\n# A B\n0 1 0 1\n",
             ERR_DATA_CORRUPTED,
             {},
             "declares 3 classes and names 2"},
        Case{"ClassInOtherCase",
             "S1\tALL\nS2\tAML\nS3\tall\n",
             ERR_DATA_CORRUPTED,
             {},
             "line 3: sample S3: class 'all' differs from class 'ALL' (line 1) only by case"},
        Case{"ClassWithTrailingBlank",
             "S1\tALL\nS2\tAML\nS3\tAML \n",
             ERR_DATA_CORRUPTED,
             {},
             "class 'AML ' differs from class 'AML' (line 2)"},
        Case{"ZeroAndOne",
             "S1\t1\nS2\t0\n",
             ERR_DATA_CORRUPTED,
             {},
             "target '0' is not +1 or -1 (write two classes as +1/-1, or by name"},
        Case{"Utf16",
             std::string("\xFF\xFES\0001\0", 6),
             ERR_DATA_CORRUPTED,
             {},
             "is UTF-16 text; convert it to UTF-8 first: iconv -f UTF-16 -t UTF-8"}),
    [](const auto &item) { return std::string(item.param.name); });

// The rows hold A three times, B five times and C once. With 4 folds A falls short (3 < 4) and B
// does not; C gets the single-sample warning instead of the one about folds, not both. With 0
// folds only C is reported.
TEST(SmallClassWarnings, NameSingleSamplesAndClassesBelowTheFolds) {
  std::vector<LabelRow> rows;
  for (const char *name : {"A", "A", "A", "B", "B", "B", "B", "B", "C"})
    rows.push_back(LabelRow{"s", 0, 1, name});
  EXPECT_EQ(smallClassWarnings(rows, 4),
            (std::vector<std::string>{
                "class A has 3 samples, fewer than the 4 folds: some folds test none of it",
                "class C has a single sample"}));
  EXPECT_EQ(smallClassWarnings(rows, 0), std::vector<std::string>{"class C has a single sample"});
}

// Numeric targets: +1/-1, or any number in regression.
struct LabelsCase {
  const char *name;
  const char *text;
  // Handed to readLabelFile: false admits +1 and -1 only, true also takes targets such as 2.5.
  bool regression;
  int status;
  std::vector<std::pair<std::string, double>> rows; // when STATUS_OK
  const char *errorPart;                            // when not
};

void PrintTo(const LabelsCase &c, std::ostream *os) { *os << c.name; }

class LabelsFile : public testing::TestWithParam<LabelsCase> {};

TEST_P(LabelsFile, ReadsOrRefusesNamingTheLine) {
  const LabelsCase &c = GetParam();
  TempDir dir;
  const Checked<LabelFile> file = readLabelFile(dir.write("labels.txt", c.text), c.regression);
  const std::string &error = file.status().cause();
  EXPECT_EQ(file.status().code(), c.status);
  if (c.status != STATUS_OK) {
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    return;
  }
  const std::vector<LabelRow> &rows = file->rows;
  ASSERT_EQ(rows.size(), c.rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].sample, c.rows[i].first);
    // Exact comparison of doubles works because the expected targets (1, -1, 2.5, -1000) have
    // exact binary forms.
    EXPECT_EQ(rows[i].target, c.rows[i].second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelsFile,
    testing::Values(
        LabelsCase{"Classes", "A\t1\nB\t-1\n", false, STATUS_OK, {{"A", 1}, {"B", -1}}, ""},
        LabelsCase{"CrlfAndBlankLines",
                   "A\t1\r\n\r\n\nB\t-1",
                   false,
                   STATUS_OK,
                   {{"A", 1}, {"B", -1}},
                   ""},
        LabelsCase{
            "NamesKeepBlanks", "sample one\t+1\n", false, STATUS_OK, {{"sample one", 1}}, ""},
        LabelsCase{"RegressionTargets",
                   "A\t2.5\nB\t-1e3\n",
                   true,
                   STATUS_OK,
                   {{"A", 2.5}, {"B", -1000}},
                   ""},
        LabelsCase{"NoTab", "A\t1\nB 1\n", false, ERR_DATA_CORRUPTED, {}, "line 2"},
        LabelsCase{"ClassOtherThanPlusMinusOne",
                   "A\t2\n",
                   false,
                   ERR_DATA_CORRUPTED,
                   {},
                   "is not +1 or -1"},
        LabelsCase{"TrailingText", "A\t1\nB\t1x\n", false, ERR_DATA_CORRUPTED, {}, "'1x'"},
        LabelsCase{"NotFinite", "A\tinf\n", true, ERR_DATA_CORRUPTED, {}, "is not a number"},
        LabelsCase{"ListedTwice",
                   "A\t1\nB\t-1\nA\t-1\n",
                   false,
                   ERR_DATA_CORRUPTED,
                   {},
                   "already listed on line 1"}),
    [](const auto &item) { return std::string(item.param.name); });

// A plain TEST beside the parameterized suite, since there is no text to write: the path is never
// created. The whole message is compared, path and reason included.
TEST(LabelsFile, MissingFileIsAnOpenFailureNamingTheFileAndWhy) {
  TempDir dir;
  const Checked<LabelFile> file = readLabelFile(dir.file("absent"), false);
  EXPECT_EQ(file.status().code(), ERR_OPEN_INPUT);
  EXPECT_EQ(file.status().cause(),
            "cannot open labels file " + dir.file("absent") + ": no such file");
}

} // namespace
