// Release of a machine's training state: solver arrays, cache, y in regression, a trained model.
#include "svm/machine.h"
#include "training/cache.h"

void CacheDeleter::operator()(Cache* cache) const noexcept { delete cache; }

void StandardSVM::releaseTraining() {
  if (!trainingReady)
    return;
  // Assigning empty vectors frees the storage at once rather than keeping the capacity.
  active = {};
  activeNext = {};
  grad = {};
  lastKept = {};
  alpha = {};
  status = {};
  upperBound = {};
  if (!ownedY.empty() && y == ownedY.data())
    y = nullptr;
  ownedY = {};
  cache.reset();
  trainingReady = false;
  if (modelReady) {
    svIndex = {};
    svCoef = {};
    n_sv = 0;
    modelReady = false;
  }
}

StandardSVM::~StandardSVM() { releaseTraining(); }
