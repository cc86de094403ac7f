// labelStream against the same matrix read whole (its genes taken by modelRows): labels and exact
// values bit for bit for every kernel, with one to three workers, with a column budget of one
// sample per exact pass and with the default; samples the certified stage cannot decide (an exact zero, a
// sample orthogonal to every support vector, NaN and inf cells) go through the exact passes. Named
// models are matched by name as the rows arrive, with the same failures and lines as modelRows.
// voteStream against voteSamples the same way for a one-vs-one model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/workers.h"
#include "expression/matrix_stream.h"
#include "expression/reader.h"
#include "predict/certified.h"
#include "predict/gene_match.h"
#include "predict/predict.h"
#include "predict/stream.h"
#include "predict/vote.h"
#include "support/bits.h"
#include "support/files.h"
#include "support/kernel_cases.h"
#include "support/models.h"
#include "machine/machine.h"
#include "model/one_vs_one.h"

namespace {

constexpr int kDim = 520; // past one chunk of the certified sums (512 genes)
constexpr int kSamples = 11;
// Sample columns the certified stage cannot decide for some kernels: zeros, orthogonal to every
// support vector (those are zero on the second half of the genes, it on the first), NaN, inf.
constexpr int kZero = 2, kOrthogonal = 5, kNaN = 7, kInf = 9;

const KernelCase kKernels[] = {
    {"dot", "dot", {}},
    {"polynomial", "polynomial", {3, 0.5, 1.25}},
    {"gaussian", "gaussian", {0.8}},
    {"sigmoid", "sigmoid", {0.1, -0.2}},
    {"user", "user", {std::string("2.5")}},
};

std::string geneName(int j) { return "G" + std::to_string(j); }

// A matrix row: its name and one value cell per sample.
struct Row {
  std::string name;
  std::vector<std::string> cells;
};

std::vector<Row> modelRows(std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  const double scale = 1 / std::sqrt(double{kDim});
  std::vector<Row> rows;
  for (int j = 0; j < kDim; ++j) {
    Row row{geneName(j), {}};
    for (int s = 0; s < kSamples; ++s) {
      double v = value(gen) * scale;
      if (s == kZero || (s == kOrthogonal && j < kDim / 2))
        v = 0;
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", v);
      row.cells.emplace_back(text);
    }
    rows.push_back(std::move(row));
  }
  rows[kDim / 3].cells[kNaN] = "nan";
  rows[kDim / 4].cells[kInf] = "inf";
  return rows;
}

std::string matrixText(const std::vector<Row> &rows) {
  std::string text = "Gene";
  for (int s = 0; s < kSamples; ++s)
    text += cat("\tS", std::to_string(s));
  text += "\n";
  for (const Row &row : rows) {
    text += row.name;
    for (const std::string &cell : row.cells)
      text += cat("\t", cell);
    text += "\r\n";
  }
  return text;
}

Row extraRow(const std::string &name) { return {name, std::vector<std::string>(kSamples, "3.25")}; }

// Support vectors on the first half of the genes only, so the orthogonal sample's products with
// them are exact zeros.
TestModel testModel(const KernelCase &kc, int dim, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  TestModel model;
  model.kernelType = findKernelKind(std::string_view(kc.kernel))->type;
  model.parameters = kc.parameters;
  model.dim = dim;
  for (int i = 0; i < 5; ++i) {
    std::vector<double> sv(static_cast<std::size_t>(dim), 0.0);
    for (int j = 0; j < dim / 2; ++j)
      sv[static_cast<std::size_t>(j)] = value(gen) / std::sqrt(double{kDim});
    model.svs.push_back(std::move(sv));
    model.coefs.push_back(value(gen));
  }
  return model;
}

// What a road gives: the status, the line about the genes, the labels and the exact values.
struct Outcome {
  int status = -1;
  std::string problem;
  std::vector<std::int32_t> labels;
  std::vector<double> values;
};

void expectSame(const Outcome &stream, const Outcome &whole, const std::string &what) {
  EXPECT_EQ(stream.status, whole.status) << what;
  EXPECT_EQ(stream.problem, whole.problem) << what;
  EXPECT_EQ(stream.labels, whole.labels) << what;
  ASSERT_EQ(stream.values.size(), whole.values.size()) << what;
  for (std::size_t s = 0; s < whole.values.size(); ++s)
    EXPECT_TRUE(sameBits(stream.values[s], whole.values[s]))
        << what << ", sample " << s << ": " << stream.values[s] << " against " << whole.values[s];
}

Outcome wholeRoad(const StandardSVM &machine, const std::string &modelPath,
                  const std::string &matrixPath, bool wantValues) {
  ExpressionMatrix m;
  Outcome out;
  const Status read = m.read(matrixPath.c_str());
  EXPECT_TRUE(read.ok()) << read.cause();
  const Checked<std::vector<int>> rows = ::modelRows(machine.geneNames, machine.dim,
                                                   modelPath.c_str(), m.rowNames(), m.nGenes);
  out.status = rows.status().code();
  out.problem = rows.status().cause();
  if (!rows.ok())
    return out;
  const GatheredSamples ordered(m.samples, m.nSamples, rows.value());
  out.labels.resize(static_cast<std::size_t>(m.nSamples));
  if (wantValues) {
    out.values.resize(static_cast<std::size_t>(m.nSamples));
    decideSamples(machine, ordered.samples(), m.nSamples, out.labels.data(), out.values.data());
  } else {
    labelSamples(machine, ordered.samples(), m.nSamples, out.labels.data());
  }
  return out;
}

Outcome streamRoad(const StandardSVM &machine, const std::string &modelPath,
                   const std::string &matrixPath, bool wantValues, int workerCount,
                   std::size_t columnBudget, StreamRun &run, std::size_t sumsBudget = kSumsBudget) {
  MatrixStream stream;
  Outcome out;
  EXPECT_EQ(stream.open(matrixPath.c_str(), 64), STATUS_OK) << stream.error();
  Workers workers(workerCount);
  const Status status = labelStream(machine, modelPath.c_str(), stream, workers, wantValues, run,
                                    columnBudget, sumsBudget);
  out.status = status.code();
  out.problem = status.cause();
  EXPECT_FALSE(run.streamFailed) << stream.error();
  if (out.status == STATUS_OK) {
    out.labels = run.labels;
    out.values = run.values;
  }
  return out;
}

class StreamLabels : public ::testing::TestWithParam<KernelCase> {
protected:
  TempDir dir;
  std::string modelPath = dir.file("model.svm"), matrixPath = dir.file("matrix.txt");
};

} // namespace

TEST_P(StreamLabels, EqualTheWholeMatrixBitForBit) {
  const KernelCase &kc = GetParam();
  std::vector<std::string> genes;
  for (int j = 0; j < kDim; ++j)
    genes.push_back(geneName(j));
  ASSERT_EQ(writeTestModel(modelPath, testModel(kc, kDim, 17), {0, genes, {}}), STATUS_OK);
  StandardSVM machine;
  machine.readModel(modelPath);
  std::vector<Row> rows = modelRows(5);
  rows.push_back(extraRow("Extra1"));
  rows.push_back(extraRow("AFFX-control"));
  writeFile(matrixPath, matrixText(rows));
  const bool certified = Certifier(machine).covers();
  const std::size_t oneColumn = kDim * sizeof(double);

  for (bool wantValues : {false, true}) {
    const Outcome whole = wholeRoad(machine, modelPath, matrixPath, wantValues);
    ASSERT_EQ(whole.status, STATUS_OK);
    for (int workers : {1, 2, 3})
      for (std::size_t budget : {oneColumn, kColumnBudget}) {
        const std::string what = std::string(kc.label) + (wantValues ? ", values" : "") + ", " +
                                 std::to_string(workers) + " workers, budget " +
                                 std::to_string(budget);
        StreamRun run;
        expectSame(streamRoad(machine, modelPath, matrixPath, wantValues, workers, budget, run),
                   whole, what);
        // Values are computed exactly for every sample; labels only where the certificate fails.
        const bool firstPass = certified && !wantValues;
        if (firstPass) {
          // NaN and inf at least; with the dot kernel also the zero and orthogonal samples.
          EXPECT_GE(run.exactSamples, std::string(kc.kernel) == "dot" ? 4 : 2) << what;
          EXPECT_LT(run.exactSamples, kSamples) << what;
        } else {
          EXPECT_EQ(run.exactSamples, kSamples) << what;
        }
        const int exactPasses = budget == oneColumn    ? run.exactSamples
                                : run.exactSamples > 0 ? 1
                                                       : 0;
        EXPECT_EQ(run.passes, (firstPass ? 1 : 0) + exactPasses) << what;
      }
  }
  if (std::string(kc.kernel) == "dot") { // no bias: the zero and orthogonal samples are exact zeros
    const Outcome whole = wholeRoad(machine, modelPath, matrixPath, false);
    EXPECT_EQ(whole.labels[kZero], 0);
    EXPECT_EQ(whole.labels[kOrthogonal], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, StreamLabels, ::testing::ValuesIn(kKernels),
                         [](const auto &item) { return std::string(item.param.label); });

// The rows in any order, with rows the model does not name among them: the labels and values of
// the matrix in the model's order.
// The certified stage holds a chunk of min(512, dimension) genes per sample and takes as many
// samples per pass as its budget holds: a model narrower than a chunk (7 genes, no names: the
// first rows) and a budget of one group of four samples per pass change no label, no value and
// not which samples the certificate leaves to the exact path.
TEST_P(StreamLabels, ANarrowModelOrASmallSumsBudgetChangesNothing) {
  const KernelCase &kc = GetParam();
  writeFile(matrixPath, matrixText(modelRows(5)));
  constexpr std::size_t kOneGroup = 1; // four samples, the least a pass takes
  for (const int dim : {kDim, 7}) {
    ASSERT_EQ(writeTestModel(modelPath, testModel(kc, dim, 17)), STATUS_OK);
    StandardSVM machine;
    machine.readModel(modelPath);
    const Outcome whole = wholeRoad(machine, modelPath, matrixPath, false);
    ASSERT_EQ(whole.status, STATUS_OK);
    const bool certified = Certifier(machine).covers();
    std::optional<int> exactSamples;
    for (int workers : {1, 3})
      for (std::size_t sums : {kSumsBudget, kOneGroup}) {
        const std::string what = std::string(kc.label) + ", dimension " + std::to_string(dim) +
                                 ", " + std::to_string(workers) + " workers, sums budget " +
                                 std::to_string(sums);
        StreamRun run;
        expectSame(
            streamRoad(machine, modelPath, matrixPath, false, workers, kColumnBudget, run, sums),
            whole, what);
        if (!certified)
          continue;
        if (!exactSamples)
          exactSamples = run.exactSamples;
        EXPECT_EQ(run.exactSamples, *exactSamples) << what;
        const int certifying = sums == kOneGroup ? (kSamples + 3) / 4 : 1;
        EXPECT_EQ(run.passes, certifying + (run.exactSamples > 0 ? 1 : 0)) << what;
      }
  }
}

// The matrix rewritten in place at the end of the first pass (same length, its time a nanosecond
// later): the run fails with 15 and the stream's line, whether more passes were to follow (labels:
// the NaN and inf samples go to the exact path) or that pass was the only one (exact values).
TEST(StreamLabelsChangedFile, FailsWith15WhenTheMatrixChangesBetweenPasses) {
  TempDir dir;
  const std::string modelPath = dir.file("model.svm"), matrixPath = dir.file("matrix.txt");
  ASSERT_EQ(writeTestModel(modelPath, testModel(kKernels[2], kDim, 3)), STATUS_OK);
  StandardSVM machine;
  machine.readModel(modelPath);
  const std::string text = matrixText(modelRows(9));
  std::string rewritten = text;
  std::replace(rewritten.begin(), rewritten.end(), '3', '4');
  const timespec opened = {1000000000, 0}, later = {1000000000, 1};
  for (bool wantValues : {false, true}) {
    writeFile(matrixPath, text);
    const timespec times[2] = {opened, opened};
    ASSERT_EQ(::utimensat(AT_FDCWD, matrixPath.c_str(), times, 0), 0);
    MatrixStream stream;
    ASSERT_EQ(stream.open(matrixPath.c_str(), 64), STATUS_OK) << stream.error();
    stream.passEnd = [&](int pass) {
      if (pass != 0)
        return;
      const int fd = ::open(matrixPath.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, rewritten.data(), rewritten.size()),
                static_cast<ssize_t>(rewritten.size()));
      ::close(fd);
      const timespec moved[2] = {opened, later};
      ASSERT_EQ(::utimensat(AT_FDCWD, matrixPath.c_str(), moved, 0), 0);
    };
    Workers workers(2);
    StreamRun run;
    const Status status = labelStream(machine, modelPath.c_str(), stream, workers, wantValues, run);
    EXPECT_EQ(status.code(), ERR_FILE_READ) << (wantValues ? "values" : "labels");
    EXPECT_TRUE(run.streamFailed);
    EXPECT_EQ(status.cause(), matrixPath + ": the file changed while it was read");
    EXPECT_EQ(run.passes, 1) << "no pass starts on a changed file";
  }
}

TEST(StreamLabelsByName, ShuffledRowsLabelAsTheRowsInOrder) {
  TempDir dir;
  const std::string modelPath = dir.file("model.svm");
  std::vector<std::string> genes;
  for (int j = 0; j < kDim; ++j)
    genes.push_back(geneName(j));
  ASSERT_EQ(writeTestModel(modelPath, testModel(kKernels[2], kDim, 3), {0, genes, {}}), STATUS_OK);
  StandardSVM machine;
  machine.readModel(modelPath);
  std::vector<Row> rows = modelRows(9);
  const std::string inOrder = dir.file("in-order.txt");
  writeFile(inOrder, matrixText(rows));
  rows.push_back(extraRow("Extra1"));
  rows.push_back(extraRow("AFFX-control"));
  rows.push_back(extraRow("Extra2"));
  std::shuffle(rows.begin(), rows.end(), std::mt19937_64(4));
  const std::string shuffled = dir.file("shuffled.txt");
  writeFile(shuffled, matrixText(rows));
  for (bool wantValues : {false, true}) {
    const Outcome expected = wholeRoad(machine, modelPath, inOrder, wantValues);
    ASSERT_EQ(expected.status, STATUS_OK);
    for (int workers : {1, 3}) {
      StreamRun run;
      expectSame(streamRoad(machine, modelPath, shuffled, wantValues, workers, kColumnBudget, run),
                 expected, "shuffled, " + std::to_string(workers) + " workers");
    }
  }
}

// Genes matched as the rows arrive fail where matchGenes fails, with its line; a model without
// names takes the first rows and fails when it is wider than the matrix.
TEST(StreamLabelsByName, MismatchesAreThoseOfTheWholeMatrix) {
  TempDir dir;
  const int dim = 6;
  std::vector<std::string> genes;
  for (int j = 0; j < dim; ++j)
    genes.push_back(geneName(j));
  const auto row = [](const std::string &name) {
    return Row{name, {"0.5", "-1", "2", "0", "0.25", "-3", "1", "1", "7", "-0.5", "0.125"}};
  };
  const auto named = [&](std::initializer_list<const char *> names) {
    std::vector<Row> rows;
    for (const char *name : names)
      rows.push_back(row(name));
    return rows;
  };
  struct Case {
    const char *label;
    bool modelNamesGenes;
    std::vector<Row> rows;
    int status;
  } cases[] = {
      {"in order", true, named({"G0", "G1", "G2", "G3", "G4", "G5"}), STATUS_OK},
      {"in order, then a model gene again", true,
       named({"G0", "G1", "G2", "G3", "G4", "G5", "X", "G2"}), STATUS_OK},
      {"out of order", true, named({"X", "G5", "G1", "G0", "G3", "G4", "Y", "G2"}), STATUS_OK},
      {"two missing", true, named({"G0", "G1", "G3", "G4", "X"}), ERR_DATA_CORRUPTED},
      {"first rows only, too few", true, named({"G0", "G1", "G2", "G3", "G4"}), ERR_DATA_CORRUPTED},
      {"a gene twice, out of order", true, named({"G1", "G0", "G2", "G3", "G1", "G4", "G5"}),
       ERR_DATA_CORRUPTED},
      {"a gene twice among the first rows", true, named({"G0", "G1", "G0", "G2", "G3", "G4", "G5"}),
       ERR_DATA_CORRUPTED},
      {"twice and missing", true, named({"G0", "G1", "G3", "G3", "G4", "G5"}), ERR_DATA_CORRUPTED},
      {"no names, as wide as the matrix", false, named({"A", "B", "C", "D", "E", "F"}), STATUS_OK},
      {"no names, a row more", false, named({"A", "B", "C", "D", "E", "F", "G"}), STATUS_OK},
      {"no names, wider", false, named({"A", "B", "C", "D", "E"}), ERR_DATA_CORRUPTED},
  };
  for (const Case &c : cases) {
    const std::string modelPath = dir.file("model.svm"), matrixPath = dir.file("matrix.txt");
    TestModelExtras extras;
    if (c.modelNamesGenes)
      extras.geneNames = genes;
    ASSERT_EQ(writeTestModel(modelPath, testModel(kKernels[0], dim, 8), extras), STATUS_OK);
    StandardSVM machine;
    machine.readModel(modelPath);
    writeFile(matrixPath, matrixText(c.rows));
    for (bool wantValues : {false, true}) {
      const Outcome whole = wholeRoad(machine, modelPath, matrixPath, wantValues);
      ASSERT_EQ(whole.status, c.status) << c.label << ": " << whole.problem;
      EXPECT_EQ(whole.problem.empty(), c.status == STATUS_OK) << c.label;
      StreamRun run;
      expectSame(streamRoad(machine, modelPath, matrixPath, wantValues, 2, kColumnBudget, run),
                 whole, c.label);
    }
  }
}

// A row the stream cannot read ends the run with the stream's status and line, not a gene line.
TEST(StreamLabelsByName, ABrokenRowIsTheStreamsFailure) {
  TempDir dir;
  const std::string modelPath = dir.file("model.svm"), matrixPath = dir.file("matrix.txt");
  ASSERT_EQ(writeTestModel(modelPath, testModel(kKernels[0], kDim, 8)), STATUS_OK);
  StandardSVM machine;
  machine.readModel(modelPath);
  std::vector<Row> rows = modelRows(2);
  rows[400].cells.pop_back();
  writeFile(matrixPath, matrixText(rows));
  StreamRun run;
  MatrixStream stream;
  ASSERT_EQ(stream.open(matrixPath.c_str(), 64), STATUS_OK);
  Workers workers(2);
  const Status status = labelStream(machine, modelPath.c_str(), stream, workers, false, run);
  EXPECT_EQ(status.code(), ERR_DATA_CORRUPTED);
  EXPECT_TRUE(run.streamFailed);
  EXPECT_EQ(status.cause(), matrixPath + " line 402: 11 cells, expected 12 (a name and 11 values)");
}

// A one-vs-one model: classes, every pair's value and the coupled probabilities are those of
// voteSamples on the matrix read whole, for any number of workers and budget, with the rows
// shuffled among extra rows; classes alone come mostly from the certified first pass.
TEST(StreamVotes, EqualTheWholeMatrixBitForBit) {
  TempDir dir;
  std::vector<std::string> genes;
  for (int j = 0; j < kDim; ++j)
    genes.push_back(geneName(j));
  ClassModel model;
  model.classNames = {"A", "B", "C"};
  model.geneNames = genes;
  for (int p = 0; p < 3; ++p) {
    const std::string path = dir.file("pair" + std::to_string(p) + ".svm");
    ASSERT_EQ(writeTestModel(path, testModel(kKernels[2], kDim, 40 + p)), STATUS_OK);
    auto machine = std::make_unique<StandardSVM>();
    machine->readModel(path);
    machine->probability = Sigmoid{-1.5 + p, 0.25};
    model.machines.push_back(std::move(machine));
  }
  std::vector<Row> rows = modelRows(21);
  rows.push_back(extraRow("Extra"));
  std::shuffle(rows.begin(), rows.end(), std::mt19937_64(8));
  const std::string matrixPath = dir.file("matrix.txt");
  writeFile(matrixPath, matrixText(rows));

  ExpressionMatrix m;
  const Status read = m.read(matrixPath.c_str());
  ASSERT_TRUE(read.ok()) << read.cause();
  const Checked<std::vector<int>> modelOrder =
      ::modelRows(model.geneNames, model.dim(), "model.svm", m.rowNames(), m.nGenes);
  ASSERT_TRUE(modelOrder.ok()) << modelOrder.status().cause();
  const GatheredSamples ordered(m.samples, m.nSamples, modelOrder.value());
  const VoteRequest request{true, true};
  VoteResult whole;
  voteSamples(model, ordered.samples(), m.nSamples, request, whole);
  for (int workerCount : {1, 3})
    for (std::size_t budget : {kDim * sizeof(double), kColumnBudget}) {
      const std::string what =
          std::to_string(workerCount) + " workers, budget " + std::to_string(budget);
      MatrixStream stream;
      ASSERT_EQ(stream.open(matrixPath.c_str(), 64), STATUS_OK) << stream.error();
      Workers workers(workerCount);
      VoteResult streamed;
      StreamRun run;
      const Status status =
          voteStream(model, "model.svm", stream, workers, request, streamed, run, budget);
      ASSERT_TRUE(status.ok()) << what << ": " << status.cause();
      EXPECT_EQ(streamed.classes, whole.classes) << what;
      EXPECT_TRUE(streamed.hasProbabilities) << what;
      EXPECT_EQ(run.passes, budget == kColumnBudget ? 1 : kSamples) << what;
      ASSERT_EQ(streamed.values.size(), whole.values.size()) << what;
      for (std::size_t i = 0; i < whole.values.size(); ++i)
        EXPECT_TRUE(sameBits(streamed.values[i], whole.values[i])) << what << ", value " << i;
      ASSERT_EQ(streamed.probabilities.size(), whole.probabilities.size()) << what;
      for (std::size_t i = 0; i < whole.probabilities.size(); ++i)
        EXPECT_TRUE(sameBits(streamed.probabilities[i], whole.probabilities[i]))
            << what << ", probability " << i;
    }
  // Classes alone: the first pass certifies the pairs' signs; the classes stay the exact votes.
  for (int workerCount : {1, 3})
    for (std::size_t sums : {std::size_t{64}, kSumsBudget}) {
      const std::string what = std::to_string(workerCount) + " workers, sums " + std::to_string(sums);
      MatrixStream stream;
      ASSERT_EQ(stream.open(matrixPath.c_str(), 64), STATUS_OK) << stream.error();
      Workers workers(workerCount);
      VoteResult streamed;
      StreamRun run;
      const Status status = voteStream(model, "model.svm", stream, workers, VoteRequest{},
                                       streamed, run, kColumnBudget, sums);
      ASSERT_TRUE(status.ok()) << what << ": " << status.cause();
      EXPECT_EQ(streamed.classes, whole.classes) << what;
      EXPECT_TRUE(streamed.values.empty() && streamed.probabilities.empty()) << what;
      EXPECT_LT(run.exactSamples, kSamples) << what;
    }
}
