// Labelling with a one-vs-one model (model/one_vs_one.h): every pair's machine decides each sample,
// each decision is a vote, and the class with most votes wins, ties going to the class first in
// the model's class order. Probabilities couple the pairs' Platt probabilities
// (predict/probability.h).
#pragma once

#include <cstdint>
#include <vector>

#include "model/one_vs_one.h"

struct VoteRequest {
  bool values = false;        // each pair's decision value
  bool probabilities = false; // each class's probability; the model must hold sigmoids
};

struct VoteResult {
  std::vector<std::int32_t> classes; // per sample, an index into the model's class names
  std::vector<double> values;        // per sample, one per pair in model order, when asked
  std::vector<double> probabilities; // per sample, one per class, when asked
  bool hasProbabilities = false;     // the model holds a sigmoid for every pair
};

// The winner of one sample's pair values (model pair order): pair (i, j) votes i for a value
// above 0, j for anything else (0 and not-a-number included).
std::int32_t votedClass(const double *values, int classes);

// Votes (and what request asks for) over nSamples samples in the model's gene order
// (predict/gene_match.h gathers them). Each pair's values are its machine's decideSamples values
// (predict/predict.h), bit for bit. Probabilities are only computed when the model holds sigmoids
// (predict/probability.h). Asked for classes alone, the pairs' signs go through the certified stage
// (predict/certified.h) and the classes are still those of the exact values.
void voteSamples(const ClassModel &model, const double *const *samples, int nSamples,
                 const VoteRequest &request, VoteResult &result);
