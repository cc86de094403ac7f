// Where a model finds its genes in a matrix (modelRows), the one match both model kinds use: the
// rows, or the failure with the line that names the genes; a matrix turned the other way round;
// samples gathered into the model's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status.h"
#include "predict/gene_match.h"

namespace {

// The pointers borrow each string's characters, so names must outlive the result and stay
// unchanged while it is used. Looping by reference matters: a copy of each name would leave its
// pointer dangling after the iteration.
std::vector<const char *> pointers(const std::vector<std::string> &names) {
  std::vector<const char *> out;
  for (const std::string &name : names)
    out.push_back(name.c_str());
  return out;
}

TEST(ModelRows, NamedGenesFindTheirRowsOrTheLineSaysWhichDoNot) {
  const std::vector<std::string> three = {"G0", "G1", "G2"};
  struct Case {
    const char *what;
    std::vector<std::string> modelGenes; // empty: a model without names
    int dim;
    std::vector<std::string> rowNames;
    // Entry i is the row of model gene i: with rows X, G2, G0, Y, G1 the genes G0, G1, G2 sit in
    // rows 2, 4 and 1. An empty list on success means the model's genes are simply the matrix's
    // first rows, in order.
    std::vector<int> rows; // on success
    std::string line;      // empty: success
  } cases[] = {
      {"the first rows in order", three, 3, {"G0", "G1", "G2", "X"}, {}, ""},
      {"out of order among others", three, 3, {"X", "G2", "G0", "Y", "G1"}, {2, 4, 1}, ""},
      {"in order, a model gene again later", three, 3, {"G0", "G1", "G2", "G1"}, {}, ""},
      {"one missing", three, 3, {"G0", "G2", "X"}, {}, "1 of 3 model genes are not in the matrix: G1"},
      {"named twice", three, 3, {"G1", "G0", "G2", "G1"}, {},
       "model gene G1 is named by more than one row of the matrix"},
      {"twice and missing: twice is told", three, 3, {"G0", "G0", "G1"}, {},
       "model gene G0 is named by more than one row of the matrix"},
      {"six missing: five are named", {"A", "B", "C", "D", "E", "F", "G"}, 7, {"A"}, {},
       "6 of 7 model genes are not in the matrix: B, C, D, E, F, ..."},
      {"no names, fits", {}, 2, {"X", "Y", "Z"}, {}, ""},
      {"no names, wider than the matrix", {}, 4, {"X", "Y", "Z"}, {},
       "m.svm: the model's dimension 4 exceeds the matrix's 3 gene rows"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<const char *> names = pointers(c.rowNames);
    // The model's path serves here as the opening of the dimension line; the test writes no such
    // file.
    const Checked<std::vector<int>> rows = modelRows(c.modelGenes, c.dim, "m.svm", names.data(),
                                                     static_cast<int>(names.size()));
    if (c.line.empty()) {
      // ASSERT leaves the test at an unexpected failure, before value() is asked of a result that
      // holds none.
      ASSERT_TRUE(rows.ok()) << rows.status().cause();
      EXPECT_EQ(rows.value(), c.rows);
    } else {
      EXPECT_EQ(rows.status().code(), ERR_DATA_CORRUPTED);
      EXPECT_EQ(rows.status().cause(), c.line);
    }
  }
}

// A matrix whose rows bear no names is taken as it stands, as wide as it is.
TEST(ModelRows, AMatrixWithoutNamesGivesTheFirstRows) {
  const std::vector<std::string> genes = {"G0", "G1"};
  // With null in place of the names, G0 and G1 cannot be looked up, so only the width counts:
  // dimension 2 fits 2 rows, but not the 1 row below.
  EXPECT_TRUE(modelRows(genes, 2, "m.svm", nullptr, 2).ok());
  const Checked<std::vector<int>> narrow = modelRows(genes, 2, "m.svm", nullptr, 1);
  EXPECT_EQ(narrow.status().cause(), "m.svm: the model's dimension 2 exceeds the matrix's 1 gene rows");
}

TEST(GenesAsColumns, SaidWhenMostModelGenesNameColumns) {
  const std::vector<std::string> genes = {"G0", "G1", "G2"};
  // Two of the three model genes are among the first names, which is enough for the line; only G0
  // is among the second, and one of three is not.
  const std::vector<std::string> most = {"S", "G0", "G2"}, half = {"G0", "X", "Y"};
  EXPECT_EQ(genesAsColumnsLine(genes, pointers(most).data(), 3),
            "the matrix has genes as columns (2 of 3 model genes name columns); norrigan wants one "
            "row per gene and one column per sample: transpose it first");
  EXPECT_EQ(genesAsColumnsLine(genes, pointers(half).data(), 3), "");
  // A model without gene names has nothing to compare with the columns, so no line is given.
  EXPECT_EQ(genesAsColumnsLine({}, pointers(most).data(), 3), "");
}

TEST(GatheredSamples, TakesEachComponentFromItsRowOrTheSamplesAsTheyStand) {
  const double a[] = {1, 2, 3}, b[] = {-1, -2, -3};
  const double *samples[] = {a, b};
  // Component 0 comes from index 2 and component 1 from index 0, so {1, 2, 3} is gathered as {3,
  // 1}.
  const GatheredSamples gathered(samples, 2, {2, 0});
  EXPECT_EQ(gathered.samples()[0][0], 3);
  EXPECT_EQ(gathered.samples()[0][1], 1);
  EXPECT_EQ(gathered.samples()[1][0], -3);
  EXPECT_EQ(gathered.samples()[1][1], -1);
  const GatheredSamples asTheyStand(samples, 2, {});
  // Both sides are pointers, so this compares addresses: with an empty row list the caller's own
  // array is handed on, not a copy with equal values.
  EXPECT_EQ(asTheyStand.samples()[1], b);
}

TEST(WithThousands, GroupsOfThreeDigits) {
  EXPECT_EQ(withThousands(0), "0");
  EXPECT_EQ(withThousands(999), "999");
  // The leading group may be shorter than three digits, and the zeros of later groups are kept, as
  // in the next case.
  EXPECT_EQ(withThousands(12625), "12,625");
  EXPECT_EQ(withThousands(1000000), "1,000,000");
}

} // namespace
