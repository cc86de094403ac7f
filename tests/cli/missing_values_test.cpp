// End-to-end: a sample whose value of a model gene is missing (a cell that is not one finite
// number) is labelled NA rather than guessed, on both roads and for every form a missing value
// takes; cells of genes the model does not use change nothing. With --impute mean it takes its
// gene's training mean instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/command_text.h"
#include "support/process.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;
const std::string kPredict = NORRIGAN_BIN;

const char *kMatrix = "Gene\tP1\tN1\tP2\tN2\tP3\tN3\n"
                      "G1\t3.0\t-3.1\t2.6\t-2.4\t3.3\t-2.9\n"
                      "AFFX-Ctrl\t50\t50\t50\t50\t50\t50\n"
                      "G2\t0.3\t0.1\t-0.2\t0.4\t-0.1\t0.2\n";
const char *kLabels = "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\n";

// The matrix to label: the training matrix with an unused gene X9 on top, cell (row, sample)
// replaced by text (row 0: X9; 1: G1; 2: the control row; 3: G2).
std::string withCell(int row, const std::vector<int> &samples, const std::string &text) {
  std::vector<std::vector<std::string>> cells = {
      {"X9", "1", "1", "1", "1", "1", "1"},
      {"G1", "3.0", "-3.1", "2.6", "-2.4", "3.3", "-2.9"},
      {"AFFX-Ctrl", "50", "50", "50", "50", "50", "50"},
      {"G2", "0.3", "0.1", "-0.2", "0.4", "-0.1", "0.2"}};
  for (int k : samples)
    cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(k) + 1] = text;
  std::string out = "Gene\tP1\tN1\tP2\tN2\tP3\tN3\n";
  for (const auto &line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i)
      out += (i ? "\t" : "") + line[i];
    out += "\n";
  }
  return out;
}

class MissingValues : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, kMatrix);
    writeFile(labels, kLabels);
    ASSERT_EQ(runCommand(kTrain, {matrix, labels, model}).exitStatus, 0);
  }
};

TEST_F(MissingValues, SamplesWithoutAValueAreLabelledNA) {
  struct Case {
    const char *what;
    std::string matrixText;
    int status;
    std::string result; // labels of P1..N3, or empty for the old result kept
    std::string err;
  } cases[] = {
      {"NA in a model gene", withCell(1, {1}, "NA"), 0, "1 NA 1 -1 1 -1",
       "norrigan: 1 sample is labelled NA: 1 value of a model gene is missing (first: sample N1, "
       "gene G1)\n"},
      {"empty cell", withCell(3, {0}, ""), 0, "NA -1 1 -1 1 -1",
       "norrigan: 1 sample is labelled NA: 1 value of a model gene is missing (first: sample P1, "
       "gene G2)\n"},
      {"NaN, null, inf, a word, a decimal comma in two samples", withCell(1, {2, 5}, "NaN"), 0,
       "1 -1 NA -1 1 NA",
       "norrigan: 2 samples are labelled NA: 2 values of model genes are missing (first: sample "
       "P2, gene G1)\n"},
      {"null", withCell(3, {3}, "null"), 0, "1 -1 1 NA 1 -1", ""},
      {"inf", withCell(3, {3}, "inf"), 0, "1 -1 1 NA 1 -1", ""},
      {"word", withCell(1, {3}, "high"), 0, "1 -1 1 NA 1 -1", ""},
      {"decimal comma", withCell(1, {3}, "-2,4"), 0, "1 -1 1 NA 1 -1", ""},
      {"the control row's cells are not values", withCell(2, {0, 1}, "NA"), 0, "1 -1 1 -1 1 -1",
       ""},
      {"an unused gene: warned of as before", withCell(0, {4}, "NA"), 0, "1 -1 1 -1 1 -1",
       "norrigan: 1 cell is not a finite number and was read as C's %lf reads it (first: line 2, "
       "sample P3: 'NA', read as 0)\n"},
      {"every sample", withCell(3, {0, 1, 2, 3, 4, 5}, "NA"), 20, "",
       "norrigan: no sample can be labelled: 6 values of model genes are missing (first: sample "
       "P1, gene G2)\n"},
  };
  const char *names[] = {"P1", "N1", "P2", "N2", "P3", "N3"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    for (std::size_t k = 0, at = 0; !c.result.empty() && k < 6; ++k) {
      const std::size_t end = std::min(c.result.find(' ', at), c.result.size());
      expected.append(names[k]).append("\t").append(c.result, at, end - at).append("\n");
      at = end + 1;
    }
    writeFile(matrix, c.matrixText);
    for (const char *threads : {"1", "2"}) {
      writeFile(result, "old\n");
      const CommandResult r = runCommand(kPredict, {"--threads", threads, model, matrix, result});
      EXPECT_EQ(r.exitStatus, c.status);
      if (!c.err.empty()) {
        EXPECT_EQ(r.err, c.err);
      }
      EXPECT_EQ(readFile(result), c.result.empty() ? "old\n" : expected);
    }
    // Standard input is read whole, on the other road: the same bytes.
    const CommandResult piped = runCommand(kPredict, {model, "-", "-"}, [&] {
      ::dup2(::open(matrix.c_str(), O_RDONLY), 0);
    });
    EXPECT_EQ(piped.exitStatus, c.status);
    if (c.status == 0) {
      EXPECT_EQ(piped.out, expected);
    }
  }
}

// --values and --probabilities columns of a sample labelled NA read NA too; --quiet silences the
// line but never the NA.
TEST_F(MissingValues, EveryColumnOfTheSampleReadsNA) {
  writeFile(labels, kLabels);
  ASSERT_EQ(runCommand(kTrain, {"--probability", matrix, labels, model}).exitStatus, 0);
  writeFile(matrix, withCell(1, {1}, "NA"));
  const CommandResult r =
      runCommand(kPredict, {"--quiet", "--values", "--probabilities", model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\nN1\tNA\tNA\tNA\tNA\tNA\n"), std::string::npos) << r.out;
}

// The training means the model file's gene-shape line holds, as the text it writes them in (which
// reads back to the same doubles).
std::vector<std::string> meanTexts(const std::string &modelBytes) {
  const std::size_t at = modelBytes.find("# gene-shape\t");
  std::istringstream line(modelBytes.substr(at, modelBytes.find('\n', at) - at));
  std::vector<std::string> fields, means;
  for (std::string field; std::getline(line, field, '\t');)
    fields.push_back(field);
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2)
    means.push_back(fields[i]);
  return means;
}

// A missing value imputed with --impute mean gives the labels and exact values of the same matrix
// with the gene's training mean written in, on both roads, for a two-class and a one-vs-one model;
// one line counts what was imputed, and --quiet silences it.
TEST_F(MissingValues, ImputedValuesAreTheTrainingMeans) {
  const std::string pairs = dir.file("pairs.svm");
  writeFile(labels, "P1\tA\nN1\tB\nP2\tA\nN2\tC\nP3\tB\nN3\tC\n");
  ASSERT_EQ(runCommand(kTrain, {matrix, labels, pairs}).exitStatus, 0);
  struct Case {
    const char *what;
    int row;
    std::vector<int> samples;
    std::string err;
  } cases[] = {
      {"one value", 1, {1},
       "norrigan: 1 missing value of a model gene in 1 sample took the gene's training mean "
       "(--impute mean)\n"},
      {"two samples of G2", 3, {0, 3},
       "norrigan: 2 missing values of model genes in 2 samples took the gene's training mean "
       "(--impute mean)\n"},
      {"every sample", 3, {0, 1, 2, 3, 4, 5},
       "norrigan: 6 missing values of model genes in 6 samples took the gene's training mean "
       "(--impute mean)\n"},
      {"an unused gene: nothing imputed", 0, {4},
       "norrigan: 1 cell is not a finite number and was read as C's %lf reads it (first: line 2, "
       "sample P3: 'NA', read as 0)\n"},
  };
  for (const std::string &m : {model, pairs}) {
    const std::vector<std::string> means = meanTexts(readFile(m));
    ASSERT_EQ(means.size(), 3u); // G1, the control row, G2
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + m);
      const std::string filled = dir.file("filled.txt");
      writeFile(filled, withCell(c.row, c.samples, c.row == 0 ? "1" : means[c.row - 1]));
      const CommandResult expected = runCommand(kPredict, {"--values", m, filled, "-"});
      ASSERT_EQ(expected.exitStatus, 0) << expected.err;
      writeFile(matrix, withCell(c.row, c.samples, "NA"));
      for (const char *threads : {"1", "2"}) {
        const CommandResult r =
            runCommand(kPredict, {"--impute", "mean", "--values", "--threads", threads, m, matrix, "-"});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, c.err);
      }
      const CommandResult piped =
          runCommand(kPredict, {"--quiet", "--impute", "mean", "--values", m, "-", "-"},
                     [&] { ::dup2(::open(matrix.c_str(), O_RDONLY), 0); });
      EXPECT_EQ(piped.exitStatus, 0);
      EXPECT_EQ(piped.out, expected.out);
      EXPECT_EQ(piped.err, "");
    }
  }
}

// A model that keeps no training means (here: its shape lines taken out, as in a model of an
// earlier version) and a word other than mean are refused with 13 and a line naming the cause.
TEST_F(MissingValues, ImputeIsRefusedWithoutMeansOrForAnotherWord) {
  std::string bytes = readFile(model);
  for (const char *key : {"# shape\t", "# gene-shape\t"}) {
    const std::size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    bytes.erase(at, bytes.find('\n', at) + 1 - at);
  }
  const std::string old = dir.file("old.svm");
  writeFile(old, bytes);
  writeFile(matrix, withCell(1, {1}, "NA"));
  ASSERT_EQ(runCommand(kPredict, {old, matrix, "-"}).exitStatus, 0); // still read, labels NA
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--impute", "mean", old, matrix, "-"},
       "norrigan: --impute mean needs a model that keeps its training data's gene means (one "
       "trained by this version from a matrix); " + old + " keeps none\n"},
      {{"--impute", "median", model, matrix, "-"},
       "norrigan: --impute needs the word mean, not 'median'\n"},
      {{"--impute"}, "norrigan: --impute needs the word mean, not ''\n"},
  };
  for (const Case &c : cases) {
    const CommandResult r = runCommand(kPredict, c.args);
    EXPECT_EQ(r.exitStatus, 13);
    EXPECT_EQ(r.err, c.line);
    EXPECT_NE(r.out.find("Invalid base parameter"), std::string::npos) << r.out;
  }
}

} // namespace
