// End-to-end tests of norrigan-train's gene weights and gene selection: the files and lines the
// built command writes, a selected model labelling a full matrix by gene name, and the settings
// it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_text.h"
#include "support/four_classes.h"
#include "support/process.h"
#include "support/text_table.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;
const std::string kPredict = NORRIGAN_BIN;

// G2 and G4 carry the classes; G1 and G3 are noise. Eight samples train, P5 and N5 are held out.
const char *kMatrix = "Gene\tP1\tN1\tP2\tN2\tP3\tN3\tP4\tN4\tP5\tN5\n"
                      "G1\t0.1\t0.2\t-0.1\t0.0\t0.2\t-0.2\t0.1\t0.1\t0.0\t0.1\n"
                      "G2\t2.0\t-2.2\t1.8\t-1.9\t2.4\t-2.1\t2.2\t-1.7\t2.0\t-2.0\n"
                      "G3\t-0.2\t0.1\t0.1\t-0.1\t0.0\t0.2\t-0.1\t0.0\t0.1\t0.0\n"
                      "G4\t1.1\t-0.9\t1.0\t-1.2\t0.8\t-1.0\t1.2\t-1.1\t1.0\t-1.0\n";
const char *kLabels = "P1\tALL\nN1\tAML\nP2\tALL\nN2\tAML\nP3\tALL\nN3\tAML\nP4\tALL\nN4\tAML\n";

class SelectionCommand : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, kMatrix);
    writeFile(labels, kLabels);
  }
  std::string weights = dir.file("weights.tsv");
};

// The genes of a weights file in order, with the magnitudes checked to fall.
std::vector<std::string> rankedGenes(const std::string &text) {
  std::vector<std::string> genes;
  std::istringstream lines(text);
  std::string line;
  double previous = 1e300;
  while (std::getline(lines, line)) {
    const std::string::size_type tab = line.find('\t');
    const double size = std::abs(std::strtod(line.c_str() + tab + 1, nullptr));
    EXPECT_LE(size, previous) << line;
    previous = size;
    genes.push_back(line.substr(0, tab));
  }
  return genes;
}

TEST_F(SelectionCommand, WeightsListEveryGeneByMagnitude) {
  CommandResult r = runCommand(kTrain, {"--weights", weights, matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> genes = rankedGenes(readFile(weights));
  ASSERT_EQ(genes.size(), 4u);
  EXPECT_EQ(genes[0], "G2");
  EXPECT_EQ(genes[1], "G4");
}

TEST_F(SelectionCommand, SelectedModelHoldsTheKeptGenesAndLabelsAFullMatrixByName) {
  CommandResult r =
      runCommand(kTrain, {"--select", "2", "--weights", weights, matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.rfind("selection: 2 of 4 genes kept after 2 rounds of elimination\n"
                        "kept: G2\nkept: G4\ntrained: ",
                        0),
            0u)
      << r.out;
  const std::vector<std::string> genes = rankedGenes(readFile(weights));
  EXPECT_EQ(genes, (std::vector<std::string>{"G2", "G4"}));
  // The rows in another order, one more gene: norrigan finds the model's genes by name.
  writeFile(matrix,
            std::string("Gene\tP5\tN5\nG4\t1.0\t-1.0\nG9\t5\t5\nG1\t0\t0\nG2\t2.0\t-2.0\n"));
  ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
  EXPECT_EQ(readFile(result), "P5\tALL\nN5\tAML\n");
}

TEST_F(SelectionCommand, CrossValidationRepeatsTheSelection) {
  CommandResult r = runCommand(kTrain, {"--select", "1", "--cv", "4", matrix, labels});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "selection: 1 gene chosen anew on each training fold\n"
                   "cross-validation: 4 folds, accuracy 100.00% (8/8 correct), balanced accuracy "
                   "100.00%; ALL 4/4, AML 4/4, AUC 1.00000\n");
  EXPECT_FALSE(std::filesystem::exists(model));
}

TEST_F(SelectionCommand, RefusesWhatItCannotHonour) {
  const std::string examples = dir.write("train.txt", "4 3\n3 0.1 1\n-3 0.2 -1\n");
  struct Case {
    std::vector<std::string> args;
    std::string detail;
  } cases[] = {
      {{"--kernel", "rbf", "--weights", weights, matrix, labels, model},
       "--weights needs the dot kernel"},
      {{"--kernel", "polynomial", "--select", "2", matrix, labels, model},
       "--select needs the dot kernel"},
      {{"--weights", weights, "--examples", "dense-text", examples, model},
       "--weights needs MATRIX and LABELS (gene names), not --examples"},
      {{"--weights", weights, "--cv", "2", matrix, labels},
       "--weights needs a model to train (MODEL, no --cv)"},
      {{"--weights", weights, "--grid", matrix, labels},
       "--weights needs a model to train (MODEL, no --cv)"},
      {{"--select", "2", "--grid", matrix, labels, model}, "--select does not combine with --grid"},
  };
  for (const Case &c : cases) {
    CommandResult r = runCommand(kTrain, c.args);
    EXPECT_EQ(r.exitStatus, 13) << c.detail;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message(13) + c.detail + "\n");
    EXPECT_FALSE(std::filesystem::exists(model));
    EXPECT_FALSE(std::filesystem::exists(weights));
  }
  CommandResult r = runCommand(kTrain, {"--select", "0", matrix, labels, model});
  EXPECT_EQ(r.exitStatus, 13);
}

// Four classes, G3 separating them (class A lowest), the other five genes noise.
class ClassSelectionCommand : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    const FourClassStudy study = fourClassStudy(6);
    writeFile(matrix, study.matrix);
    writeFile(labels, study.labels);
    expected = study.labels;
  }
  std::string weights = dir.file("weights.tsv");
  std::string selected = dir.file("selected.tsv");
  std::string expected; // the labels of every sample of the matrix
};

// The weights file of several classes: a header naming the pairs, then every gene with one weight
// per pair, each read whole as a number, genes by the sum of their squared weights.
std::vector<std::vector<std::string>> classWeightRows(const std::string &text) {
  std::vector<std::vector<std::string>> rows = rowsOf(text);
  EXPECT_EQ(rows.at(0), (std::vector<std::string>{"gene", "A vs B", "A vs C", "A vs D", "B vs C",
                                                  "B vs D", "C vs D"}));
  double previous = 1e300;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), 7u) << r;
    double sum = 0;
    for (std::size_t c = 1; c < rows[r].size(); ++c) {
      char *end = nullptr;
      const double w = std::strtod(rows[r][c].c_str(), &end);
      EXPECT_EQ(*end, '\0') << rows[r][c];
      sum += w * w;
    }
    EXPECT_LE(sum, previous) << rows[r][0];
    previous = sum;
  }
  return rows;
}

TEST_F(ClassSelectionCommand, WeightsHaveAColumnPerPairAndRankTheSeparatingGeneFirst) {
  CommandResult r = runCommand(kTrain, {"--weights", weights, matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto rows = classWeightRows(readFile(weights));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[1][0], "G3");
  // Each pair is positive for its first class, which is the lower on G3.
  for (std::size_t c = 1; c < 7; ++c)
    EXPECT_LT(std::strtod(rows[1][c].c_str(), nullptr), 0) << rows[0][c];
}

TEST_F(ClassSelectionCommand, SelectionKeepsTheSeparatingGeneAndItsModelLabelsTheMatrix) {
  CommandResult r = runCommand(kTrain, {"--select", "1", "--weights", weights, "--selected",
                                        selected, matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.rfind("selection: 1 of 6 genes kept after 3 rounds of elimination\n"
                        "kept: G3\n"
                        "trained: 4 classes one-vs-one, 6 machines, ",
                        0),
            0u)
      << r.out;
  const auto rows = classWeightRows(readFile(weights));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "G3");
  EXPECT_EQ(readFile(selected), "gene\trank\nG3\t1\n");
  r = runCommand(kPredict, {model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

// Every fold selects anew; the figures and the genes are the same on any number of threads.
TEST_F(ClassSelectionCommand, CrossValidationRepeatsTheSelection) {
  for (const char *threads : {"1", "2", "4"}) {
    CommandResult r = runCommand(kTrain, {"--threads", threads, "--select", "1", "--cv", "2",
                                          "--selected", selected, matrix, labels});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "selection: 1 gene chosen anew on each training fold\n"
                     "cross-validation: 2 folds, accuracy 100.00% (24/24 correct), balanced "
                     "accuracy 100.00%; A 6/6, B 6/6, C 6/6, D 6/6\n")
        << threads;
    EXPECT_EQ(readFile(selected), "fold\tgene\trank\n1\tG3\t1\n2\tG3\t1\n") << threads;
    EXPECT_FALSE(std::filesystem::exists(model));
  }
}

} // namespace
