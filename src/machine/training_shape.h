// What a model remembers of the data it was trained on, to tell when a sample lies outside it:
// per model gene (one per dimension) the training samples' mean and standard deviation, and a few
// quantiles of all training values of the model's genes. Empty for a model trained from an
// example file and for every model written before it was kept; such models are labelled without
// the checks that need it. The model file stores it as metadata lines (model/model_metadata.h).
#pragma once

#include <array>
#include <vector>

struct GeneShape {
  double mean = 0;
  double sd = 0; // the sample standard deviation (n − 1), 0 for a gene of one value
  bool operator==(const GeneShape &) const = default;
};

// The probabilities of the stored quantiles, in order.
constexpr std::array<double, 5> kShapeQuantiles = {0.01, 0.25, 0.5, 0.75, 0.99};

struct TrainingShape {
  int samples = 0;                             // training samples the figures come from
  std::vector<GeneShape> genes;                // empty, or one per model dimension
  std::array<double, kShapeQuantiles.size()> valueQuantiles{}; // of every training value
  bool empty() const { return genes.empty(); }
  bool operator==(const TrainingShape &) const = default;
};
