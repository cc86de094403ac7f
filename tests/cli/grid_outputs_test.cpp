// End-to-end tests of the grid's files: --grid-table writes a line per setting and --plot the
// heatmap, the grid's standard output stays what it is without them, outputs over the inputs are
// refused before anything runs, and the default C list follows the kernel's scale on the data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/command_text.h"
#include "support/process.h"
#include "support/text_table.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;

std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class GridOutputs : public ::testing::Test, protected CommandFiles {
protected:
  // Twelve samples on a line, six of each class, the class the sign of G1; G2 is noise. A wide
  // gaussian kernel with a small C cannot separate the folds of this set.
  void SetUp() override {
    std::string header = "Gene", g1 = "G1", g2 = "G2", labelLines;
    for (int i = 0; i < 12; ++i) {
      const double x = (i < 6 ? 1 : -1) * (1 + 0.25 * i);
      const std::string name = cat(std::string("S"), std::to_string(i));
      header += cat(std::string("\t"), name);
      g1 += cat(std::string("\t"), std::to_string(x));
      g2 += cat(std::string("\t"), std::to_string(0.1 * ((i * 7) % 5)));
      labelLines += name + (x > 0 ? "\tALL\n" : "\tAML\n");
    }
    writeFile(matrix, header + "\n" + g1 + "\n" + g2 + "\n");
    writeFile(labels, labelLines);
  }
  std::string table = dir.file("grid.tsv");
  std::string plot = dir.file("grid.svg");
  const std::vector<std::string> gaussianGrid = {
      "--kernel", "gaussian",       "--grid", "--cv",      "3", "--grid-c",
      "4,1",      "--grid-std-dev", "0.5,8",  "--threads", "2"};
  std::vector<std::string> with(std::vector<std::string> args,
                                const std::vector<std::string> &more) const {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

TEST_F(GridOutputs, TableAndHeatmapHoldEverySettingAndTheOutputStaysTheSame) {
  const CommandResult plain = runCommand(kTrain, with(gaussianGrid, {matrix, labels}));
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const CommandResult r = runCommand(
      kTrain, with(gaussianGrid, {"--grid-table", table, "--plot", plot, matrix, labels}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, plain.err);
  EXPECT_NE(r.out.find("grid: C 1, std-dev 8: failed with status 22"), std::string::npos) << r.out;

  const std::vector<std::string> rows = linesOf(readFile(table));
  ASSERT_EQ(rows.size(), 5u) << readFile(table);
  EXPECT_EQ(rows[0], "C\tstd-dev\tstatus\taccuracy\tbalanced_accuracy\trecall_ALL\trecall_AML\t"
                     "support_vectors");
  EXPECT_EQ(rows[1].rfind("4\t0.5\tok\t1\t1\t1\t1\t", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("4\t8\tok\t", 0), 0u) << rows[2];
  EXPECT_EQ(rows[4], "1\t8\t22 no convergence\t\t\t\t\t");

  const std::string svg = readFile(plot);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_EQ(occurrences(svg, "class=\"cell"), 4u);
  EXPECT_EQ(occurrences(svg, "class=\"cell failed\""), 1u);
  EXPECT_NE(svg.find(">std-dev<"), std::string::npos);
  EXPECT_NE(svg.find("3-fold cross-validation"), std::string::npos);
}

TEST_F(GridOutputs, RefusesBeforeRunningAndLeavesTheInputs) {
  const std::string matrixText = readFile(matrix), labelsText = readFile(labels);
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"table over the matrix", with(gaussianGrid, {"--grid-table", matrix, matrix, labels}),
       ERR_OPEN_OUTPUT,
       cat(std::string("norrigan-train: grid table file "), matrix, " is the matrix file")},
      {"plot over the labels", with(gaussianGrid, {"--plot", labels, matrix, labels}),
       ERR_OPEN_OUTPUT,
       cat(std::string("norrigan-train: plot file "), labels, " is the labels file")},
      {"table over the model", with(gaussianGrid, {"--grid-table", model, matrix, labels, model}),
       ERR_OPEN_OUTPUT,
       cat(std::string("norrigan-train: grid table file "), model, " is the model file")},
      {"table without the grid",
       {"--cv", "3", "--grid-table", table, matrix, labels},
       ERR_BASE_PARAMETER,
       "--grid-table needs --grid"},
      {"plot of a regression grid",
       with(gaussianGrid, {"--option", "regression_mode=1", "--plot", plot, matrix, table}),
       ERR_BASE_PARAMETER, "--plot needs classes, not regression"},
  };
  writeFile(table, "S0\t1.5\nS1\t2\nS2\t0.5\n"); // numeric targets for the regression case
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r = runCommand(kTrain, c.args);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message(c.status) + c.line + "\n");
    EXPECT_EQ(readFile(matrix), matrixText);
    EXPECT_EQ(readFile(labels), labelsText);
    EXPECT_FALSE(std::filesystem::exists(plot));
  }
}

TEST_F(GridOutputs, AnUnwritableTableIsTheRunsFailure) {
  const std::string missing = dir.file("no-such-folder/grid.tsv");
  const CommandResult r =
      runCommand(kTrain, with(gaussianGrid, {"--grid-table", missing, matrix, labels, model}));
  EXPECT_EQ(r.exitStatus, ERR_OPEN_OUTPUT);
  EXPECT_EQ(
      r.err.rfind(cat(message(ERR_OPEN_OUTPUT), "cannot create grid table ", missing, ": "), 0), 0u)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(model));
}

// The default C list is 2^-5 … 2^15 over the median of K(x, x): for the dot kernel the median
// squared norm, reported on its own line; for the gaussian kernel 1, and no line.
TEST_F(GridOutputs, DefaultCValuesFollowTheKernelScale) {
  CommandResult r =
      runCommand(kTrain, {"--grid", "--cv", "3", "--grid-table", table, matrix, labels});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string lead = "kernel scale from the data: median K(x, x) ";
  ASSERT_EQ(r.out.rfind(lead, 0), 0u) << r.out;
  const double scale = std::strtod(r.out.c_str() + lead.size(), nullptr);
  EXPECT_GT(scale, 1); // squared norms of this set's samples lie between 1.01 and 15.9
  const std::vector<std::string> rows = linesOf(readFile(table));
  ASSERT_EQ(rows.size(), 12u);
  for (int k = 0; k < 11; ++k)
    EXPECT_EQ(std::strtod(rows[static_cast<std::size_t>(k) + 1].c_str(), nullptr),
              std::ldexp(1.0, -5 + 2 * k) / scale)
        << rows[static_cast<std::size_t>(k) + 1];

  r = runCommand(kTrain, {"--kernel", "gaussian", "--grid", "--cv", "3", "--grid-std-dev", "2",
                          "--grid-table", table, matrix, labels});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.find("kernel scale"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ngrid: C 0.03125, std-dev 2: "), std::string::npos) << r.out;
  EXPECT_EQ(linesOf(readFile(table))[1].rfind("0.03125\t2\t", 0), 0u);
}

} // namespace
