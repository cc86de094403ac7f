// How well labels match known classes: a confusion matrix with the figures read off it, the area
// under the ROC curve of two-class scores, and the log-loss and Brier score of class
// probabilities. Sums are taken in extended precision, in sample order, so a figure is the same
// on every machine and for every thread count of the run that produced the scores.
#pragma once

#include <span>
#include <vector>

// Samples of known class against the class each was labelled with, classes counted from 0.
class Confusion {
public:
  explicit Confusion(int classes);

  // One sample of class truth labelled predicted; predicted -1 for a sample left without a class
  // (a decision value of exactly 0, or a missing value): it counts in its class's total, never as
  // correct.
  void add(int truth, int predicted);

  int classes() const { return classes_; }
  // Samples of class truth labelled predicted (-1: left without a class).
  int count(int truth, int predicted) const;
  int total() const { return total_; }           // every sample added
  int classTotal(int truth) const;               // the samples of one class
  int correct() const;                           // on the diagonal
  double accuracy() const;                       // correct / total; NaN with no sample
  double recall(int truth) const;                // correct share of a class; NaN for an absent class
  double balancedAccuracy() const;               // mean recall of the classes present; NaN if none

private:
  int classes_;
  int total_ = 0;
  std::vector<int> counts_; // classes_ rows of classes_ + 1 columns; the last is "no class"
};

// The area under the ROC curve of scores (higher: more likely positive): the share of
// (positive, negative) pairs the scores put in order, a tie counting one half. NaN unless both
// classes are present.
double rocAuc(std::span<const double> scores, std::span<const unsigned char> positive);

struct RocPoint {
  double falsePositiveRate = 0;
  double truePositiveRate = 0;
};

// The ROC curve's corners from (0, 0) to (1, 1), one per distinct score (highest first); tied
// scores move diagonally. Empty unless both classes are present.
std::vector<RocPoint> rocCurve(std::span<const double> scores,
                               std::span<const unsigned char> positive);

// Mean of -ln p(true class) over the samples; probabilities holds classes values per sample, each
// clipped to [1e-15, 1 - 1e-15] first. NaN with no sample.
double logLoss(std::span<const double> probabilities, int classes, std::span<const int> truth);

// Two classes: mean of (p(class 0) - [truth is class 0])^2, the positive class being class 0 as
// labels are ordered here; more: mean over samples of the sum over classes of
// (p(k) - [truth is k])^2. NaN with no sample.
double brierScore(std::span<const double> probabilities, int classes, std::span<const int> truth);
