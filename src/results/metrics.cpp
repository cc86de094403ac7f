/*
 * Measures how well predictions match known classes, from three kinds of input. Confusion tallies
 * predicted labels and derives its rates from those counts, rocAuc and rocCurve walk scores in the
 * order byScoreDescending gives, and logLoss and brierScore average a penalty over rows of class
 * probabilities. A measure with nothing to divide by is NaN, or an empty curve.
 */
#include "results/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "common/extended.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sample order of scores from highest to lowest; equal scores keep their sample order.
std::vector<std::size_t> byScoreDescending(std::span<const double> scores) {
  std::vector<std::size_t> order(scores.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  return order;
}

// Keeps the logarithm in logLoss finite: a true class given probability 0 costs about 34.5 instead
// of infinity.
double clippedProbability(double p) {
  constexpr double kEpsilon = 1e-15;
  return std::clamp(p, kEpsilon, 1 - kEpsilon);
}

} // namespace

// Each true class has a row of classes + 1 cells, the last for samples without a predicted class
// (a negative label). With 3 classes there are 12 cells, and truth 1 with prediction -1 lands in
// cell 1 · 4 + 3 = 7.
Confusion::Confusion(int classes)
    : classes_(classes), counts_(static_cast<std::size_t>(classes) * (classes + 1), 0) {}

// truth must be in [0, classes), since it picks the row directly.
void Confusion::add(int truth, int predicted) {
  const int column = predicted < 0 ? classes_ : predicted;
  ++counts_[static_cast<std::size_t>(truth) * (classes_ + 1) + column];
  ++total_;
}

int Confusion::count(int truth, int predicted) const {
  const int column = predicted < 0 ? classes_ : predicted;
  return counts_[static_cast<std::size_t>(truth) * (classes_ + 1) + column];
}

// Includes the extra column, so a sample without a prediction still lowers its class's recall.
int Confusion::classTotal(int truth) const {
  int sum = 0;
  for (int column = 0; column <= classes_; ++column)
    sum += counts_[static_cast<std::size_t>(truth) * (classes_ + 1) + column];
  return sum;
}

int Confusion::correct() const {
  int sum = 0;
  for (int k = 0; k < classes_; ++k)
    sum += count(k, k);
  return sum;
}

double Confusion::accuracy() const {
  return total_ == 0 ? kNaN : static_cast<double>(correct()) / total_;
}

double Confusion::recall(int truth) const {
  const int n = classTotal(truth);
  return n == 0 ? kNaN : static_cast<double>(count(truth, truth)) / n;
}

// The mean recall of the classes that have samples. An absent class is skipped because its NaN
// recall would spread to the sum: recalls 1 and 0.5 beside an absent class give 0.75.
double Confusion::balancedAccuracy() const {
  extended sum = 0;
  int present = 0;
  for (int k = 0; k < classes_; ++k)
    if (classTotal(k) > 0) {
      sum += recall(k);
      ++present;
    }
  return present == 0 ? kNaN : static_cast<double>(sum / present);
}

// Walks the scores from the highest down; each group of equal scores adds the pairs it orders,
// its positives above every negative still below, and half of its own (positive, negative) ties.
// Twice the count of ordered pairs is a whole number below 2^64 for any set that fits in memory,
// so the area is exact up to the final division.
double rocAuc(std::span<const double> scores, std::span<const unsigned char> positive) {
  const std::vector<std::size_t> order = byScoreDescending(scores);
  std::uint64_t positivesAbove = 0, negativesTotal = 0, twiceOrdered = 0;
  for (std::size_t i = 0; i < order.size();) {
    std::uint64_t groupPositives = 0, groupNegatives = 0;
    std::size_t j = i;
    for (; j < order.size() && scores[order[j]] == scores[order[i]]; ++j)
      (positive[order[j]] ? groupPositives : groupNegatives) += 1;
    // Must come before positivesAbove takes in this group, or its ties would count as ordered
    // pairs. Positives at 0.9 and 0.5 with negatives at 0.5 and 0.1 add 0, then 2 + 1, then 4; 7 /
    // (2 · 2 · 2) = 0.875.
    twiceOrdered += 2 * positivesAbove * groupNegatives + groupPositives * groupNegatives;
    positivesAbove += groupPositives;
    negativesTotal += groupNegatives;
    i = j;
  }
  if (positivesAbove == 0 || negativesTotal == 0)
    return kNaN;
  return static_cast<double>(static_cast<extended>(twiceOrdered) /
                             (2.0L * static_cast<extended>(positivesAbove) *
                              static_cast<extended>(negativesTotal)));
}

// Adds one point per distinct score, false positive rate first, so tied samples move the curve in
// a single step whatever their order. Positives at 0.9 and 0.5 with negatives at 0.5 and 0.1 give
// (0, 0), (0, 0.5), (0.5, 1), (1, 1).
std::vector<RocPoint> rocCurve(std::span<const double> scores,
                               std::span<const unsigned char> positive) {
  const std::size_t positives =
      static_cast<std::size_t>(std::count_if(positive.begin(), positive.end(),
                                             [](unsigned char p) { return p != 0; }));
  const std::size_t negatives = positive.size() - positives;
  if (positives == 0 || negatives == 0)
    return {};
  const std::vector<std::size_t> order = byScoreDescending(scores);
  std::vector<RocPoint> curve{{0, 0}};
  std::size_t truePositives = 0, falsePositives = 0;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    for (; j < order.size() && scores[order[j]] == scores[order[i]]; ++j)
      (positive[order[j]] ? truePositives : falsePositives) += 1;
    curve.push_back({static_cast<double>(falsePositives) / static_cast<double>(negatives),
                     static_cast<double>(truePositives) / static_cast<double>(positives)});
    i = j;
  }
  return curve;
}

// Reads probabilities as one row of classes values per sample, and truth[i] as the column of the
// true class. True-class probabilities 0.5 and 0.25 give (0.693 + 1.386) / 2, about 1.04.
double logLoss(std::span<const double> probabilities, int classes, std::span<const int> truth) {
  if (truth.empty())
    return kNaN;
  extended sum = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const double p = probabilities[i * static_cast<std::size_t>(classes) + truth[i]];
    sum -= logl(static_cast<extended>(clippedProbability(p)));
  }
  return static_cast<double>(sum / static_cast<extended>(truth.size()));
}

double brierScore(std::span<const double> probabilities, int classes, std::span<const int> truth) {
  if (truth.empty())
    return kNaN;
  extended sum = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const double *row = probabilities.data() + i * static_cast<std::size_t>(classes);
    // The second column of a two-class row would only repeat the same squared miss: 0.7, 0.3 with
    // truth 0 scores 0.09, not 0.18. With three classes, 0.5, 0.3, 0.2 and truth 0 score 0.25 +
    // 0.09 + 0.04 = 0.38.
    const int scored = classes == 2 ? 1 : classes; // two classes: the positive class alone
    for (int k = 0; k < scored; ++k) {
      const extended miss = static_cast<extended>(row[k]) - (truth[i] == k ? 1 : 0);
      sum += miss * miss;
    }
  }
  return static_cast<double>(sum / static_cast<extended>(truth.size()));
}
