// Kernel column cache of the solver: a fixed number of columns of Q, sized from cache_size_meg,
// replaced least recently used first through a circular doubly linked list of slots.
// CacheClassification fills Q[s][t] = y[s]·y[t]·K(s, t); CacheRegression mirrors each example into
// two variables of opposite sign. A column pointer stays valid until the cache is destroyed; its
// contents change only after nColumns - 1 other columns have been requested.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class SVM;
class Kernel;

struct CacheSlot {
  double* column = nullptr; // nVars doubles, owned by the cache
  int owner = -1;           // variable whose column the slot holds; -1 = none
  CacheSlot* prev = nullptr;
  CacheSlot* next = nullptr;
};

class Cache {
public:
  // Call create() rather than the constructors: it reports a cache with room for fewer than two
  // columns instead of building one.
  Cache(SVM* machine, int columnCount);
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  virtual void fillColumn(int t, double* dest) = 0;
  virtual ~Cache();

  const double* getColumn(int t);
  void clear();

  // Number of columns that cache_size_meg holds for nVars variables; below 2 when they do not fit
  // (including infinite, not-a-number and out-of-range quotients).
  static int columnCount(double cacheSizeMeg, int nVars);

  int nColumns = 0;
  CacheSlot* head = nullptr;
  std::vector<CacheSlot> slots;
  std::vector<CacheSlot*> slotOf;
  int nVars = 0;
  SVM* machine = nullptr;
  Kernel* kernel = nullptr;

private:
  std::unique_ptr<double[]> storage_; // all columns, one allocation
};

class CacheClassification : public Cache {
public:
  CacheClassification(SVM* machine, int columnCount);
  void fillColumn(int t, double* dest) override;
  const double* y = nullptr;
};

class CacheRegression : public Cache {
public:
  CacheRegression(SVM* machine, int columnCount);
  void fillColumn(int t, double* dest) override;
  int half = 0;
};
