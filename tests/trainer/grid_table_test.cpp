// The grid's table: a header naming each column, one line per setting in the grid's order,
// numbers that read back exactly, failed settings with their status and empty figures.
#include "trainer/grid_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status.h"

namespace {

// A classification setting that ran: correct/total per class, in the rows' class order.
GridRow classRow(double c, std::optional<double> width, std::vector<ClassTally> classes,
                 double balanced, double supportVectors) {
  // The default status stands for success and prints as "ok".
  GridRow row{c, width, {}, {}};
  // Overall accuracy comes from these sums: tallies of 2 out of 3 and 1 out of 1 make 3 of 4,
  // printed as 0.75. The loop has to run before the classes are moved into the row.
  for (const ClassTally &tally : classes) {
    row.result.correct += tally.correct;
    row.result.total += tally.total;
  }
  row.result.classes = std::move(classes);
  // Taken as given, not derived from the tallies, so a caller passes the mean recall itself, as in
  // (2/3 + 1) / 2 = 5/6.
  row.result.balancedAccuracy = balanced;
  row.result.supportVectors = supportVectors;
  return row;
}

GridRow failedRow(double c, std::optional<double> width, int code) {
  // The cause is left empty, so the text after the code in the table is the code's own name. The
  // result keeps its defaults, which must show as empty cells and not as zeros.
  return GridRow{c, width, Status(code, ""), {}};
}

TEST(GridTable, OneLinePerSettingUnderItsHeader) {
  struct Case {
    const char *what;
    std::vector<GridRow> rows;
    // Left empty for two classes, the recall columns are headed +1 and -1.
    std::vector<std::string> classNames;
    // When false the column keeps its header but its cells stay empty, even for a setting that
    // ran.
    bool supportVectors;
    std::string table;
  };
  GridRow regression{0.5, std::nullopt, {}, {}};
  regression.result.regression = true;
  regression.result.meanSquaredError = 0.1;
  regression.result.rSquared = 0.75;
  regression.result.supportVectors = 3.4;
  GridRow failedRegression = failedRow(2, std::nullopt, ERR_NO_CONVERGENCE);
  // The failed row is marked as regression too, so both rows of the table are of one kind.
  failedRegression.result.regression = true;
  // A failed line keeps a tab for each figure it lacks, so columns stay aligned: five with two
  // classes, six with three, three for regression. The std-dev column appears only in the case
  // whose rows have widths.
  const Case cases[] = {
      {"two classes with widths",
       {classRow(0.03125, 5.5, {{2, 3, 2}, {1, 1, 2}}, 5.0 / 6, 3.2),
        failedRow(0.03125, 11, ERR_NO_CONVERGENCE)},
       {"ALL", "AML"},
       true,
       "C\tstd-dev\tstatus\taccuracy\tbalanced_accuracy\trecall_ALL\trecall_AML\tsupport_vectors\n"
       "0.03125\t5.5\tok\t0.75\t0.8333333333333334\t0.6666666666666666\t1\t3.2\n"
       "0.03125\t11\t22 no convergence\t\t\t\t\t\n"},
      {"two classes without names",
       {classRow(1e-05, std::nullopt, {{1, 1, 1}, {1, 1, 1}}, 1, 2)},
       {},
       true,
       "C\tstatus\taccuracy\tbalanced_accuracy\trecall_+1\trecall_-1\tsupport_vectors\n"
       "1e-05\tok\t1\t1\t1\t1\t2\n"},
      {"one-vs-one",
       {classRow(4, std::nullopt, {{1, 2, 1}, {2, 2, 3}, {0, 1, 0}}, 0.5, 0),
        failedRow(8, std::nullopt, ERR_OUT_OF_MEMORY)},
       {"B", "T", "NK"},
       false,
       "C\tstatus\taccuracy\tbalanced_accuracy\trecall_B\trecall_T\trecall_NK\tsupport_vectors\n"
       "4\tok\t0.6\t0.5\t0.5\t1\t0\t\n"
       "8\t14 out of memory\t\t\t\t\t\t\n"},
      {"regression",
       {regression, failedRegression},
       {},
       true,
       "C\tstatus\tmean_squared_error\tr_squared\tsupport_vectors\n"
       "0.5\tok\t0.1\t0.75\t3.4\n"
       "2\t22 no convergence\t\t\t\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(gridTable(c.rows, c.classNames, c.supportVectors), c.table) << c.what;
}

} // namespace
