// The training shape of a dense training set: gene means, spreads and value quantiles.
#include "trainer/shape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Takes the mean in one pass and the squared deviations from it in a second. Values 2, 4, 6 give
// mean 4, squares 4 + 0 + 4 = 8 and sd √(8/2) = 2. The set must not be empty, which measureShape
// ensures.
GeneShape geneShape(const TrainingSet &set, int gene) {
  const std::size_t n = set.dense.size();
  double sum = 0;
  for (const double *row : set.dense)
    sum += row[gene];
  GeneShape shape;
  shape.mean = sum / static_cast<double>(n);
  // One sample would make the divisor n − 1 zero.
  if (n < 2)
    return shape;
  double squares = 0;
  for (const double *row : set.dense) {
    const double deviation = row[gene] - shape.mean;
    squares += deviation * deviation;
  }
  shape.sd = std::sqrt(squares / static_cast<double>(n - 1));
  return shape;
}

// The quantile at p of values, linear between the order statistics around (n − 1)p; reorders
// values.
double quantile(std::vector<double> &values, double p) {
  // For 10, 20, 30, 40 and p = 0.5 the position is 1.5, so the result lies halfway between 20 and
  // 30, at 25.
  const double position = p * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(std::floor(position));
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(below);
  std::nth_element(values.begin(), at, values.end());
  const double low = *at;
  if (below + 1 >= values.size())
    return low;
  // nth_element leaves nothing smaller after its position, so the least value of the tail is the
  // next order statistic, without a full sort.
  const double high = *std::min_element(at + 1, values.end());
  return low + (position - static_cast<double>(below)) * (high - low);
}

bool finite(const TrainingShape &shape) {
  for (const GeneShape &gene : shape.genes)
    if (!std::isfinite(gene.mean) || !std::isfinite(gene.sd))
      return false;
  return std::all_of(shape.valueQuantiles.begin(), shape.valueQuantiles.end(),
                     [](double q) { return std::isfinite(q); });
}

} // namespace

TrainingShape measureShape(const TrainingSet &set) {
  if (set.sparse || set.dense.empty() || set.dim <= 0)
    return {};
  TrainingShape shape;
  shape.samples = static_cast<int>(set.dense.size());
  for (int gene = 0; gene < set.dim; ++gene)
    shape.genes.push_back(geneShape(set, gene));
  std::vector<double> values;
  values.reserve(set.dense.size() * static_cast<std::size_t>(set.dim));
  for (const double *row : set.dense)
    values.insert(values.end(), row, row + set.dim);
  // Each call reorders the shared buffer, which does not change the later quantiles because they
  // depend only on the values present.
  for (std::size_t q = 0; q < kShapeQuantiles.size(); ++q)
    shape.valueQuantiles[q] = quantile(values, kShapeQuantiles[q]);
  // One figure that is not finite, such as an overflowed sum, discards the whole shape.
  return finite(shape) ? shape : TrainingShape{};
}
