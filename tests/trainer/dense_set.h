// Rows a test owns, as a training set: add the examples, then seal() points the set at the rows
// (after the last add, so no later growth moves them). Rows may still be changed in place.
#pragma once

#include <utility>
#include <vector>

#include "support/vectors.h"
#include "trainer/session.h"

struct DenseSet {
  std::vector<std::vector<double>> rows;
  TrainingSet set;

  void add(std::vector<double> row, double target) {
    rows.push_back(std::move(row));
    set.targets.push_back(target);
  }
  void seal() {
    set.dense = pointersOf(rows);
    set.dim = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  }
};
