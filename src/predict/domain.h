// The domain check: whether a sample lies where the model's training data lay (the shape a model
// trained from a matrix remembers, machine/training_shape.h). A matrix that was not transformed as
// the training matrix was (values doubled, log2 taken twice, linear values into a log-scale model)
// gets labels from the decision as any other, but nothing in them says they are guesses; this
// check says so. It never changes a label.
//
// Per sample, over the model's genes: z = (value − training mean) / training sd for each gene of
// sd > 0, and the mean and spread (population sd) of its values. A sample lies outside when
//   the root mean square of its z exceeds kDomainMaxRms, or, with at least kDomainMinGenes genes,
//   its spread is more than kDomainMaxSpread times or less than 1/kDomainMaxSpread times the
//   training values' spread, or its mean lies more than kDomainMaxShift training spreads from
//   the training values' mean.
// The training values' mean and spread are those of every training value of the model's genes,
// from the stored gene means and sds. Sums run in matrix row order on either road, so both give
// the same verdict bit for bit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "machine/training_shape.h"

inline constexpr double kDomainMaxRms = 4;
inline constexpr double kDomainMaxSpread = 1.5;
inline constexpr double kDomainMaxShift = 0.75;
inline constexpr int kDomainMinGenes = 30;

struct DomainVerdict {
  std::vector<unsigned char> outside; // per sample, 1 for one outside; empty without a check
  std::size_t count = 0;              // samples outside
  std::size_t judged = 0;             // samples checked (those labelled)
  // Medians over the samples outside: their values' mean and spread, against the training's.
  double sampleMean = 0, trainingMean = 0, spreadRatio = 0;
};

class DomainCheck {
public:
  DomainCheck(const TrainingShape &shape, int nSamples);

  // The values of model gene `gene` in samples [first, last) (values[s] for sample s), called in
  // matrix row order; each sample's sums depend only on its own values, so the samples may be
  // split between workers. A value that is not finite can only stand in a missing cell, whose
  // sample is not judged (or took its gene's mean), so the loop has no test and vectorises.
  void addGene(int gene, const double *values, std::size_t first, std::size_t last) {
    const GeneShape &g = shape_.genes[static_cast<std::size_t>(gene)];
    if (!(g.sd > 0)) {
      for (std::size_t s = first; s < last; ++s) {
        sum_[s] += values[s];
        squares_[s] += values[s] * values[s];
      }
      return;
    }
    const double mean = g.mean, scale = 1 / g.sd;
    for (std::size_t s = first; s < last; ++s) {
      const double v = values[s], z = (v - mean) * scale;
      sum_[s] += v;
      squares_[s] += v * v;
      zSquares_[s] += z * z;
    }
  }

  // Once per model gene added, after its values.
  void countGene(int gene) {
    ++genes_;
    zGenes_ += shape_.genes[static_cast<std::size_t>(gene)].sd > 0;
  }

  // The verdict on every sample; those flagged in skip (may be empty) are not judged.
  DomainVerdict verdict(const std::vector<unsigned char> &skip) const;

private:
  const TrainingShape &shape_;
  double trainingMean_ = 0, trainingSpread_ = 0;
  int genes_ = 0, zGenes_ = 0; // genes added; of them, of sd > 0
  std::vector<double> sum_, squares_, zSquares_;
};

// The warning for samples outside, naming the likely cause; empty when none is.
std::string domainLine(const DomainVerdict &verdict);
