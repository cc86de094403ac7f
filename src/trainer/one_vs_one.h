// Training more than two classes one-vs-one: a binary machine per pair of classes, each on that
// pair's samples with the same kernel and options (and, for probabilities, its own Platt
// sigmoid). The machines borrow the training set's vectors, like a single machine does. Pairs
// train side by side on a team of threads, with the same result for every team size.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "model/one_vs_one.h"
#include "trainer/cross_validation.h"
#include "trainer/session.h"

// A trained one-vs-one model with what its machines borrow: each pair's set and kernel.
struct OneVsOneTraining {
  ClassModel model;
  std::vector<std::unique_ptr<TrainingSet>> sets;
  std::vector<std::unique_ptr<Kernel>> kernels;
  int iterations = 0; // summed over the pairs
};

// The samples of two classes as a binary set: +1 for class positive, -1 for class negative
// (set's targets are class indices).
TrainingSet pairSet(const TrainingSet &set, int positive, int negative);

// Trains every pair of set's classes (targets 0 … classNames.size() − 1), the pairs (each with
// its sigmoid) on up to threads threads. The result is the same for every thread count: machines
// in pair order, iterations summed in pair order, and of failing pairs the first in pair order
// reported, its cause naming the pair.
Checked<OneVsOneTraining> trainOneVsOne(const MachineSetup &setup, const TrainingSet &set,
                                        const std::vector<std::string> &classNames,
                                        bool probability, int threads = 1);

// A fold's outcome from a one-vs-one model on its dense test examples: the voted classes, each
// pair's decision values, the class probabilities when asked, and the model's support vectors.
FoldOutcome judgeClasses(const ClassModel &model, const TrainingSet &test, bool probability);

// Each fold trains every pair on its training part and gives the voted class of each of its test
// examples (Task::classes) with the pairs' decision values, and the support vectors of its pairs'
// machines added up; with probability, every pair fits its sigmoid on the fold's training part
// and each example gets its class probabilities. A failure's cause names the fold and the pair.
// A fold trains its pairs on up to threads threads.
FoldRun oneVsOneFolds(const MachineSetup &setup, const std::vector<std::string> &classNames,
                      bool probability = false, int threads = 1);

// The threads each fold may use for its pairs when `folds` folds run side by side on `threads`
// threads: together they never ask for more threads than that.
int threadsPerFold(int threads, int folds);

// K-fold cross-validation of one-vs-one training (plan.folds folds, dealt by class as each first
// appears, shuffled with plan's seed): ERR_BASE_PARAMETER unless 2 <= folds <= the set size;
// otherwise the first failing fold's status, or the report per class in classNames order. With
// probability, the out-of-fold class probabilities as oneVsOneFolds gives them.
Checked<CrossValidationResult> crossValidateClasses(const MachineSetup &setup,
                                                    const TrainingSet &set,
                                                    const std::vector<std::string> &classNames,
                                                    const FoldPlan &plan, bool probability = false);
