// The one-vs-one vote: which class the pairs' decision values elect.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "predict/vote.h"

namespace {

TEST(Vote, MostVotesWinAndTiesGoToTheFirstClass) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> values; // pairs (0,1), (0,2), (1,2) or the six of four classes
    int classes;
    std::int32_t winner;
  } cases[] = {
      {{1, 1, 1}, 3, 0},
      {{-1, -1, 1}, 3, 1},
      {{-1, -1, -1}, 3, 2},
      {{1, -1, 1}, 3, 0},             // a cycle: one vote each, the first class wins
      {{-1, 1, -1}, 3, 0},            // the other cycle
      {{0, 0, 0}, 3, 2},              // an exact zero votes for the second class of its pair
      {{nan, nan, 0.5}, 3, 1},        // so does not-a-number
      {{-1, -1, -1, 1, 1, -1}, 4, 1}, // 1 has 3 votes; 3 has 2
      {{1, -1, -1, -1, -1, 1}, 4, 2}, // 2 has 3 votes, 3 has 2, 0 has 1
      {{-1, -1, -1, 1, -1, 1}, 4, 1}, // 1, 2 and 3 tie at 2: the first of them wins
  };
  for (const Case &c : cases)
    EXPECT_EQ(votedClass(c.values.data(), c.classes), c.winner) << c.values[0];
}

} // namespace
