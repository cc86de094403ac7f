// The support vector machine: SVM (the solver's base) and StandardSVM (box constraint, regression,
// cache size, model). Field names are the machine's public vocabulary: kernels, the cache, the
// solver, the model file and the decision function all read and write them directly. Each operation
// is defined in the layer of its subject: options, lifecycle and the pair step here (options.cpp,
// machine.cpp, pair_update.cpp), the model file and decisions in model/ (model_file.cpp,
// decision.cpp), the solver and training in solver/.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/sparse.h"
#include "machine/sigmoid.h"
#include "machine/training_shape.h"

class Kernel;
class Cache;

// Ownership of a part the machine knows only by name (its cache, a kernel it loaded): whoever makes
// the part hands over how to destroy it, so the machine's own code never needs the part's
// definition, and a program that only predicts never links the training code.
template <typename T> struct Disposer {
  void (*dispose)(T *) noexcept = nullptr;
  void operator()(T *part) const noexcept { dispose(part); }
};
template <typename T> using Owned = std::unique_ptr<T, Disposer<T>>;

// Takes ownership of a newly made part where its type is complete (T has a virtual destructor).
template <typename T> Owned<T> own(T *made) {
  return Owned<T>(made, Disposer<T>{[](T *part) noexcept { delete part; }});
}

class SVM {
public:
  SVM() = default;
  SVM(const SVM &) = delete;
  SVM &operator=(const SVM &) = delete;

  virtual void updatePair(int i, int j) = 0;
  // Stores a base option (a row of machine/options.h whose field is SVM's), converted without
  // validation; STATUS_OK, or ERR_INTERNAL for an unknown key (nothing changed).
  virtual int setOption(const std::string &name, const std::string &value);
  virtual ~SVM();

  // Attaches a kernel; the previous one is neither freed nor told.
  void setKernel(Kernel *k) { kernel = k; }

  // Solver (solver/solver.cpp), over the arrays prepareTraining made. solve returns STATUS_OK,
  // ERR_NO_CONVERGENCE when the budget is used up, ERR_ITERATION_COUNT for the settings train
  // refuses, ERR_INTERNAL without a cache.
  int solve(int maxIterMillions);
  bool selectPair(int &i, int &j);
  int shrink(double u, double v);
  void swapActiveSets();
  int restoreActiveSet();
  void updateStatus(int t);
  // Bias from the free active variables (solver/train.cpp); false when none is free.
  bool computeBias();

  // Fields, in declaration order. Arrays that the machine owns are vectors; arrays it borrows or
  // that a cache owns are plain pointers.
  int unshrinkCount = 0;
  int n_max_unshrink = 1;
  const double *colI = nullptr;
  const double *colJ = nullptr;
  double alphaOldI = 0;
  double alphaOldJ = 0;
  double gap = 0;
  std::vector<int> activeNext;
  int nActiveNext = 0;
  int nVars = 0;
  int nExamples = 0;
  Kernel *kernel = nullptr; // never owned through this field
  Owned<Cache> cache;
  bool sparse_mode = false;
  bool shrunk = false;
  bool unshrink_mode = false;
  const double *const *denseExamples = nullptr;
  const SparseEntry *const *sparseExamples = nullptr;
  // A dense machine's examples again as lists of their non-zero values, when its trainer made
  // them (every value of the examples finite), or null: the dot products of training read them
  // instead of whole rows, bit for bit the same sums (kernels/kernel.h). Borrowed like the rows.
  const SparseEntry *const *nonZeroExamples = nullptr;
  const double *y = nullptr; // classification: the caller's targets; regression: StandardSVM's own
  const double *targets = nullptr;
  int dim = 0;
  std::vector<double> alpha;
  std::vector<double> grad;
  double eps_shrink = 1e-9;
  double eps_fin = 0.01;
  double eps_bornes = 1e-12;
  double b = 0;
  int nActive = 0;
  std::vector<int> active;
  std::vector<int> lastKept;
  int iter = 0;
  int n_iter_min_to_shrink = 100;
  std::vector<std::uint8_t> status;
  std::vector<double> upperBound; // each variable's box [0, bound]: C, times its class weight

  // Called by solve every 1000 iterations when set (the training command's progress line).
  std::function<void(const SVM &)> progress;
};

class StandardSVM : public SVM {
public:
  StandardSVM() = default;
  ~StandardSVM() override;

  void updatePair(int i, int j) override; // pair_update.cpp
  // Stores any option of machine/options.h, as SVM::setOption does.
  int setOption(const std::string &name, const std::string &value) override;

  // Frees the solver state, the cache and a trained model; does nothing unless trainingReady.
  void releaseTraining();

  // Training (solver/train.cpp). The examples and targets become the fields denseExamples or
  // sparseExamples, targets, nExamples and dim; they are borrowed and must outlive every use of the
  // model. Returns STATUS_OK, ERR_NO_CONVERGENCE (22: budget used up, or no free
  // variable for the bias; no model then), or refuses the call before changing anything:
  //   ERR_ITERATION_COUNT (35): n_iter_min_to_shrink < 1, or maxIterMillions outside 1 … 2147;
  //   ERR_INTERNAL (17): no kernel attached, or one built for another machine;
  //   ERR_BASE_PARAMETER (13): in classification, weightPositive or weightNegative not a finite
  //     number above 0;
  //   ERR_DATA_CORRUPTED (20): what the model or example files could not hold: kernel parameters
  //     out of range (kernels/registry.h's parametersInRange: a polynomial degree outside
  //     1 … 1000, a width that is not finite and above 0, a scale that is not finite),
  //     count < 1, dimension < 0, no targets, no example array for the storage mode or a null
  //     vector in it, a sparse vector whose indices do not rise strictly, a classification label
  //     other than +1 / -1, or in regression a target that is not finite or more than
  //     INT_MAX / 2 examples;
  //   ERR_OUT_OF_MEMORY (14): cache_size_meg holds fewer than two kernel columns.
  // Once past the checks, an earlier model (trained or loaded) is gone even if training fails.
  int train(const double *const *denseIn, const SparseEntry *const *sparseIn,
            const double *targetsIn, int count, int dimension, int maxIterMillions);
  // Allocates and initialises the solver arrays, calls the kernel's init and builds the cache over
  // the fields train has set. ERR_OUT_OF_MEMORY when fewer than two columns fit, ERR_INTERNAL
  // without a kernel; nothing is allocated then.
  int prepareTraining();

  // Model file (model/model_file.cpp). readModel throws FatalError for a file that cannot be opened
  // (18), an unknown kernel type (24), a truncated or corrupt body (kernel parameters out of range,
  // a flag other than 0 or 1, bytes after the body, a body that does not match its crc32 line) or
  // malformed metadata lines (20), and a sparse model whose dimension exceeds maxSparseDim (20,
  // found before its vectors are read); the error's detail is one line that names the file and the
  // fault. writeModel writes geneNames, classNames and the probability sigmoid as metadata lines
  // (model/model_metadata.h) when there are any, then the crc32 line of the body. It refuses with
  // ERR_DATA_CORRUPTED (20), before it opens the file, names or a sigmoid that metadataProblem
  // refuses and a model that readModel would refuse: kernel parameters out of range
  // (parametersInRange) or a stored sparse vector whose indices do not rise strictly. Models of
  // more than two classes: model/one_vs_one.h.
  void readModel(const std::string &path, int maxSparseDim = std::numeric_limits<int>::max());
  int writeModel(const std::string &path, double **weightsOut, double *biasOut) const;

  // Decision value (model/decision.cpp); throws FatalError(17) when no model is present.
  double decision(const double *x) const;
  double decisionSparse(const SparseEntry *sx) const;
  // Decision values of nSamples samples into out[0 … nSamples−1], each bit for bit what decision
  // (decisionSparse) returns for it, with the stored examples reused across blocks of samples.
  void decisions(const double *const *samples, int nSamples, double *out) const;
  void decisionsSparse(const SparseEntry *const *samples, int nSamples, double *out) const;

  double C = 100;
  // Multipliers of C for the examples of target +1 and of target -1 in classification (class
  // weights): each variable's box is [0, C·weight of its sign]. At 1 every bound is C itself, bit
  // for bit; regression ignores them.
  double weightPositive = 1;
  double weightNegative = 1;
  bool trainingReady = false;
  bool modelReady = false;
  int nOriginal = 0;
  double eps_regression = 0.7;
  double cache_size_meg = 50;
  int n_sv = 0;
  int n_sv_at_bound = 0;
  std::vector<int> svIndex;
  std::vector<double> svCoef;
  bool regression_mode = false;
  // Names the model file carries: one gene per dimension, and the classes of positive and of
  // negative decision values; empty for a model without them (every model made elsewhere).
  std::vector<std::string> geneNames;
  std::vector<std::string> classNames;
  // Platt's sigmoid of the decision value when the model was trained for probabilities; written
  // and read as a metadata line like the names.
  std::optional<Sigmoid> probability;
  // The training data's shape when the model was trained from a matrix (machine/training_shape.h).
  TrainingShape trainingShape;

  // Storage the machine owns beyond the fields above: y in regression (allocated at training
  // set-up, so releasing it never depends on a later change of regression_mode), and what
  // readModel loads (the kernel it creates and the support vectors).
  std::vector<double> ownedY;
  Owned<Kernel> loadedKernel;
  std::vector<double> loadedValues;
  std::vector<const double *> loadedDense;
  std::vector<SparseEntry> loadedEntries;
  std::vector<const SparseEntry *> loadedSparse;
};
