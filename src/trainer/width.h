// The gaussian width from the data: sigma² is the median squared distance between training samples,
// so that a typical pair's kernel value is exp(-1) instead of 0 or 1. Over all pairs for small
// sets, else over a fixed sample of pairs, so the same set always gives the same width.
#pragma once

#include <cstdint>
#include <optional>

#include "trainer/session.h"

struct DataWidth {
  double medianSquaredDistance = 0;
  std::int64_t pairs = 0; // pairs the median was taken over
};

// At most this many pairs are measured; larger sets use a sample of pairs this size.
constexpr std::int64_t kWidthPairLimit = 20000;

// The median squared distance between the set's samples (pairs 0 when it has fewer than two).
DataWidth medianSquaredDistance(const TrainingSet &set);

// For a gaussian kernel given neither --std-dev nor --gamma: sets the choice's width to the square
// root of the set's median squared distance and returns what it was taken from. Otherwise (or when
// the median is 0, as for identical samples) leaves the choice and returns nothing.
std::optional<DataWidth> widthFromData(KernelChoice &choice, const TrainingSet &set);
