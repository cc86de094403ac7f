// Training with the real kernels, end to end: the trained model decides, is written, is read back
// into a fresh machine and decides identically; dense and sparse storage train identically.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/fatal.h"
#include "common/status.h"
#include "fixtures.h"
#include "kernels/dot_family.h"
#include "kernels/radial.h"
#include "support/bits.h"
#include "support/kernel_cases.h"

using fixtures::Problem;

namespace {

const KernelCase kKernels[] = {
    {"dot", "dot", {}},
    {"polynomial", "polynomial", {2, 0.5, 1.0}},
    {"gaussian", "gaussian", {1.5}},
    {"sigmoid", "sigmoid", {0.2, 0.0}},
    {"user", "user", {std::string("1.5")}},
};

// The problem's rows as sparse lists: nonzero components only, ended by index -1.
struct SparseRows {
  std::vector<std::vector<SparseEntry>> lists;
  std::vector<const SparseEntry *> pointers;

  explicit SparseRows(const Problem &p) {
    for (const auto &row : p.rows) {
      std::vector<SparseEntry> list;
      for (int k = 0; k < p.dim; ++k)
        if (row[k] != 0)
          list.push_back({k, row[k]});
      list.push_back({-1, 0});
      lists.push_back(std::move(list));
    }
    for (const auto &list : lists)
      pointers.push_back(list.data());
  }
};

// Every third component zeroed, so that the sparse lists have gaps.
Problem withZeros(Problem p) {
  for (auto &row : p.rows)
    for (std::size_t k = 0; k < row.size(); k += 3)
      row[(k + row.size() / 2) % row.size()] = 0;
  return p;
}

struct Trained {
  StandardSVM svm;
  std::unique_ptr<Kernel> kernel;
  int status;

  Trained(const KernelCase &kc, const Problem &p, const SparseRows *sparse, bool regression) {
    kernel = kc.make(&svm);
    svm.regression_mode = regression;
    svm.sparse_mode = sparse != nullptr;
    svm.eps_regression = 0.1;
    svm.C = 10;
    status = svm.train(sparse ? nullptr : p.dense(), sparse ? sparse->pointers.data() : nullptr,
                       p.targets.data(), p.size(), p.dim, 1);
  }
};

std::string tempPath(const std::string &name) {
  return testing::TempDir() + "norrigan_training_" + std::to_string(getpid()) + "_" + name;
}

class TrainedModel : public testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(TrainedModel, DecidesIdenticallyAfterWritingAndReading) {
  const auto [kernelIndex, sparse, regression] = GetParam();
  const KernelCase &kc = kKernels[kernelIndex];
  const Problem p = withZeros(regression ? fixtures::regression(40, 5, 101)
                                         : fixtures::classification(40, 5, 101, 8));
  const SparseRows lists(p);
  Trained trained(kc, p, sparse ? &lists : nullptr, regression);
  ASSERT_EQ(trained.status, STATUS_OK);
  ASSERT_GT(trained.svm.n_sv, 0);

  const std::string path = tempPath(std::string(kc.label) + (sparse ? "_s" : "_d") +
                                    (regression ? "_r" : "_c") + ".svm");
  ASSERT_EQ(trained.svm.writeModel(path, nullptr, nullptr), STATUS_OK);
  StandardSVM loaded;
  loaded.readModel(path);
  std::remove(path.c_str());
  ASSERT_TRUE(loaded.modelReady);
  EXPECT_EQ(loaded.n_sv, trained.svm.n_sv);
  EXPECT_EQ(loaded.regression_mode, regression);
  EXPECT_EQ(loaded.kernel->kernelType, trained.kernel->kernelType);

  // Training examples, and new points from the same generator.
  const Problem fresh = withZeros(fixtures::classification(10, 5, 202));
  const SparseRows freshLists(fresh);
  for (int set = 0; set < 2; ++set) {
    const Problem &q = set == 0 ? p : fresh;
    const SparseRows &ql = set == 0 ? lists : freshLists;
    for (int e = 0; e < q.size(); ++e) {
      const double a =
          sparse ? trained.svm.decisionSparse(ql.pointers[e]) : trained.svm.decision(q.pointers[e]);
      const double b =
          sparse ? loaded.decisionSparse(ql.pointers[e]) : loaded.decision(q.pointers[e]);
      EXPECT_TRUE(sameBits(a, b)) << "set " << set << " example " << e << ": " << a << " vs " << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, TrainedModel,
                         testing::Combine(testing::Range(0, 5), testing::Bool(), testing::Bool()),
                         [](const auto &item) {
                           return std::string(kKernels[std::get<0>(item.param)].label) +
                                  (std::get<1>(item.param) ? "_sparse" : "_dense") +
                                  (std::get<2>(item.param) ? "_regression" : "_classification");
                         });

// A dense and a sparse dot product of the same vectors add the same nonzero terms in the same
// order, so both storage forms train to the same bits.
TEST(TrainedModel, DenseAndSparseStorageTrainIdentically) {
  for (const KernelCase &kc : kKernels) {
    for (bool regression : {false, true}) {
      SCOPED_TRACE(std::string(kc.label) + (regression ? " regression" : " classification"));
      const Problem p = withZeros(regression ? fixtures::regression(60, 7, 303)
                                             : fixtures::classification(60, 7, 303, 6));
      const SparseRows lists(p);
      Trained dense(kc, p, nullptr, regression);
      Trained sparse(kc, p, &lists, regression);
      ASSERT_EQ(dense.status, sparse.status);
      EXPECT_EQ(dense.svm.iter, sparse.svm.iter);
      EXPECT_EQ(dense.svm.alpha, sparse.svm.alpha);
      EXPECT_EQ(dense.svm.svIndex, sparse.svm.svIndex);
      EXPECT_EQ(dense.svm.svCoef, sparse.svm.svCoef);
      EXPECT_TRUE(sameBits(dense.svm.b, sparse.svm.b));
    }
  }
}

// The margin conditions hold for the trained model's own decision values: free support vectors
// sit on the margin, y·f(x) = 1, within eps_fin.
TEST(TrainedModel, FreeSupportVectorsSitOnTheMargin) {
  const Problem p = fixtures::classification(80, 4, 404, 7);
  Trained t(kKernels[2], p, nullptr, false);
  ASSERT_EQ(t.status, STATUS_OK);
  int free = 0;
  for (int e = 0; e < p.size(); ++e) {
    if (t.svm.status[e] != 3)
      continue;
    ++free;
    EXPECT_NEAR(p.targets[e] * t.svm.decision(p.pointers[e]), 1.0, t.svm.eps_fin) << e;
  }
  EXPECT_GT(free, 0);
}

// Training a machine that holds a loaded model replaces that model, also when training then fails:
// the old support vectors do not describe the new examples.
TEST(TrainedModel, TrainingALoadedMachineDropsTheLoadedModel) {
  const Problem p = fixtures::classification(30, 3, 505, 5);
  Trained t(kKernels[0], p, nullptr, false);
  ASSERT_EQ(t.status, STATUS_OK);
  const std::string path = tempPath("reload.svm");
  ASSERT_EQ(t.svm.writeModel(path, nullptr, nullptr), STATUS_OK);
  StandardSVM machine;
  machine.readModel(path);
  std::remove(path.c_str());
  ASSERT_TRUE(machine.modelReady);

  Problem same = p;
  std::fill(same.targets.begin(), same.targets.end(), 1.0);
  EXPECT_EQ(machine.train(same.dense(), nullptr, same.targets.data(), same.size(), same.dim, 1),
            ERR_NO_CONVERGENCE);
  EXPECT_FALSE(machine.modelReady);
  EXPECT_EQ(machine.n_sv, 0);
  EXPECT_THROW(machine.decision(same.pointers[0]), FatalError);

  // And it trains to the same model as a fresh machine with the loaded (dot) kernel.
  machine.C = t.svm.C;
  EXPECT_EQ(machine.train(p.dense(), nullptr, p.targets.data(), p.size(), p.dim, 1), STATUS_OK);
  EXPECT_EQ(machine.alpha, t.svm.alpha);
  EXPECT_EQ(machine.svCoef, t.svm.svCoef);
  EXPECT_TRUE(sameBits(machine.b, t.svm.b));
}

} // namespace
