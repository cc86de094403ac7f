// Gene weights and recursive feature elimination: the ranking and the elimination schedule, the
// weights file, the genes an elimination keeps, and cross-validation of the whole procedure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "dense_set.h"
#include "model/weights.h"
#include "support/bits.h"
#include "support/files.h"
#include "trainer/cross_validation.h"
#include "trainer/selection.h"
#include "trainer/session.h"

namespace {

// NaN needs a rule of its own, as it compares false with everything and would leave a sort by
// magnitude without a consistent order. In {-1, 1, 0, -1} the three magnitudes of 1 tie and stay
// in the order 0, 1, 3. Zero and -0.0 tie as well.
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

// With 16 to keep, 33 is more than 32 and is halved, rounding up to 17; 32 is not, so only one
// gene goes. A count already at or below the target stays as it is: 5 remains 5, so a loop over
// rounds must stop there and not wait for 16.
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
  // Sums and thirds that a short decimal would not bring back: 0.1 + 0.2 is not the double 0.3. A
  // and D have the same magnitude with opposite signs, so they test the tie as well.
  const std::vector<double> weights{0.1 + 0.2, -1.0 / 3, 1e-300, -0.1 - 0.2};
  const std::string path = dir.file("weights.tsv");
  ASSERT_TRUE(writeWeights(path, genes, weights).ok());
  std::istringstream lines(readFile(path));
  // By magnitude: B with 1/3, then A and D tied at about 0.3 in gene order, then C with 1e-300.
  const int expected[] = {1, 0, 3, 2};
  std::string line;
  for (int k : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::string::size_type tab = line.find('\t');
    EXPECT_EQ(line.substr(0, tab), genes[k]);
    EXPECT_TRUE(sameBits(std::strtod(line.c_str() + tab + 1, nullptr), weights[k])) << line;
  }
  // No fifth line may follow the four genes.
  EXPECT_FALSE(std::getline(lines, line));
  const Status refused = writeWeights(dir.file("no/such/folder"), genes, weights);
  EXPECT_EQ(refused.code(), ERR_OPEN_OUTPUT);
  EXPECT_EQ(refused.cause(), "cannot write weights file " + dir.file("no/such/folder") +
                                 ": no such file or directory");
}

// Samples of two classes over eight genes: genes 2 and 5 carry the class (gene 5 more strongly),
// the others are small noise that never agrees with it.
struct GeneSet : DenseSet {
  // Even samples are +1 and odd ones -1. The remainder lies between 0 and 10, so the noise stays
  // within -0.25 and 0.25; sample 0, gene 0 gives 21 % 11 - 5 = 5, or 0.25. Gene 2 has magnitudes
  // from 1 to 1.2 and gene 5 from 2 to 2.6, well clear of the noise.
  explicit GeneSet(int n) {
    for (int i = 0; i < n; ++i) {
      const double sign = i % 2 == 0 ? 1 : -1;
      std::vector<double> row(8);
      for (int g = 0; g < 8; ++g)
        row[g] = 0.05 * (((i + 1) * (g + 3) * 7) % 11 - 5);
      // These two overwrite the noise written by the loop above, so they must come after it.
      row[2] = sign * (1 + 0.1 * (i % 3));
      row[5] = sign * (2 + 0.2 * (i % 4));
      add(std::move(row), sign);
    }
    // Called once, after the last row has been added; the tests read the set only after this.
    seal();
  }
};

// Keeping one gene leaves 5, the stronger, yet the result for two reads {2, 5}, in gene order.
// From 8 genes down to 2, the first round halves because 8 is more than 4; 4 is not, so the next
// rounds drop one gene each.
TEST(SelectGenes, KeepsTheInformativeGenesOnTheDocumentedSchedule) {
  GeneSet data(12);
  Checked<Selection> selection = selectGenes(MachineSetup{}, data.set, 2);
  ASSERT_TRUE(selection.ok()) << selection.status().cause();
  EXPECT_EQ(selection->genes, (std::vector<int>{2, 5}));
  EXPECT_EQ(selection->rounds, 3); // 8 -> 4 -> 3 -> 2
  selection = selectGenes(MachineSetup{}, data.set, 1);
  ASSERT_TRUE(selection.ok()) << selection.status().cause();
  EXPECT_EQ(selection->genes, (std::vector<int>{5}));
  // Asking for more genes than there are keeps all eight without a single round.
  selection = selectGenes(MachineSetup{}, data.set, 20);
  ASSERT_TRUE(selection.ok()) << selection.status().cause();
  EXPECT_EQ(selection->genes.size(), 8u);
  EXPECT_EQ(selection->rounds, 0);

  // Elimination ranks genes by their weights, and a gaussian kernel has no weight per gene, so the
  // request is refused and the cause names the kernel that is needed.
  MachineSetup gaussian;
  gaussian.kernel.name = "gaussian";
  selection = selectGenes(gaussian, data.set, 2);
  EXPECT_EQ(selection.status().code(), ERR_BASE_PARAMETER);
  EXPECT_NE(selection.status().cause().find("dot kernel"), std::string::npos);
  // With no iterations allowed the training fails, and its own status code has to come through the
  // selection.
  MachineSetup starved;
  starved.maxIterMillions = 0;
  EXPECT_EQ(selectGenes(starved, data.set, 2).status().code(), ERR_ITERATION_COUNT);
}

// The list is deliberately out of order: a subset that sorted its genes would put gene 0 in the
// first column, where gene 5 belongs. The targets go along unchanged.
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

// Bits are compared instead of values, so that even 0 and -0.0 count as different. The machine
// must be configured and trained before either set of weights can be taken from it.
TEST(ModelWeights, AreBitForBitWhatWriteModelHandsOut) {
  GeneSet data(10);
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  ASSERT_TRUE(configureMachine(machine, MachineSetup{}, false, kernel).ok());
  ASSERT_EQ(trainOn(machine, data.set, MachineSetup{}).code(), STATUS_OK);
  TempDir dir;
  // writeModel points this at an array with one weight per gene, which the caller releases with
  // free.
  double *written = nullptr;
  ASSERT_EQ(machine.writeModel(dir.file("m.svm"), &written, nullptr), STATUS_OK);
  const std::vector<double> w = modelWeights(machine);
  ASSERT_EQ(w.size(), 8u);
  for (int k = 0; k < 8; ++k)
    EXPECT_TRUE(sameBits(w[k], written[k])) << k;
  std::free(written);
}

// The two plans differ only in their last number, the threads. Equal counts and equal mean support
// vectors show that the result does not depend on how the folds are spread over them.
TEST(CrossValidateSelection, SelectsOnEachTrainingFoldTheSameOnAnyNumberOfThreads) {
  GeneSet data(12);
  // Written after sealing, so the test counts on the set reading the rows where they lie.
  data.rows[3][5] = 2.5; // a -1 sample on the +1 side of the strong gene
  const Checked<CrossValidationResult> one =
      crossValidateSelection(MachineSetup{}, data.set, false, 1, FoldPlan{3, std::nullopt, 1});
  const Checked<CrossValidationResult> three =
      crossValidateSelection(MachineSetup{}, data.set, false, 1, FoldPlan{3, std::nullopt, 3});
  ASSERT_TRUE(one.ok() && three.ok()) << one.status().cause() << three.status().cause();
  // Each of the 12 samples is judged once, by the fold that held it out.
  EXPECT_EQ(one->total, 12);
  EXPECT_LT(one->correct, 12); // one gene alone cannot place the odd sample
  EXPECT_EQ(three->correct, one->correct);
  EXPECT_EQ(three->supportVectors, one->supportVectors);
  // Twelve samples cannot fill 13 folds, so the plan is refused.
  EXPECT_EQ(crossValidateSelection(MachineSetup{}, data.set, false, 1, FoldPlan{13, {}, 1})
                .status()
                .code(),
            ERR_BASE_PARAMETER);
  MachineSetup gaussian;
  gaussian.kernel.name = "gaussian";
  EXPECT_EQ(
      crossValidateSelection(gaussian, data.set, false, 1, FoldPlan{3, {}, 1}).status().code(),
      ERR_BASE_PARAMETER);
}

} // namespace
