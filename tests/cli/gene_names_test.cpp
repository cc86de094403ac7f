// End-to-end tests of models that name their genes and classes: norrigan-train writes the names,
// norrigan matches the matrix's rows by name and writes class names in the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/result_file.h"
#include "common/status.h"
#include "support/command_text.h"
#include "support/process.h"

namespace {

// Trains a model on a generated matrix for each test, then checks that genes are found by name and
// not by position. The fixture writes matrix, labels and model through norrigan-train. The tests
// then rearrange the matrix, rename a row or change the labels, and compare exit status, messages
// and result file exactly. All rows come from one deterministic generator, so expected labels,
// gene counts and row numbers can be written out as literals.
const std::string kTrain = NORRIGAN_TRAIN_BIN;
const std::string kPredict = NORRIGAN_BIN;

// name, then the line's values; the header names the samples.
struct Row {
  // values starts with a TAB, so name + values is already a complete matrix line.
  std::string name, values;
};

// P samples belong to class +1 and N samples to class -1; each row needs eight values in this
// order.
const char *kHeader = "Gene\tP1\tN1\tP2\tN2\tP3\tN3\tP4\tN4";

// G0001 separates the classes; 1,099 noise genes and a control row make a platform of 1,101.
std::vector<Row> trainingRows() {
  std::vector<Row> rows{{"G0001", "\t3.0\t-3.1\t2.6\t-2.4\t3.3\t-2.9\t0.4\t-0.2"},
                        {"AFFX-Ctrl", "\t50\t50\t50\t50\t50\t50\t50\t50"}};
  for (int g = 2; g <= 1100; ++g) {
    // Five characters and the terminator fit: the highest name is G1100.
    char name[16];
    std::snprintf(name, sizeof name, "G%04d", g);
    std::string values;
    // The remainder runs from 0 to 16, so noise stays within -0.008 to 0.008, far below G0001's
    // values. For g = 2, k = 0: 74 % 17 = 6, giving -0.002.
    for (int k = 0; k < 8; ++k)
      values.append("\t").append(std::to_string(((g * 37 + k * 11) % 17 - 8) / 1000.0));
    rows.push_back({name, values});
  }
  return rows;
}

std::string matrixText(const std::vector<Row> &rows) {
  std::string text = std::string(kHeader) + "\n";
  for (const Row &row : rows)
    text += row.name + row.values + "\n";
  return text;
}

class GeneNames : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, matrixText(trainingRows()));
    // P4 and N4 get no label, so they take no part in training, yet predictions must still cover
    // them.
    writeFile(labels, "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\n");
    CommandResult r = runCommand(kTrain, {matrix, labels, model});
    ASSERT_EQ(r.exitStatus, 0) << r.out;
  }
};

TEST_F(GeneNames, TheModelNamesEveryRowInOrder) {
  const std::string text = readFile(model);
  // The control row stays second, as in the matrix: the model keeps row order and does not sort
  // names.
  EXPECT_NE(text.find("\n# genes\t1101\n# gene\tG0001\tAFFX-Ctrl\tG0002\tG0003\t"),
            std::string::npos);
  EXPECT_EQ(text.find("# classes"), std::string::npos); // numeric labels
}

TEST_F(GeneNames, MatrixVariants) {
  const std::vector<Row> rows = trainingRows();
  const std::string expected = "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\nP4\t1\nN4\t-1\n";
  std::vector<Row> shuffled = rows;
  std::reverse(shuffled.begin(), shuffled.end());
  // Reversing and then rotating by 400 makes G0700 the first row, descending to G0001, with G1100
  // to G0701 after it.
  std::rotate(shuffled.begin(), shuffled.begin() + 400, shuffled.end());
  std::vector<Row> extra = rows;
  // The row on top shifts every model gene down by one, so matching by position would read the
  // wrong values.
  extra.insert(extra.begin(), {"X1", "\t9\t-9\t9\t-9\t9\t-9\t9\t-9"});
  extra.push_back({"X2", "\t-9\t9\t-9\t9\t-9\t9\t-9\t9"});
  // Built from the shuffled rows, where G0500 comes before G0002; the expected message lists G0002
  // first, in the model's order.
  std::vector<Row> missing = shuffled;
  missing.erase(std::remove_if(missing.begin(), missing.end(),
                               [](const Row &r) { return r.name == "G0500" || r.name == "G0002"; }),
                missing.end());
  std::vector<Row> noControl = rows;
  noControl.erase(noControl.begin() + 1);
  std::vector<Row> inOrderThenDuplicate = rows; // the first rows decide: the copy is not used
  // The copy has G0001's signs reversed, so using it would turn the labels around.
  inOrderThenDuplicate.push_back({"G0001", "\t-9\t9\t-9\t9\t-9\t9\t-9\t9"});
  std::vector<Row> duplicate = shuffled;
  // The copy has the same values as the original; out of order, the repeated name alone is enough
  // for a refusal.
  duplicate.push_back({"G0003", rows[3].values});
  std::vector<Row> otherPlatform = rows;
  for (Row &row : otherPlatform)
    row.name[0] = 'H';

  // Samples as rows, genes as columns: scikit-learn's layout.
  std::string transposed = "Sample";
  for (const Row &row : rows)
    transposed.append("\t").append(row.name);
  for (int k = 1; k <= 8; ++k) {
    transposed.append("\nS").append(std::to_string(k));
    for (const Row &row : rows) {
      // Skipping k TABs leaves at on the first character of cell k. With "\t3.0\t-3.1\t2.6" and k
      // = 2, at goes 0, 1, 5 and end is 9, which yields "-3.1".
      std::size_t at = 0;
      for (int skip = 0; skip < k; ++skip)
        at = row.values.find('\t', at) + 1;
      // The last cell has no TAB after it: find returns npos, and min turns that into the end of
      // the string.
      const std::size_t end = std::min(row.values.find('\t', at), row.values.size());
      transposed.append("\t").append(row.values, at, end - at);
    }
  }
  transposed += "\n";

  struct Case {
    const char *variant;
    std::vector<Row> rows;
    int status;
    std::string err;
    std::string text = ""; // the matrix, when not made of rows
  } cases[] = {
      {"same order", rows, 0, ""},
      {"shuffled", shuffled, 0, ""},
      {"extra rows top and bottom", extra, 0, ""},
      {"in order with a later copy", inOrderThenDuplicate, 0, ""},
      {"missing genes", missing, 20,
       "2 of 1,101 model genes are not in the matrix: G0002, G0500\n"},
      {"missing control row", noControl, 20,
       "1 of 1,101 model genes are not in the matrix: AFFX-Ctrl\n"},
      {"duplicated name", duplicate, 20,
       "model gene G0003 is named by more than one row of the matrix\n"},
      {"other platform", otherPlatform, 20,
       "1,101 of 1,101 model genes are not in the matrix: G0001, AFFX-Ctrl, G0002, G0003, "
       "G0004, ...\n"},
      {"genes as columns", {}, 20,
       "norrigan: the matrix has genes as columns (1,101 of 1,101 model genes name columns); "
       "norrigan wants one row per gene and one column per sample: transpose it first\n",
       transposed},
  };
  for (const Case &c : cases) {
    writeFile(matrix, c.text.empty() ? matrixText(c.rows) : c.text);
    // Known old content shows whether a refused run left the result file untouched.
    writeFile(result, "old result\n");
    // The two samples without a label are unlike the six the model was trained on; this is about
    // finding the genes, not about the samples.
    CommandResult r = runCommand(kPredict, {"--no-domain-check", model, matrix, result});
    EXPECT_EQ(r.exitStatus, c.status) << c.variant;
    EXPECT_EQ(r.out, c.status == 0 ? "" : message(c.status)) << c.variant;
    EXPECT_EQ(r.err, c.err) << c.variant;
    EXPECT_EQ(readFile(result), c.status == 0 ? expected : "old result\n") << c.variant;
  }
}

TEST_F(GeneNames, TrainingRefusesNamesAModelCannotHold) {
  std::vector<Row> rows = trainingRows();
  // Index 5 held G0005; counted from 1 it is row 6, as the message says.
  rows[5].name = "G0001";
  writeFile(matrix, matrixText(rows));
  // A separate path keeps the fixture's model from being the target.
  CommandResult r = runCommand(kTrain, {matrix, labels, model + "2"});
  EXPECT_EQ(r.exitStatus, 20);
  EXPECT_EQ(r.err, message(20) +
                       "cannot write into the model: gene 'G0001' is named twice (rows 1 and 6)\n");
  // Cross-validation writes no model and needs no names.
  EXPECT_EQ(runCommand(kTrain, {"--cv", "3", matrix, labels}).exitStatus, 0);
}

TEST_F(GeneNames, ClassNamesRoundTrip) {
  const std::string numeric = readFile(model);
  writeFile(labels, "P1\tALL\nN1\tAML\nP2\tALL\nN2\tAML\nP3\tALL\nN3\tAML\n");
  ASSERT_EQ(runCommand(kTrain, {matrix, labels, model}).exitStatus, 0);
  const std::string named = readFile(model);
  // The same model, with one more comment line.
  const std::string classes = "# classes\tALL\tAML\n";
  const std::size_t at = named.find(classes);
  ASSERT_NE(at, std::string::npos);
  // Cutting out the classes line must give back the numeric model byte for byte, so ALL was
  // trained as +1 and AML as -1.
  EXPECT_EQ(named.substr(0, at) + named.substr(at + classes.size()), numeric);
  ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
  EXPECT_EQ(readFile(result),
            "P1\tALL\nN1\tAML\nP2\tALL\nN2\tAML\nP3\tALL\nN3\tAML\nP4\tALL\nN4\tAML\n");

  // --positive turns the model around: every sample keeps its class.
  ASSERT_EQ(runCommand(kTrain, {"--positive", "AML", matrix, labels, model}).exitStatus, 0);
  EXPECT_NE(readFile(model).find("# classes\tAML\tALL\n"), std::string::npos);
  ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
  EXPECT_EQ(readFile(result),
            "P1\tALL\nN1\tAML\nP2\tALL\nN2\tAML\nP3\tALL\nN3\tAML\nP4\tALL\nN4\tAML\n");

  const char *names[] = {"S1", "S2", "S3"};
  // A value of 1 takes the first class name and -1 the second; 0 stands for neither class and is
  // written as a plain 0.
  const std::int32_t values[] = {1, 0, -1};
  const char *classNames[] = {"ALL", "AML"};
  ResultColumns columns;
  columns.classNames = classNames;
  ASSERT_EQ(writeResultFile(result.c_str(), names, values, 3, columns), STATUS_OK);
  EXPECT_EQ(readFile(result), "S1\tALL\nS2\t0\nS3\tAML\n");
}

} // namespace
