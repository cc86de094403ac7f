// The gaussian width from the data: the median squared distance between training samples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel_choice.h"
#include "trainer/width.h"

namespace {

// Points on a line at 0, 1, 3 and 7: squared distances 1, 4, 9, 16, 36, 49, median 12.5.
TEST(DataWidth, IsTheMedianSquaredDistanceOverAllPairs) {
  const std::vector<std::vector<double>> points{{0, 5}, {1, 5}, {3, 5}, {7, 5}};
  TrainingSet set;
  set.dim = 2;
  for (const auto &p : points) {
    set.dense.push_back(p.data());
    set.targets.push_back(1);
  }
  DataWidth width = medianSquaredDistance(set);
  EXPECT_EQ(width.pairs, 6);
  EXPECT_EQ(width.medianSquaredDistance, 12.5);

  KernelChoice gaussian = kernelWith("rbf", nullptr);
  ASSERT_TRUE(widthFromData(gaussian, set));
  EXPECT_EQ(gaussian.real("std-dev"), std::sqrt(12.5));
  KernelChoice given = kernelWith("gaussian", [](KernelChoice &k) { k.set("gamma", 2.0); });
  EXPECT_FALSE(widthFromData(given, set));
  EXPECT_FALSE(given.has("std-dev"));
  KernelChoice dot;
  EXPECT_FALSE(widthFromData(dot, set));
}

// A set too large for all pairs: a fixed sample, the same on every call, near the true median.
TEST(DataWidth, LargeSetsUseAFixedSampleOfPairs) {
  std::vector<double> values;
  TrainingSet set;
  set.dim = 1;
  for (int i = 0; i < 400; ++i)
    values.push_back(i);
  for (const double &v : values) {
    set.dense.push_back(&v);
    set.targets.push_back(1);
  }
  const DataWidth a = medianSquaredDistance(set), b = medianSquaredDistance(set);
  EXPECT_EQ(a.pairs, kWidthPairLimit);
  EXPECT_EQ(a.medianSquaredDistance, b.medianSquaredDistance);
  // |i - j| of two uniform points has median about 0.29 of the range: 117² ≈ 13,700.
  EXPECT_NEAR(a.medianSquaredDistance, 13700, 1500);
}

} // namespace
