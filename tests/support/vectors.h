// Test support: the pointer arrays the library's batch interfaces take, over rows a test owns.
#pragma once

#include <vector>

template <typename T> std::vector<const T *> pointersOf(const std::vector<std::vector<T>> &rows) {
  std::vector<const T *> p;
  for (const auto &row : rows)
    p.push_back(row.data());
  return p;
}
