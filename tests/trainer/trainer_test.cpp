// In-process tests of what norrigan-train does beyond the library: the labels file, picking the
// training samples out of a matrix, and K-fold cross-validation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/status.h"
#include "dense_set.h"
#include "support/files.h"
#include "trainer/checks.h"
#include "trainer/evaluation.h"
#include "trainer/labels.h"
#include "trainer/session.h"
#include "trainer/width.h"

namespace {

// Runs label reading, sample picking, fold assignment, cross-validation, kernel widths, job
// running and grid search on small inputs whose results can be worked out by hand. The label cases
// share one parameterised test, which writes each text to a temporary file and reads it back as
// rows. The other data tests build sets in memory that point at rows held by the test, so those
// rows must outlive the set. Such a set goes with a MachineSetup to crossValidate, or to
// gridSearch, whose rows bestRow then ranks. Most failures come back as a status, often with an
// error text, while runJobs passes on the exception itself.
struct LabelsCase {
  const char *name;
  const char *text;
  bool regression;
  int status;
  std::vector<std::pair<std::string, double>> rows; // when STATUS_OK
  const char *errorPart;                            // when not
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// LabelsCase. Without it a failure would show the case as raw bytes.
void PrintTo(const LabelsCase &c, std::ostream *os) { *os << c.name; }

class LabelsFile : public testing::TestWithParam<LabelsCase> {};

TEST_P(LabelsFile, ReadsOrRefusesNamingTheLine) {
  const LabelsCase &c = GetParam();
  TempDir dir;
  std::vector<LabelRow> rows;
  std::string error;
  EXPECT_EQ(readLabelFile(dir.write("labels.txt", c.text), c.regression, rows, error), c.status);
  // The expected status decides what is looked at next: a refusal is judged by its message alone,
  // and the rows are not compared.
  if (c.status != STATUS_OK) {
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    return;
  }
  // A wrong count stops the test here, before the loop could index past the end of the expected
  // rows.
  ASSERT_EQ(rows.size(), c.rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].sample, c.rows[i].first);
    EXPECT_EQ(rows[i].target, c.rows[i].second);
  }
}

// The names double as test names through the lambda at the end, so they must be unique and made of
// letters, digits or underscores. Some texts hold more than one point: the CRLF case also lacks a
// final newline, "1x" starts with a valid number and must still be refused, and "inf" is refused
// although regression accepts numbers other than +1 and -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelsFile,
    testing::Values(
        LabelsCase{"Classes", "A\t1\nB\t-1\n", false, STATUS_OK, {{"A", 1}, {"B", -1}}, ""},
        LabelsCase{"CrlfAndBlankLines",
                   "A\t1\r\n\r\n\nB\t-1",
                   false,
                   STATUS_OK,
                   {{"A", 1}, {"B", -1}},
                   ""},
        LabelsCase{
            "NamesKeepBlanks", "sample one\t+1\n", false, STATUS_OK, {{"sample one", 1}}, ""},
        LabelsCase{"RegressionTargets",
                   "A\t2.5\nB\t-1e3\n",
                   true,
                   STATUS_OK,
                   {{"A", 2.5}, {"B", -1000}},
                   ""},
        LabelsCase{"NoTab", "A\t1\nB 1\n", false, ERR_DATA_CORRUPTED, {}, "line 2"},
        LabelsCase{"ClassOtherThanPlusMinusOne",
                   "A\t2\n",
                   false,
                   ERR_DATA_CORRUPTED,
                   {},
                   "is not +1 or -1"},
        LabelsCase{"TrailingText", "A\t1\nB\t1x\n", false, ERR_DATA_CORRUPTED, {}, "'1x'"},
        LabelsCase{"NotFinite", "A\tinf\n", true, ERR_DATA_CORRUPTED, {}, "is not a number"},
        LabelsCase{"ListedTwice",
                   "A\t1\nB\t-1\nA\t-1\n",
                   false,
                   ERR_DATA_CORRUPTED,
                   {},
                   "already listed on line 1"}),
    [](const auto &item) { return std::string(item.param.name); });

// A plain test can share the suite's name because the parameterised ones are registered under
// Cases/LabelsFile. The path is never written to, and the status differs from that of a file with
// bad contents.
TEST(LabelsFile, MissingFileIsAnOpenFailure) {
  TempDir dir;
  std::vector<LabelRow> rows;
  std::string error;
  EXPECT_EQ(readLabelFile(dir.file("absent"), false, rows, error), ERR_OPEN_INPUT);
}

// Four samples of two genes; the names are the matrix's column names.
struct SmallMatrix {
  // Declared before samples, which takes its pointers from here while the struct is being
  // initialised. Copying the struct would leave the copy pointing at the original.
  std::vector<std::vector<double>> columns{{1, 0}, {2, 0}, {-1, 0}, {-2, 0}};
  std::vector<const double *> samples{columns[0].data(), columns[1].data(), columns[2].data(),
                                      columns[3].data()};
  std::vector<const char *> names{"S1", "S2", "S3", "S4"};

  // Numeric rows: sample, target, line.
  static LabelRow row(const char *sample, double target, int line) {
    LabelRow r;
    r.sample = sample;
    r.target = target;
    r.line = line;
    return r;
  }
  // The counts 4 and 2 must match the columns above. On success the set points into this struct,
  // so it must not be used after the struct is gone.
  int select(const std::vector<LabelRow> &labels, TrainingSet &set, std::string &error) {
    return selectSamples(samples.data(), names.data(), 4, 2, labels, set, error);
  }
};

TEST(SelectSamples, TakesTheListedColumnsInMatrixOrder) {
  SmallMatrix m;
  TrainingSet set;
  std::string error;
  // S4 is listed before S1, yet S1 is expected first because it is column 0; each target has to
  // move along with its sample.
  ASSERT_EQ(m.select({SmallMatrix::row("S4", -1, 1), SmallMatrix::row("S1", 1, 2)}, set, error),
            STATUS_OK)
      << error;
  EXPECT_EQ(set.dim, 2);
  ASSERT_EQ(set.size(), 2);
  EXPECT_EQ(set.dense[0], m.samples[0]);
  EXPECT_EQ(set.targets[0], 1);
  EXPECT_EQ(set.dense[1], m.samples[3]);
  EXPECT_EQ(set.targets[1], -1);
}

TEST(SelectSamples, RefusesASampleMissingOrNamedTwice) {
  SmallMatrix m;
  TrainingSet set;
  std::string error;
  EXPECT_EQ(m.select({SmallMatrix::row("S1", 1, 1), SmallMatrix::row("S9", -1, 2)}, set, error),
            ERR_DATA_CORRUPTED);
  EXPECT_NE(error.find("line 2: sample S9 is not in the matrix"), std::string::npos) << error;
  // S1 now names columns 0 and 2, so the single label for it cannot be matched to one column.
  m.names[2] = "S1";
  EXPECT_EQ(m.select({SmallMatrix::row("S1", 1, 1)}, set, error), ERR_DATA_CORRUPTED);
  EXPECT_NE(error.find("names more than one column"), std::string::npos) << error;
}

// n examples on a line, the first half positive, the class given by the sign of the first
// coordinate; gene 2 is noise.
struct LineSet : DenseSet {
  // With n = 12 the positives run from 1 to 2.25 and the negatives from -2.5 to -3.75, which
  // leaves a wide gap around zero. The second gene cycles through 0, 0.2, 0.4, 0.1 and 0.3
  // whatever the class.
  explicit LineSet(int n) {
    for (int i = 0; i < n; ++i) {
      const double x = (i < n / 2 ? 1 : -1) * (1 + 0.25 * i);
      add({x, 0.1 * ((i * 7) % 5)}, x > 0 ? 1 : -1);
    }
    seal();
  }
};

TEST(CrossValidate, EveryExampleIsTestedOnceAndASeparableSetIsAllRight) {
  LineSet data(12);
  MachineSetup setup; // dot kernel
  // The last count equals the number of examples, so each fold tests a single one. The total has
  // to stay 12 for every count, since folds neither overlap nor leave examples out.
  for (int folds : {2, 3, 12}) {
    CrossValidationResult result;
    std::string error;
    ASSERT_EQ(crossValidate(setup, data.set, folds, result, error), STATUS_OK) << error;
    EXPECT_EQ(result.folds, folds);
    EXPECT_EQ(result.total, 12);
    EXPECT_EQ(result.correct, 12) << folds << " folds";
  }
}

TEST(CrossValidate, RegressionReportsTheMeanSquaredError) {
  LineSet data(10);
  // The targets are replaced by twice the first gene, an exact linear relation that the dot kernel
  // can represent.
  for (std::size_t i = 0; i < data.rows.size(); ++i)
    data.set.targets[i] = 2 * data.rows[i][0];
  MachineSetup setup;
  setup.options = {"regression_mode=1"};
  CrossValidationResult result;
  std::string error;
  ASSERT_EQ(crossValidate(setup, data.set, 5, result, error), STATUS_OK) << error;
  EXPECT_EQ(result.total, 10);
  EXPECT_TRUE(std::isfinite(result.meanSquaredError));
  EXPECT_GE(result.meanSquaredError, 0);
}

TEST(CrossValidate, RefusesAFoldCountOutOfRangeAndAnUnknownOption) {
  LineSet data(4);
  CrossValidationResult result;
  std::string error;
  // Four examples allow 2 to 4 folds, so 1 and 5 are the nearest counts outside the range on
  // either side.
  for (int folds : {1, 5})
    EXPECT_EQ(crossValidate(MachineSetup{}, data.set, folds, result, error), ERR_BASE_PARAMETER)
        << folds;
  MachineSetup setup;
  setup.options = {"no_such_key=1"};
  EXPECT_EQ(crossValidate(setup, data.set, 2, result, error), ERR_INTERNAL);
  EXPECT_NE(error.find("no_such_key"), std::string::npos) << error;
}

} // namespace

namespace {

// The setter is a plain function pointer, so only lambdas without captures can be passed. A null
// one leaves the choice with nothing but its name.
KernelChoice kernelWith(const char *name, void (*set)(KernelChoice &)) {
  KernelChoice choice;
  choice.name = name;
  if (set)
    set(choice);
  return choice;
}

TEST(SettingChecks, AliasesAndGammaBuildTheSameKernels) {
  // Gamma corresponds to one over the squared width, and 1 / 2² = 0.25, so the two aliases must
  // give equal formulas.
  KernelChoice byGamma = kernelWith("rbf", [](KernelChoice &k) { k.gamma = 0.25; });
  KernelChoice byWidth = kernelWith("gaussian", [](KernelChoice &k) { k.stdDev = 2; });
  StandardSVM a, b;
  EXPECT_EQ(makeKernel(byGamma, &a)->formula().gamma, makeKernel(byWidth, &b)->formula().gamma);
  EXPECT_EQ(registryKernelName("linear"), "dot");
  StandardSVM c;
  EXPECT_EQ(makeKernel(kernelWith("linear", nullptr), &c)->kernelType, 0);
}

} // namespace

namespace {

// Points on a line at 0, 1, 3 and 7: squared distances 1, 4, 9, 16, 36, 49, median 12.5.
TEST(DataWidth, IsTheMedianSquaredDistanceOverAllPairs) {
  // The second coordinate is 5 throughout and adds nothing to any distance.
  const std::vector<std::vector<double>> points{{0, 5}, {1, 5}, {3, 5}, {7, 5}};
  TrainingSet set;
  set.dim = 2;
  // The loop variable must be a reference: the set stores the address of each point's data, and
  // that of a copy would dangle after its turn.
  for (const auto &p : points) {
    set.dense.push_back(p.data());
    set.targets.push_back(1);
  }
  DataWidth width = medianSquaredDistance(set);
  EXPECT_EQ(width.pairs, 6);
  // Six pairs have no single middle value, so the median is the mean of the third and fourth: (9 +
  // 16) / 2 = 12.5.
  EXPECT_EQ(width.medianSquaredDistance, 12.5);

  KernelChoice gaussian = kernelWith("rbf", nullptr);
  ASSERT_TRUE(widthFromData(gaussian, set));
  EXPECT_EQ(*gaussian.stdDev, std::sqrt(12.5));
  // A gamma already given takes precedence: the function returns false and sets no width beside
  // it.
  KernelChoice given = kernelWith("gaussian", [](KernelChoice &k) { k.gamma = 2; });
  EXPECT_FALSE(widthFromData(given, set));
  EXPECT_FALSE(given.stdDev);
  KernelChoice dot;
  EXPECT_FALSE(widthFromData(dot, set));
}

// A set too large for all pairs: a fixed sample, the same on every call, near the true median.
TEST(DataWidth, LargeSetsUseAFixedSampleOfPairs) {
  std::vector<double> values;
  TrainingSet set;
  set.dim = 1;
  for (int i = 0; i < 400; ++i)
    values.push_back(i);
  // Pointers are taken only once all values are in place, because a growing vector may move its
  // elements. The reference matters for the same reason.
  for (const double &v : values) {
    set.dense.push_back(&v);
    set.targets.push_back(1);
  }
  const DataWidth a = medianSquaredDistance(set), b = medianSquaredDistance(set);
  // 400 points form 400 * 399 / 2 = 79,800 pairs, and the count reported is that of the pairs
  // used.
  EXPECT_EQ(a.pairs, kWidthPairLimit);
  EXPECT_EQ(a.medianSquaredDistance, b.medianSquaredDistance);
  // |i - j| of two uniform points has median about 0.29 of the range: 117² ≈ 13,700.
  EXPECT_NEAR(a.medianSquaredDistance, 13700, 1500);
}

} // namespace

namespace {

struct FoldCase {
  const char *name;
  std::vector<double> targets;
  bool regression;
  int folds;
  // The fold of each example, in the order of the targets.
  std::vector<int> expected;
};

TEST(AssignFolds, DealsEachClassOverTheFoldsInOrder) {
  // Positives are dealt first and negatives carry on from the fold where they stopped. In the
  // first case the positives at 0, 2 and 4 get folds 0, 1, 0, so the negatives at 1, 3 and 5 get
  // 1, 0, 1. Regression ignores the targets and uses the index alone.
  const FoldCase cases[] = {
      {"alternating classes", {1, -1, 1, -1, 1, -1}, false, 2, {0, 1, 1, 0, 0, 1}},
      {"classes in blocks", {1, 1, 1, -1, -1, -1}, false, 3, {0, 1, 2, 0, 1, 2}},
      {"uneven classes", {-1, 1, 1, 1, 1, -1}, false, 2, {0, 0, 1, 0, 1, 1}},
      {"regression: index mod K", {5, 1, 1, 3, 2}, true, 2, {0, 1, 0, 1, 0}},
  };
  for (const FoldCase &c : cases) {
    FoldPlan plan;
    plan.folds = c.folds;
    EXPECT_EQ(assignFolds(c.targets, c.regression, plan), c.expected) << c.name;
  }
}

TEST(AssignFolds, AShuffleKeepsTheClassesBalancedAndDependsOnTheSeedAlone) {
  std::vector<double> targets;
  for (int i = 0; i < 40; ++i)
    targets.push_back(i < 30 ? 1 : -1);
  FoldPlan plan;
  plan.folds = 5;
  plan.shuffleSeed = 7;
  const std::vector<int> a = assignFolds(targets, false, plan);
  EXPECT_EQ(a, assignFolds(targets, false, plan));
  // The plan without a seed deals in index order, so a different result shows that the shuffle
  // took place.
  EXPECT_NE(a, assignFolds(targets, false, FoldPlan{5, std::nullopt, 1}));
  // 30 positives and 10 negatives over five folds come to 6 and 2 in each, whatever the seed.
  for (int fold = 0; fold < 5; ++fold) {
    int positives = 0, negatives = 0;
    for (int i = 0; i < 40; ++i)
      if (a[i] == fold)
        ++(targets[i] > 0 ? positives : negatives);
    EXPECT_EQ(positives, 6) << fold;
    EXPECT_EQ(negatives, 2) << fold;
  }
}

// Alternating classes, the paired layout that index-mod-K folds turned into one-class folds.
TEST(CrossValidate, ReportsEachClassAndIsTheSameOnAnyNumberOfThreads) {
  DenseSet data;
  for (int i = 0; i < 16; ++i) {
    const double sign = i % 2 == 0 ? 1 : -1;
    data.add({sign * (0.5 + 0.1 * i), 0.3 * ((i * 5) % 7)}, sign);
  }
  data.rows[1][0] = 2; // one -1 sample on the +1 side: wrong in every fold
  data.seal();
  const TrainingSet &set = data.set;
  CrossValidationResult one, two;
  std::string error;
  FoldPlan plan;
  plan.threads = 1;
  ASSERT_EQ(crossValidate(MachineSetup{}, set, 2, one, error, plan), STATUS_OK) << error;
  // More threads than the two folds, so this also covers threads that have no fold to run.
  plan.threads = 3;
  ASSERT_EQ(crossValidate(MachineSetup{}, set, 2, two, error, plan), STATUS_OK) << error;
  EXPECT_EQ(one.classes[kPositive].correct, 8);
  EXPECT_EQ(one.classes[kNegative].correct, 7);
  EXPECT_EQ(one.classes[kNegative].total, 8);
  // Eight of eight positives and seven of eight negatives give (1 + 0.875) / 2 = 0.9375, exact in
  // binary, so plain equality holds.
  EXPECT_EQ(one.balancedAccuracy, (1 + 7.0 / 8) / 2);
  EXPECT_FALSE(one.oneClassPredicted());
  EXPECT_EQ(two.correct, one.correct);
  EXPECT_EQ(two.supportVectors, one.supportVectors);
}

// A fold that fails on another thread (out of memory in its cache, say) ends the run with a status
// as it would on one thread, instead of ending the process.
TEST(RunJobs, AJobThatThrowsOnAnotherThreadReachesTheCaller) {
  for (int threads : {1, 2, 3}) {
    // Each job has its own element, allocated beforehand, so the threads can count without a lock.
    std::vector<int> runs(7, 0);
    EXPECT_THROW(runJobs(7, threads,
                         [&](int k) {
                           // Job 4 throws before it counts, so its element stays 0. Jobs 5 and 6
                           // are left out of the check below, because other threads may or may not
                           // have started them by then.
                           if (k == 4)
                             throw std::bad_alloc();
                           ++runs[static_cast<std::size_t>(k)];
                         }),
                 std::bad_alloc)
        << threads << " threads";
    // Indices are handed out in order, so every one before the failing job ran, once.
    EXPECT_EQ(std::vector<int>(runs.begin(), runs.begin() + 5), (std::vector<int>{1, 1, 1, 1, 0}))
        << threads << " threads";
  }
}

TEST(GridSearch, RowsInOrderFailuresAreRowsAndTiesGoToSmallerCThenWiderKernel) {
  LineSet data(12);
  MachineSetup setup;
  setup.kernel.name = "gaussian";
  FoldPlan plan;
  plan.folds = 3;
  plan.threads = 2;
  // C varies slowest, which gives the rows (4, 0.5), (4, 8), (1, 0.5) and (1, 8), in the order
  // listed and not sorted.
  const std::vector<GridRow> rows = gridSearch(setup, data.set, {4, 1}, {0.5, 8}, plan);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].C, 4);
  EXPECT_EQ(*rows[1].stdDev, 8);
  // C 1 with a kernel this wide cannot separate the folds: a row with its status, not the end.
  EXPECT_EQ(rows[3].status, ERR_NO_CONVERGENCE);
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(rows[r].result.balancedAccuracy, 1) << r << " " << rows[r].status;
  // Rows 0, 1 and 2 all reach a balanced accuracy of 1, so the tie rule decides, and row 2 is the
  // one with C 1.
  EXPECT_EQ(bestRow(rows), 2); // the smaller C
  // With row 2 gone both rows have C 4, which leaves the widths 0.5 and 8 to break the tie.
  std::vector<GridRow> sameC(rows.begin(), rows.begin() + 2);
  EXPECT_EQ(bestRow(sameC), 1); // the wider kernel

  // One thread must give the same rows as two, so results may not depend on which thread finishes
  // first.
  plan.threads = 1;
  const std::vector<GridRow> again = gridSearch(setup, data.set, {4, 1}, {0.5, 8}, plan);
  for (std::size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(again[r].result.supportVectors, rows[r].result.supportVectors);

  MachineSetup starved = setup; // an iteration budget the solver refuses fails every fold
  starved.maxIterMillions = 0;
  // An empty list of widths still yields one row for each C.
  const std::vector<GridRow> failed = gridSearch(starved, data.set, {1}, {}, plan);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].status, ERR_ITERATION_COUNT);
  // When no row succeeded the index is -1, which callers must test for before using it.
  EXPECT_EQ(bestRow(failed), -1);
}

} // namespace
