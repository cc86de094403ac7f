// The line that names a result's columns: which columns it names for each kind of model and
// option, and that a result of labels alone stays without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/result_file.h"
#include "predict/labelling.h"
#include "support/models.h"
#include "support/process.h"

namespace {

// Pins the header at two levels. Hand-built rows go through resultHeader with the two display
// switches, so each group of columns can be turned on or off without a model. Then the built
// command runs on a tiny matrix, and its whole output is compared. The rows carry class names,
// column counts and domain verdicts, but no samples.
LabelledMatrix rowsOf(std::vector<std::string> classes, bool classIndices, int valueColumns,
                      int probabilityColumns, bool domain) {
  LabelledMatrix rows;
  rows.classNames = std::move(classes);
  rows.classIndices = classIndices;
  rows.valueColumns = valueColumns;
  rows.probabilityColumns = probabilityColumns;
  // One entry is enough to make the list non-empty; the cases that set it expect a domain column
  // only when values are shown.
  if (domain)
    rows.outside = {0};
  return rows;
}

TEST(ResultHeader, NamesEveryColumnInItsOrder) {
  // One-vs-one pairs each class with the later ones, so k classes give k(k-1)/2 value columns: 3
  // for three classes and 6 for four.
  const struct {
    const char *what;
    LabelledMatrix rows;
    bool values, probabilities;
    std::string header;
  } cases[] = {
      {"labels only", rowsOf({}, false, 1, 2, true), false, false, ""},
      {"two classes unnamed", rowsOf({}, false, 1, 2, false), true, true,
       "sample\tlabel\tvalue\t1\t-1"},
      {"two named classes, domain", rowsOf({"ALL", "AML"}, false, 1, 2, true), true, true,
       "sample\tlabel\tvalue\tALL\tAML\tdomain"},
      {"probabilities only: no domain column", rowsOf({"ALL", "AML"}, false, 1, 2, true), false,
       true, "sample\tlabel\tALL\tAML"},
      {"values computed but not shown", rowsOf({}, false, 1, 0, false), false, false, ""},
      {"one-vs-one", rowsOf({"B", "T", "M"}, true, 3, 3, true), true, true,
       "sample\tlabel\tB vs T\tB vs M\tT vs M\tB\tT\tM\tdomain"},
      {"one-vs-one, four classes, values", rowsOf({"a", "b", "c", "d"}, true, 6, 0, false), true,
       false, "sample\tlabel\ta vs b\ta vs c\ta vs d\tb vs c\tb vs d\tc vs d"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(resultHeader(c.rows, c.values, c.probabilities), c.header) << c.what;
}

// The command: the header only with --values or --probabilities, in the file and on "-".
TEST(ResultHeader, TheCommandWritesItOnlyWithMoreThanLabels) {
  CommandFiles files;
  writeFile(files.matrix, "Gene\tA\tB\nG1\t1\t-1\nG2\t0.5\t2\n");
  TestModel m;
  m.kernelType = 0; // dot
  m.dim = 2;
  // A single support vector on G1 with coefficient 1 makes the value G1's own cell: 1 for A and -1
  // for B.
  m.svs = {{1, 0}};
  m.coefs = {1};
  TestModelExtras names;
  names.classNames = {"tumour", "normal"};
  ASSERT_EQ(writeTestModel(files.model, m, names), 0);
  const std::string binary = NORRIGAN_BIN;
  CommandResult r = runCommand(binary, {files.model, files.matrix, files.result});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(files.result), "A\ttumour\nB\tnormal\n");
  r = runCommand(binary, {"--values", files.model, files.matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "sample\tlabel\tvalue\nA\ttumour\t1\nB\tnormal\t-1\n");
}

} // namespace
