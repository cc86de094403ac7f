// Sparse vectors: the length before the terminator, and the index checks every reader and writer
// of stored vectors makes.
#include <gtest/gtest.h>

#include <vector>

#include "common/sparse.h"

namespace {

TEST(SparseLength, CountsTheEntriesBeforeTheTerminator) {
  const SparseEntry empty[] = {{-1, 0}};
  // The entry after the terminator must not count: indices 0 and 3 come before -1, so the length
  // is 2 although the array holds four entries.
  const SparseEntry two[] = {{0, 1.5}, {3, -2}, {-1, 0}, {4, 1}};
  const SparseEntry negative[] = {{-5, 1}, {-1, 0}};
  EXPECT_EQ(sparseLength(empty), 0);
  EXPECT_EQ(sparseLength(two), 2);
  EXPECT_EQ(sparseLength(negative), 1); // only -1 ends a vector
}

TEST(SparseIndices, RiseStrictlyWithoutTheTerminatorAndLieWithinTheDimension) {
  struct Case {
    const char *what;
    std::vector<SparseEntry> entries;
    bool rise;
    bool within4; // within [0, 4)
  } cases[] = {
      {"none", {}, true, true},
      {"one", {{2, 1}}, true, true},
      {"rising", {{0, 1}, {1, 1}, {3, 1}}, true, true},
      {"last beyond", {{0, 1}, {4, 1}}, true, false},
      {"first below", {{-7, 1}, {2, 1}}, true, false},
      {"repeated", {{1, 1}, {1, 1}}, false, true},
      {"falling", {{2, 1}, {1, 1}}, false, true},
      {"a terminator inside", {{0, 1}, {-1, 0}, {2, 1}}, false, true},
      {"a terminator first", {{-1, 0}, {2, 1}}, false, true},
  };
  for (const Case &c : cases) {
    // These rows carry no terminator of their own, so the length is passed explicitly; for the
    // empty row it is 0.
    const auto k = static_cast<std::int32_t>(c.entries.size());
    EXPECT_EQ(sparseIndicesRise(c.entries.data(), k), c.rise) << c.what;
    // The range is checked only for rows that rise, so within4 is not tested in the others. In a
    // rising row the first and last index bound the rest: -7, 2 fails at the low end and 0, 4 at
    // the high end, since 4 is excluded.
    if (c.rise) {
      EXPECT_EQ(sparseIndicesWithin(c.entries.data(), k, 4), c.within4) << c.what;
    }
  }
}

} // namespace
