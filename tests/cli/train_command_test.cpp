// End-to-end tests of norrigan-train: the built binary on small fixtures made by the test, and
// models it writes read back by norrigan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/command_text.h"
#include "support/process.h"
#include "support/version_line.h"

namespace {

// Runs the two built commands and judges them by exit status, by the text on both streams and by
// the files left behind. The fixture writes a small matrix and labels file before each test, and
// train() runs the training command on whatever arguments the test gives. The model is then handed
// to the prediction command or compared byte for byte with that of another training run. Refusals
// are compared with message(status) followed by a detail. Tests overwrite these files and reuse
// the model path, so the order of writes and runs within a test matters: a run reads what was
// written last.
const std::string kTrain = NORRIGAN_TRAIN_BIN;
const std::string kPredict = NORRIGAN_BIN;

// The success line: "trained: I iterations, S support vectors (A at C), bias B\n" with S > 0.
bool isTrainedLine(const std::string &out) {
  // Only consumed needs a start value: %n stores it once everything before it has matched, and the
  // others are read only after the count of four proves they were filled.
  int iterations, supportVectors, atBound, consumed = 0;
  double bias;
  // sscanf does not count %n among its results, hence four and not five. The newline in the format
  // matches any run of white space, even none, so text after the line shows as consumed falling
  // short of the size, and a missing newline is caught by the last condition.
  return std::sscanf(out.c_str(),
                     "trained: %d iterations, %d support vectors (%d at C), bias %lf\n%n",
                     &iterations, &supportVectors, &atBound, &bias, &consumed) == 4 &&
         supportVectors > 0 && static_cast<std::size_t>(consumed) == out.size() &&
         out.back() == '\n';
}

// Two well separated classes on gene G1; G2 is noise; an AFFX- control row sits between them.
const char *kMatrix = "Gene\tP1\tN1\tP2\tN2\tP3\tN3\tP4\tN4\n"
                      "G1\t3.0\t-3.1\t2.6\t-2.4\t3.3\t-2.9\t2.8\t-3.5\n"
                      "AFFX-Ctrl\t50\t50\t50\t50\t50\t50\t50\t50\n"
                      "G2\t0.3\t0.1\t-0.2\t0.4\t-0.1\t0.2\t0.0\t-0.3\n";
// The first six samples train; P4 and N4 are held out.
const char *kLabels = "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\n";

// The protected CommandFiles base supplies the paths that tests use by bare name, such as matrix,
// labels, model and result. GoogleTest builds a new fixture object and calls SetUp for each test,
// so both input files start out fresh however another test rewrote its own.
class TrainCommand : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, kMatrix);
    writeFile(labels, kLabels);
  }
  // Adds nothing to the arguments, so each test states its whole command line, including a MODEL
  // left out on purpose.
  CommandResult train(std::vector<std::string> args) { return runCommand(kTrain, args); }
};

// The same eight-column matrix serves training and prediction. Only the six samples in the labels
// file are trained on, so the P4 and N4 lines of the result are what shows that each kernel
// generalises.
TEST_F(TrainCommand, TrainedModelLabelsHeldOutSamples) {
  for (std::string kernel : {"dot", "gaussian", "polynomial", "user"}) {
    CommandResult r = train({"--kernel", kernel, matrix, labels, model});
    ASSERT_EQ(r.exitStatus, 0) << kernel << r.out;
    if (kernel == "gaussian") { // the width comes from the data and is reported first
      // The extra line has to go because isTrainedLine accepts the success line only as the entire
      // output. If there were no newline, find would give npos, adding 1 would wrap to 0, nothing
      // would be erased and the check below would fail.
      const std::string::size_type end = r.out.find('\n') + 1;
      // A backward search starting at position 0 can match only there, so rfind serves as a prefix
      // test, here and in the tests below.
      EXPECT_EQ(r.out.rfind("gaussian width from the data: std-dev ", 0), 0u) << r.out;
      r.out.erase(0, end);
    }
    EXPECT_TRUE(isTrainedLine(r.out)) << r.out;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
    EXPECT_EQ(readFile(result), "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\nP4\t1\nN4\t-1\n")
        << kernel;
  }
}

TEST_F(TrainCommand, TrainsFromAnExampleFile) {
  std::string examples = dir.file("train.txt");
  // The header declares 4 rows of 3 numbers, the third being the target. That leaves two inputs
  // per row, which the two genes of the matrix written below supply.
  writeFile(examples, "4 3\n3 0.1 1\n-3 0.2 -1\n2.5 -0.1 1\n-2.5 0 -1\n");
  CommandResult r = train({"--examples", "dense-csv", examples, model});
  EXPECT_EQ(r.exitStatus, 11);
  EXPECT_EQ(r.err, message(11) + "unknown example format: dense-csv\n");
  r = train({"--examples", "dense-text", examples, model});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  writeFile(matrix, "Gene\tA\tB\nG1\t4\t-4\nG2\t0\t0\n");
  ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
  EXPECT_EQ(readFile(result), "A\t1\nB\t-1\n");

  std::string sparse = dir.file("train-sparse.txt");
  // A sparse row starts with its number of entries, then gives index and value pairs, then the
  // target. The third row, 2 0 2.5 1 -0.1 1, puts 2.5 at index 0 and -0.1 at index 1 with target
  // 1; the last, 0 -1, has no entries and so is all zeros with target -1.
  writeFile(sparse, "4 3\n1 0 3 1\n1 0 -3 -1\n2 0 2.5 1 -0.1 1\n0 -1\n");
  r = train({"--examples", "sparse-text", sparse, model});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
  EXPECT_EQ(readFile(result), "A\t1\nB\t-1\n");
}

TEST_F(TrainCommand, CrossValidationReportsAccuracy) {
  CommandResult r = train({"--cv", "3", matrix, labels});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "cross-validation: 3 folds, accuracy 100.00% (6/6 correct), balanced accuracy "
                   "100.00%; +1 3/3, -1 3/3, AUC 1.00000\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(model));
  // Only the six labelled samples count, not the matrix's eight columns, so 7 folds is one more
  // than can be filled.
  r = train({"--cv", "7", matrix, labels});
  EXPECT_EQ(r.exitStatus, 13);
  EXPECT_EQ(r.err, message(13) + "cross-validation needs between 2 and 6 folds\n");
}

TEST_F(TrainCommand, GridPrintsEverySettingAndWritesTheBest) {
  CommandResult r = train({"--kernel", "rbf", "--grid", "--cv", "3", "--grid-c", "1,4",
                           "--grid-std-dev", "2,8", "--threads", "2", matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::string> lines;
  // The condition assigns end, and the step then moves just past the newline it found. Text after
  // the last newline would not be collected.
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 7u) << r.out; // width, four settings, best, trained
  EXPECT_EQ(lines[0].rfind("gaussian width from the data: ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("grid: C 1, std-dev 2: accuracy 100.00%, balanced accuracy 100.00%", 0),
            0u);
  // The first setting already scores 100% on both accuracies, which none of the other three can
  // beat, so the expected choice is the first one listed.
  EXPECT_EQ(lines[5].rfind("best: C 1, std-dev 2: ", 0), 0u) << lines[5];
  // Splitting removed the newline that isTrainedLine insists on, so it is put back.
  EXPECT_TRUE(isTrainedLine(lines[6] + "\n"));
  // The written model is the one an explicit setting trains, but for the lines recording that
  // the grid chose it.
  std::string best = readFile(model);
  const std::size_t gridLine = best.find("# grid\t");
  ASSERT_NE(gridLine, std::string::npos);
  // The length reaches one past the newline, so the whole line goes and no blank line stays behind
  // to upset the byte comparison.
  best.erase(gridLine, best.find('\n', gridLine) + 1 - gridLine);
  // 18 is the length of the searched text: 12 characters, the tab, the 4 of grid and the newline.
  // If the line were absent, find would return npos and replace would throw, which fails the test.
  best.replace(best.find("# width-from\tgrid\n"), 18, "# width-from\tcommand-line\n");
  // This run writes to the same model path, which is why the grid's model had to be read into best
  // beforehand.
  ASSERT_EQ(
      train({"--kernel", "gaussian", "--std-dev", "2", "--option", "C=1", matrix, labels, model})
          .exitStatus,
      0);
  EXPECT_EQ(readFile(model), best);
  r = train({"--grid", "--cv", "3", "--grid-c", "1,x", matrix, labels});
  EXPECT_EQ(r.exitStatus, 13);
  EXPECT_EQ(r.err, message(13) + "--grid list entry 'x' is not a number above 0\n");
}

TEST_F(TrainCommand, RegressionFitsAndCrossValidates) {
  // The targets are the samples' own G1 values in kMatrix, so a function linear in G1 alone can
  // fit them.
  writeFile(labels, "P1\t3.0\nN1\t-3.1\nP2\t2.6\nN2\t-2.4\nP3\t3.3\nN3\t-2.9\n");
  CommandResult r = train(
      {"--option", "regression_mode=1", "--option", "eps_regression=0.1", matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
  // A model trained for regression is still reported by sign: every line holds 1 or -1 rather than
  // the fitted number, for the held-out P4 and N4 as well.
  EXPECT_EQ(readFile(result), "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\nP4\t1\nN4\t-1\n");
  r = train({"--option", "regression_mode=1", "--option", "eps_regression=0.1", "--cv", "2", matrix,
             labels});
  EXPECT_EQ(r.exitStatus, 0);
  // Starts below zero so that a failed parse also fails the check that the error is not negative.
  double mse = -1;
  double r2 = -1;
  EXPECT_EQ(std::sscanf(r.out.c_str(),
                        "cross-validation: 2 folds, mean squared error %lf, R-squared %lf", &mse,
                        &r2),
            2)
      << r.out;
  EXPECT_GE(mse, 0);
  EXPECT_EQ(r.out.back(), '\n');
}

TEST_F(TrainCommand, ErrorsNameTheirCulprit) {
  // Status 17 goes with a bad --option, 13 with a setting that is out of range or does not fit the
  // kernel or the labels, and 20 with the content of the labels file. Each detail carries its own
  // newline because the whole of standard error is compared, not a part of it.
  struct Case {
    std::string labels;             // labels file content
    std::vector<std::string> extra; // options before the files
    int status;
    std::string detail;
  } cases[] = {
      {kLabels, {"--option", "c=10"}, 17, "unknown option key: c\n"},
      {kLabels, {"--option", "C"}, 17, "--option C: expected KEY=VALUE\n"},
      {kLabels, {"--option", "C=1x"}, 17, "--option C=1x: C takes a finite number above 0\n"},
      {kLabels,
       {"--kernel", "linear", "--std-dev", "3"},
       13,
       "--std-dev does not apply to the dot kernel (it takes none)\n"},
      {kLabels,
       {"--kernel", "rbf", "--degree", "3"},
       13,
       "--degree does not apply to the gaussian kernel (it takes --std-dev or --gamma)\n"},
      {kLabels,
       {"--kernel", "polynomial", "--degree", "-2"},
       13,
       "--degree -2: the degree must be 1 to 1000\n"},
      {"P1\t1\nX9\t-1\n", {}, 20, "labels file line 2: sample X9 is not in the matrix\n"},
      {"P1\t1\nN1\t-1\nP1\t1\n",
       {},
       20,
       "labels file line 3: sample P1 is already listed on line 1\n"},
      {"P1\t1\nN1\t2\n",
       {},
       20,
       "labels file line 2: sample N1: target '2' is not +1 or -1 (write two classes as +1/-1, "
       "or by name such as ALL and AML)\n"},
      {"P1\tALL\nN1\tAML\nP2\tall\n",
       {},
       20,
       "labels file line 3: sample P2: class 'all' differs from class 'ALL' (line 1) only by "
       "case or blanks; write one class one way\n"},
      {"P1\t1\nN1\tminus\n",
       {"--option", "regression_mode=1"},
       20,
       "labels file line 2: sample N1: target 'minus' is not a number\n"},
      {"P1 1\n", {}, 20, "labels file line 1: expected sample<TAB>target\n"},
      {"P1\tALL\nN1\tAML\nP2\tB\n",
       {"--positive", "ALL"},
       13,
       "--positive needs a labels file of two classes; this one has 3\n"},
      {"P1\tALL\nN1\t-1\n",
       {},
       20,
       "labels file line 2: sample N1: target '-1' is not a class name (it is a number)\n"},
      {"P1\tALL\nN1\tA\tML\n",
       {},
       20,
       "labels file line 2: sample N1: target 'A\tML' is not a class name (it holds a TAB)\n"},
      {"P1\tALL\nP2\tALL\n", {}, 20, "labels file names a single class, ALL; training needs two\n"},
      {"P1\tALL\nN1\tAML\n",
       {"--positive", "B"},
       13,
       "--positive B is not a class of the labels file (ALL, AML)\n"},
      {kLabels,
       {"--positive", "1"},
       13,
       "--positive needs a labels file whose targets are class names\n"},
  };
  for (const Case &c : cases) {
    writeFile(labels, c.labels);
    std::vector<std::string> args = c.extra;
    args.insert(args.end(), {matrix, labels, model});
    CommandResult r = train(args);
    EXPECT_EQ(r.exitStatus, c.status) << c.detail;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message(c.status) + c.detail);
    // The path is shared by all cases and none may write it, so a model created by any of them
    // would be noticed.
    EXPECT_FALSE(std::filesystem::exists(model));
  }
}

// Labels as spreadsheets and R write them train the same model as the plain file; a header line
// is said on standard error, and classes too small for the folds are warned of.
TEST_F(TrainCommand, LabelsFilesAsToolsWriteThem) {
  writeFile(labels, kLabels);
  ASSERT_EQ(train({matrix, labels, model}).exitStatus, 0);
  // The reference is the model's bytes, so the variants below must agree in everything the file
  // records, not just in the labels it produces.
  const std::string plain = readFile(model);
  // The first line gives 8 samples and 2 classes, the second names the classes, and the third
  // holds one class index per matrix column: 0 for pos and 1 for neg, alternating, so four samples
  // each.
  const std::string cls = "8 2 1\n# pos neg\n0 1 0 1 0 1 0 1\n";
  struct Case {
    std::string labels;
    std::string err;
  } cases[] = {
      {"\xEF\xBB\xBF# from a spreadsheet\n\"P1\"\t\"1\"\n\n\"N1\"\t\"-1\"\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\n",
       ""},
      {"sample\ttarget\n" + std::string(kLabels),
       "norrigan-train: labels file line 1 (sample, target) is taken as a header: its sample is "
       "not in the matrix and its target names no class\n"},
  };
  // The first case adds a byte order mark, a comment line, quotes and a blank line, and must pass
  // in silence. The second has a header line, which is skipped with a notice because sample is not
  // a matrix column and target names no class.
  for (const Case &c : cases) {
    writeFile(labels, c.labels);
    CommandResult r = train({matrix, labels, model});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(readFile(model), plain) << c.labels;
  }
  writeFile(labels, cls); // a CLS file labels every column, held-out ones too
  // Five folds are accepted because there are eight samples in total. They exceed only the four
  // samples of each class, so the run warns once per class and still succeeds.
  CommandResult r = train({"--cv", "5", matrix, labels});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "norrigan-train: warning: class pos has 4 samples, fewer than the 5 folds: "
                   "some folds test none of it\n"
                   "norrigan-train: warning: class neg has 4 samples, fewer than the 5 folds: "
                   "some folds test none of it\n");
  EXPECT_NE(r.out.find("pos 4/4, neg 4/4"), std::string::npos) << r.out;
}

// kMatrix's lines, their cells joined by separator, names quoted or not, the title cell dropped or
// not; description, when given, becomes a second column (GCT's, empty but in the header).
std::string rewritten(const std::string &separator, bool quoteNames, bool dropTitle,
                      const char *description = nullptr) {
  std::string out;
  std::istringstream lines(kMatrix);
  std::string line;
  // The flag is cleared in the loop's step, so only the first line is treated as the header.
  for (bool header = true; std::getline(lines, line); header = false) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) {
      // This has to be decided before the push, while an empty list still means the line's first
      // cell. In the header every cell is a name; in the other lines only the first one, the gene,
      // is.
      const bool name = header || cells.empty();
      cells.push_back(name && quoteNames ? "\"" + cell + "\"" : cell);
      // The size is 1 only right after the first cell was added, and adding the description makes
      // it 2, so each line gets exactly one such cell, in second place.
      if (description && cells.size() == 1)
        cells.push_back(header ? description : "");
    }
    // Without its title the header has 8 cells over rows of 9, so a reader must work out that the
    // first column is the unnamed one.
    if (header && dropTitle)
      cells.erase(cells.begin());
    for (std::size_t i = 0; i < cells.size(); ++i)
      out += (i > 0 ? separator : "") + cells[i];
    out += "\n";
  }
  return out;
}

// Every export of the matrix trains the model the plain matrix trains, and labels as it labels.
TEST_F(TrainCommand, ExportsTrainAndLabelAsThePlainMatrix) {
  ASSERT_EQ(train({matrix, labels, model}).exitStatus, 0);
  const std::string plainModel = readFile(model);
  ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
  const std::string plainResult = readFile(result);
  const std::string table = rewritten("\t", true, false);
  // The GCT sizes 3 and 8 are kMatrix's data lines, the AFFX control included, and its samples;
  // they have to change along with it.
  const std::string exports[] = {
      rewritten("\t", true, true),  // R's write.table
      table,                       // R's write.table with col.names=NA
      rewritten(",", true, false), // CSV
      "!Series_title\t\"study\"\n!series_matrix_table_begin\n" + table +
          "!series_matrix_table_end\n",                         // GEO series matrix
      "#1.2\n3\t8\n" + rewritten("\t", false, false, "Description"), // GCT 1.2
  };
  for (const std::string &text : exports) {
    writeFile(matrix, text);
    CommandResult r = train({matrix, labels, model});
    // The model and result paths are reused for every export, so a failed run has to stop the test
    // here: otherwise the files of the previous export would be compared and could pass.
    ASSERT_EQ(r.exitStatus, 0) << text << r.err;
    EXPECT_EQ(readFile(model), plainModel) << text;
    r = runCommand(kPredict, {model, matrix, result});
    ASSERT_EQ(r.exitStatus, 0) << text << r.err;
    EXPECT_EQ(readFile(result), plainResult) << text;
  }
}

TEST_F(TrainCommand, NoConvergenceKeepsTheExistingModel) {
  // Any recognisable text will do, as the run must be refused before the model is replaced and the
  // same text is looked for afterwards.
  writeFile(model, "previous model");
  writeFile(labels, "P1\t1\nP2\t1\n"); // one class only: no free variable, no bias
  CommandResult r = train({matrix, labels, model});
  EXPECT_EQ(r.exitStatus, 22);
  EXPECT_EQ(r.err,
            message(22) + "every sample is in one class (+1); training needs both +1 and -1\n");
  EXPECT_EQ(readFile(model), "previous model");
  // Being refused also means leaving no .partial file beside the untouched model.
  EXPECT_FALSE(std::filesystem::exists(model + ".partial"));
}

TEST_F(TrainCommand, WrongFileCountIsABaseParameterError) {
  // Two paths are enough together with --cv, which needs no MODEL; without it the third path is
  // required.
  CommandResult r = train({matrix, labels});
  EXPECT_EQ(r.exitStatus, 13);
  EXPECT_EQ(r.err.rfind(message(13), 0), 0u);
  EXPECT_EQ(train({"--bogus", matrix, labels, model}).exitStatus, 13);
  CommandResult help = train({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("norrigan-train: ", 0), 0u) << help.out;
  for (const char *part : {"--cv K MATRIX LABELS", "--examples FORMAT FILE MODEL", "(default: 10)",
                           "C=100", "exp(-|x-y|^2 / S^2)", "Examples:"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  EXPECT_EQ(versionLineProblem(train({"--version"}).out, "norrigan-train"), "");
}

// The columns of a result line.
std::vector<std::string> columnsOf(const std::string &line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Keeps empty cells, including one after a trailing tab: a line of a, tab, b, tab gives a, b and
  // an empty string. The piece after the last tab is added below the loop, so a line without tabs
  // gives one field.
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

TEST_F(TrainCommand, ProbabilitiesFollowTheDecisionValues) {
  CommandResult r = train({"--probability", matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  // The searched text begins with a newline and ends in a minus sign, so the record must start a
  // line of its own and its first number must be negative.
  EXPECT_NE(readFile(model).find("\n# probability\t-"), std::string::npos);
  r = runCommand(kPredict, {"--values", "--probabilities", model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  std::istringstream lines(r.out);
  int count = 0;
  double lastPositive = -1;
  std::vector<std::pair<double, double>> byValue;
  std::string header;
  ASSERT_TRUE(std::getline(lines, header));
  EXPECT_EQ(header, "sample\tlabel\tvalue\t1\t-1\tdomain"); // no class names: 1 and -1
  for (std::string line; std::getline(lines, line); ++count) {
    const std::vector<std::string> f = columnsOf(line);
    ASSERT_EQ(f.size(), 6u) << line; // the domain check's verdict last: the training samples pass
    EXPECT_EQ(f[5], "ok") << line;
    const double value = std::stod(f[2]), positive = std::stod(f[3]), negative = std::stod(f[4]);
    EXPECT_EQ(f[1], value > 0 ? "1" : "-1");
    EXPECT_NEAR(positive + negative, 1, 1e-15);
    EXPECT_TRUE(positive > 0 && positive < 1);
    EXPECT_EQ(positive > 0.5, value > 0) << line; // separable data: the two calls agree
    byValue.emplace_back(value, positive);
  }
  // The header was read before the loop, so this counts data lines only: the six trained samples
  // and the two held out.
  EXPECT_EQ(count, 8);
  std::sort(byValue.begin(), byValue.end());
  for (const auto &[value, positive] : byValue) { // the probability rises with the value
    // Neighbouring values may share a probability, so equality is allowed. The first comparison is
    // against -1, which any probability passes.
    EXPECT_GE(positive, lastPositive) << value;
    lastPositive = positive;
  }

  // Without the sigmoid, or in regression, there are no probabilities to give.
  ASSERT_EQ(train({matrix, labels, model}).exitStatus, 0);
  r = runCommand(kPredict, {"--probabilities", model, matrix, result});
  EXPECT_EQ(r.exitStatus, ERR_BASE_PARAMETER);
  EXPECT_EQ(r.err, "norrigan: the model holds no probabilities (train it with --probability)\n");
  // The earlier prediction wrote to standard output, so nothing in this test has created the
  // result file, and its absence shows that the refused run did not either.
  EXPECT_FALSE(std::filesystem::exists(result));
  r = train({"--probability", "--option", "regression_mode=1", matrix, labels, model});
  EXPECT_EQ(r.exitStatus, ERR_BASE_PARAMETER);
  EXPECT_EQ(r.err, message(ERR_BASE_PARAMETER) + "--probability needs a classification model\n");
}

} // namespace

namespace {

// Bad training inputs: each is refused with its status, the fixed message first on standard output,
// and one line (on either stream) that names the culprit; no model is written.
TEST_F(TrainCommand, BadTrainingInputsAreRefusedWithTheCulpritNamed) {
  const std::string examples = dir.file("examples");
  // An empty matrixText or labelsText selects the default fixture text, which is why the empty
  // labels file is given as a lone newline. The binary examples pass their lengths explicitly,
  // since they contain zero bytes that would otherwise end the string. In the NA case only the
  // first bad cell is named; the 1 more is the nan of G2 under P2.
  struct Case {
    const char *what;
    std::string matrixText;               // empty: kMatrix
    std::string labelsText;               // empty: kLabels
    std::vector<std::string> exampleFile; // FORMAT CONTENT: train from it instead
    int status;
    std::string culprit;
  } cases[] = {
      {"NA cell",
       "Gene\tP1\tN1\tP2\tN2\tP3\tN3\nG1\t3\tNA\t2\t-2\t3\t-3\nG2\t1\t2\tnan\t0\t0\t1\n",
       "",
       {},
       20,
       "line 2, sample N1, gene G1: 'NA' is not a finite number (and 1 more)"},
      {"infinite cell",
       "Gene\tP1\tN1\tP2\tN2\tP3\tN3\nG1\t3\t-3\t2\t-2\t3\t-inf\n",
       "",
       {},
       20,
       "sample N3, gene G1: '-inf' is not a finite number"},
      {"decimal comma",
       "Gene\tP1\tN1\tP2\tN2\tP3\tN3\nG1\t3\t-3\t7,59\t-2\t3\t-3\n",
       "",
       {},
       20,
       "sample P2, gene G1: '7,59' is not a finite number"},
      {"ragged CSV matrix",
       "Gene,P1,N1,P2,N2,P3,N3\nG1,3,-3,2,-2,3\n",
       "",
       {},
       20,
       "matrix.txt: CSV: line 2: 6 cells, expected 7"},
      {"short gene line",
       "Gene\tP1\tN1\tP2\tN2\tP3\tN3\nG1\t3\t-3\t2\t-2\t3\n",
       "",
       {},
       20,
       "line 2: 6 cells, expected 7"},
      {"empty labels file", "", "\n", {}, 20, "labels.txt: no sample<TAB>target line"},
      {"dense text row with an extra value",
       "",
       "",
       {"dense-text", "2 3\n1 2 1\n3 4 5 -1\n"},
       20,
       "examples: line 3: more than the 3 numbers of a row"},
      {"dense text row split over two lines",
       "",
       "",
       {"dense-text", "2 3\n1 2\n1\n3 4 -1\n"},
       20,
       "examples: line 2: the line ends before the target"},
      {"dense text rows after the declared ones",
       "",
       "",
       {"dense-text", "1 3\n1 2 1\n3 4 -1\n"},
       20,
       "examples: line 3: text after the header's 1 rows"},
      {"dense text infinite target",
       "",
       "",
       {"dense-text", "2 3\n1 2 inf\n3 4 -1\n"},
       20,
       "examples: line 2: the target 'inf' is not a finite number"},
      {"sparse text index from 1",
       "",
       "",
       {"sparse-text", "2 3\n1 2 5 1\n1 1 3 -1\n"},
       20,
       "examples: line 2: index 2 outside [0, 2); indices start at 0"},
      {"sparse text NaN value",
       "",
       "",
       {"sparse-text", "2 3\n1 0 nan 1\n1 1 3 -1\n"},
       20,
       "examples: line 2: entry 1 of 1's value 'nan' is not a finite number"},
      {"dense binary file cut short",
       "",
       "",
       {"dense-binary", std::string("\2\0\0\0\3\0\0\0", 8)},
       20,
       "examples: the header's counts need more than the file's remaining 0 bytes"},
      {"sparse binary index beyond the dimension",
       "",
       "",
       {"sparse-binary", std::string("\1\0\0\0\3\0\0\0\1\0\0\0\2\0\0\0", 16) +
                             std::string(8, '\0') + std::string("\0\0\0\0\0\0\xf0\x3f", 8)},
       20,
       "examples: row 1: index 2 outside [0, 2)"},
  };
  for (const Case &c : cases) {
    // Attaches the case's name to every failure in this round of the loop, so the checks below
    // need not repeat it.
    SCOPED_TRACE(c.what);
    writeFile(matrix, c.matrixText.empty() ? kMatrix : c.matrixText);
    writeFile(labels, c.labelsText.empty() ? kLabels : c.labelsText);
    std::vector<std::string> args = {matrix, labels, model};
    if (!c.exampleFile.empty()) {
      writeFile(examples, c.exampleFile[1]);
      // Replaces the argument list entirely: the matrix and labels files are still written but
      // play no part in an example run.
      args = {"--examples", c.exampleFile[0], examples, model};
    }
    const CommandResult r = train(args);
    EXPECT_EQ(r.exitStatus, c.status);
    // Both the fixed message and the culprit's line are looked for on standard error, so standard
    // output has to stay empty.
    EXPECT_EQ(r.out, "");
    // This must stop the test on a mismatch, because the next line cuts the message off by its
    // length, and substr throws when the text is shorter than that.
    ASSERT_EQ(r.err.rfind(message(c.status), 0), 0u) << r.err;
    const std::string lines = r.err.substr(message(c.status).size());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    // A substring is enough here, since some lines start with a file's path, which differs with
    // the test's directory.
    EXPECT_NE(lines.find(c.culprit), std::string::npos) << lines;
    EXPECT_FALSE(std::filesystem::exists(model));
  }
}

// The user width is stored as six significant digits: training uses that width, says so, and the
// model labels exactly as the machine that was trained.
TEST_F(TrainCommand, UserWidthIsTrainedAsTheModelFileHoldsIt) {
  // The width has ten significant digits, more than the model file keeps, so rounding to 2.12346
  // changes it and the notice has to appear.
  const CommandResult r =
      train({"--kernel", "user", "--width", "2.123456789", matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(r.err, "norrigan-train: the model file holds the user width as 2.12346, so training "
                   "uses 2.12346 (given: 2.123456789)\n");
  const std::string rounded = dir.file("rounded.svm");
  ASSERT_EQ(train({"--kernel", "user", "--width", "2.12346", matrix, labels, rounded}).exitStatus,
            0);
  // Equal bytes show that the rounded width was used for the training itself. Had it been rounded
  // only on writing, the machine would have been fitted with 2.123456789 and its numbers could
  // differ from those of the second run.
  EXPECT_EQ(readFile(model), readFile(rounded));
}

} // namespace
