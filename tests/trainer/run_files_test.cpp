// The files that describe a run, as text from a run record made here: the predictions table of
// each task, the selected genes with and without folds, the JSON report, and which requests may
// ask for them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "trainer/run_files.h"
#include "trainer/workflow.h"

namespace {

// Stands for a figure without a value; JSON has no way to write NaN, so the report must turn it
// into null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fold counts from 0 here, while the tables print it from 1: outcome(0, ...) reads as fold 1.
SampleOutcome outcome(int fold, double value, std::vector<double> pairValues = {},
                      std::vector<double> probabilities = {}) {
  return {fold, value, std::move(pairValues), std::move(probabilities)};
}

// Three samples of two named classes, the second left without a class (a decision of exactly 0).
RunRecord twoClassRecord() {
  // The targets are +1 and -1, and +1 is the first class name: s1 is ALL, s2 and s3 are AML. The
  // probabilities follow the order of the class names too.
  RunRecord record;
  record.sampleNames = {"s1", "s2", "s3"};
  record.targets = {1, -1, -1};
  record.classNames = {"ALL", "AML"};
  record.geneNames = {"g0", "g1", "g2"};
  record.dimensions = 3;
  record.task = Task::twoClasses;
  CrossValidationResult cv;
  cv.folds = 2;
  cv.samples = {outcome(0, 0.5, {}, {0.75, 0.25}), outcome(1, 0, {}, {0.5, 0.5}),
                outcome(1, -2, {}, {0.125, 0.875})};
  record.crossValidation = cv;
  return record;
}

// The label column comes from the decision value: 0.5 reads ALL, -2 reads AML, and exactly 0 reads
// 0, as no class was chosen.
TEST(PredictionsTable, NamesEveryColumnOfEachTask) {
  RunRecord two = twoClassRecord();
  EXPECT_EQ(predictionsTable(two, *two.crossValidation),
            "sample\tfold\tclass\tlabel\tvalue\tALL\tAML\n"
            "s1\t1\tALL\tALL\t0.5\t0.75\t0.25\n"
            "s2\t2\tAML\t0\t0\t0.5\t0.5\n"
            "s3\t2\tAML\tAML\t-2\t0.125\t0.875\n");
  // One sample without probabilities: no sample gets the columns.
  two.crossValidation->samples[1].probabilities.clear();
  // The header without probability columns is 30 characters long with its newline; two more take
  // in "s1" and show that the table goes straight on to the first sample.
  EXPECT_EQ(predictionsTable(two, *two.crossValidation).substr(0, 32),
            "sample\tfold\tclass\tlabel\tvalue\ns1");

  // With several classes the targets are class indices, and so is the outcome's value: 2 reads Z.
  // The pair values get a column each, in the order X vs Y, X vs Z, Y vs Z. In the first sample
  // 0.5, -1 and -0.25 favour X, Z and Z, which agrees with the label.
  RunRecord three;
  three.sampleNames = {"a", "b"};
  three.targets = {2, 0};
  three.classNames = {"X", "Y", "Z"};
  three.task = Task::classes;
  CrossValidationResult cv;
  cv.samples = {outcome(0, 2, {0.5, -1, -0.25}), outcome(2, 1, {-1, 1, 2})};
  EXPECT_EQ(predictionsTable(three, cv), "sample\tfold\tclass\tlabel\tX vs Y\tX vs Z\tY vs Z\n"
                                         "a\t1\tZ\tZ\t0.5\t-1\t-0.25\n"
                                         "b\t3\tX\tY\t-1\t1\t2\n");

  // A regression prints the target itself under "class" and the value under "prediction"; there is
  // no label.
  RunRecord regression;
  regression.sampleNames = {"r"};
  regression.targets = {1.5};
  regression.task = Task::regression;
  cv.samples = {outcome(0, 0.1)};
  EXPECT_EQ(predictionsTable(regression, cv), "sample\tfold\tclass\tprediction\nr\t1\t1.5\t0.1\n");
}

// The entries are gene indices in rank order, so {2, 0} puts g2 at rank 1. With a cross-validation
// the table takes each fold's own list instead, and the rank starts again at 1 in every block.
TEST(SelectedTable, ListsGenesByRankAndFoldsInBlocks) {
  RunRecord record = twoClassRecord();
  // Without this the record would still hold a cross-validation, and the list for the whole run is
  // the one wanted here.
  record.crossValidation.reset();
  record.selected = {2, 0};
  EXPECT_EQ(selectedTable(record), "gene\trank\ng2\t1\ng0\t2\n");
  record = twoClassRecord();
  record.crossValidation->genes = {{1}, {0}};
  EXPECT_EQ(selectedTable(record), "fold\tgene\trank\n1\tg1\t1\n2\tg0\t1\n");
}

// A NaN figure and an unset shuffle are present as null, while a part the run did not produce,
// such as the model or the grid, has no key at all.
TEST(RunReport, HoldsSettingsDataFiguresAndTheModelWithNullForNaN) {
  RunRecord record = twoClassRecord();
  CrossValidationResult &cv = *record.crossValidation;
  // The counts are set by hand and agree with each other: the second class has 1 of 2 correct,
  // hence the recall 0.5 below, and both classes together have 2 of 3.
  cv.classes = {{1, 1, 1}, {1, 2, 1}};
  cv.correct = 2;
  cv.total = 3;
  cv.balancedAccuracy = 0.75;
  cv.auc = 1;
  cv.logLoss = kNaN;
  cv.brierScore = 0.25;
  cv.supportVectors = 1.5;
  // Options are text of the form name=value; the report has to give C as the number 10, not as a
  // string.
  record.setup.options = {"C=10"};
  TrainingRequest request;
  request.matrix = "m.tsv";
  request.labels = "l.tsv";
  request.folds = 2;
  request.probability = true;
  request.version = "9.9";
  // parse throws on text that is not JSON, so a bare nan in the report would already fail here.
  nlohmann::json report = nlohmann::json::parse(runReport(request, record));
  EXPECT_EQ(report["settings"]["C"], 10);
  EXPECT_EQ(report["settings"]["folds"], 2);
  EXPECT_TRUE(report["settings"]["shuffle"].is_null());
  EXPECT_EQ(report["data"]["matrix"], "m.tsv");
  EXPECT_EQ(report["data"]["samples"], 3);
  EXPECT_EQ(report["data"]["classes"][1], (nlohmann::json{{"name", "AML"}, {"samples", 2}}));
  const nlohmann::json &figures = report["cross_validation"];
  EXPECT_DOUBLE_EQ(figures["accuracy"].get<double>(), 2.0 / 3);
  EXPECT_EQ(figures["balanced_accuracy"], 0.75);
  EXPECT_EQ(figures["classes"][1]["recall"], 0.5);
  EXPECT_EQ(figures["auc"], 1);
  EXPECT_TRUE(figures["log_loss"].is_null());
  EXPECT_EQ(figures["brier_score"], 0.25);
  EXPECT_EQ(figures["mean_support_vectors"], 1.5);
  EXPECT_FALSE(report.contains("model"));
  EXPECT_FALSE(report.contains("grid"));

  request.model = "out.svm";
  record.crossValidation.reset();
  // The second setting failed with status 22: its row carries the status and no figures. The first
  // gets 3 of 3 correct, so its accuracy is 1.
  record.grid = {{1, 4.0, {}, {}}, {8, 4.0, Status(22, ""), {}}};
  record.grid[0].result.total = 3;
  record.grid[0].result.correct = 3;
  // An index into the grid rows, counted from 0; the report writes out that row's setting and
  // figures as "best".
  record.bestRow = 0;
  report = nlohmann::json::parse(runReport(request, record));
  EXPECT_EQ(report["model"], (nlohmann::json{{"path", "out.svm"}, {"norrigan_version", "9.9"}}));
  ASSERT_EQ(report["grid"]["rows"].size(), 2u);
  EXPECT_EQ(report["grid"]["rows"][1]["status"], 22);
  EXPECT_FALSE(report["grid"]["rows"][1].contains("figures"));
  EXPECT_EQ(report["grid"]["best"]["C"], 1);
  EXPECT_EQ(report["grid"]["best"]["figures"]["accuracy"], 1);
}

TEST(RunFilesProblem, RefusesFilesTheRunCannotWrite) {
  // The order must match that of the files array below, which is indexed with these values.
  enum File { predictions, selected, plot, report };
  struct Case {
    File file;
    int folds;
    bool grid;
    bool regression;
    const char *problem;
  } cases[] = {
      {predictions, 3, false, false, ""},
      {predictions, 0, false, false, "--predictions needs --cv (without --grid)"},
      {predictions, 3, true, false, "--predictions needs --cv (without --grid)"},
      {selected, 3, false, false, "--selected needs --select"},
      {plot, 0, false, false, "--plot needs --cv or --grid"},
      {plot, 0, true, false, ""},
      {plot, 3, false, true, "--plot needs classes, not regression"},
      {report, 0, false, true, ""},
  };
  const std::string path = "out";
  for (const Case &c : cases) {
    // A new request for each case, so that exactly one file is asked for and the problem can only
    // be about that one.
    TrainingRequest request;
    request.folds = c.folds;
    request.grid = c.grid;
    if (c.regression)
      request.setup.options.push_back(std::string("regression_mode=1"));
    std::string *files[] = {&request.predictionsFile, &request.selectedFile, &request.plotFile,
                            &request.reportFile};
    *files[c.file] = path;
    // An empty problem means the request is allowed. A plot is content with either folds or a
    // grid, whereas predictions need folds and no grid.
    EXPECT_EQ(runFilesProblem(request), c.problem) << c.file << " " << c.folds << " " << c.grid;
  }
}

} // namespace
