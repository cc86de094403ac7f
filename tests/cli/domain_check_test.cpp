// End-to-end: a model trained from a matrix remembers its training data, and labelling warns of
// samples on another scale (a line, and with --values a last column), never changing a label;
// --no-domain-check and models without the memory keep the output as it always was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_text.h"
#include "support/process.h"
#include "support/text_table.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;

const std::string kPredict = NORRIGAN_BIN;

constexpr int kGenes = 40;
constexpr int kSamples = 8;

// Samples P1 N1 P2 N2 ...: log-scale values around 7 whose first gene tells the classes apart;
// scale multiplies every value of the samples in scaled (by index).
std::string matrixText(double scale = 1, int scaledFrom = kSamples) {
  std::string text = "Gene";
  for (int s = 0; s < kSamples; ++s) {
    char name[16];
    std::snprintf(name, sizeof name, "\t%c%d", s % 2 == 0 ? 'P' : 'N', s / 2 + 1);
    text += name;
  }
  text += "\n";
  for (int g = 0; g < kGenes; ++g) {
    char name[16];
    std::snprintf(name, sizeof name, "G%d", g);
    text += name;
    for (int s = 0; s < kSamples; ++s) {
      double value = 7 + 0.3 * g / kGenes + 0.4 * std::sin(1.1 * g + 2.3 * s);
      if (g == 0)
        value += s % 2 == 0 ? 1 : -1;
      if (s >= scaledFrom)
        value *= scale;
      char cell[32];
      std::snprintf(cell, sizeof cell, "\t%.6f", value);
      text += cell;
    }
    text += "\n";
  }
  return text;
}

class DomainCheck : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, matrixText());
    writeFile(labels, "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\nP4\t1\nN4\t-1\n");
    ASSERT_EQ(runCommand(kTrain, {matrix, labels, model}).exitStatus, 0);
  }
};

TEST_F(DomainCheck, SamplesOnAnotherScaleAreWarnedOfAndMarked) {
  writeFile(matrix, matrixText(2, 6)); // P4 and N4 doubled
  CommandResult r = runCommand(kPredict, {"--values", model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err.rfind("norrigan: 2 of 8 samples lie outside the model's training data (values "
                        "on another scale: mean 14",
                        0),
            0u)
      << r.err;
  const CommandResult plain = runCommand(kPredict, {model, matrix, "-"});
  std::vector<std::string> lines = linesOf(r.out);
  const std::vector<std::string> labelsOnly = linesOf(plain.out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kSamples) + 1);
  EXPECT_EQ(lines.front(), "sample\tlabel\tvalue\tdomain");
  lines.erase(lines.begin());
  for (std::size_t s = 0; s < lines.size(); ++s) {
    EXPECT_EQ(lines[s].substr(lines[s].rfind('\t') + 1), s >= 6 ? "outside" : "ok") << lines[s];
    EXPECT_EQ(lines[s].rfind(labelsOnly[s] + "\t", 0), 0u) << "the label stays: " << lines[s];
  }

  struct Case {
    const char *what;
    std::vector<std::string> options;
    bool line;
    bool column;
  } cases[] = {
      {"--quiet keeps the column", {"--quiet", "--values"}, false, true},
      {"--no-domain-check", {"--no-domain-check", "--values"}, false, false},
      {"labels only: no column", {}, true, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {model, matrix, "-"});
    const CommandResult run = runCommand(kPredict, args);
    ASSERT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(!run.err.empty(), c.line) << c.what << ": " << run.err;
    EXPECT_EQ(run.out.find("\tok\n") != std::string::npos, c.column) << c.what;
  }
}

TEST_F(DomainCheck, TheTrainingsOwnSamplesPassAndAModelWithoutMemoryKeepsTheOldLines) {
  CommandResult r = runCommand(kPredict, {"--values", model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = linesOf(r.out);
  for (std::size_t s = 1; s < lines.size(); ++s) // after the line that names the columns
    EXPECT_EQ(lines[s].substr(lines[s].rfind('\t') + 1), "ok") << lines[s];

  // The same model without its shape lines: no column, no check.
  std::string text = readFile(model), stripped;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
    const std::string line = text.substr(at, end - at);
    if (line.rfind("# shape\t", 0) != 0 && line.rfind("# gene-shape\t", 0) != 0)
      stripped += line;
    at = end;
  }
  ASSERT_LT(stripped.size(), text.size());
  writeFile(model, stripped);
  writeFile(matrix, matrixText(2, 0));
  r = runCommand(kPredict, {"--values", model, matrix, "-"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("sample\tlabel\tvalue\n", 0), 0u) << "no domain column named";
  for (const std::string &line : linesOf(r.out))
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
}

} // namespace
