// End to end: norrigan-train --class-weight. Balanced weights lift the small class of an
// unbalanced study; weights of 1 train the model of no weights; bad lists are refused with one
// line before anything is written; --info and --report state the option.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/files.h"
#include "support/process.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;
const std::string kPredict = NORRIGAN_BIN;

// Six samples of class S and 24 of class L whose two genes overlap, S shifted up; a third class
// M for the one-vs-one runs.
struct Study {
  std::string matrix, twoClasses, threeClasses;
  Study() {
    const int n = 36;
    std::string header = "Gene", g1 = "G1", g2 = "G2";
    for (int i = 0; i < n; ++i) {
      const char *cls = i < 6 ? "S" : i < 30 ? "L" : "M";
      const double shift = i < 6 ? 0.9 : i < 30 ? -0.3 : 3;
      char cells[64];
      std::snprintf(cells, sizeof cells, "\t%.4f", shift + std::sin(1.7 * i));
      g1 += cells;
      std::snprintf(cells, sizeof cells, "\t%.4f", shift + std::cos(2.3 * i));
      g2 += cells;
      const std::string sample = std::string("X") + std::to_string(i);
      header += std::string("\t") + sample;
      const std::string line = sample + "\t" + cls + "\n";
      if (i < 30)
        twoClasses += line;
      threeClasses += line;
    }
    matrix = header + "\n" + g1 + "\n" + g2 + "\n";
  }
};

class ClassWeightCommand : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, study.matrix);
    writeFile(labels, study.twoClasses);
  }
  CommandResult train(std::vector<std::string> args, bool withModel = true) {
    args.insert(args.end(), {matrix, labels});
    if (withModel)
      args.push_back(model);
    return runCommand(kTrain, args);
  }
  // The balanced accuracy of a --cv line.
  static double balancedAccuracy(const std::string &out) {
    const std::size_t at = out.find("balanced accuracy ");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 18);
  }
  Study study;
};

TEST_F(ClassWeightCommand, BalancedWeightsLiftTheSmallClass) {
  const std::vector<std::string> cv = {"--cv", "3", "--option", "C=0.5"};
  const CommandResult plain = train(cv, false);
  std::vector<std::string> weighted = cv;
  weighted.insert(weighted.end(), {"--class-weight", "balanced"});
  const CommandResult balanced = train(weighted, false);
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  ASSERT_EQ(balanced.exitStatus, 0) << balanced.err;
  EXPECT_NE(plain.out.find("S 3/6, L 24/24"), std::string::npos) << plain.out;
  EXPECT_NE(balanced.out.find("S 6/6"), std::string::npos) << balanced.out;
  EXPECT_GT(balancedAccuracy(balanced.out), balancedAccuracy(plain.out) + 10)
      << plain.out << balanced.out;

  // Weighting S by hand as balanced does on the whole set (30 / (2·6) = 2.5 and 30 / 48) trains
  // the same model.
  ASSERT_EQ(train({"--class-weight", "balanced"}).exitStatus, 0);
  const std::string byBalance = readFile(model);
  ASSERT_EQ(train({"--class-weight", "S=2.5,L=0.625"}).exitStatus, 0);
  const std::string byHand = readFile(model);
  const auto body = [](const std::string &bytes) { return bytes.substr(bytes.find("# crc32")); };
  EXPECT_EQ(body(byBalance), body(byHand));

  // Three classes: every pair trains with its classes' weights, and the run succeeds.
  writeFile(labels, study.threeClasses);
  const CommandResult classes = train({"--class-weight", "balanced", "--cv", "3"}, false);
  EXPECT_EQ(classes.exitStatus, 0) << classes.err;
}

// Weights of 1 everywhere are no weights: the same output and the same model but for the line
// that records the option.
TEST_F(ClassWeightCommand, WeightsOfOneTrainTheModelOfNoWeights) {
  const CommandResult plain = train({"--probability"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  std::string expected = readFile(model);
  const std::size_t crc = expected.find("# crc32");
  expected.insert(crc, "# setting\tclass-weight\tL=1,S=1\n");
  const CommandResult ones = train({"--probability", "--class-weight", "L=1,S=1"});
  ASSERT_EQ(ones.exitStatus, 0) << ones.err;
  EXPECT_EQ(ones.out, plain.out);
  EXPECT_EQ(readFile(model), expected);
}

TEST_F(ClassWeightCommand, BadListsAreRefusedBeforeAnythingIsWritten) {
  const std::string report = dir.file("report.json");
  struct Refusal {
    std::vector<std::string> args;
    const char *cause;
    const char *labels = nullptr; // the study's two classes
  } cases[] = {
      {{"--class-weight", "X=2"}, "--class-weight names X, which is not a class (classes: S, L)"},
      {{"--class-weight", "S=2,L"}, "--class-weight entry 'L' is not NAME=W (or 'balanced')"},
      {{"--class-weight", "S=2,S=3"}, "--class-weight names class S twice"},
      {{"--class-weight", "S=0"},
       "--class-weight entry 'S=0': the weight is not a finite number above 0"},
      {{"--class-weight", ""}, "--class-weight needs 'balanced' or NAME=W,NAME=W,..."},
      {{"--class-weight", "balanced", "--option", "regression_mode=1"},
       "--class-weight needs a classification model"},
      {{"--class-weight", "S=2", "--grid", "--plot", dir.file("grid.svg")},
       "--class-weight names S, which is not a class (classes: 1, -1)",
       "X0\t1\nX1\t-1\nX2\t1\nX3\t-1\n"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.cause);
    writeFile(labels, c.labels ? c.labels : study.twoClasses);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--report", report});
    const CommandResult r = train(args);
    EXPECT_EQ(r.exitStatus, ERR_BASE_PARAMETER);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("\n") + c.cause + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(model));
    EXPECT_FALSE(std::filesystem::exists(report));
  }
}

TEST_F(ClassWeightCommand, InfoAndReportStateTheOption) {
  const std::string report = dir.file("report.json");
  ASSERT_EQ(train({"--class-weight", "S=3", "--report", report}).exitStatus, 0);
  const CommandResult info = runCommand(kPredict, {"--info", model});
  EXPECT_NE(info.out.find("settings: kernel dot, class-weight S=3\n"), std::string::npos)
      << info.out;
  EXPECT_NE(readFile(report).find("\"class_weight\": \"S=3\""), std::string::npos);
  ASSERT_EQ(train({"--report", report}).exitStatus, 0);
  EXPECT_EQ(readFile(report).find("class_weight"), std::string::npos);
}

} // namespace
