// Honest estimates of a setting's accuracy: folds stratified by class, K-fold cross-validation
// with its per-class report, and the grid search over C and the gaussian width. Work runs on up to
// `threads` threads, each fold on its own machine; results never depend on the thread count,
// since every fold's outcome is kept by index and summed in fold order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trainer/session.h"

struct FoldPlan {
  int folds = 5;
  std::optional<std::uint64_t> shuffleSeed; // shuffle within each class before dealing
  int threads = 1;
};

// The fold of each example. In classification the +1 examples, then the -1 examples, are dealt
// over the folds in turn (in set order, or shuffled within the class with the seed), so every
// fold holds each class in proportion; in regression example i (after the shuffle) goes to fold
// i mod K.
std::vector<int> assignFolds(const std::vector<double> &targets, bool regression,
                             const FoldPlan &plan);

// The examples of set in (or, inFold false, out of) the fold, in set order.
TrainingSet foldPart(const TrainingSet &set, const std::vector<int> &foldOf, int fold, bool inFold);

// Runs job(0) … job(count - 1) on up to threads threads; each index runs exactly once. A job
// that throws (out of memory, say) throws to the caller once the other threads have stopped; the
// thread it ran on takes no further index.
void runJobs(int count, int threads, const std::function<void(int)> &job);

// One class's counts over all folds.
struct ClassTally {
  int correct = 0;
  int total = 0;
  int predicted = 0; // examples labelled with this class
};

// Indexes of ClassTally per class.
constexpr int kPositive = 0;
constexpr int kNegative = 1;

struct CrossValidationResult {
  int folds = 0;
  bool regression = false;
  int correct = 0; // classification
  int total = 0;
  ClassTally classes[2];       // +1, -1
  double balancedAccuracy = 0; // mean of the accuracies of the classes present
  double supportVectors = 0;   // mean over the folds
  double meanSquaredError = 0; // regression
  double rSquared = 0;         // 1 - MSE / variance of the targets
  // Every prediction fell in one class: the model may have learnt only the majority.
  bool oneClassPredicted() const {
    return !regression && total > 0 &&
           (classes[0].predicted == total || classes[1].predicted == total);
  }
};

// K-fold cross-validation (ERR_BASE_PARAMETER unless 2 <= K <= the set size). Each fold trains a
// fresh machine on the other folds; the first failing fold's status (in fold order) is returned,
// with its line in error.
int crossValidate(const MachineSetup &setup, const TrainingSet &set, int folds,
                  CrossValidationResult &result, std::string &error, const FoldPlan &plan = {});

// A procedure that cross-validation can judge as a whole: it trains on train (selecting genes
// first, say) and gives the decision value of each example of test, in order, and the support
// vectors of the model it ends with; a failure's status, with error set to the line that says why
// when there is one. It runs once per fold, on several threads at once.
using FoldProcedure =
    std::function<int(const TrainingSet &train, const TrainingSet &test,
                      std::vector<double> &decisions, int &supportVectors, std::string &error)>;

// crossValidate with procedure in place of training the setup's machine on each fold; the setup
// tells classification from regression. Same folds, report and failures as crossValidate.
int crossValidateProcedure(const MachineSetup &setup, const FoldProcedure &procedure,
                           const TrainingSet &set, int folds, CrossValidationResult &result,
                           std::string &error, const FoldPlan &plan = {});

struct GridRow {
  double C = 0;
  std::optional<double> stdDev; // gaussian kernels only
  int status = 0;               // of the first failing fold
  CrossValidationResult result;
};

// C = 2^-5, 2^-3, …, 2^15, and the width of the data times 2^-3 … 2^3.
std::vector<double> defaultGridC();
std::vector<double> defaultGridWidths(double dataWidth);

// The grid's settings, unjudged: every C with every width (widths empty: the setup's kernel as it
// is), C varying slowest.
std::vector<GridRow> gridRows(const std::vector<double> &cValues,
                              const std::vector<double> &widths);

// Cross-validates every C with every width (widths empty: the setup's kernel as it is), C
// varying slowest. A setting that fails is a row with its status.
std::vector<GridRow> gridSearch(const MachineSetup &setup, const TrainingSet &set,
                                const std::vector<double> &cValues,
                                const std::vector<double> &widths, const FoldPlan &plan);

// The best row: the highest balanced accuracy (lowest mean squared error in regression), ties to
// the smaller C, then the wider kernel; -1 when every row failed.
int bestRow(const std::vector<GridRow> &rows);

// The setup of a row: the option C=value after the others, the row's width.
MachineSetup rowSetup(const MachineSetup &setup, const GridRow &row);
