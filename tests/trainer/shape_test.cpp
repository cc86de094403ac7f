// The training shape measured on a dense set: figures worked out by hand, and the sets that have
// none.
#include <gtest/gtest.h>

#include <cmath>

#include "trainer/dense_set.h"
#include "trainer/shape.h"

namespace {

TEST(TrainingShape, MeansSpreadsAndQuantilesOfATinySet) {
  DenseSet data; // gene 1: 1, 2, 6 (mean 3, squares 4 + 1 + 9); gene 2: 4 throughout
  data.add({1, 4}, 1);
  data.add({2, 4}, -1);
  data.add({6, 4}, 1);
  data.seal();
  const TrainingShape shape = measureShape(data.set);
  EXPECT_EQ(shape.samples, 3);
  ASSERT_EQ(shape.genes.size(), 2u);
  EXPECT_EQ(shape.genes[0].mean, 3);
  EXPECT_EQ(shape.genes[0].sd, std::sqrt(7.0));
  EXPECT_EQ(shape.genes[1], (GeneShape{4, 0}));
  // Sorted values 1 2 4 4 4 6; the quantile at p lies at 5p between its neighbours.
  EXPECT_DOUBLE_EQ(shape.valueQuantiles[0], 1.05);
  EXPECT_EQ(shape.valueQuantiles[1], 2.5);
  EXPECT_EQ(shape.valueQuantiles[2], 4);
  EXPECT_EQ(shape.valueQuantiles[3], 4);
  EXPECT_DOUBLE_EQ(shape.valueQuantiles[4], 5.9);
}

TEST(TrainingShape, OneSampleHasNoSpreadAndSomeSetsNoShape) {
  DenseSet one;
  one.add({2.5, -1}, 1);
  one.seal();
  const TrainingShape shape = measureShape(one.set);
  EXPECT_EQ(shape.genes, (std::vector<GeneShape>{{2.5, 0}, {-1, 0}}));
  EXPECT_EQ(shape.valueQuantiles[0], -1 + 0.01 * 3.5);
  EXPECT_EQ(shape.valueQuantiles[4], -1 + 0.99 * 3.5);

  DenseSet huge; // a mean that overflows: no shape rather than one that cannot be written
  huge.add({1.7e308}, 1);
  huge.add({1.7e308}, -1);
  huge.seal();
  EXPECT_TRUE(measureShape(huge.set).empty());
  EXPECT_TRUE(measureShape(TrainingSet{}).empty());
  TrainingSet sparse;
  sparse.sparse = true;
  sparse.dim = 2;
  EXPECT_TRUE(measureShape(sparse).empty());
}

} // namespace
