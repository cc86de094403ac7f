// Probabilities for a two-class machine: Platt's sigmoid fitted to decision values that the
// machine's own settings give on samples it did not see (an internal cross-validation). The fit
// is the Newton method with a backtracking line search and smoothed targets of Lin, Lin and Weng
// (2007), which stays finite on separable data.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/model_metadata.h"
#include "trainer/session.h"

// The sigmoid that maximises the likelihood of the targets (+1 or -1, one per value) under
// P(+1 | f) = 1 / (1 + exp(a·f + b)), each target smoothed to (N₊ + 1) / (N₊ + 2) for the
// positive class and 1 / (N₋ + 2) for the negative.
Sigmoid fitSigmoid(std::span<const double> values, std::span<const double> targets);

// The fold of each example: each class (in the order of its first example) is dealt over the
// folds in example order, the deal going on where the previous class stopped, so every fold holds
// each class in proportion and the result depends on nothing but the set.
std::vector<int> stratifiedFolds(std::span<const double> targets, int folds);

// The decision value of each example from a machine trained on the other folds (stratifiedFolds).
// A fold whose training part holds one class gives its examples that class's sign. The first
// failing status of a training run ends it, with error naming the fold.
int heldOutDecisions(const MachineSetup &setup, const TrainingSet &set, int folds,
                     std::vector<double> &values, std::string &error);

// The sigmoid of a two-class machine trained with setup on set: held-out decision values of a
// 5-fold cross-validation (fewer folds for a set of fewer than 5 examples), then fitSigmoid.
int fitProbability(const MachineSetup &setup, const TrainingSet &set, Sigmoid &sigmoid,
                   std::string &error);
