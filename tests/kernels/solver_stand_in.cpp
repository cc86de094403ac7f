// These tests never train, but the machine's vtable names the solver's pair update and the release
// of training state names the cache's type, both defined in training/. These weak stand-ins let the
// test program link without the training engine; the real definitions replace them whenever they
// are linked in.
#include <cstdlib>

#include "svm/machine.h"
#include "training/cache.h"

[[gnu::weak]] void StandardSVM::updatePair(int, int) { std::abort(); }
[[gnu::weak]] Cache::~Cache() = default;
