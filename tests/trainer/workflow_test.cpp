// The training flow, one call per form: the refusals made before anything is trained, regression
// told from the options, three classes going one-vs-one, and the warnings shown only when the run
// succeeds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/status.h"
#include "machine/machine.h"
#include "model/one_vs_one.h"
#include "support/files.h"
#include "trainer/workflow.h"

namespace {

// Six samples of two genes in three classes, two of each.
constexpr const char *kMatrix = "Probe\tS1\tS2\tS3\tS4\tS5\tS6\n"
                                "g1\t3\t2.6\t-3\t-2.7\t0.2\t-0.1\n"
                                "g2\t0.2\t-0.3\t0.1\t0.4\t3.1\t2.5\n";
constexpr const char *kThreeClasses = "S1\tA\nS2\tA\nS3\tB\nS4\tB\nS5\tC\nS6\tC\n";
constexpr const char *kTwoClasses = "S1\tA\nS2\tA\nS3\tB\nS4\tB\nS5\tA\nS6\tB\n";
constexpr const char *kNumbers = "S1\t1.5\nS2\t1.2\nS3\t-1.5\nS4\t-1.3\nS5\t0.1\nS6\t0\n";

using Form = Status (*)(const TrainingRequest &, Report &);

// What a form printed and returned.
struct Outcome {
  Status status;
  std::string out, err;
};

Outcome runForm(Form form, const TrainingRequest &request) {
  char *out = nullptr, *err = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE *results = open_memstream(&out, &outSize);
  std::FILE *remarks = open_memstream(&err, &errSize);
  Report report(results, remarks);
  Outcome outcome{form(request, report), "", ""};
  std::fclose(results);
  std::fclose(remarks);
  outcome.out.assign(out, outSize);
  outcome.err.assign(err, errSize);
  std::free(out);
  std::free(err);
  return outcome;
}

class Workflow : public ::testing::Test {
protected:
  TrainingRequest request(const char *labels) {
    TrainingRequest r;
    r.matrix = dir.write("matrix.txt", kMatrix);
    r.labels = dir.write("labels.txt", labels);
    return r;
  }
  TempDir dir;
};

TEST_F(Workflow, RefusesWhatCannotBeHonouredNamingTheCause) {
  struct Case {
    const char *name;
    Form form;
    const char *labels;
    std::function<void(TrainingRequest &, const TempDir &)> change;
    int status;
    const char *cause;
  };
  const Case cases[] = {
      {"weights need the dot kernel", trainModel, kTwoClasses,
       [](TrainingRequest &r, const TempDir &d) {
         r.setup.kernel.name = "gaussian";
         r.weights = d.file("w.txt");
         r.model = d.file("m.svm");
       },
       ERR_BASE_PARAMETER, "--weights needs the dot kernel"},
      {"model over the matrix", trainModel, kTwoClasses,
       [](TrainingRequest &r, const TempDir &) { r.model = r.matrix; }, ERR_OPEN_OUTPUT,
       "norrigan-train: model file "},
      {"probabilities of a regression", trainModel, kNumbers,
       [](TrainingRequest &r, const TempDir &d) {
         r.setup.options = {"regression_mode=1"};
         r.probability = true;
         r.model = d.file("m.svm");
       },
       ERR_BASE_PARAMETER, "--probability needs a classification model"},
      {"unknown example format", trainModel, kTwoClasses,
       [](TrainingRequest &r, const TempDir &d) {
         r.fromExamples = true;
         r.exampleFormat = "csv";
         r.exampleFile = r.matrix;
         r.model = d.file("m.svm");
       },
       ERR_UNKNOWN_DATA_FORMAT, "unknown example format: csv"},
      // Three classes have weights and selection under the same restrictions as two.
      {"weights of three classes, gaussian", trainModel, kThreeClasses,
       [](TrainingRequest &r, const TempDir &d) {
         r.setup.kernel.name = "gaussian";
         r.weights = d.file("w.txt");
         r.model = d.file("m.svm");
       },
       ERR_BASE_PARAMETER, "--weights needs the dot kernel"},
      {"selection of three classes in the grid", searchGrid, kThreeClasses,
       [](TrainingRequest &r, const TempDir &) {
         r.select = 1;
         r.grid = true;
         r.folds = 2;
       },
       ERR_BASE_PARAMETER, "--select does not combine with --grid"},
      {"more folds than samples", searchGrid, kThreeClasses,
       [](TrainingRequest &r, const TempDir &) {
         r.grid = true;
         r.folds = 7;
       },
       ERR_BASE_PARAMETER, "cross-validation needs between 2 and 6 folds"},
  };
  for (const Case &c : cases) {
    TrainingRequest r = request(c.labels);
    c.change(r, dir);
    const Outcome outcome = runForm(c.form, r);
    EXPECT_EQ(outcome.status.code(), c.status) << c.name;
    EXPECT_EQ(outcome.status.cause().rfind(c.cause, 0), 0u)
        << c.name << ": " << outcome.status.cause();
  }
}

// regression_mode=1 among the options makes the run a regression: numeric targets, the mean
// squared error.
TEST_F(Workflow, TellsRegressionFromTheOptions) {
  TrainingRequest r = request(kNumbers);
  r.setup.options = {"C=10", "regression_mode=1"};
  r.folds = 3;
  const Outcome outcome = runForm(crossValidateTraining, r);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.cause();
  EXPECT_EQ(outcome.out.rfind("cross-validation: 3 folds, mean squared error ", 0), 0u)
      << outcome.out;
}

// Three classes train one-vs-one; a class smaller than the folds is warned of after the figures,
// and only when the run succeeds.
TEST_F(Workflow, ThreeClassesGoOneVsOneAndWarnOnlyOnSuccess) {
  TrainingRequest r = request(kThreeClasses);
  r.model = dir.file("m.svm");
  Outcome outcome = runForm(trainModel, r);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.cause();
  EXPECT_EQ(outcome.out.rfind("trained: 3 classes one-vs-one, 3 machines, ", 0), 0u) << outcome.out;
  EXPECT_EQ(outcome.err, "");

  r = request(kThreeClasses);
  r.folds = 2;
  r.plan.shuffleSeed = 4;
  outcome = runForm(crossValidateTraining, r);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.cause();
  EXPECT_EQ(outcome.out.rfind("cross-validation: 2 folds, ", 0), 0u) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  r.folds = 3;
  r.plan.threads = 3;
  outcome = runForm(crossValidateTraining, r);
  EXPECT_NE(outcome.err.find("norrigan-train: warning: class A has 2 samples, fewer than the 3 "
                             "folds"),
            std::string::npos)
      << outcome.err;
  r.setup.maxIterMillions = 0; // every pair's training refused: the warning is not shown
  outcome = runForm(crossValidateTraining, r);
  EXPECT_EQ(outcome.status.code(), ERR_ITERATION_COUNT);
  EXPECT_EQ(outcome.err, "");
}

// Every form that writes a model from the matrix stores the shape of the samples it was trained
// on (the kept genes for --select); the one-vs-one model keeps it once, for all its pairs. A model
// from an example file keeps none.
TEST_F(Workflow, ModelsFromTheMatrixKeepTheTrainingShape) {
  struct Case {
    const char *labels;
    Form form;
    int select;
    bool probability, grid;
    std::size_t genes;
  } cases[] = {
      {kTwoClasses, trainModel, 0, false, false, 2},
      {kTwoClasses, trainModel, 0, true, false, 2},
      {kTwoClasses, selectAndTrain, 1, false, false, 1},
      {kTwoClasses, searchGrid, 0, false, true, 2},
      {kThreeClasses, trainModel, 0, false, false, 2},
      {kThreeClasses, selectAndTrain, 1, false, false, 1},
  };
  for (const Case &c : cases) {
    TrainingRequest r = request(c.labels);
    r.model = dir.file("m.svm");
    r.select = c.select;
    r.probability = c.probability;
    r.grid = c.grid;
    r.folds = c.grid ? 2 : 0;
    const Outcome outcome = runForm(c.form, r);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.cause();
    const ClassModel model = readClassModel(r.model, 0);
    const TrainingShape &shape =
        model.oneVsOne() ? model.trainingShape : model.machines[0]->trainingShape;
    EXPECT_EQ(shape.samples, 6);
    ASSERT_EQ(shape.genes.size(), c.genes);
    // g2: 0.2 -0.3 0.1 0.4 3.1 2.5; every value sorted: -3 -2.7 -0.3 -0.1 0.1 0.2 0.2 0.4 2.5 ...
    if (c.genes == 2) {
      EXPECT_DOUBLE_EQ(shape.genes[1].mean, 1.0);
      EXPECT_EQ(shape.valueQuantiles[2], 0.2);
    }
  }
  // A model from an example file keeps none: it has no matrix.
  TrainingRequest r;
  r.fromExamples = true;
  r.exampleFormat = "dense-text";
  r.exampleFile = dir.write("examples.txt", "4 3\n3 0.1 1\n-3 0.2 -1\n2.5 -0.1 1\n-2.5 0 -1\n");
  r.model = dir.file("examples.svm");
  const Outcome outcome = runForm(trainModel, r);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.cause();
  EXPECT_TRUE(readClassModel(r.model, 0).machines[0]->trainingShape.empty());
}

} // namespace
