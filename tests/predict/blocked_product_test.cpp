// The blocked product against plain extended sums: every entry within the rounding bound its depth
// promises, for every instruction set this machine has and shapes that end mid-block and
// mid-chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/extended.h"
#include "predict/blocked_product.h"
#include "support/vectors.h"

namespace {

// Takes the generator by reference, so successive calls continue one stream and give different
// data. A dim of 0 yields n empty rows.
std::vector<std::vector<double>> randomRows(int n, int dim, std::mt19937_64 &gen) {
  std::uniform_real_distribution<double> value(-3, 3);
  std::vector<std::vector<double>> rows(n, std::vector<double>(dim));
  for (auto &row : rows)
    for (double &v : row)
      v = value(gen);
  return rows;
}

} // namespace

TEST(BlockedProduct, DotsAndSquaresStayWithinTheirDepthBound) {
  struct Shape {
    int samples, rows, dim;
  } shapes[] = {{1, 1, 1}, {3, 5, 7}, {4, 4, 8}, {9, 13, 513}, {6, 200, 1100}, {5, 3, 0}};
  // One fixed seed makes a failure repeatable, but the stream runs on through both loops, so each
  // instruction set is tested on different numbers.
  std::mt19937_64 gen(11);
  for (ProductIsa isa : availableProductIsas())
    for (const Shape &shape : shapes) {
      const auto rows = randomRows(shape.rows, shape.dim, gen);
      const auto samples = randomRows(shape.samples, shape.dim, gen);
      BlockedProduct product(pointersOf(rows), shape.dim, isa);
      ASSERT_EQ(product.rowCount(), shape.rows);
      ASSERT_GE(product.stride(), static_cast<std::size_t>(shape.rows));
      const auto samplePointers = pointersOf(samples);
      std::vector<double> dots;
      product.dots(samplePointers.data(), shape.samples, dots);
      // Each of the depth roundings contributes a relative error of at most 2^-53; the 1% on top
      // covers the higher-order terms that the plain product leaves out.
      const extended u = std::ldexp(1.0L, -53) * product.depth() * 1.01L;
      for (int s = 0; s < shape.samples; ++s) {
        for (int j = 0; j < shape.rows; ++j) {
          extended exact = 0, absolute = 0;
          for (int k = 0; k < shape.dim; ++k) {
            // The cast comes before the multiplication, so the product itself is formed in
            // extended precision rather than rounded to double first.
            exact += static_cast<extended>(samples[s][k]) * rows[j][k];
            absolute += std::fabs(static_cast<extended>(samples[s][k]) * rows[j][k]);
          }
          // Sample s starts at s * stride, not s * rows, because the stride may exceed the row
          // count. The cast keeps the multiplication out of int.
          const double got = dots[static_cast<std::size_t>(s) * product.stride() + j];
          // The bound scales with the sum of absolute products: terms of both signs can cancel,
          // leaving an exact value far smaller than the rounding errors made on the way.
          EXPECT_LE(std::fabs(got - exact), u * absolute + 1e-300L)
              << "isa " << static_cast<int>(isa) << " sample " << s << " row " << j;
        }
        extended squares = 0;
        for (int k = 0; k < shape.dim; ++k)
          squares += static_cast<extended>(samples[s][k]) * samples[s][k];
        EXPECT_LE(std::fabs(product.sumSquares(samples[s].data()) - squares),
                  u * squares + 1e-300L);
      }
    }
}

TEST(BlockedProduct, NoSamplesOrNoRowsGiveNothingToRead) {
  std::mt19937_64 gen(3);
  const auto rows = randomRows(3, 10, gen);
  BlockedProduct product(pointersOf(rows), 10, bestProductIsa());
  // Starts with seven entries, so finding it empty shows that the call cleared it.
  std::vector<double> dots(7, 1.0);
  product.dots(nullptr, 0, dots);
  EXPECT_TRUE(dots.empty());
  BlockedProduct none({}, 10, bestProductIsa());
  const auto samples = randomRows(2, 10, gen);
  const auto samplePointers = pointersOf(samples);
  none.dots(samplePointers.data(), 2, dots);
  EXPECT_EQ(none.rowCount(), 0);
}

TEST(BlockedProduct, PortableIsAlwaysAvailableAndBestIsAvailable) {
  EXPECT_TRUE(productIsaAvailable(ProductIsa::portable));
  EXPECT_TRUE(productIsaAvailable(bestProductIsa()));
}
