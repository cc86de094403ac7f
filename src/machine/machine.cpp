// Options and lifecycle of the machine. Keys are matched exactly (same length, same bytes); values
// are converted without validation: booleans are true only for the text "1", integers go through
// strtol (clamped to 32 bits), reals through strtod, and a text without a number gives 0.
#include "machine/machine.h"

#include <climits>
#include <cstdlib>

#include "common/status.h"

namespace {

bool toBool(const std::string &value) { return value == "1"; }

int toInt(const std::string &value) {
  const long n = std::strtol(value.c_str(), nullptr, 10);
  if (n > INT_MAX)
    return INT_MAX;
  if (n < INT_MIN)
    return INT_MIN;
  return static_cast<int>(n);
}

double toReal(const std::string &value) { return std::strtod(value.c_str(), nullptr); }

} // namespace

SVM::~SVM() = default;

int SVM::setOption(const std::string &name, const std::string &value) {
  if (name == "sparse_mode")
    sparse_mode = toBool(value);
  else if (name == "unshrink_mode")
    unshrink_mode = toBool(value);
  else if (name == "n_iter_min_to_shrink")
    n_iter_min_to_shrink = toInt(value);
  else if (name == "n_max_unshrink")
    n_max_unshrink = toInt(value);
  else if (name == "eps_shrink")
    eps_shrink = toReal(value);
  else if (name == "eps_fin")
    eps_fin = toReal(value);
  else if (name == "eps_bornes")
    eps_bornes = toReal(value);
  else
    return ERR_INTERNAL;
  return STATUS_OK;
}

int StandardSVM::setOption(const std::string &name, const std::string &value) {
  if (name == "C")
    C = toReal(value);
  else if (name == "eps_regression")
    eps_regression = toReal(value);
  else if (name == "cache_size_meg")
    cache_size_meg = toReal(value);
  else if (name == "regression_mode")
    regression_mode = toBool(value);
  else
    return SVM::setOption(name, value);
  return STATUS_OK;
}

namespace {

// Frees the storage at once; `v = {}` would pick the initializer-list assignment and keep the
// capacity.
template <typename T> void freeStorage(std::vector<T> &v) { std::vector<T>().swap(v); }

} // namespace

void StandardSVM::releaseTraining() {
  if (!trainingReady)
    return;
  freeStorage(active);
  freeStorage(activeNext);
  freeStorage(grad);
  freeStorage(lastKept);
  freeStorage(alpha);
  freeStorage(status);
  freeStorage(upperBound);
  if (!ownedY.empty() && y == ownedY.data())
    y = nullptr;
  freeStorage(ownedY);
  cache.reset();
  trainingReady = false;
  if (modelReady) {
    freeStorage(svIndex);
    freeStorage(svCoef);
    n_sv = 0;
    modelReady = false;
  }
}

StandardSVM::~StandardSVM() { releaseTraining(); }
