// The README's recipe for a cohort past one machine: scripts/split-columns cuts the matrix into
// column blocks, norrigan labels each block, and the results concatenated in block order are the
// result file of one run over the whole matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/models.h"
#include "support/process.h"

namespace {

const std::string kBinary = NORRIGAN_BIN;
const std::string kSplit = std::string(NORRIGAN_SOURCE_DIR) + "/scripts/split-columns";
constexpr int kGenes = 30;
constexpr int kSamples = 23;

// Values of several widths and signs, so that a block cut one byte off would change a label.
std::string cell(int gene, int sample) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", (gene + sample) % 4,
                3 * std::sin(0.7 * gene + 1.3 * sample) + (sample % 2 ? 0.8 : -0.8));
  return text;
}

std::string matrixText(const std::string &lineEnd) {
  std::string text = "Gene";
  for (int s = 0; s < kSamples; ++s)
    text += cat("\tS", std::to_string(s));
  text += lineEnd;
  for (int g = 0; g < kGenes; ++g) {
    text += cat("G", std::to_string(g));
    for (int s = 0; s < kSamples; ++s)
      text += cat("\t", cell(g, s));
    text += lineEnd;
  }
  return text;
}

// A gaussian model whose support vectors are samples of the matrix itself, with their signs as
// coefficients, wide enough that the decision values spread around zero and labels come out mixed.
TestModel cohortModel() {
  TestModel model;
  model.kernelType = 2;
  model.parameters = {20.0};
  model.dim = kGenes;
  model.b = 0.0;
  for (int s : {0, 1, 6, 11}) {
    std::vector<double> sv;
    for (int g = 0; g < kGenes; ++g)
      sv.push_back(std::stod(cell(g, s)));
    model.svs.push_back(sv);
    model.coefs.push_back(s % 2 ? 1.0 : -1.0);
  }
  return model;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

class SplitColumns : public ::testing::Test, protected CommandFiles {};

TEST_F(SplitColumns, BlockResultsConcatenatedAreTheWholeRunsResult) {
  ASSERT_EQ(writeTestModel(model, cohortModel()), STATUS_OK);
  const std::string prefix = dir.file("block");
  for (const char *lineEnd : {"\n", "\r\n"}) {
    writeFile(matrix, matrixText(lineEnd));
    CommandResult split = runCommand(kSplit, {matrix, "5", prefix});
    ASSERT_EQ(split.exitStatus, 0) << split.err;
    const std::vector<std::string> blocks = lines(split.out);
    ASSERT_EQ(blocks.size(), 5u); // 5 + 5 + 5 + 5 + 3 samples
    EXPECT_EQ(blocks.back(), prefix + ".0005.txt");

    for (std::vector<std::string> options : {std::vector<std::string>{}, {"--values"}}) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {model, matrix, result});
      ASSERT_EQ(runCommand(kBinary, args).exitStatus, 0);
      const std::string whole = readFile(result);
      // With --values every result opens with the line that names its columns: the joined
      // result keeps the first block's.
      const bool header = !options.empty();
      ASSERT_EQ(lines(whole).size(), static_cast<std::size_t>(kSamples) + (header ? 1 : 0));

      std::string joined;
      for (const std::string &block : blocks) {
        args = options;
        args.insert(args.end(), {model, block, result});
        ASSERT_EQ(runCommand(kBinary, args).exitStatus, 0) << block;
        const std::string part = readFile(result);
        joined += header && !joined.empty() ? part.substr(part.find('\n') + 1) : part;
      }
      EXPECT_EQ(joined, whole) << (options.empty() ? "labels" : "--values");
    }
  }
}

} // namespace
