// Probabilities for a two-class machine: Platt's sigmoid fitted to decision values that the
// machine's own settings give on samples it did not see (an internal cross-validation). The fit
// is the Newton method with a backtracking line search and smoothed targets of Lin, Lin and Weng
// (2007), which stays finite on separable data.
#pragma once

#include <span>
#include <vector>

#include "common/failure.h"
#include "model/model_metadata.h"
#include "trainer/session.h"

// The sigmoid that maximises the likelihood of the targets (+1 or -1, one per value) under
// P(+1 | f) = 1 / (1 + exp(a·f + b)), each target smoothed to (N₊ + 1) / (N₊ + 2) for the
// positive class and 1 / (N₋ + 2) for the negative.
Sigmoid fitSigmoid(std::span<const double> values, std::span<const double> targets);

// The decision value of each example from a machine trained on the other folds, the folds dealt
// by class as each first appears and never shuffled, so the sigmoid depends on nothing but the
// set. A fold whose training part holds one class gives its examples that class's sign. The first
// failing fold (in fold order) ends it, its cause naming the fold.
Checked<std::vector<double>> heldOutDecisions(const MachineSetup &setup, const TrainingSet &set,
                                              int folds);

// The sigmoid of a two-class machine trained with setup on set: held-out decision values of a
// 5-fold cross-validation (fewer folds for a set of fewer than 5 examples), then fitSigmoid.
Checked<Sigmoid> fitProbability(const MachineSetup &setup, const TrainingSet &set);

// The two class probabilities of each of a fold's test decision values, from the sigmoid fitted
// on the fold's training part alone (as a model trained on that part would hold it); a failure's
// cause names the fold (counted from 0 in fold, shown from 1).
Checked<std::vector<double>> foldProbabilities(const MachineSetup &setup, const TrainingSet &train,
                                               int fold, const std::vector<double> &values);
