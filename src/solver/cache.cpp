// Kernel column cache: slot list, least-recently-used replacement and the two column fills.
#include "solver/cache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <numeric>
#include <stdexcept>

#include "common/extended.h"
#include "common/huge_pages.h"
#include "kernels/kernel.h"
#include "machine/machine.h"

void Cache::FreeStorage::operator()(double *p) const noexcept { std::free(p); }

int Cache::columnCount(double cacheSizeMeg, int nVars) {
  const double quotient = cacheSizeMeg * 1048576 / (8.0 * nVars);
  // Truncation toward zero is defined only inside the int32 range; everything else does not fit.
  if (!(quotient >= 0 && quotient < 2147483648.0))
    return 0;
  return static_cast<int>(quotient);
}

Cache::Cache(SVM *svm, Columns columns) : nVars(svm->nVars), machine(svm), kernel(svm->kernel) {
  if (nVars < 1 || columns.count < 2)
    throw std::invalid_argument("kernel column cache needs nVars >= 1 and two columns");
  nColumns = std::min(columns.count, nVars);
  slots.resize(static_cast<std::size_t>(nColumns));
  slotOf.assign(static_cast<std::size_t>(nVars), nullptr);
  // Columns are first written as they are filled; in huge pages a fault brings in 2 MiB of them.
  const std::size_t count = static_cast<std::size_t>(nColumns) * static_cast<std::size_t>(nVars);
  if (count > SIZE_MAX / sizeof(double))
    throw std::bad_alloc();
  storage_.reset(static_cast<double *>(huge_pages::allocate(count * sizeof(double))));
  for (int k = 0; k < nColumns; ++k) {
    CacheSlot &slot = slots[k];
    slot.column = storage_.get() + static_cast<std::size_t>(k) * static_cast<std::size_t>(nVars);
    slot.owner = -1;
    slot.prev = &slots[k == 0 ? nColumns - 1 : k - 1];
    slot.next = &slots[k == nColumns - 1 ? 0 : k + 1];
  }
  head = &slots[0];
  allVars_.resize(static_cast<std::size_t>(nVars));
  std::iota(allVars_.begin(), allVars_.end(), 0);
}

Cache::~Cache() = default;

const double *Cache::getColumn(int t) {
  CacheSlot *slot = slotOf[t];
  if (slot != nullptr) {
    if (slot != head) {
      slot->prev->next = slot->next;
      slot->next->prev = slot->prev;
      slot->next = head;
      slot->prev = head->prev;
      head->prev->next = slot;
      head->prev = slot;
      head = slot;
    }
    return slot->column;
  }
  // The least recently used slot sits just before head; stepping head back onto it makes it the
  // most recent without relinking.
  head = head->prev;
  if (head->owner != -1)
    slotOf[head->owner] = nullptr;
  head->owner = t;
  slotOf[t] = head;
  fillColumn(t, head->column);
  return head->column;
}

void Cache::clear() {
  CacheSlot *slot = head;
  for (int k = 0; k < nColumns; ++k, slot = slot->next)
    slot->owner = -1;
  std::fill(slotOf.begin(), slotOf.end(), nullptr);
}

bool Cache::fillsActiveOnly() const { return machine->shrunk && !machine->unshrink_mode; }

CacheClassification::CacheClassification(SVM *svm, double cacheSizeMeg)
    : CacheClassification(svm, Columns{columnCount(cacheSizeMeg, svm->nVars)}) {}

CacheClassification::CacheClassification(SVM *svm, Columns columns)
    : Cache(svm, columns), y(svm->y) {}

void CacheClassification::fillColumn(int t, double *dest) {
  const bool partial = fillsActiveOnly();
  const int *vars = partial ? machine->active.data() : allVars_.data();
  const int count = partial ? machine->nActive : nVars;
  const bool positive = y[t] > 0;
  extended values[kBatch];
  for (int start = 0; start < count; start += kBatch) {
    const int n = std::min(kBatch, count - start);
    const int *batch = vars + start;
    kernel->evalPairs(t, batch, n, values);
    for (int m = 0; m < n; ++m) {
      const int u = batch[m];
      dest[u] =
          positive ? static_cast<double>(values[m] * y[u]) : static_cast<double>(values[m] * -y[u]);
    }
  }
}

CacheRegression::CacheRegression(SVM *svm, double cacheSizeMeg)
    : CacheRegression(svm, Columns{columnCount(cacheSizeMeg, svm->nVars)}) {}

CacheRegression::CacheRegression(SVM *svm, Columns columns) : Cache(svm, columns), half(nVars / 2) {
  rows_.reserve(static_cast<std::size_t>(half));
}

void CacheRegression::fillColumn(int t, double *dest) {
  const int example = t < half ? t : t - half;
  const extended sign = t < half ? 1 : -1;
  const int *rows = allVars_.data();
  int count = half;
  if (fillsActiveOnly()) {
    // The active list is increasing, so its first-half variables and the examples of its
    // second-half variables are two increasing runs; their union evaluates an example that is
    // active in both halves only once.
    const int *a = machine->active.data();
    const int *const end = a + machine->nActive;
    const int *const split = std::lower_bound(a, end, half);
    const int *b = split;
    rows_.clear();
    while (a != split || b != end) {
      if (b == end || (a != split && *a < *b - half)) {
        rows_.push_back(*a++);
      } else if (a == split || *b - half < *a) {
        rows_.push_back(*b++ - half);
      } else { // active in both halves
        rows_.push_back(*a++);
        ++b;
      }
    }
    rows = rows_.data();
    count = static_cast<int>(rows_.size());
  }
  extended values[kBatch];
  for (int start = 0; start < count; start += kBatch) {
    const int n = std::min(kBatch, count - start);
    const int *batch = rows + start;
    kernel->evalPairs(example, batch, n, values);
    for (int m = 0; m < n; ++m) {
      const int r = batch[m];
      dest[r] = static_cast<double>(sign * values[m]);
      dest[r + half] = -dest[r];
    }
  }
}
