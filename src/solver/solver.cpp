// Decomposition solver: maximal-violating-pair selection, the gradient update, shrinking of the
// active set and its restore. The two-variable step itself belongs to the machine (machine/).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "common/status.h"
#include "machine/machine.h"
#include "solver/cache.h"
#include "solver/solver_rules.h"

namespace {

// Shrink period that solve sets once unshrinking is over: no further pass before this iteration.
constexpr int kShrinkingOff = 666666666;

} // namespace

int SVM::solve(int maxIterMillions) {
  if (!iterationSettingsValid(n_iter_min_to_shrink, maxIterMillions))
    return ERR_ITERATION_COUNT;
  if (!cache)
    return ERR_INTERNAL;
  const int budget = maxIterMillions * 1000000;
  unshrinkCount = 0;
  b = 0;
  iter = 0;
  int leftOut = 0; // result of the latest shrink pass, kept across iterations
  double *const g = grad.data();
  for (;;) {
    int i = 0;
    int j = 0;
    if (selectPair(i, j)) {
      if (!unshrink_mode)
        break;
      restoreActiveSet();
      if (selectPair(i, j))
        break;
    }
    if (iter >= n_iter_min_to_shrink)
      leftOut = shrink(-y[i] * g[i], -y[j] * g[j]);
    colI = cache->getColumn(i);
    colJ = cache->getColumn(j);
    alphaOldI = alpha[i];
    alphaOldJ = alpha[j];
    updatePair(i, j);

    const double di = alpha[i] - alphaOldI;
    const double dj = alpha[j] - alphaOldJ;
    const double *const qi = colI;
    const double *const qj = colJ;
    if (!shrunk || unshrink_mode) {
      for (int t = 0; t < nVars; ++t)
        g[t] = qi[t] * di + qj[t] * dj + g[t];
    } else {
      // Removed variables keep stale gradients; without unshrinking nothing reads them again.
      const int *const act = active.data();
      for (int k = 0; k < nActive; ++k) {
        const int t = act[k];
        g[t] = qi[t] * di + qj[t] * dj + g[t];
      }
    }
    ++iter;

    if (iter % 1000 == 0) {
      if (!(gap >= 0))
        gap = 0;
      if (iter >= budget)
        return ERR_NO_CONVERGENCE;
      if (progress)
        progress(*this);
    }
    if (switchesToShrunk(iter, n_iter_min_to_shrink, leftOut, nActive))
      swapActiveSets();
  }
  if (!(gap >= 0))
    gap = 0;
  return STATUS_OK;
}

bool SVM::selectPair(int &i, int &j) {
  int iUp = -1;
  int jLow = -1;
  double mMax = -std::numeric_limits<double>::max();
  double mMin = std::numeric_limits<double>::max();
  const double *const g = grad.data();
  const std::uint8_t *const st = status.data();
  const int *const act = active.data();
  for (int k = 0; k < nActive; ++k) {
    const int t = act[k];
    const bool positive = y[t] > 0;
    const double score = positive ? g[t] : -g[t];
    // A variable can rise in its score direction unless it sits at the bound that blocks it:
    // the upper bound (status 1 missing) for y > 0, the lower one for y < 0; the opposite for
    // the lower candidate. Strict comparisons keep the first of equal scores.
    const int upBlocked = positive ? 1 : 2;
    if (st[t] != upBlocked && score > mMax) {
      mMax = score;
      iUp = t;
    }
    if (st[t] != 3 - upBlocked && score < mMin) {
      mMin = score;
      jLow = t;
    }
  }
  gap = mMax - mMin;
  if (gap < eps_fin || std::isnan(gap) || iUp == -1 || jLow == -1)
    return true;
  i = iUp;
  j = jLow;
  return false;
}

int SVM::shrink(double u, double v) {
  const double mid = (u + v) * 0.5;
  nActiveNext = 0;
  for (int k = 0; k < nActive; ++k) {
    const int t = active[k];
    const double w = grad[t] + y[t] * mid;
    const bool removable =
        (status[t] == 1 && w >= eps_shrink) || (status[t] == 2 && w <= -eps_shrink);
    if (!removable) {
      lastKept[t] = iter;
      activeNext[nActiveNext++] = t;
    } else if (iter - lastKept[t] <= n_iter_min_to_shrink) {
      activeNext[nActiveNext++] = t;
    }
  }
  return nActive - nActiveNext;
}

void SVM::swapActiveSets() {
  nActive = nActiveNext;
  std::swap(active, activeNext);
  shrunk = true;
}

int SVM::restoreActiveSet() {
  std::iota(active.begin(), active.begin() + nVars, 0);
  nActive = nVars;
  shrunk = false;
  ++unshrinkCount;
  if (unshrinkCount == n_max_unshrink) {
    unshrink_mode = false;
    n_iter_min_to_shrink = kShrinkingOff;
  }
  return unshrinkCount;
}
