// The setup's machine judged by cross-validation, and the grid search over its settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "dense_set.h"
#include "kernel_choice.h"
#include "trainer/evaluation.h"

namespace {

// n examples on a line, the first half positive, the class given by the sign of the first
// coordinate; gene 2 is noise.
struct LineSet : DenseSet {
  // Signs and growing magnitudes leave a wide gap around zero: with n = 12 the positives run from
  // 1 to 2.25 and the negatives from -2.5 to -3.75. For an odd n the integer half rounds down, so
  // the negatives get the extra example.
  explicit LineSet(int n) {
    for (int i = 0; i < n; ++i) {
      const double x = (i < n / 2 ? 1 : -1) * (1 + 0.25 * i);
      // Since |x| is at least 1, the sign test never meets zero. Gene 2 cycles through 0 to 0.4
      // without regard to class.
      add({x, 0.1 * ((i * 7) % 5)}, x > 0 ? 1 : -1);
    }
    seal();
  }
};

// No seed means no shuffle, so the deal is the same on every run and exact counts can be asserted.
FoldPlan foldsOf(int folds, int threads = 1) { return FoldPlan{folds, std::nullopt, threads}; }

TEST(CrossValidateMachine, EveryExampleIsTestedOnceAndASeparableSetIsAllRight) {
  LineSet data(12);
  // 12 folds on 12 examples is the upper limit, where each fold tests a single example.
  for (int folds : {2, 3, 12}) {
    const Checked<CrossValidationResult> result =
        crossValidateMachine(MachineSetup{}, data.set, false, foldsOf(folds));
    ASSERT_TRUE(result.ok()) << result.status().cause();
    EXPECT_EQ(result->folds, folds);
    EXPECT_EQ(result->total, 12);
    EXPECT_EQ(result->correct, 12) << folds << " folds";
  }
}

TEST(CrossValidateMachine, RegressionReportsTheMeanSquaredError) {
  LineSet data(10);
  // Targets can be rewritten after seal(), because they live in the set itself and only the rows
  // are reached through pointers. They become an exact linear function of gene 1.
  for (std::size_t i = 0; i < data.rows.size(); ++i)
    data.set.targets[i] = 2 * data.rows[i][0];
  MachineSetup setup;
  setup.options = {"regression_mode=1"};
  // The regression flag is read back from the setup, so it cannot disagree with the option string
  // given to the machine.
  const Checked<CrossValidationResult> result =
      crossValidateMachine(setup, data.set, regressionMode(setup), foldsOf(5));
  ASSERT_TRUE(result.ok()) << result.status().cause();
  EXPECT_TRUE(result->regression);
  EXPECT_EQ(result->total, 10);
  EXPECT_TRUE(std::isfinite(result->meanSquaredError));
  EXPECT_GE(result->meanSquaredError, 0);
}

TEST(CrossValidateMachine, RefusesAFoldCountOutOfRangeAndAnUnknownOption) {
  LineSet data(4);
  // One fold leaves nothing to train on, and five is one more than the four examples.
  for (int folds : {1, 5})
    EXPECT_EQ(crossValidateMachine(MachineSetup{}, data.set, false, foldsOf(folds)).status().code(),
              ERR_BASE_PARAMETER)
        << folds;
  MachineSetup setup;
  setup.options = {"no_such_key=1"};
  const Checked<CrossValidationResult> result =
      crossValidateMachine(setup, data.set, false, foldsOf(2));
  // A bad option is told apart from a bad fold count by its code, and the cause has to name the
  // key the user mistyped.
  EXPECT_EQ(result.status().code(), ERR_INTERNAL);
  EXPECT_NE(result.status().cause().find("no_such_key"), std::string::npos)
      << result.status().cause();
}

// Alternating classes, the paired layout that index-mod-K folds turned into one-class folds.
TEST(CrossValidateMachine, ReportsEachClassAndIsTheSameOnAnyNumberOfThreads) {
  DenseSet data;
  for (int i = 0; i < 16; ++i) {
    const double sign = i % 2 == 0 ? 1 : -1;
    data.add({sign * (0.5 + 0.1 * i), 0.3 * ((i * 5) % 7)}, sign);
  }
  data.rows[1][0] = 2; // one -1 sample on the +1 side: wrong in every fold
  data.seal();
  const Checked<CrossValidationResult> one =
      crossValidateMachine(MachineSetup{}, data.set, false, foldsOf(2, 1));
  // Three threads for two folds, so the case of more threads than folds is covered too.
  const Checked<CrossValidationResult> two =
      crossValidateMachine(MachineSetup{}, data.set, false, foldsOf(2, 3));
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_EQ(one->classes[kPositive].correct, 8);
  EXPECT_EQ(one->classes[kNegative].correct, 7);
  EXPECT_EQ(one->classes[kNegative].total, 8);
  // The recalls are 8/8 and 7/8, whose mean 0.9375 is exact in binary, so plain equality is
  // enough.
  EXPECT_EQ(one->balancedAccuracy, (1 + 7.0 / 8) / 2);
  EXPECT_FALSE(one->oneClassPredicted());
  EXPECT_EQ(two->correct, one->correct);
  EXPECT_EQ(two->supportVectors, one->supportVectors);
}

TEST(GridSearch, RowsInOrderFailuresAreRowsAndTiesGoToSmallerCThenWiderKernel) {
  LineSet data(12);
  MachineSetup setup;
  setup.kernel.name = "gaussian";
  FoldPlan plan = foldsOf(3, 2);
  // C is the outer loop and the width the inner one, each in the order given: (4, 0.5), (4, 8),
  // (1, 0.5), (1, 8). C is listed in descending order on purpose for the tie check: the winner at
  // index 2 comes after the rows it ties with, so picking the first best row would fail.
  const std::vector<GridRow> rows =
      gridSearch(setup, data.set, Task::twoClasses, 2, {4, 1}, {0.5, 8}, plan);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].C, 4);
  EXPECT_EQ(*rows[1].stdDev, 8);
  // C 1 with a kernel this wide cannot separate the folds: a row with its status, not the end.
  EXPECT_EQ(rows[3].status.code(), ERR_NO_CONVERGENCE);
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(rows[r].result.balancedAccuracy, 1) << r << " " << rows[r].status.code();
  EXPECT_EQ(bestRow(rows), 2); // the smaller C
  // Both remaining rows have C 4, which leaves the width alone to break the tie.
  std::vector<GridRow> sameC(rows.begin(), rows.begin() + 2);
  EXPECT_EQ(bestRow(sameC), 1); // the wider kernel

  // The same grid on one thread instead of two must give the same figures, the failed row
  // included.
  plan.threads = 1;
  const std::vector<GridRow> again =
      gridSearch(setup, data.set, Task::twoClasses, 2, {4, 1}, {0.5, 8}, plan);
  for (std::size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(again[r].result.supportVectors, rows[r].result.supportVectors);

  MachineSetup starved = setup; // an iteration budget the solver refuses fails every fold
  starved.maxIterMillions = 0;
  // An empty width list still gives one row for each C. When no row succeeded there is no best
  // one, hence -1.
  const std::vector<GridRow> failed =
      gridSearch(starved, data.set, Task::twoClasses, 2, {1}, {}, plan);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].status.code(), ERR_ITERATION_COUNT);
  EXPECT_EQ(bestRow(failed), -1);
}

TEST(GridSearch, RowSetupsAddTheirCAfterTheOptionsAndSetTheirWidth) {
  MachineSetup setup;
  setup.kernel.name = "gaussian";
  setup.kernel.set("gamma", 2.0);
  setup.options = {"C=5"};
  // The row's fields are C, width, status and result. Its C is appended while the user's "C=5"
  // stays in front, and setting the width drops gamma, the other way to state it.
  const MachineSetup row = rowSetup(setup, GridRow{0.125, 3.0, {}, {}});
  EXPECT_EQ(row.options, (std::vector<std::string>{"C=5", "C=0.125"}));
  EXPECT_EQ(row.kernel.real("std-dev"), 3.0);
  EXPECT_FALSE(row.kernel.has("gamma"));
  EXPECT_EQ(defaultGridC().front(), 1.0 / 32);
  EXPECT_EQ(defaultGridC().back(), 32768);
  // Seven widths doubling from an eighth of the centre to eight times it.
  EXPECT_EQ(defaultGridWidths(10), (std::vector<double>{1.25, 2.5, 5, 10, 20, 40, 80}));
}

// The default C list sits at 2^-5 … 2^15 over the median of K(x, x): the same span for every
// kernel's units, today's powers of two for the gaussian kernel (K(x, x) = 1 exactly), and those
// powers too when the scale is no use.
TEST(GridC, IsPlacedByTheMedianOfTheKernelOnEachSample) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    KernelChoice kernel;
    std::vector<std::vector<double>> rows;
    double scale; // NaN: no use, the plain powers
  };
  // The dot kernel's K(x, x) is |x|², so the odd case has median 4. The fourth row of the even
  // case adds 9, and the median of 1, 4, 9, 25 is (4 + 9) / 2 = 6.5.
  const std::vector<std::vector<double>> three = {{3, 4}, {1, 0}, {0, 2}}; // |x|² 25, 1, 4
  const Case cases[] = {
      {"dot, odd count", kernelWith("dot", nullptr), three, 4},
      {"dot, even count", kernelWith("dot", nullptr), {{3, 4}, {1, 0}, {0, 2}, {0, 3}}, 6.5},
      {"polynomial",
       kernelWith("polynomial",
                  [](KernelChoice &k) {
                    // K(x, x) = (|x|² + 1)² gives 676, 4 and 25, with median 25.
                    k.set("degree", 2);
                    k.set("scale", 1.0);
                    k.set("shift", 1.0);
                  }),
       three, 25},
      {"gaussian",
       kernelWith("gaussian", [](KernelChoice &k) { k.set("std-dev", 0.37); }),
       {{1e6, -3e5}, {0.1, 0.2}, {7, 8}},
       1},
      {"dot, all zero", kernelWith("dot", nullptr), {{0, 0}, {0, 0}, {0, 0}}, std::nan("")},
      {"dot beyond doubles",
       kernelWith("dot", nullptr),
       {{1e200, 0}, {1e200, 1}, {1e200, 2}},
       std::nan("")},
      {"negative sigmoid",
       kernelWith("sigmoid",
                  [](KernelChoice &k) {
                    k.set("scale", 0.001);
                    // The shift outweighs 0.001·|x|² on all three rows, so tanh is negative
                    // throughout.
                    k.set("shift", -5.0);
                  }),
       three, std::nan("")},
  };
  for (const Case &c : cases) {
    DenseSet data;
    // The count is read before the row goes in, so targets alternate starting with +1 and both
    // classes are present.
    for (const std::vector<double> &row : c.rows)
      data.add(row, data.set.targets.size() % 2 == 0 ? 1 : -1);
    data.seal();
    MachineSetup setup;
    setup.kernel = c.kernel;
    const double scale = kernelScale(setup, data.set);
    const std::vector<double> grid = defaultGridC(scale);
    ASSERT_EQ(grid.size(), 11u) << c.what;
    // NaN equals nothing, itself included, so the marker needs isnan and these cases must leave
    // before the comparisons below.
    if (std::isnan(c.scale)) {
      // Zero comes from the all-zero rows, infinity from 1e200 squared, and a negative value from
      // the sigmoid.
      EXPECT_TRUE(scale == 0 || scale == inf || scale < 0) << c.what << ": " << scale;
      EXPECT_EQ(grid, defaultGridC()) << c.what;
      continue;
    }
    EXPECT_EQ(scale, c.scale) << c.what;
    // Exponents go from -5 to 15 in steps of two, which makes the 11 values. With scale 4 the
    // first is 2^-5 / 4 = 2^-7 and the last 2^15 / 4 = 8192.
    for (std::size_t k = 0; k < grid.size(); ++k)
      EXPECT_EQ(grid[k], std::ldexp(1.0, -5 + 2 * static_cast<int>(k)) / c.scale) << c.what;
  }
}

} // namespace
