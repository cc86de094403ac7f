// The analytic pair step on hand-made columns: the feasible segment of each label sign with its
// ends taken from the old values, the clip to each end, the unclipped minimum, a pair without
// positive curvature (a kernel that is not positive definite) going to the downhill end, and the
// status bits of the two variables after the step.
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"

namespace {

struct PairCase {
  const char *what;
  double yJ;              // y[i] is +1
  double alphaI, alphaJ;  // before the step (and the old values)
  double colI[2], colJ[2]; // the pair's two columns
  double gradI, gradJ;
  double afterI, afterJ;
  int statusI, statusJ;
};

TEST(UpdatePair, MovesAlongTheLineWithinTheBox) {
  // C = 1. Same labels: the segment is [max(0, aI + aJ - C), min(C, aI + aJ)]; opposite labels:
  // [max(0, aI - aJ), min(C, C + aI - aJ)].
  const PairCase cases[] = {
      {"same labels, clipped at min(C, sum)", 1, 0.25, 0.5, {1, 0}, {0, 1}, -1, 0.5, 0.75, 0, 3, 1},
      {"same labels, clipped at sum - C", 1, 0.75, 0.5, {1, 0}, {0, 1}, 1, -1, 0.25, 1, 3, 2},
      {"opposite labels, clipped at C + difference", -1, 0.25, 0.5, {1, 0.5}, {0.5, 1}, -3, 0,
       0.75, 1, 3, 2},
      {"opposite labels, clipped at the difference", -1, 0.75, 0.25, {1, 0}, {0, 1}, 1, 0, 0.5, 0,
       3, 1},
      {"opposite labels, inside", -1, 0.25, 0.5, {1, 0}, {0, 1}, -0.5, 0, 0.5, 0.75, 3, 3},
      {"negative curvature, downhill to the low end", 1, 0.25, 0.5, {1, 1.5}, {1.5, 1}, 0.5, 0,
       0, 0.75, 1, 3},
      {"no curvature, downhill to the high end", 1, 0.25, 0.5, {1, 1}, {1, 1}, -0.5, 0, 0.75, 0,
       3, 1},
  };
  for (const PairCase &c : cases) {
    StandardSVM svm;
    const std::vector<double> y = {1, c.yJ};
    svm.y = y.data();
    svm.nVars = 2;
    svm.C = 1;
    svm.upperBound = {1, 1};
    svm.status = {0, 0};
    svm.alpha = {c.alphaI, c.alphaJ};
    svm.alphaOldI = c.alphaI;
    svm.alphaOldJ = c.alphaJ;
    svm.grad = {c.gradI, c.gradJ};
    svm.colI = c.colI;
    svm.colJ = c.colJ;
    svm.updatePair(0, 1);
    EXPECT_EQ(svm.alpha[0], c.afterI) << c.what;
    EXPECT_EQ(svm.alpha[1], c.afterJ) << c.what;
    EXPECT_EQ(svm.status[0], c.statusI) << c.what;
    EXPECT_EQ(svm.status[1], c.statusJ) << c.what;
  }
}

// With class weights each variable has its own box: the segment's ends come from the bound of
// the variable they stop (alpha[j] at 0 or at its bound), and each status from its own bound.
TEST(UpdatePair, EachVariableKeepsItsOwnBox) {
  struct BoxCase {
    const char *what;
    double yJ;
    double boundI, boundJ;
    double gradI;
    double afterI, afterJ;
    int statusI, statusJ;
  };
  // alpha = {0.25, aJ}, columns {1, 0} and {0, 1}, grad[j] = 0: the unclipped step is
  // ∓gradI / 2, so gradI = 2 walks alpha[i] down and -2 up, past either end.
  const BoxCase cases[] = {
      {"same labels, low end where alpha[j] reaches its bound", 1, 1, 0.5, 2, 0.25, 0.5, 3, 2},
      {"opposite labels, high end where alpha[j] reaches its bound", -1, 2, 0.5, -2, 0.5, 0.5, 3,
       2},
      {"opposite labels, high end at alpha[i]'s own bound", -1, 0.5, 2, -2, 0.5, 0.5, 2, 3},
  };
  for (const BoxCase &c : cases) {
    StandardSVM svm;
    const std::vector<double> y = {1, c.yJ};
    const double aJ = c.yJ > 0 ? 0.5 : 0.25;
    const double colI[2] = {1, 0};
    const double colJ[2] = {0, 1};
    svm.y = y.data();
    svm.nVars = 2;
    svm.C = 1; // never read: the boxes are upperBound's
    svm.upperBound = {c.boundI, c.boundJ};
    svm.status = {0, 0};
    svm.alpha = {0.25, aJ};
    svm.alphaOldI = 0.25;
    svm.alphaOldJ = aJ;
    svm.grad = {c.gradI, 0};
    svm.colI = colI;
    svm.colJ = colJ;
    svm.updatePair(0, 1);
    EXPECT_EQ(svm.alpha[0], c.afterI) << c.what;
    EXPECT_EQ(svm.alpha[1], c.afterJ) << c.what;
    EXPECT_EQ(svm.status[0], c.statusI) << c.what;
    EXPECT_EQ(svm.status[1], c.statusJ) << c.what;
  }
}

// Status bit 1: below the upper bound, bit 2: above zero, each by more than eps_bornes.
TEST(UpdatePair, StatusTellsFreeVariablesFromBoundOnes) {
  StandardSVM svm;
  svm.upperBound = {1, 1, 1, 1, 1};
  svm.alpha = {0, 1e-13, 0.5, 1 - 1e-13, 1};
  svm.status.assign(5, 9);
  for (int t = 0; t < 5; ++t)
    svm.updateStatus(t);
  EXPECT_EQ(svm.status, (std::vector<std::uint8_t>{1, 1, 3, 2, 2}));
}

} // namespace
