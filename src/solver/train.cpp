// Training driver: argument checks, solver set-up, bias and support-vector extraction.
#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

#include "common/status.h"
#include "kernels/kernel.h"
#include "kernels/registry.h"
#include "machine/machine.h"
#include "solver/cache.h"
#include "solver/solver_rules.h"
#include "solver/support_vectors.h"

namespace {

int variableCount(bool regression, int nExamples) { return regression ? 2 * nExamples : nExamples; }

// ERR_DATA_CORRUPTED unless the examples and targets can be trained on: at least one example, a
// dimension of 0 or more, the example array of the storage mode with a vector for every example
// (sparse ones with strictly rising indices, as the model file needs them), targets, labels of
// exactly +1 or -1 in classification, finite targets and 2·l variables within int32 in regression.
int checkData(const StandardSVM &svm, const double *const *denseExamples,
              const SparseEntry *const *sparseExamples, const double *targets, int nExamples,
              int dim) {
  if (nExamples < 1 || dim < 0 || targets == nullptr)
    return ERR_DATA_CORRUPTED;
  if (svm.regression_mode && nExamples > INT_MAX / 2)
    return ERR_DATA_CORRUPTED;
  if (svm.sparse_mode) {
    if (sparseExamples == nullptr)
      return ERR_DATA_CORRUPTED;
    for (int e = 0; e < nExamples; ++e)
      if (sparseExamples[e] == nullptr ||
          !sparseIndicesRise(sparseExamples[e], sparseLength(sparseExamples[e])))
        return ERR_DATA_CORRUPTED;
  } else {
    if (denseExamples == nullptr)
      return ERR_DATA_CORRUPTED;
    for (int e = 0; e < nExamples && dim > 0; ++e)
      if (denseExamples[e] == nullptr)
        return ERR_DATA_CORRUPTED;
  }
  for (int e = 0; e < nExamples; ++e) {
    const bool usable =
        svm.regression_mode ? std::isfinite(targets[e]) : targets[e] == 1 || targets[e] == -1;
    if (!usable)
      return ERR_DATA_CORRUPTED;
  }
  return STATUS_OK;
}

// A class weight multiplies C into a bound: it must be a finite number above 0 (regression does not
// read them).
bool classificationWeightsValid(const StandardSVM &svm) {
  const auto valid = [](double w) { return std::isfinite(w) && w > 0; };
  return svm.regression_mode || (valid(svm.weightPositive) && valid(svm.weightNegative));
}

// Each variable's box: C, times its sign's class weight in classification. The weights multiply
// only when set, so that a machine without them keeps C itself as every bound.
void setUpperBounds(StandardSVM &svm) {
  svm.upperBound.assign(static_cast<std::size_t>(svm.nVars), svm.C);
  if (svm.regression_mode || (svm.weightPositive == 1 && svm.weightNegative == 1))
    return;
  const double positive = svm.C * svm.weightPositive;
  const double negative = svm.C * svm.weightNegative;
  for (int t = 0; t < svm.nVars; ++t)
    svm.upperBound[static_cast<std::size_t>(t)] = svm.y[t] > 0 ? positive : negative;
}

} // namespace

// A regression example's coefficient alpha[t + l] − alpha[t] is split over its two variables.
void extractSupportVectors(StandardSVM &svm) {
  svm.n_sv = 0;
  svm.n_sv_at_bound = 0;
  for (int t = 0; t < svm.nVars; ++t) {
    if (svm.alpha[t] > svm.eps_bornes) {
      ++svm.n_sv;
      if (svm.alpha[t] > svm.upperBound[t] - svm.eps_bornes)
        ++svm.n_sv_at_bound;
    }
  }
  svm.svIndex.assign(static_cast<std::size_t>(svm.n_sv), 0);
  svm.svCoef.assign(static_cast<std::size_t>(svm.n_sv), 0.0);
  int k = 0;
  for (int t = 0; t < svm.nVars; ++t) {
    const double a = svm.alpha[t];
    if (!(a > svm.eps_bornes))
      continue;
    svm.svIndex[k] = t;
    if (svm.regression_mode)
      svm.svCoef[k] = t < svm.nExamples ? -a : a;
    else
      svm.svCoef[k] = a * svm.y[t];
    ++k;
  }
}

int StandardSVM::train(const double *const *denseIn, const SparseEntry *const *sparseIn,
                       const double *targetsIn, int count, int dimension, int maxIterMillions) {
  // Every check comes before any change, so a refused call leaves the machine as it was.
  if (!iterationSettingsValid(n_iter_min_to_shrink, maxIterMillions))
    return ERR_ITERATION_COUNT;
  if (kernel == nullptr || kernel->machine != this)
    return ERR_INTERNAL;
  if (!parametersInRange(*kernel))
    return ERR_DATA_CORRUPTED;
  if (!classificationWeightsValid(*this))
    return ERR_BASE_PARAMETER;
  if (int s = checkData(*this, denseIn, sparseIn, targetsIn, count, dimension); s != STATUS_OK)
    return s;
  if (Cache::columnCount(cache_size_meg, variableCount(regression_mode, count)) < 2)
    return ERR_OUT_OF_MEMORY;

  releaseTraining();
  // A model loaded from a file describes other examples; it ends here even if training fails.
  modelReady = false;
  n_sv = 0;
  std::vector<int>().swap(svIndex);
  std::vector<double>().swap(svCoef);

  nVars = variableCount(regression_mode, count);
  nOriginal = count;
  nExamples = count;
  dim = dimension;
  if (sparse_mode)
    sparseExamples = sparseIn;
  else
    denseExamples = denseIn;
  targets = targetsIn;
  if (!regression_mode)
    y = targetsIn;

  if (int s = prepareTraining(); s != STATUS_OK)
    return s;
  if (int s = solve(maxIterMillions); s != STATUS_OK)
    return s;
  if (!computeBias())
    return ERR_NO_CONVERGENCE;
  if (regression_mode)
    b = -b;
  extractSupportVectors(*this);
  modelReady = true;
  return STATUS_OK;
}

int StandardSVM::prepareTraining() {
  const int columns = Cache::columnCount(cache_size_meg, nVars);
  if (columns < 2)
    return ERR_OUT_OF_MEMORY;
  if (kernel == nullptr)
    return ERR_INTERNAL;

  const auto n = static_cast<std::size_t>(nVars);
  nActive = nVars;
  active.resize(n);
  std::iota(active.begin(), active.end(), 0);
  activeNext.assign(n, 0);
  grad.resize(n);
  lastKept.assign(n, 0);
  alpha.assign(n, 0.0);
  status.assign(n, 1);
  setUpperBounds(*this);
  shrunk = false;

  if (!regression_mode) {
    grad.assign(n, -1.0);
  } else {
    ownedY.resize(n);
    for (int t = 0; t < nOriginal; ++t) {
      grad[t] = eps_regression + targets[t];
      ownedY[t] = 1;
    }
    for (int t = nOriginal; t < nVars; ++t) {
      grad[t] = eps_regression - targets[t - nOriginal];
      ownedY[t] = -1;
    }
    y = ownedY.data();
  }

  kernel->init();
  if (regression_mode)
    cache = own<Cache>(new CacheRegression(this, cache_size_meg));
  else
    cache = own<Cache>(new CacheClassification(this, cache_size_meg));
  trainingReady = true;
  return STATUS_OK;
}

bool SVM::computeBias() {
  double sum = 0;
  int count = 0;
  for (int k = 0; k < nActive; ++k) {
    const int t = active[k];
    if (status[t] != 1 && status[t] != 2) {
      sum += grad[t] * y[t];
      ++count;
    }
  }
  if (count == 0)
    return false;
  b = -sum / count;
  return true;
}
