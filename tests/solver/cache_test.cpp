#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <type_traits>

#include "fixtures.h"
#include "solver/cache.h"

using fixtures::MatrixKernel;

namespace {

struct CountCase {
  double megabytes;
  int nVars;
  int expected;
};

TEST(CacheColumnCount, TruncatesTheQuotientAndReportsWhatDoesNotFit) {
  const double inf = std::numeric_limits<double>::infinity();
  const CountCase cases[] = {
      {1, 1000, 131},        // 131.072
      {50, 100, 65536},      // not capped at nVars
      {0.01, 1000, 1},       // 1.31: does not fit
      {50, 0, 0},            // infinite quotient
      {std::nan(""), 10, 0}, // not a number
      {inf, 10, 0},
      {-1, 10, 0},
      {1e12, 10, 0},                // beyond int32
      {16384, 1, 0},                // 2^31: just out of range
      {16383.99999, 1, 2147483646}, // just inside
  };
  for (const CountCase &c : cases) {
    EXPECT_EQ(Cache::columnCount(c.megabytes, c.nVars), c.expected)
        << c.megabytes << " MiB, " << c.nVars << " variables";
  }
}

std::vector<double> indexMatrix(int n) {
  // K(i, j) = 1000·i + j + 0.5: every entry distinct and exactly representable.
  std::vector<double> k(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      k[static_cast<std::size_t>(i) * n + j] = 1000.0 * i + j + 0.5;
  return k;
}

// A machine over l examples with the index matrix as kernel, every variable active. In
// classification variable t has label -1 when t is a multiple of 3; in regression there are 2·l
// variables, the first half +1 and the second half -1.
struct CacheMachine {
  StandardSVM svm;
  std::vector<double> labels;
  MatrixKernel kernelObject;
  MatrixKernel *kernel = &kernelObject;

  CacheMachine(int l, bool regression) : kernelObject(&svm, l, indexMatrix(l)) {
    const int n = regression ? 2 * l : l;
    for (int t = 0; t < n; ++t)
      labels.push_back(regression ? (t < l ? 1 : -1) : (t % 3 == 0 ? -1 : 1));
    svm.regression_mode = regression;
    svm.nVars = n;
    svm.y = labels.data();
    svm.active.resize(n);
    std::iota(svm.active.begin(), svm.active.end(), 0);
    svm.nActive = n;
  }
};

// Owners of the slots from the most to the least recently used.
std::vector<int> recencyOrder(const Cache &cache) {
  std::vector<int> owners;
  const CacheSlot *slot = cache.head;
  for (int k = 0; k < cache.nColumns; ++k, slot = slot->next)
    owners.push_back(slot->owner);
  EXPECT_EQ(slot, cache.head) << "the slot list is not a cycle of nColumns slots";
  EXPECT_EQ(cache.head->prev->next, cache.head);
  return owners;
}

TEST(Cache, AllocatesNoMoreSlotsThanVariables) {
  CacheMachine m(100, false);
  CacheClassification cache(&m.svm, 50.0);
  EXPECT_EQ(cache.nColumns, 100);
  EXPECT_EQ(cache.slots.size(), 100u);
  CacheClassification small(&m.svm, Cache::Columns{7});
  EXPECT_EQ(small.nColumns, 7);
}

// A size in megabytes holds as many columns as columnCount gives: 0.01 MiB of 100 variables is
// 13.1 columns, 0.001 MiB is 1.31 and does not fit.
TEST(Cache, TakesItsSizeInMegabytes) {
  CacheMachine classification(100, false);
  CacheMachine regression(50, true);
  EXPECT_EQ(CacheClassification(&classification.svm, 0.01).nColumns, 13);
  EXPECT_EQ(CacheRegression(&regression.svm, 0.01).nColumns, 13);
  EXPECT_THROW(CacheClassification(&classification.svm, 0.001), std::invalid_argument);
  EXPECT_THROW(CacheRegression(&regression.svm, 0.001), std::invalid_argument);
}

// A bare int would convert to megabytes unnoticed, so it does not compile.
static_assert(!std::is_constructible_v<CacheClassification, SVM *, int>);
static_assert(!std::is_constructible_v<CacheRegression, SVM *, int>);

TEST(Cache, RefusesFewerThanTwoColumns) {
  CacheMachine m(10, false);
  EXPECT_THROW(CacheClassification(&m.svm, Cache::Columns{1}), std::invalid_argument);
  EXPECT_THROW(CacheClassification(&m.svm, Cache::Columns{0}), std::invalid_argument);
}

TEST(Cache, StartsAsAnEmptyCycleInSlotOrder) {
  CacheMachine m(10, false);
  CacheClassification cache(&m.svm, Cache::Columns{4});
  EXPECT_EQ(cache.head, &cache.slots[0]);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(cache.slots[k].next, &cache.slots[(k + 1) % 4]);
    EXPECT_EQ(cache.slots[k].prev, &cache.slots[(k + 3) % 4]);
    EXPECT_EQ(cache.slots[k].owner, -1);
  }
  for (const CacheSlot *s : cache.slotOf)
    EXPECT_EQ(s, nullptr);
}

TEST(Cache, RepeatedRequestIsAHitWithoutEvaluations) {
  CacheMachine m(10, false);
  CacheClassification cache(&m.svm, Cache::Columns{3});
  const double *first = cache.getColumn(4);
  EXPECT_EQ(m.kernel->evaluations, 10);
  EXPECT_EQ(cache.getColumn(4), first);
  EXPECT_EQ(m.kernel->evaluations, 10);
}

TEST(Cache, MissTakesTheLeastRecentlyUsedSlot) {
  CacheMachine m(10, false);
  CacheClassification cache(&m.svm, Cache::Columns{3});
  for (int t : {1, 2, 3})
    cache.getColumn(t);
  EXPECT_EQ(recencyOrder(cache), (std::vector<int>{3, 2, 1}));
  cache.getColumn(4); // nColumns + 1 distinct requests: 1 was least recent and goes
  EXPECT_EQ(recencyOrder(cache), (std::vector<int>{4, 3, 2}));
  EXPECT_EQ(cache.slotOf[1], nullptr);
  const long before = m.kernel->evaluations;
  cache.getColumn(1);
  EXPECT_EQ(m.kernel->evaluations, before + 10);
  EXPECT_EQ(recencyOrder(cache), (std::vector<int>{1, 4, 3}));
}

TEST(Cache, HitMovesTheSlotToTheFront) {
  CacheMachine m(10, false);
  CacheClassification two(&m.svm, Cache::Columns{2});
  for (int t : {5, 6, 5, 7}) // p, q, p, r
    two.getColumn(t);
  EXPECT_EQ(two.slotOf[6], nullptr);
  ASSERT_NE(two.slotOf[5], nullptr);
  EXPECT_EQ(recencyOrder(two), (std::vector<int>{7, 5}));

  CacheClassification four(&m.svm, Cache::Columns{4});
  for (int t : {1, 2, 3, 4, 2}) // a hit in the middle of the list
    four.getColumn(t);
  EXPECT_EQ(recencyOrder(four), (std::vector<int>{2, 4, 3, 1}));
  four.getColumn(4); // and one just behind head
  EXPECT_EQ(recencyOrder(four), (std::vector<int>{4, 2, 3, 1}));
  for (int t = 0; t < 10; ++t) {
    if (four.slotOf[t] != nullptr) {
      EXPECT_EQ(four.slotOf[t]->owner, t);
    }
  }
}

TEST(Cache, PairColumnSurvivesTheNextRequest) {
  CacheMachine m(12, false);
  CacheClassification cache(&m.svm, Cache::Columns{2});
  fixtures::Random random(3);
  for (int step = 0; step < 200; ++step) {
    const int i = static_cast<int>((random.next() + 1) * 6);
    const int j = static_cast<int>((random.next() + 1) * 6);
    const double *ci = cache.getColumn(i);
    const double *cj = cache.getColumn(j);
    EXPECT_EQ(ci[i], m.kernel->at(i, i));
    EXPECT_EQ(cj[j], m.kernel->at(j, j));
  }
}

TEST(Cache, ClassificationColumnIsSignedKernelRow) {
  CacheMachine m(9, false);
  CacheClassification cache(&m.svm, Cache::Columns{2});
  for (int t : {0, 1, 6}) {
    const double *column = cache.getColumn(t);
    for (int u = 0; u < 9; ++u)
      EXPECT_EQ(column[u], m.labels[t] * m.labels[u] * m.kernel->at(t, u)) << t << "," << u;
    EXPECT_EQ(column[t], m.kernel->at(t, t));
  }
}

TEST(Cache, ClassificationFillsOnlyActiveVariablesWhileShrunk) {
  CacheMachine m(9, false);
  m.svm.active = {1, 4, 5, 8, 0, 0, 0, 0, 0};
  m.svm.nActive = 4;
  m.svm.shrunk = true;
  CacheClassification cache(&m.svm, Cache::Columns{3});
  cache.getColumn(4);
  EXPECT_EQ(m.kernel->evaluations, 4);
  ASSERT_EQ(m.kernel->calls.size(), 1u);
  EXPECT_EQ(m.kernel->calls[0].js, (std::vector<int>{1, 4, 5, 8}));

  m.svm.unshrink_mode = true; // gradients of all variables stay current: full columns
  cache.getColumn(5);
  EXPECT_EQ(m.kernel->evaluations, 4 + 9);
}

TEST(Cache, RegressionColumnsMirrorBothHalves) {
  const int l = 5;
  CacheMachine m(l, true);
  CacheRegression cache(&m.svm, Cache::Columns{4});
  EXPECT_EQ(cache.half, l);
  for (int t : {2, 2 + l, 0, 2 * l - 1}) {
    const double *column = cache.getColumn(t);
    const double sigmaT = t < l ? 1 : -1;
    for (int u = 0; u < 2 * l; ++u) {
      const double sigmaU = u < l ? 1 : -1;
      EXPECT_EQ(column[u], sigmaT * sigmaU * m.kernel->at(t % l, u % l)) << t << "," << u;
    }
    for (int r = 0; r < l; ++r)
      EXPECT_EQ(column[r + l], -column[r]);
  }
  const double *a = cache.getColumn(2);
  const double *b = cache.getColumn(2 + l);
  for (int u = 0; u < 2 * l; ++u)
    EXPECT_EQ(a[u], -b[u]);
  // The kernel is asked only for examples, once per example and column.
  for (const auto &call : m.kernel->calls) {
    EXPECT_LT(call.i, l);
    EXPECT_EQ(call.js, (std::vector<int>{0, 1, 2, 3, 4}));
  }
}

TEST(Cache, RegressionShrunkFillEvaluatesEachActiveExampleOnce) {
  const int l = 6;
  CacheMachine m(l, true);
  // Examples 1 and 3 active in both halves, 0 only in the first, 5 only in the second.
  m.svm.active = {0, 1, 3, 7, 9, 11};
  m.svm.nActive = 6;
  m.svm.shrunk = true;
  CacheRegression cache(&m.svm, Cache::Columns{2});
  const double *column = cache.getColumn(8); // example 2, sign -1
  ASSERT_EQ(m.kernel->calls.size(), 1u);
  EXPECT_EQ(m.kernel->calls[0].i, 2);
  EXPECT_EQ(m.kernel->calls[0].js, (std::vector<int>{0, 1, 3, 5}));
  for (int u : m.svm.active) {
    const double sigmaU = u < l ? 1 : -1;
    EXPECT_EQ(column[u], -sigmaU * m.kernel->at(2, u % l)) << u;
  }
}

TEST(Cache, ClearForgetsEveryColumnButKeepsTheOrder) {
  CacheMachine m(6, false);
  CacheClassification cache(&m.svm, Cache::Columns{3});
  for (int t : {0, 1, 2})
    cache.getColumn(t);
  const CacheSlot *head = cache.head;
  cache.clear();
  EXPECT_EQ(cache.head, head);
  EXPECT_EQ(recencyOrder(cache), (std::vector<int>{-1, -1, -1}));
  const long before = m.kernel->evaluations;
  cache.getColumn(2);
  EXPECT_EQ(m.kernel->evaluations, before + 6);
}

} // namespace
