// The training set picked out of a matrix, the machine configured from the command's options and
// kernel choice, and whether the options ask for regression.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/status.h"
#include "dense_set.h"
#include "machine/machine.h"
#include "support/bits.h"
#include "trainer/cross_validation.h"
#include "kernel_choice.h"
#include "trainer/checks.h"
#include "trainer/session.h"

namespace {

// Four samples of two genes; the names are the matrix's column names.
struct SmallMatrix {
  // The samples are pointers into the columns, so columns must be declared first: members are
  // initialised in the order of declaration. A copy of this struct would still point at the
  // original's numbers. Each inner vector is one sample holding its two gene values.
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
  // The 4 and the 2 are the sample and gene counts of the columns above and must change with them.
  // The set returned points into this object, which therefore has to outlive it.
  Checked<TrainingSet> select(const std::vector<LabelRow> &labels) {
    return selectSamples(samples.data(), names.data(), 4, 2, labels);
  }
};

TEST(SelectSamples, TakesTheListedColumnsInMatrixOrder) {
  SmallMatrix m;
  // The labels come in the opposite order to the columns, so a set built in label order would
  // fail: S1 (column 0) must come first with target 1, then S4 (column 3) with -1.
  Checked<TrainingSet> picked =
      m.select({SmallMatrix::row("S4", -1, 1), SmallMatrix::row("S1", 1, 2)});
  ASSERT_TRUE(picked.ok()) << picked.status().cause();
  const TrainingSet &set = *picked;
  EXPECT_EQ(set.dim, 2);
  ASSERT_EQ(set.size(), 2);
  // These compare addresses, not values: the set refers to the matrix's own columns.
  EXPECT_EQ(set.dense[0], m.samples[0]);
  EXPECT_EQ(set.targets[0], 1);
  EXPECT_EQ(set.dense[1], m.samples[3]);
  EXPECT_EQ(set.targets[1], -1);
}

TEST(SelectSamples, RefusesASampleMissingOrNamedTwice) {
  SmallMatrix m;
  Checked<TrainingSet> missing =
      m.select({SmallMatrix::row("S1", 1, 1), SmallMatrix::row("S9", -1, 2)});
  EXPECT_EQ(missing.status().code(), ERR_DATA_CORRUPTED);
  EXPECT_EQ(missing.status().cause(), "labels file line 2: sample S9 is not in the matrix");
  // Columns 0 and 2 now both carry the name S1. The labels list it once, so the refusal is about
  // the matrix and not about a repeated label.
  m.names[2] = "S1";
  Checked<TrainingSet> twice = m.select({SmallMatrix::row("S1", 1, 1)});
  EXPECT_EQ(twice.status().code(), ERR_DATA_CORRUPTED);
  EXPECT_NE(twice.status().cause().find("names more than one column"), std::string::npos)
      << twice.status().cause();
}

TEST(MakeKernel, AliasesAndGammaBuildTheSameKernels) {
  // The two settings agree when gamma is one over the squared width: 1 / 2² = 0.25. Both numbers
  // are exact in binary, which lets the formulas be compared with plain equality.
  KernelChoice byGamma = kernelWith("rbf", [](KernelChoice &k) { k.set("gamma", 0.25); });
  KernelChoice byWidth = kernelWith("gaussian", [](KernelChoice &k) { k.set("std-dev", 2.0); });
  StandardSVM a, b;
  EXPECT_EQ(makeKernel(byGamma, &a)->formula().gamma, makeKernel(byWidth, &b)->formula().gamma);
  EXPECT_EQ(registryKernelName("linear"), "dot");
  StandardSVM c;
  EXPECT_EQ(makeKernel(kernelWith("linear", nullptr), &c)->kernelType, 0);
}

// The options alone say whether the machine is in regression mode, as the machine itself reads
// them: the last regression_mode option counts, and only "1" turns it on.
TEST(RegressionMode, IsWhatAConfiguredMachineWouldBe) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"regression_mode=1"},
      {"regression_mode=0"},
      {"C=2", "regression_mode=1", "eps_fin=0.1"},
      {"regression_mode=1", "regression_mode=0"},
      {"regression_mode=0", "regression_mode=1"},
  };
  for (const std::vector<std::string> &options : cases) {
    MachineSetup setup;
    setup.options = options;
    StandardSVM machine;
    std::unique_ptr<Kernel> kernel;
    // The expected mode is read from a configured machine instead of being written in the table,
    // so the test fails if the two readings of the options drift apart. A new machine for each
    // case keeps one case's mode out of the next.
    ASSERT_TRUE(configureMachine(machine, setup, false, kernel).ok());
    EXPECT_EQ(regressionMode(setup), machine.regression_mode) << ::testing::PrintToString(options);
  }
}

TEST(ConfigureMachine, RefusesAnUnknownOptionOrKernelNamingIt) {
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  MachineSetup setup;
  setup.options = {"no_such_key=1"};
  Status status = configureMachine(machine, setup, false, kernel);
  EXPECT_EQ(status.code(), ERR_INTERNAL);
  EXPECT_NE(status.cause().find("no_such_key"), std::string::npos) << status.cause();
  // The option is now one the machine accepts, which leaves the kernel name as the only cause for
  // refusal.
  setup.options = {"C=3"};
  setup.kernel.name = "cubic";
  status = configureMachine(machine, setup, false, kernel);
  EXPECT_EQ(status.code(), ERR_UNKNOWN_KERNEL);
  EXPECT_EQ(status.cause(), "unknown kernel: cubic");
}

} // namespace

namespace {

// Expression-like rows of which about one value in eight is not zero.
DenseSet mostlyZeros(int n, int dim, std::uint64_t seed) {
  // The seed fixes the generator's sequence, but how the distribution turns it into doubles is up
  // to the standard library, so tests should not rely on particular values.
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> value(0.5, 3);
  DenseSet d;
  for (int i = 0; i < n; ++i) {
    std::vector<double> row(static_cast<std::size_t>(dim), 0.0);
    // Non-zero values lie between 0.5 and 3, and even rows, the positive ones, are raised by 0.75
    // so that the classes differ.
    for (double &v : row)
      if (gen() % 8 == 0)
        v = value(gen) + (i % 2 ? 0.0 : 0.75);
    d.add(std::move(row), i % 2 ? -1 : 1);
  }
  d.seal();
  return d;
}

} // namespace

TEST(NonZeroLists, OnlyFiniteSetsMostlyOfZerosGetThem) {
  struct Case {
    const char *what;
    double density; // of non-zero values; 0.125 where mostlyZeros decides
    double bad;     // put into one value when not zero
    bool lists;
  } cases[] = {
      {"mostly zeros", 0.125, 0, true},
      {"half not zero", 0.5, 0, false},
      {"not a number", 0.125, std::numeric_limits<double>::quiet_NaN(), false},
      {"infinite", 0.125, std::numeric_limits<double>::infinity(), false},
  };
  for (const Case &c : cases) {
    DenseSet d = mostlyZeros(12, 40, 5);
    // Setting every second value to 1 makes at least 20 of the 40 values in a row non-zero. The
    // rows are changed after sealing, and the set sees it because it points at them.
    if (c.density > 0.25)
      for (auto &row : d.rows)
        for (std::size_t k = 0; k < row.size(); k += 2)
          row[k] = 1;
    // NaN compares unequal to everything, 0 included, so the "not a number" case enters this
    // branch too.
    if (c.bad != 0)
      d.rows[3][7] = c.bad;
    addNonZeroLists(d.set);
    // There is either one list for each row or none at all; a refused set skips the loop below.
    ASSERT_EQ(d.set.nonZeros.size(), c.lists ? d.rows.size() : 0u) << c.what;
    for (std::size_t i = 0; i < d.set.nonZeros.size(); ++i) {
      // Each list is expanded into a row of zeros until the entry with index -1 ends it. Equality
      // with the original row shows that no value was lost or misplaced.
      std::vector<double> back(40, 0.0);
      for (const SparseEntry *e = d.set.nonZeros[i]; e->index != -1; ++e)
        back[static_cast<std::size_t>(e->index)] = e->value;
      EXPECT_EQ(back, d.rows[i]) << c.what << ", row " << i;
    }
  }
  // A part keeps its rows' lists.
  DenseSet d = mostlyZeros(6, 30, 9);
  addNonZeroLists(d.set);
  // The indices are out of order, so the part must follow the order asked for and not that of the
  // full set.
  const std::vector<int> picked = {4, 1};
  const TrainingSet part = subset(d.set, picked);
  ASSERT_EQ(part.nonZeros.size(), 2u);
  EXPECT_EQ(part.nonZeros[0], d.set.nonZeros[4]);
  EXPECT_EQ(part.nonZeros[1], d.set.nonZeros[1]);
}

TEST(NonZeroLists, TrainTheSameMachineBitForBit) {
  for (const char *kernel : {"dot", "polynomial", "user"}) {
    DenseSet d = mostlyZeros(40, 60, 21);
    MachineSetup setup;
    setup.kernel = kernelWith(kernel, nullptr);
    setup.options = {"C=10"};
    std::vector<double> coefs[2];
    double biases[2];
    // The pass without lists has to come first, since both passes share one set and the lists stay
    // in it once added.
    for (int withLists : {0, 1}) {
      if (withLists)
        addNonZeroLists(d.set);
      ASSERT_EQ(d.set.nonZeros.empty(), withLists == 0) << kernel;
      StandardSVM machine;
      std::unique_ptr<Kernel> made;
      ASSERT_TRUE(configureMachine(machine, setup, false, made).ok()) << kernel;
      const Status trained = trainOn(machine, d.set, setup);
      ASSERT_TRUE(trained.ok()) << kernel << ": " << trained.cause();
      // Without this check the comparison below could pass with the lists never having reached the
      // machine.
      EXPECT_EQ(machine.nonZeroExamples != nullptr, withLists == 1) << kernel;
      coefs[withLists] = machine.svCoef;
      biases[withLists] = machine.b;
    }
    ASSERT_EQ(coefs[0].size(), coefs[1].size()) << kernel;
    // Plain equality would be too weak here, as it takes 0.0 and -0.0 for the same number.
    for (std::size_t i = 0; i < coefs[0].size(); ++i)
      EXPECT_TRUE(sameBits(coefs[0][i], coefs[1][i])) << kernel << ", coefficient " << i;
    EXPECT_TRUE(sameBits(biases[0], biases[1])) << kernel;
  }
}
