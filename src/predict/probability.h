// Class probabilities from decision values, for both kinds of model: Platt's sigmoid for one
// binary machine, and the pairwise probabilities of a one-vs-one model coupled into one
// distribution over its classes by the second method of Wu, Lin and Weng (2004). All are pure
// functions of their inputs.
#pragma once

#include <vector>

#include "model/model_metadata.h"
#include "model/one_vs_one.h"

// Whether every machine of the model (one for a two-class model) holds a probability sigmoid.
bool allSigmoids(const ClassModel &model);

// P(positive class | decision value) = 1 / (1 + exp(a·value + b)), computed without overflow.
double plattProbability(double value, Sigmoid sigmoid);

// The class probabilities of k ≥ 2 classes from pairwise ones: pairwise[i][j] = P(class i | i or
// j) for i ≠ j (the diagonal is not read). Each pairwise value is first kept within
// [1e-7, 1 − 1e-7] and pairwise[j][i] taken as its complement. The result is in [0, 1] and sums to
// 1 up to the rounding of one final division.
std::vector<double> coupledProbabilities(const std::vector<std::vector<double>> &pairwise);

// P(positive), P(negative) of each of nSamples decision values of a two-class machine.
std::vector<double> twoClassProbabilities(const double *values, int nSamples, Sigmoid sigmoid);

// The class probabilities of one sample of a one-vs-one model from its pair values (model pair
// order) and the pairs' sigmoids, which the model must hold (allSigmoids).
std::vector<double> classProbabilities(const ClassModel &model, const double *pairValues);
