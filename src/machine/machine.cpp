// Lifecycle of the machine: its destructors and the release of training state. Its options are set
// through the table of machine/options.h.
#include "machine/machine.h"

SVM::~SVM() = default;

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
