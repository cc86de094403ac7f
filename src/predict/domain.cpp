/*
 * Turns the sums that DomainCheck gathers gene by gene into a verdict on each sample and a
 * one-line warning. The constructor reduces the stored gene means and sds to one training mean and
 * spread. Once the caller has fed the genes through addGene and countGene, verdict compares each
 * sample's own figures with these, and domainLine puts the result into words.
 */
#include "predict/domain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Takes its vector by value because nth_element reorders it.
double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1)
    return upper;
  // nth_element leaves nothing greater than upper before middle, so the largest of that part is
  // the lower middle value: 4, 1, 3, 2 gives upper 3, lower 2 and median 2.5.
  const double lower = *std::max_element(values.begin(),
                                         values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

} // namespace

DomainCheck::DomainCheck(const TrainingShape &shape, int nSamples)
    : shape_(shape), sum_(static_cast<std::size_t>(nSamples)),
      squares_(static_cast<std::size_t>(nSamples)), zSquares_(static_cast<std::size_t>(nSamples)) {
  // Every training value of the model's genes: the mean of the gene means, and the spread from
  // each gene's own (population) variance and its mean's distance from that mean.
  const double genes = static_cast<double>(shape.genes.size());
  const double n = shape.samples;
  for (const GeneShape &g : shape.genes)
    trainingMean_ += g.mean;
  trainingMean_ /= genes;
  double variance = 0;
  for (const GeneShape &g : shape.genes) {
    // Rescales a variance over n − 1 to one over n: sd 2 with n = 4 gives 4 · 3 / 4 = 3.
    const double own = n > 1 ? g.sd * g.sd * (n - 1) / n : 0;
    variance += own + (g.mean - trainingMean_) * (g.mean - trainingMean_);
  }
  trainingSpread_ = std::sqrt(variance / genes);
}

DomainVerdict DomainCheck::verdict(const std::vector<unsigned char> &skip) const {
  DomainVerdict v;
  v.outside.assign(sum_.size(), 0);
  std::vector<double> means, ratios;
  for (std::size_t s = 0; s < sum_.size(); ++s) {
    const int count = genes_, zCount = zGenes_;
    if ((!skip.empty() && skip[s]) || count == 0)
      continue;
    ++v.judged;
    const double mean = sum_[s] / count;
    // Rounding can take the difference slightly below zero for nearly constant values, and the
    // root would then be NaN.
    const double spread = std::sqrt(std::max(0.0, squares_[s] / count - mean * mean));
    const double rms = zCount > 0 ? std::sqrt(zSquares_[s] / zCount) : 0;
    bool outside = rms > kDomainMaxRms;
    // With a training spread of 2, a sample is outside when its spread is above 3 or below about
    // 1.33, or its mean is more than 1.5 away.
    if (count >= kDomainMinGenes && trainingSpread_ > 0) {
      const double ratio = spread / trainingSpread_;
      outside = outside || ratio > kDomainMaxSpread || ratio < 1 / kDomainMaxSpread ||
                std::fabs(mean - trainingMean_) > kDomainMaxShift * trainingSpread_;
    }
    if (!outside)
      continue;
    v.outside[s] = 1;
    ++v.count;
    means.push_back(mean);
    ratios.push_back(trainingSpread_ > 0 ? spread / trainingSpread_ : 0);
  }
  v.sampleMean = median(means);
  v.trainingMean = trainingMean_;
  v.spreadRatio = median(ratios);
  return v;
}

std::string domainLine(const DomainVerdict &verdict) {
  if (verdict.count == 0)
    return "";
  const bool one = verdict.count == 1;
  return std::to_string(verdict.count) + " of " + std::to_string(verdict.judged) +
         (one ? " samples lies" : " samples lie") +
         " outside the model's training data (values on another scale: mean " +
         number(verdict.sampleMean) + " against the training's " + number(verdict.trainingMean) +
         ", spread " + number(verdict.spreadRatio) +
         " times the training's; was this matrix transformed as the training matrix was?)";
}
