// Class weights of training (--class-weight): each class's C is multiplied by its weight, so that
// errors on a small class cost more. "balanced" gives class k the weight n / (K·n_k) over the n
// samples of K classes that a machine is trained on, recomputed on every training part (a fold, a
// probability fold) as the peers do at each fit; NAME=W,... gives fixed weights by class name.
// The text is read before the data, its names are matched to the labels' classes once the data is
// read, and every training turns the result into the two weights of its binary machine (+1, -1).
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/failure.h"

// The option as the user wrote it, checked for form only.
struct ClassWeightText {
  bool balanced = false;
  std::vector<std::pair<std::string, double>> given; // NAME=W in the order written
};

// What a training applies. Without balanced or given weights every machine is exactly as without
// the option.
struct ClassWeights {
  bool balanced = false;
  // Fixed weights per class in the run's class order (two classes: +1, then -1); or, for the
  // machine of a pair of several classes, its two classes' weights (+1, -1). Empty: none given.
  std::vector<double> given;
  // For a pair of several classes with balanced weights, the run's n and K and the pair's
  // n₊ + n₋ there (0: a two-class run, whose own set is the run): a pair's machine takes its
  // classes' weights of the run, and a part of the pair the same weights after its own balance.
  int runSamples = 0;
  int runClasses = 0;
  int pairSamples = 0;
};

// Reads "balanced" or "NAME=W,NAME=W,...". ERR_BASE_PARAMETER with one line naming the fault: an
// empty list or entry, an entry without '=' or without a name, a weight that is not a finite
// number above 0, a name given twice. A name may hold '=': the weight follows the last one.
Checked<ClassWeightText> parseClassWeights(const std::string &text);

// The text as the model's record and the run's report state it: "balanced", or the entries in
// the order given, each weight as its shortest text.
std::string classWeightsText(const ClassWeightText &weights);

// Matches the names to the run's classes (classNames in class order; empty for a run labelled
// +1/-1, whose classes are named 1 (or +1) and -1). ERR_BASE_PARAMETER naming the first name that
// is no class (with the classes), or a class named twice under two spellings.
Checked<ClassWeights> resolveClassWeights(const ClassWeightText &text,
                                          const std::vector<std::string> &classNames);

// The weights of the machine of classes positive and negative of a run of several classes, whose
// targets (class indexes) are given: the run's classes' weights, fixed for that pair.
ClassWeights pairClassWeights(const ClassWeights &run, std::span<const double> targets,
                              int positive, int negative);

// The multipliers of C for the +1 and the -1 examples of a binary set (targets ±1) trained with
// weights; {1, 1} for none, and 1 for a class the set does not hold.
std::pair<double, double> machineWeights(const ClassWeights &weights,
                                         std::span<const double> targets);
