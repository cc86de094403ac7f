// Gene weights and recursive feature elimination: the ranking and the elimination schedule, the
// weights file, the genes an elimination keeps, and cross-validation of the whole procedure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "dense_set.h"
#include "support/bits.h"
#include "support/files.h"
#include "model/weights.h"
#include "trainer/evaluation.h"
#include "trainer/selection.h"
#include "trainer/session.h"

namespace {

TEST(RankByWeight, LargestMagnitudeFirstTiesInGeneOrderNotANumberLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> weights;
    std::vector<int> order;
  };
  const Case cases[] = {
      {{0.5, -2, 1}, {1, 2, 0}},
      {{-1, 1, 0, -1}, {0, 1, 3, 2}},
      {{nan, 0, -0.0, 3}, {3, 1, 2, 0}},
      {{}, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(rankByWeight(c.weights), c.order) << ::testing::PrintToString(c.weights);
}

TEST(GenesAfterRound, HalvesWhileMoreThanTwiceTheTargetRemainThenOneByOne) {
  struct Case {
    int remaining, keep, after;
  };
  const Case cases[] = {{100, 16, 50}, {33, 16, 17}, {32, 16, 31}, {17, 16, 16},
                        {16, 16, 16},  {5, 16, 5},   {3, 1, 2},    {2, 1, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(genesAfterRound(c.remaining, c.keep), c.after) << c.remaining << " " << c.keep;
}

TEST(WriteWeights, OneLinePerGeneInRankOrderReadingBackToTheSameDouble) {
  TempDir dir;
  const std::vector<std::string> genes{"A", "B", "C", "D"};
  const std::vector<double> weights{0.1 + 0.2, -1.0 / 3, 1e-300, -0.1 - 0.2};
  const std::string path = dir.file("weights.tsv");
  ASSERT_EQ(writeWeights(path, genes, weights), STATUS_OK);
  std::istringstream lines(readFile(path));
  const int expected[] = {1, 0, 3, 2};
  std::string line;
  for (int k : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::string::size_type tab = line.find('\t');
    EXPECT_EQ(line.substr(0, tab), genes[k]);
    EXPECT_TRUE(sameBits(std::strtod(line.c_str() + tab + 1, nullptr), weights[k])) << line;
  }
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_EQ(writeWeights(dir.file("no/such/folder"), genes, weights), ERR_OPEN_OUTPUT);
}

// Samples of two classes over eight genes: genes 2 and 5 carry the class (gene 5 more strongly),
// the others are small noise that never agrees with it.
struct GeneSet : DenseSet {
  explicit GeneSet(int n) {
    for (int i = 0; i < n; ++i) {
      const double sign = i % 2 == 0 ? 1 : -1;
      std::vector<double> row(8);
      for (int g = 0; g < 8; ++g)
        row[g] = 0.05 * (((i + 1) * (g + 3) * 7) % 11 - 5);
      row[2] = sign * (1 + 0.1 * (i % 3));
      row[5] = sign * (2 + 0.2 * (i % 4));
      add(std::move(row), sign);
    }
    seal();
  }
};

TEST(SelectGenes, KeepsTheInformativeGenesOnTheDocumentedSchedule) {
  GeneSet data(12);
  Selection selection;
  std::string error;
  ASSERT_EQ(selectGenes(MachineSetup{}, data.set, 2, selection, error), STATUS_OK) << error;
  EXPECT_EQ(selection.genes, (std::vector<int>{2, 5}));
  EXPECT_EQ(selection.rounds, 3); // 8 -> 4 -> 3 -> 2
  ASSERT_EQ(selectGenes(MachineSetup{}, data.set, 1, selection, error), STATUS_OK) << error;
  EXPECT_EQ(selection.genes, (std::vector<int>{5}));
  ASSERT_EQ(selectGenes(MachineSetup{}, data.set, 20, selection, error), STATUS_OK) << error;
  EXPECT_EQ(selection.genes.size(), 8u);
  EXPECT_EQ(selection.rounds, 0);

  MachineSetup gaussian;
  gaussian.kernel.name = "gaussian";
  EXPECT_EQ(selectGenes(gaussian, data.set, 2, selection, error), ERR_BASE_PARAMETER);
  EXPECT_NE(error.find("dot kernel"), std::string::npos) << error;
  MachineSetup starved;
  starved.maxIterMillions = 0;
  EXPECT_EQ(selectGenes(starved, data.set, 2, selection, error), ERR_ITERATION_COUNT);
}

TEST(GeneSubset, CopiesTheListedGenesInTheirOrder) {
  GeneSet data(4);
  const GeneSubset subset(data.set, {5, 0, 2});
  ASSERT_EQ(subset.set().dim, 3);
  ASSERT_EQ(subset.set().size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(sameBits(subset.set().dense[i][0], data.rows[i][5]));
    EXPECT_TRUE(sameBits(subset.set().dense[i][1], data.rows[i][0]));
    EXPECT_TRUE(sameBits(subset.set().dense[i][2], data.rows[i][2]));
    EXPECT_EQ(subset.set().targets[i], data.set.targets[i]);
  }
}

TEST(ModelWeights, AreBitForBitWhatWriteModelHandsOut) {
  GeneSet data(10);
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  std::string error;
  ASSERT_EQ(configureMachine(machine, MachineSetup{}, false, kernel, error), STATUS_OK);
  ASSERT_EQ(trainOn(machine, data.set, 10), STATUS_OK);
  TempDir dir;
  double *written = nullptr;
  ASSERT_EQ(machine.writeModel(dir.file("m.svm"), &written, nullptr), STATUS_OK);
  const std::vector<double> w = modelWeights(machine);
  ASSERT_EQ(w.size(), 8u);
  for (int k = 0; k < 8; ++k)
    EXPECT_TRUE(sameBits(w[k], written[k])) << k;
  std::free(written);
}

// The procedure sees each fold's examples only as its test part, and its decisions go back to the
// right examples: an oracle scores every example, its negation none.
TEST(CrossValidateProcedure, TrainsWithoutTheFoldAndScoresItsDecisionsInOrder) {
  GeneSet data(10);
  for (double sign : {1.0, -1.0}) {
    auto oracle = [&](const TrainingSet &train, const TrainingSet &test,
                      std::vector<double> &decisions, int &supportVectors, std::string &) {
      for (const double *x : test.dense)
        for (const double *y : train.dense)
          if (x == y)
            return ERR_INTERNAL;
      if (train.size() + test.size() != 10)
        return ERR_INTERNAL;
      for (double t : test.targets)
        decisions.push_back(sign * t);
      supportVectors = 3;
      return STATUS_OK;
    };
    CrossValidationResult result;
    std::string error;
    FoldPlan plan;
    plan.threads = 2;
    ASSERT_EQ(crossValidateProcedure(MachineSetup{}, oracle, data.set, 5, result, error, plan),
              STATUS_OK);
    EXPECT_EQ(result.total, 10);
    EXPECT_EQ(result.correct, sign > 0 ? 10 : 0);
    EXPECT_EQ(result.supportVectors, 3);
  }
}

TEST(CrossValidateSelection, SelectsOnEachTrainingFoldTheSameOnAnyNumberOfThreads) {
  GeneSet data(12);
  data.rows[3][5] = 2.5; // a -1 sample on the +1 side of the strong gene
  CrossValidationResult one, three;
  std::string error;
  FoldPlan plan;
  ASSERT_EQ(crossValidateSelection(MachineSetup{}, data.set, 1, 3, one, error, plan), STATUS_OK)
      << error;
  plan.threads = 3;
  ASSERT_EQ(crossValidateSelection(MachineSetup{}, data.set, 1, 3, three, error, plan), STATUS_OK)
      << error;
  EXPECT_EQ(one.total, 12);
  EXPECT_LT(one.correct, 12); // one gene alone cannot place the odd sample
  EXPECT_EQ(three.correct, one.correct);
  EXPECT_EQ(three.supportVectors, one.supportVectors);
  EXPECT_EQ(crossValidateSelection(MachineSetup{}, data.set, 1, 13, one, error, plan),
            ERR_BASE_PARAMETER);
}

} // namespace

// A fold that fails reports the first failing fold's status and line, on any number of threads.
TEST(CrossValidateProcedure, AFailingFoldGivesItsStatusAndLine) {
  GeneSet data(10);
  auto failing = [](const TrainingSet &, const TrainingSet &test, std::vector<double> &decisions,
                    int &, std::string &error) {
    if (test.targets.front() < 0) {
      error = "fold of a negative example";
      return ERR_DATA_CORRUPTED;
    }
    decisions.assign(test.targets.size(), 1.0);
    return STATUS_OK;
  };
  for (int threads : {1, 2}) {
    CrossValidationResult result;
    std::string error;
    FoldPlan plan;
    plan.threads = threads;
    EXPECT_EQ(crossValidateProcedure(MachineSetup{}, failing, data.set, 10, result, error, plan),
              ERR_DATA_CORRUPTED);
    EXPECT_EQ(error, "fold of a negative example") << threads << " threads";
  }
}
