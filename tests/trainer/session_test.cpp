// The training set picked out of a matrix, the machine configured from the command's options and
// kernel choice, and whether the options ask for regression.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "kernel_choice.h"
#include "trainer/checks.h"
#include "trainer/session.h"

namespace {

// Four samples of two genes; the names are the matrix's column names.
struct SmallMatrix {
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
  Checked<TrainingSet> select(const std::vector<LabelRow> &labels) {
    return selectSamples(samples.data(), names.data(), 4, 2, labels);
  }
};

TEST(SelectSamples, TakesTheListedColumnsInMatrixOrder) {
  SmallMatrix m;
  Checked<TrainingSet> picked =
      m.select({SmallMatrix::row("S4", -1, 1), SmallMatrix::row("S1", 1, 2)});
  ASSERT_TRUE(picked.ok()) << picked.status().cause();
  const TrainingSet &set = *picked;
  EXPECT_EQ(set.dim, 2);
  ASSERT_EQ(set.size(), 2);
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
  m.names[2] = "S1";
  Checked<TrainingSet> twice = m.select({SmallMatrix::row("S1", 1, 1)});
  EXPECT_EQ(twice.status().code(), ERR_DATA_CORRUPTED);
  EXPECT_NE(twice.status().cause().find("names more than one column"), std::string::npos)
      << twice.status().cause();
}

TEST(MakeKernel, AliasesAndGammaBuildTheSameKernels) {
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
  setup.options = {"C=3"};
  setup.kernel.name = "cubic";
  status = configureMachine(machine, setup, false, kernel);
  EXPECT_EQ(status.code(), ERR_UNKNOWN_KERNEL);
  EXPECT_EQ(status.cause(), "unknown kernel: cubic");
}

} // namespace
