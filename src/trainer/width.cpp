/*
 * Derives a gaussian kernel's width from the distances between training samples. widthFromData
 * decides whether a width is wanted, medianSquaredDistance gathers pair distances through the
 * dense or sparse routine, and the root of their median is stored in the kernel choice. This must
 * happen before the kernel is built from that choice.
 */
#include "trainer/width.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "trainer/checks.h"
#include "trainer/random.h"

namespace {

double denseDistance(const double *a, const double *b, int dim) {
  double sum = 0;
  for (int k = 0; k < dim; ++k) {
    const double d = a[k] - b[k];
    sum += d * d;
  }
  return sum;
}

// Entries are in increasing index order and end with an index of -1.
double sparseDistance(const SparseEntry *a, const SparseEntry *b) {
  // Merges the two lists, taking an index missing from one as 0 there. Entries {1: 3, 4: 2}
  // against {4: 5} give 3² + (2 − 5)² = 18.
  double sum = 0;
  while (a->index != -1 || b->index != -1) {
    double d;
    if (b->index == -1 || (a->index != -1 && a->index < b->index))
      d = (a++)->value;
    else if (a->index == -1 || b->index < a->index)
      d = -(b++)->value;
    else
      d = (a++)->value - (b++)->value;
    sum += d * d;
  }
  return sum;
}

double distance(const TrainingSet &set, int i, int j) {
  return set.sparse ? sparseDistance(set.sparseRows[i], set.sparseRows[j])
                    : denseDistance(set.dense[i], set.dense[j], set.dim);
}

double median(std::vector<double> &values) {
  // Needs at least one value, and reorders them. For 1, 3, 7, 9 the upper middle is 7, the largest
  // value before it is 3, and the result is 5.
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1)
    return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + middle);
  // Halving the difference avoids the overflow that adding two large values could cause.
  return lower + (upper - lower) / 2;
}

} // namespace

DataWidth medianSquaredDistance(const TrainingSet &set) {
  const std::int64_t n = set.size();
  // 200 samples make 19900 pairs, all of them measured; 201 make 20100, so a sample is drawn
  // instead.
  const std::int64_t allPairs = n * (n - 1) / 2;
  std::vector<double> distances;
  if (allPairs <= kWidthPairLimit) {
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        distances.push_back(distance(set, i, j));
  } else {
    std::uint64_t state = 20020101;
    while (static_cast<std::int64_t>(distances.size()) < kWidthPairLimit) {
      const int i = static_cast<int>(nextRandom(state) % static_cast<std::uint64_t>(n));
      const int j = static_cast<int>(nextRandom(state) % static_cast<std::uint64_t>(n));
      // A sample paired with itself would add a false zero, so it is drawn again; the same pair
      // may still be counted twice.
      if (i != j)
        distances.push_back(distance(set, i, j));
    }
  }
  DataWidth width;
  width.pairs = static_cast<std::int64_t>(distances.size());
  if (!distances.empty())
    width.medianSquaredDistance = median(distances);
  return width;
}

std::optional<DataWidth> widthFromData(KernelChoice &choice, const TrainingSet &set) {
  if (registryKernelName(choice.name) != "gaussian" || choice.has("std-dev") || choice.has("gamma"))
    return std::nullopt;
  const DataWidth width = medianSquaredDistance(set);
  // Written as a negated comparison so that a median that is not a number is refused too.
  if (!(width.medianSquaredDistance > 0) || !std::isfinite(width.medianSquaredDistance))
    return std::nullopt;
  choice.set("std-dev", std::sqrt(width.medianSquaredDistance));
  return width;
}
