// The worker team: every part runs once per run() on a team of any size, parts split the items
// in order without gaps, a part that throws reaches the caller without stopping the team, and
// only the calling thread takes signals.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/workers.h"

#include <pthread.h>

TEST(Workers, EveryPartRunsOnceAndThePartsCoverTheItemsInOrder) {
  for (int count : {1, 2, 3, 7}) {
    Workers workers(count);
    for (std::size_t items : {0u, 1u, 5u, 1000u}) {
      std::vector<int> seen(items, 0);
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
      workers.run([&](int t) {
        ++runs[static_cast<std::size_t>(t)];
        const Workers::Span part = workers.part(items, t);
        for (std::size_t i = part.first; i < part.last; ++i)
          ++seen[i];
      });
      for (const auto &r : runs)
        EXPECT_EQ(r.load(), 1) << count << " workers";
      EXPECT_EQ(seen, std::vector<int>(items, 1)) << count << " workers, " << items << " items";
    }
  }
}

TEST(Workers, APartThatThrowsReachesTheCallerAndTheTeamGoesOn) {
  Workers workers(3);
  for (int thrower : {0, 2}) {
    std::atomic<int> finished{0};
    EXPECT_THROW(workers.run([&](int t) {
      if (t == thrower)
        throw std::bad_alloc();
      ++finished;
    }),
                 std::bad_alloc);
    EXPECT_EQ(finished.load(), 2);
  }
  std::atomic<int> after{0};
  workers.run([&](int) { ++after; });
  EXPECT_EQ(after.load(), 3);
}

// Asynchronous signals go to the calling thread only: the team's threads block them, the caller's
// own mask is as it was.
TEST(Workers, OnlyTheCallingThreadTakesSignals) {
  Workers workers(3);
  std::vector<int> blocked(3, -1);
  workers.run([&](int t) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked[static_cast<std::size_t>(t)] = sigismember(&mask, SIGTERM);
  });
  EXPECT_EQ(blocked, (std::vector<int>{0, 1, 1}));
}
