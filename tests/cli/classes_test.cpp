// End-to-end tests of models of more than two classes: norrigan-train one-vs-one, and norrigan's
// vote, decision values and probabilities on its models.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/four_classes.h"
#include "support/process.h"
#include "support/text_table.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;
const std::string kPredict = NORRIGAN_BIN;

// Three groups on genes G1 and G2 (A high G1, B low G1, C high G2); the fourth of each is held
// out of training.
const char *kMatrix = "Gene\tA1\tB1\tC1\tA2\tB2\tC2\tA3\tB3\tC3\tA4\tB4\tC4\n"
                      "G1\t3.1\t-2.9\t0.2\t2.7\t-3.3\t-0.1\t3.4\t-2.6\t0.3\t2.9\t-3.0\t0.0\n"
                      "AFFX-Ctrl\t50\t50\t50\t50\t50\t50\t50\t50\t50\t50\t50\t50\n"
                      "G2\t0.1\t-0.2\t3.2\t-0.3\t0.2\t2.8\t0.0\t0.3\t3.3\t0.2\t-0.1\t3.0\n";
const char *kNamedLabels = "A1\tALL-B\nB1\tALL-T\nC1\tAML\nA2\tALL-B\nB2\tALL-T\nC2\tAML\n"
                           "A3\tALL-B\nB3\tALL-T\nC3\tAML\n";
const char *kExpected = "A1\tALL-B\nB1\tALL-T\nC1\tAML\nA2\tALL-B\nB2\tALL-T\nC2\tAML\n"
                        "A3\tALL-B\nB3\tALL-T\nC3\tAML\nA4\tALL-B\nB4\tALL-T\nC4\tAML\n";

class ManyClassesCommand : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, kMatrix);
    writeFile(labels, kNamedLabels);
  }
};

TEST_F(ManyClassesCommand, VoteNamesTheClassAndProbabilitiesSumToOne) {
  CommandResult r = runCommand(kTrain, {"--probability", matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(r.out.rfind("trained: 3 classes one-vs-one, 3 machines, ", 0), 0u) << r.out;
  r = runCommand(kPredict, {model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kExpected);

  r = runCommand(kPredict, {"--values", "--probabilities", model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  auto rows = rowsOf(r.out);
  ASSERT_EQ(rows.size(), 13u);
  // The first line names the columns: pairs in the model's pair order, then classes.
  EXPECT_EQ(rows.front(),
            (std::vector<std::string>{"sample", "label", "ALL-B vs ALL-T", "ALL-B vs AML",
                                      "ALL-T vs AML", "ALL-B", "ALL-T", "AML", "domain"}));
  rows.erase(rows.begin());
  const std::vector<std::string> classes = {"ALL-B", "ALL-T", "AML"};
  for (const auto &row : rows) {
    // Name, class, three pairs' values, three probabilities, and the domain check's verdict.
    ASSERT_EQ(row.size(), 2u + 3 + 3 + 1) << row[0];
    EXPECT_EQ(row.back(), "ok") << row[0];
    // Values of pairs (ALL-B, ALL-T), (ALL-B, AML), (ALL-T, AML): positive for the first class.
    const bool firstWinsBoth = std::stod(row[2]) > 0 && std::stod(row[3]) > 0;
    EXPECT_EQ(firstWinsBoth, row[1] == "ALL-B") << row[0];
    double sum = 0;
    std::size_t best = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double p = std::stod(row[5 + c]);
      EXPECT_TRUE(p >= 0 && p <= 1) << p;
      sum += p;
      if (p > std::stod(row[5 + best]))
        best = c;
    }
    EXPECT_NEAR(sum, 1, 1e-12) << row[0];
    EXPECT_EQ(classes[best], row[1]) << row[0]; // separable groups: vote and probability agree
  }
}

TEST_F(ManyClassesCommand, GenesMatchByNameAndIntegerClassesAreNamed) {
  writeFile(labels, "A1\t7\nB1\t2\nC1\t5\nA2\t7\nB2\t2\nC2\t5\nA3\t7\nB3\t2\nC3\t5\n");
  ASSERT_EQ(runCommand(kTrain, {matrix, labels, model}).exitStatus, 0);
  // The rows reordered and one row added: the model finds its genes by name.
  writeFile(matrix, "Gene\tA4\tB4\tC4\n"
                    "Extra\t9\t9\t9\n"
                    "G2\t0.2\t-0.1\t3.0\n"
                    "AFFX-Ctrl\t50\t50\t50\n"
                    "G1\t2.9\t-3.0\t0.0\n");
  CommandResult r = runCommand(kPredict, {model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "A4\t7\nB4\t2\nC4\t5\n");
  // Trained without --probability: nothing to give.
  r = runCommand(kPredict, {"--probabilities", model, matrix, "-"});
  EXPECT_EQ(r.exitStatus, ERR_BASE_PARAMETER);
  EXPECT_EQ(r.err, "norrigan: the model holds no probabilities (train it with --probability)\n");
  writeFile(matrix, "Gene\tA4\nG1\t2.9\n");
  r = runCommand(kPredict, {model, matrix, "-"});
  EXPECT_EQ(r.exitStatus, ERR_DATA_CORRUPTED);
  EXPECT_EQ(r.err, "2 of 3 model genes are not in the matrix: AFFX-Ctrl, G2\n");
}

TEST_F(ManyClassesCommand, InfoNamesThePairsAndCrossValidationVotes) {
  ASSERT_EQ(runCommand(kTrain, {"--kernel", "gaussian", "--std-dev", "3", matrix, labels, model})
                .exitStatus,
            0);
  CommandResult r = runCommand(kPredict, {"--info", model});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  const std::string lines[] = {
      "kernel: gaussian (std-dev 3)\n",
      "dimension: 3\n",
      "classes: 3 (ALL-B, ALL-T, AML)\n",
      "pairs: 3 (ALL-B vs ALL-T, ALL-B vs AML, ALL-T vs AML)\n",
      "storage: dense\n",
      "gene names: yes (3)\n",
      "probabilities: no\n",
  };
  for (const std::string &line : lines)
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

  // Three folds, each holding one sample of every class: all nine come back right.
  r = runCommand(kTrain, {"--cv", "3", matrix, labels});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "cross-validation: 3 folds, accuracy 100.00% (9/9 correct), balanced accuracy "
                   "100.00%; ALL-B 3/3, ALL-T 3/3, AML 3/3\n");
  // An AML sample labelled ALL-B: its fold misses it, and the pull it gives ALL-B in training
  // costs a true AML sample in another fold; the counts are per class.
  writeFile(labels, std::string(kNamedLabels) + "C4\tALL-B\n");
  r = runCommand(kTrain, {"--cv", "3", matrix, labels});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "cross-validation: 3 folds, accuracy 80.00% (8/10 correct), balanced accuracy "
                   "80.56%; ALL-B 3/4, ALL-T 3/3, AML 2/3\n");
  r = runCommand(kTrain, {"--cv", "11", matrix, labels});
  EXPECT_EQ(r.exitStatus, ERR_BASE_PARAMETER);
  // A shuffle deals each class anew; threads never change the figures.
  r = runCommand(kTrain, {"--shuffle", "7", "--cv", "3", matrix, labels});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.rfind("cross-validation: 3 folds, accuracy ", 0), 0u) << r.out;
  const CommandResult threads =
      runCommand(kTrain, {"--shuffle", "7", "--threads", "3", "--cv", "3", matrix, labels});
  EXPECT_EQ(threads.exitStatus, 0) << threads.err;
  EXPECT_EQ(threads.out, r.out);
}

// The grid cross-validates every setting one-vs-one, picks the best by balanced accuracy (ties to
// the smaller C) and trains the model of that setting.
TEST_F(ManyClassesCommand, GridSearchesOneVsOneAndTrainsTheBest) {
  CommandResult r =
      runCommand(kTrain, {"--grid", "--cv", "3", "--grid-c", "100,1", matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.rfind("grid: C 100: accuracy 100.00%, balanced accuracy 100.00%\n"
                        "grid: C 1: accuracy 100.00%, balanced accuracy 100.00%\n"
                        "best: C 1: accuracy 100.00%, balanced accuracy 100.00%\n"
                        "trained: 3 classes one-vs-one, 3 machines, ",
                        0),
            0u)
      << r.out;
  r = runCommand(kPredict, {model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, kExpected);
  // Without MODEL the table is all.
  r = runCommand(kTrain, {"--grid", "--cv", "3", "--grid-c", "1", matrix, labels});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "grid: C 1: accuracy 100.00%, balanced accuracy 100.00%\n"
                   "best: C 1: accuracy 100.00%, balanced accuracy 100.00%\n");
}

// Pairs train side by side, and inside folds when threads are left over (two folds on four
// threads, as in a grid of one setting): the model files, the lines and the out-of-fold outcomes
// are the same on any count.
TEST(FourClassesCommand, TrainAndCrossValidateTheSameOnAnyNumberOfThreads) {
  CommandFiles files;
  const FourClassStudy study = fourClassStudy(8);
  writeFile(files.matrix, study.matrix);
  writeFile(files.labels, study.labels);
  const std::string predictions = files.dir.file("predictions.tsv");
  std::vector<std::string> trained, crossValidated, searched;
  for (const char *threads : {"1", "2", "3", "4"}) {
    CommandResult r = runCommand(
        kTrain, {"--threads", threads, "--probability", files.matrix, files.labels, files.model});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("trained: 4 classes one-vs-one, 6 machines, ", 0), 0u) << r.out;
    trained.push_back(r.out + readFile(files.model));
    r = runCommand(kTrain, {"--threads", threads, "--cv", "2", "--probability", "--predictions",
                            predictions, files.matrix, files.labels});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    crossValidated.push_back(r.out + readFile(predictions));
    r = runCommand(kTrain, {"--threads", threads, "--grid", "--cv", "2", "--grid-c", "10",
                            files.matrix, files.labels, files.model});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    searched.push_back(r.out + readFile(files.model));
  }
  for (std::size_t k = 1; k < trained.size(); ++k) {
    EXPECT_EQ(trained[k], trained[0]) << k;
    EXPECT_EQ(crossValidated[k], crossValidated[0]) << k;
    EXPECT_EQ(searched[k], searched[0]) << k;
  }
}

} // namespace
