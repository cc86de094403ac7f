// Training more than two classes one-vs-one: a binary machine per pair of classes, each on that
// pair's samples with the same kernel and options (and, for probabilities, its own Platt
// sigmoid). The machines borrow the training set's vectors, like a single machine does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/one_vs_one.h"
#include "trainer/evaluation.h"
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

// Trains every pair of set's classes (targets 0 … classNames.size() − 1). The first failing status
// ends it, with error naming the pair.
int trainOneVsOne(const MachineSetup &setup, const TrainingSet &set,
                  const std::vector<std::string> &classNames, bool probability,
                  OneVsOneTraining &out, std::string &error);

// What a cross-validation of one-vs-one training found.
struct ClassesCrossValidation {
  int folds = 0;
  int correct = 0; // samples whose vote is their class
  int total = 0;
  std::vector<ClassTally> classes; // per class, in the model's class order
  double balancedAccuracy = 0;     // mean of the accuracies of the classes present
  // Every vote fell on one class.
  bool oneClassPredicted() const;
};

// K-fold cross-validation of one-vs-one training: folds stratified by class (stratifiedFolds in
// trainer/platt.h), each fold labelled by the vote of the pairs trained on the others.
// ERR_BASE_PARAMETER unless 2 <= folds <= the set size; otherwise the first failing status of a
// fold's training, error naming the fold and pair.
int crossValidateClasses(const MachineSetup &setup, const TrainingSet &set,
                         const std::vector<std::string> &classNames, int folds,
                         ClassesCrossValidation &result, std::string &error);
