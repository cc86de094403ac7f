/*
 * Turns the decision values of a one-vs-one model's machines into one class per sample.
 * voteSamples hands a request for classes alone to certifiedVotes; otherwise it runs the machines,
 * regroups their values by sample, and passes each sample's values to votedClass and, if asked,
 * classProbabilities.
 */
#include "predict/vote.h"

#include <algorithm>

#include "predict/certified.h"
#include "predict/predict.h"
#include "predict/probability.h"

std::int32_t votedClass(const double *values, int classes) {
  std::vector<int> votes(static_cast<std::size_t>(classes), 0);
  std::size_t p = 0;
  for (const auto &[i, j] : classPairs(classes))
    ++votes[values[p++] > 0 ? i : j];
  std::int32_t best = 0;
  // The strict comparison settles ties for the lower index: with votes 1, 1, 1 best stays 0.
  for (int c = 1; c < classes; ++c)
    if (votes[c] > votes[best])
      best = c;
  return best;
}

void voteSamples(const ClassModel &model, const double *const *samples, int nSamples,
                 const VoteRequest &request, VoteResult &result) {
  if (!request.values && !request.probabilities) {
    // Classes alone: the certified stage tells most pairs' signs without their exact values.
    result = VoteResult{};
    result.hasProbabilities = allSigmoids(model);
    result.classes.resize(static_cast<std::size_t>(std::max(nSamples, 0)));
    certifiedVotes(model, samples, nSamples, result.classes.data());
    return;
  }
  const int k = static_cast<int>(model.classNames.size());
  const std::size_t pairs = model.machines.size();
  const std::size_t n = static_cast<std::size_t>(std::max(nSamples, 0));
  // Pair-major first (each machine decides every sample in one pass), then sample-major.
  std::vector<double> byPair(pairs * n);
  // Scratch that each machine's call reuses; the votes below are taken from the values instead.
  std::vector<std::int32_t> signs(n);
  for (std::size_t p = 0; p < pairs; ++p)
    decideSamples(*model.machines[p], samples, nSamples, signs.data(), byPair.data() + p * n);
  // votedClass and classProbabilities read one sample's pairs side by side. With 3 pairs and 2
  // samples, pair 1 of sample 0 moves from index 2 to index 1.
  std::vector<double> bySample(n * pairs);
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t p = 0; p < pairs; ++p)
      bySample[s * pairs + p] = byPair[p * n + s];

  result.hasProbabilities = allSigmoids(model);
  result.classes.resize(n);
  // The loop appends, so values left from an earlier call must go first.
  result.probabilities.clear();
  for (std::size_t s = 0; s < n; ++s) {
    const double *values = bySample.data() + s * pairs;
    result.classes[s] = votedClass(values, k);
    if (request.probabilities && result.hasProbabilities)
      for (double probability : classProbabilities(model, values))
        result.probabilities.push_back(probability);
  }
  if (request.values)
    result.values = std::move(bySample);
  else
    result.values.clear();
}
