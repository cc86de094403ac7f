// Kernel column cache of the solver: a fixed number of columns of Q, sized from cache_size_meg,
// replaced least recently used first through a circular doubly linked list of slots.
// CacheClassification fills Q[s][t] = y[s]·y[t]·K(s, t); CacheRegression mirrors each example into
// two variables of opposite sign. A column pointer stays valid until the cache is destroyed; its
// contents change only after nColumns - 1 other columns have been requested. The machine's kernel,
// y, nVars, active list and its flags shrunk and unshrink_mode must be in place before a column is
// requested; the cache must not outlive the machine's training arrays.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class SVM;
class Kernel;

struct CacheSlot {
  double *column = nullptr; // nVars doubles, owned by the cache
  int owner = -1;           // variable whose column the slot holds; -1 = none
  CacheSlot *prev = nullptr;
  CacheSlot *next = nullptr;
};

class Cache {
public:
  // A size given as a number of columns rather than megabytes (tests size caches this way).
  struct Columns {
    int count;
  };

  // Builds min(columns, nVars) empty slots over the machine's kernel and nVars; more would never be
  // used, since each variable owns at most one slot. Needs nVars >= 1 and at least two columns;
  // throws std::invalid_argument otherwise. The subclasses also take megabytes, as the option
  // cache_size_meg gives them: columnCount(cacheSizeMeg, nVars) columns (check it first).
  Cache(SVM *svm, Columns columns);
  Cache(const Cache &) = delete;
  Cache &operator=(const Cache &) = delete;

  virtual void fillColumn(int t, double *dest) = 0;
  virtual ~Cache();

  // Column t of Q (nVars doubles), exact at least at every active variable. Marks it most recently
  // used; a miss refills the least recently used slot.
  const double *getColumn(int t);
  // Forgets every cached column; the list order and the storage stay.
  void clear();

  // cacheSizeMeg × 1048576 / (8 × nVars) truncated to int32: the number of columns that fit. A
  // quotient that is infinite, not a number, negative or beyond int32 gives 0, so every count
  // below 2 means "does not fit".
  static int columnCount(double cacheSizeMeg, int nVars);

  int nColumns = 0; // slots allocated
  CacheSlot *head = nullptr;
  std::vector<CacheSlot> slots;
  std::vector<CacheSlot *> slotOf;
  int nVars = 0;
  SVM *machine = nullptr;
  Kernel *kernel = nullptr;

protected:
  // Values per kernel call in a fill; bounds the scratch buffer, which stays in the L1 cache.
  static constexpr int kBatch = 256;
  // True when only the active variables are filled (shrunk, and their removal is final).
  bool fillsActiveOnly() const;

  std::vector<int> allVars_; // 0 … nVars−1, the fill list of a full column

private:
  struct FreeStorage {
    void operator()(double *p) const noexcept;
  };
  std::unique_ptr<double[], FreeStorage> storage_; // all columns, one allocation in huge pages
};

// A size is megabytes (a double) or Cache::Columns; a plain int is refused at compile time, where
// it would otherwise convert to megabytes unnoticed.
class CacheClassification : public Cache {
public:
  CacheClassification(SVM *svm, double cacheSizeMeg);
  CacheClassification(SVM *svm, Columns columns);
  CacheClassification(SVM *svm, int size) = delete;
  void fillColumn(int t, double *dest) override;
  const double *y = nullptr;
};

class CacheRegression : public Cache {
public:
  CacheRegression(SVM *svm, double cacheSizeMeg);
  CacheRegression(SVM *svm, Columns columns);
  CacheRegression(SVM *svm, int size) = delete;
  void fillColumn(int t, double *dest) override;
  int half = 0;

private:
  std::vector<int> rows_; // examples to evaluate in a partial fill, each once, increasing
};
