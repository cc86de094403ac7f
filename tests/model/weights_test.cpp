// The weight vector of a model: one sum over its support vectors, in their order, each step
// rounded on its own, the same for a machine's dense and sparse forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/model_fixture.h"
#include "model/weights.h"
#include "support/bits.h"

namespace {

// The sum runs over the support vectors in order: 1e16 + 1 rounds back to 1e16 before -1e16
// comes, so w is 0, where any other order gives 1.
TEST(ModelWeights, SumsTheSupportVectorsInTheirOrder) {
  ModelFixture f;
  f.dense({{1e16}, {1.0}, {-1e16}}, {0, 1, 2}, {1, 1, 1}, 0);
  EXPECT_TRUE(sameBits(modelWeights(f.svm)[0], 0.0));
  ModelFixture reordered;
  reordered.dense({{1e16}, {1.0}, {-1e16}}, {0, 2, 1}, {1, 1, 1}, 0);
  EXPECT_EQ(modelWeights(reordered.svm)[0], 1.0);
}

// x·c is rounded before w is added: a fused multiply-add would keep the product's low bits.
TEST(ModelWeights, RoundsTheProductBeforeTheSum) {
  const double x = 1 + std::ldexp(1.0, -30), c = 1 - std::ldexp(1.0, -30);
  ModelFixture f;
  f.dense({{-1.0}, {x}}, {0, 1}, {1, c}, 0);
  EXPECT_TRUE(sameBits(modelWeights(f.svm)[0], 0.0)); // x·c = 1 - 2^-60 rounds to 1
}

// A variable index past the examples (a regression machine's second half) stands for the example
// it mirrors; a sparse machine gives the weights of its dense form.
TEST(ModelWeights, VariablesMapToTheirExampleAndBothFormsAgree) {
  const std::vector<std::vector<double>> rows = {{1, 0, 2}, {0, -3, 0.5}};
  const std::vector<int> index = {3, 0, 1};
  const std::vector<double> coefs = {-0.75, 1.5, 0.125};
  std::vector<double> expected(3, 0.0);
  const int examples[] = {1, 0, 1};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      expected[k] = rows[examples[i]][k] * coefs[i] + expected[k];
  ModelFixture dense;
  dense.dense(rows, index, coefs, 0);
  ModelFixture sparse;
  sparse.sparse({{{0, 1}, {2, 2}, {-1, 0}}, {{1, -3}, {2, 0.5}, {-1, 0}}}, 3, index, coefs, 0);
  EXPECT_EQ(modelWeights(dense.svm), expected);
  EXPECT_EQ(modelWeights(sparse.svm), expected);
}

// Entries whose index lies outside 0..dim-1 have no place in w and are left out.
TEST(ModelWeights, SparseEntriesOutsideTheDimensionStayOut) {
  ModelFixture f;
  f.sparse({{{-2, 5.0}, {1, 2.0}, {3, 9.0}, {-1, 0}}}, 2, {0}, {0.5}, 0);
  EXPECT_EQ(modelWeights(f.svm), (std::vector<double>{0, 1}));
}

// addWeights adds to what w holds.
TEST(ModelWeights, AddsToTheGivenVector) {
  ModelFixture f;
  f.dense({{1, 2}}, {0}, {2}, 0);
  std::vector<double> w = {10, 20};
  addWeights(f.svm, w.data());
  EXPECT_EQ(w, (std::vector<double>{12, 24}));
}

} // namespace
