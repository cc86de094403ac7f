// Missing values of a matrix read whole: only cells of the rows the model takes count (the first
// dim rows, or the rows modelRows matched), and the line says how many samples are left NA and
// where the first such cell stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "predict/missing.h"

namespace {

const char *const kRows[] = {"X", "G0", "G1", "G2"};
const char *const kSamples[] = {"S0", "S1", "S2"};

TEST(MissingModelValues, OnlyTheModelsRowsCount) {
  const std::vector<CellPlace> places = {{0, 0}, {1, 1}, {3, 1}, {3, 2}}; // gene (row), sample
  struct Case {
    const char *what;
    std::vector<int> rows;
    int dim;
    std::size_t cells, count;
    std::vector<unsigned char> samples;
    std::string firstGene;
  } cases[] = {
      {"the first two rows", {}, 2, 2, 2, {1, 1, 0}, "X"},
      {"matched rows G0, G2", {1, 3}, 2, 3, 2, {0, 1, 1}, "G0"},
      {"matched row G1 only", {2}, 1, 0, 0, {}, ""},
  };
  for (const Case &c : cases) {
    const MissingValues missing = missingModelValues(c.rows, c.dim, kRows, 4, places, 3);
    EXPECT_EQ(missing.cells, c.cells) << c.what;
    EXPECT_EQ(missing.count, c.count) << c.what;
    EXPECT_EQ(missing.samples, c.samples) << c.what;
    EXPECT_EQ(missing.firstGene, c.firstGene) << c.what;
  }
}

TEST(MissingValuesLine, SaysHowManySamplesAreLeftAndWhereTheFirstCellIs) {
  const std::vector<CellPlace> places = {{1, 1}, {2, 1}, {1, 0}, {1, 2}};
  struct Case {
    std::size_t placesTaken;
    std::string line;
  } cases[] = {
      {1, "1 sample is labelled NA: 1 value of a model gene is missing (first: sample S1, gene G0)"},
      {2, "1 sample is labelled NA: 2 values of model genes are missing (first: sample S1, gene G0)"},
      {3, "2 samples are labelled NA: 3 values of model genes are missing (first: sample S1, gene "
          "G0)"},
      {4, "no sample can be labelled: 4 values of model genes are missing (first: sample S1, gene "
          "G0)"},
  };
  for (const Case &c : cases) {
    const std::vector<CellPlace> taken(places.begin(),
                                       places.begin() + static_cast<long>(c.placesTaken));
    const MissingValues missing = missingModelValues({}, 4, kRows, 4, taken, 3);
    EXPECT_EQ(missingValuesLine(missing, kSamples), c.line);
  }
}

} // namespace
