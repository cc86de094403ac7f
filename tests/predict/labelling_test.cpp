// The labelling entry point (labelMatrix): both roads give the same rows and warnings bit for bit
// for both model kinds; a broken model is told before a streamed matrix is read, while a matrix
// that cannot be streamed is told first; each model kind's gene mismatch has its line; a sparse
// model wider than the matrix names the matrix's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/status.h"
#include "machine/machine.h"
#include "common/number_text.h"
#include "model/one_vs_one.h"
#include "predict/labelling.h"
#include "support/bits.h"
#include "support/files.h"
#include "support/models.h"

namespace {

constexpr int kSamples = 9;

std::string geneName(int j) { return cat("G", std::to_string(j)); }

std::vector<std::string> geneNames(int n) {
  std::vector<std::string> names;
  for (int j = 0; j < n; ++j)
    names.push_back(geneName(j));
  return names;
}

// Rows named as given, kSamples values each from the seed; a cell "NA" where (row, sample) is
// listed in gaps.
std::string matrixText(const std::vector<std::string> &rows, std::uint64_t seed,
                       const std::vector<std::pair<int, int>> &gaps = {}) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> value(-2, 2);
  std::string text = "Gene";
  for (int s = 0; s < kSamples; ++s)
    text += cat("\tS", std::to_string(s));
  text += "\n";
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    text += rows[static_cast<std::size_t>(r)];
    for (int s = 0; s < kSamples; ++s) {
      bool gap = false;
      for (const auto &[row, sample] : gaps)
        gap = gap || (row == r && sample == s);
      text += gap ? std::string("\tNA") : cat("\t", std::to_string(value(gen)));
    }
    text += "\n";
  }
  return text;
}

TestModel gaussianModel(int dim, std::uint64_t seed, bool sparse = false) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  TestModel model;
  model.kernelType = 2;
  model.parameters = {1.5};
  model.sparse = sparse;
  model.dim = dim;
  model.b = 0.125;
  for (int i = 0; i < 4; ++i) {
    std::vector<double> sv;
    for (int j = 0; j < dim; ++j)
      sv.push_back(j % 3 == 0 ? 0.0 : value(gen));
    model.svs.push_back(sv);
    model.coefs.push_back(value(gen));
  }
  return model;
}

// A two-class model over named genes with a sigmoid, written to path.
void writeTwoClassModel(const std::string &path, int dim) {
  ASSERT_EQ(writeTestModel(path, gaussianModel(dim, 5), {0, geneNames(dim), {"up", "down"}}),
            STATUS_OK);
  StandardSVM machine;
  machine.readModel(path);
  machine.probability = Sigmoid{-1.25, 0.5};
  ASSERT_EQ(machine.writeModel(path, nullptr, nullptr), STATUS_OK);
}

// A one-vs-one model of three classes over dim genes, named or not, with sigmoids.
void writeThreeClassModel(const TempDir &dir, const std::string &path, int dim, bool named) {
  ClassModel model;
  model.classNames = {"A", "B", "C"};
  if (named)
    model.geneNames = geneNames(dim);
  for (int p = 0; p < 3; ++p) {
    const std::string pairPath = dir.file("pair" + std::to_string(p) + ".svm");
    ASSERT_EQ(writeTestModel(pairPath, gaussianModel(dim, 20 + p)), STATUS_OK);
    auto machine = std::make_unique<StandardSVM>();
    machine->readModel(pairPath);
    machine->probability = Sigmoid{-1.0 - p, 0.25};
    model.machines.push_back(std::move(machine));
  }
  ASSERT_EQ(writeClassModel(path, model), STATUS_OK);
}

struct Labelled {
  Checked<LabelledMatrix> result = Status(-1, "not run");
  std::vector<std::string> warnings;
};

Labelled label(const std::string &model, const std::string &matrix, bool values, bool probabilities,
               bool wholeMatrix, int threads = 1, bool imputeMean = false,
               bool domainCheck = true) {
  Labelled run;
  LabellingRequest request;
  request.modelPath = model.c_str();
  request.matrixPath = matrix.c_str();
  request.values = values;
  request.probabilities = probabilities;
  request.threads = threads;
  request.wholeMatrix = wholeMatrix;
  request.imputeMean = imputeMean;
  request.domainCheck = domainCheck;
  request.warn = [&run](const std::string &text) { run.warnings.push_back(text); };
  run.result = labelMatrix(request);
  return run;
}

void expectSameDoubles(const std::vector<double> &a, const std::vector<double> &b,
                       const std::string &what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_TRUE(sameBits(a[i], b[i])) << what << " " << i << ": " << a[i] << " against " << b[i];
}

void expectSameRows(const Labelled &streamed, const Labelled &whole, const std::string &what) {
  ASSERT_TRUE(streamed.result.ok()) << what << ": " << streamed.result.status().cause();
  ASSERT_TRUE(whole.result.ok()) << what << ": " << whole.result.status().cause();
  const LabelledMatrix &s = streamed.result.value(), &w = whole.result.value();
  EXPECT_EQ(s.sampleNames, w.sampleNames) << what;
  EXPECT_EQ(s.labels, w.labels) << what;
  EXPECT_EQ(s.classIndices, w.classIndices) << what;
  EXPECT_EQ(s.classNames, w.classNames) << what;
  EXPECT_EQ(s.valueColumns, w.valueColumns) << what;
  expectSameDoubles(s.values, w.values, what + ", values");
  EXPECT_EQ(s.probabilityColumns, w.probabilityColumns) << what;
  expectSameDoubles(s.probabilities, w.probabilities, what + ", probabilities");
  EXPECT_EQ(s.missing, w.missing) << what;
  EXPECT_EQ(s.outside, w.outside) << what;
  EXPECT_EQ(streamed.warnings, whole.warnings) << what;
}

class Labelling : public ::testing::Test {
protected:
  TempDir dir;
  std::string model = dir.file("model.svm"), matrix = dir.file("matrix.txt");
};

// Rows out of the model's order among rows it does not use, one of which holds a cell that is no
// number, and a missing value of a model gene: every column asked for, from either road, with one
// or three workers, for either kind of model.
TEST_F(Labelling, BothRoadsGiveTheSameRowsAndWarnings) {
  constexpr int kDim = 7;
  std::vector<std::string> rows = geneNames(kDim);
  rows.insert(rows.begin() + 2, "Extra");
  std::shuffle(rows.begin(), rows.end(), std::mt19937_64(3));
  rows.push_back("Spare");
  const int spare = static_cast<int>(rows.size()) - 1;
  int modelGeneRow = 0;
  while (rows[static_cast<std::size_t>(modelGeneRow)] == "Extra")
    ++modelGeneRow;
  for (bool oneVsOne : {false, true}) {
    if (oneVsOne)
      writeThreeClassModel(dir, model, kDim, true);
    else
      writeTwoClassModel(model, kDim);
    for (bool gap : {false, true}) {
      writeFile(matrix, matrixText(rows, 11, gap ? std::vector<std::pair<int, int>>{{modelGeneRow, 4}}
                                                 : std::vector<std::pair<int, int>>{{spare, 2}}));
      for (bool values : {false, true})
        for (bool probabilities : {false, true})
          for (int threads : {1, 3}) {
            const std::string what = cat(oneVsOne ? "one-vs-one" : "two-class",
                                         gap ? ", a model gene's value missing" : ", a spare NA",
                                         values ? ", values" : "",
                                         probabilities ? ", probabilities" : "", ", ",
                                         std::to_string(threads), " workers");
            const Labelled whole = label(model, matrix, values, probabilities, true, threads);
            expectSameRows(label(model, matrix, values, probabilities, false, threads), whole,
                           what);
            ASSERT_EQ(whole.warnings.size(), 1u) << what;
            EXPECT_EQ(whole.result.value().missing.empty(), !gap) << what;
          }
    }
  }
}

// The text with the cell of each (row, sample) in cells replaced by the text given for it.
std::string withCells(const std::string &text,
                      const std::vector<std::pair<std::pair<int, int>, std::string>> &cells) {
  std::vector<std::vector<std::string>> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.emplace_back();
    for (std::size_t p = at; p <= end;) {
      const std::size_t stop = std::min(text.find('\t', p), end);
      lines.back().push_back(text.substr(p, stop - p));
      p = stop + 1;
    }
    at = end + 1;
  }
  for (const auto &[place, cell] : cells)
    lines[static_cast<std::size_t>(place.first) + 1][static_cast<std::size_t>(place.second) + 1] =
        cell;
  std::string out;
  for (const auto &line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i)
      out += cat(i ? "\t" : "", line[i]);
    out += "\n";
  }
  return out;
}

// A shape whose gene j has the mean j / 3 − 1.
TrainingShape shapeOf(int dim) {
  TrainingShape shape;
  shape.samples = 12;
  shape.valueQuantiles = {-2, -1, 0, 1, 2};
  for (int j = 0; j < dim; ++j)
    shape.genes.push_back({j / 3.0 - 1, 1});
  return shape;
}

// A model of dim named genes, two-class or one-vs-one, that remembers the training shape shapeOf
// gives.
void writeModelWithShape(const TempDir &dir, const std::string &path, bool oneVsOne, int dim) {
  if (oneVsOne) {
    writeThreeClassModel(dir, path, dim, true);
    ClassModel pairs = readClassModel(path);
    pairs.trainingShape = shapeOf(dim);
    ASSERT_EQ(writeClassModel(path, pairs), STATUS_OK);
  } else {
    writeTwoClassModel(path, dim);
    StandardSVM machine;
    machine.readModel(path);
    machine.trainingShape = shapeOf(dim);
    ASSERT_EQ(machine.writeModel(path, nullptr, nullptr), STATUS_OK);
  }
}

// With --impute mean, missing model-gene values in rows out of the model's order take their gene's
// training mean: both roads give the rows of the matrix with the means written in (written as
// their shortest text, which reads back to the same double), and one line.
TEST_F(Labelling, ImputedMeansGiveTheRowsOfTheMatrixWithTheMeansWrittenIn) {
  constexpr int kDim = 6;
  std::vector<std::string> rows = geneNames(kDim);
  rows.insert(rows.begin() + 1, "Extra");
  std::shuffle(rows.begin(), rows.end(), std::mt19937_64(5));
  const std::vector<std::pair<int, int>> gaps = {{0, 1}, {3, 1}, {4, 7}, {5, 2}};
  const std::string full = matrixText(rows, 13);
  std::vector<std::pair<std::pair<int, int>, std::string>> missing, filled;
  std::vector<int> imputedSamples;
  for (const auto &gap : gaps) {
    missing.push_back({gap, "NA"});
    const std::string &name = rows[static_cast<std::size_t>(gap.first)];
    const int gene = name == "Extra" ? -1 : std::stoi(name.substr(1));
    filled.push_back({gap, gene < 0 ? "NA" : shortestText(gene / 3.0 - 1)});
    if (gene >= 0 && std::find(imputedSamples.begin(), imputedSamples.end(), gap.second) ==
                         imputedSamples.end())
      imputedSamples.push_back(gap.second);
  }
  const std::size_t imputedCells = static_cast<std::size_t>(
      std::count_if(filled.begin(), filled.end(), [](const auto &f) { return f.second != "NA"; }));
  ASSERT_GE(imputedCells, 3u);
  const std::string filledPath = dir.file("filled.txt");
  writeFile(matrix, withCells(full, missing));
  writeFile(filledPath, withCells(full, filled));
  for (bool oneVsOne : {false, true}) {
    writeModelWithShape(dir, model, oneVsOne, kDim);
    Labelled truth = label(model, filledPath, true, true, true, 1);
    ASSERT_TRUE(truth.result.ok()) << truth.result.status().cause();
    for (bool wholeMatrix : {false, true})
      for (int threads : {1, 3}) {
        const std::string what = cat(oneVsOne ? "one-vs-one" : "two-class",
                                     wholeMatrix ? ", whole" : ", streamed", ", ",
                                     std::to_string(threads), " workers");
        Labelled run = label(model, matrix, true, true, wholeMatrix, threads, true);
        ASSERT_EQ(run.warnings.size(), 1u) << what;
        EXPECT_EQ(run.warnings[0],
                  cat(std::to_string(imputedCells), " missing values of model genes in ",
                      std::to_string(imputedSamples.size()),
                      " samples took the gene's training mean (--impute mean)"))
            << what;
        run.warnings.clear();
        truth.warnings.clear();
        expectSameRows(run, truth, what);
        EXPECT_TRUE(run.result.value().missing.empty()) << what;
      }
  }
}

// A model that remembers its training data marks the samples that lie outside it, on either road
// and for any number of workers alike, with one line; turned off, there is neither.
TEST_F(Labelling, SamplesOutsideTheTrainingDataAreMarkedOnEitherRoad) {
  constexpr int kDim = 6;
  std::vector<std::string> rows = geneNames(kDim);
  rows.insert(rows.begin() + 2, "Extra");
  std::string text = "Gene";
  for (int s = 0; s < kSamples; ++s)
    text += cat("\tS", std::to_string(s));
  text += "\n";
  for (const std::string &row : rows) {
    const int gene = row == "Extra" ? 0 : std::stoi(row.substr(1));
    text += row;
    for (int s = 0; s < kSamples; ++s) { // each gene's training mean, give or take 1.2 sd
      const double typical = gene / 3.0 - 1 + 1.2 * std::sin(1.3 * gene + 2.1 * s);
      text += cat("\t", shortestText(s < 3 ? 10 * typical : typical)); // three on another scale
    }
    text += "\n";
  }
  writeFile(matrix, text);
  const std::vector<unsigned char> outside = {1, 1, 1, 0, 0, 0, 0, 0, 0};
  for (bool oneVsOne : {false, true}) {
    writeModelWithShape(dir, model, oneVsOne, kDim);
    const Labelled whole = label(model, matrix, true, false, true);
    ASSERT_TRUE(whole.result.ok()) << whole.result.status().cause();
    EXPECT_EQ(whole.result.value().outside, outside);
    ASSERT_EQ(whole.warnings.size(), 1u);
    EXPECT_EQ(whole.warnings[0].rfind("3 of 9 samples lie outside the model's training data", 0),
              0u)
        << whole.warnings[0];
    for (int threads : {1, 3})
      expectSameRows(label(model, matrix, true, false, false, threads), whole,
                     cat(oneVsOne ? "one-vs-one, " : "two-class, ", std::to_string(threads),
                         " workers"));
    for (bool wholeMatrix : {false, true}) {
      const Labelled unchecked = label(model, matrix, true, false, wholeMatrix, 1, false, false);
      ASSERT_TRUE(unchecked.result.ok());
      EXPECT_TRUE(unchecked.result.value().outside.empty());
      EXPECT_TRUE(unchecked.warnings.empty());
      EXPECT_EQ(unchecked.result.value().labels, whole.result.value().labels);
    }
  }
}

// A model without gene names takes the matrix's first rows; the check judges them alike on
// either road.
TEST_F(Labelling, AModelWithoutGeneNamesIsCheckedAlikeOnEitherRoad) {
  constexpr int kDim = 6;
  writeFile(matrix, matrixText(geneNames(kDim + 2), 3));
  writeThreeClassModel(dir, model, kDim, false);
  ClassModel pairs = readClassModel(model);
  pairs.trainingShape = shapeOf(kDim);
  pairs.trainingShape.genes[0] = {40, 1}; // far from every sample's first value
  ASSERT_EQ(writeClassModel(model, pairs), STATUS_OK);
  const Labelled whole = label(model, matrix, true, false, true);
  ASSERT_TRUE(whole.result.ok()) << whole.result.status().cause();
  EXPECT_EQ(whole.result.value().outside, std::vector<unsigned char>(kSamples, 1));
  expectSameRows(label(model, matrix, true, false, false), whole, "streamed");
}

// The model is read before a matrix that streams: a model that cannot be read is told although
// the matrix would fail at its last row. A matrix that cannot be streamed (no such file) is told
// first, as before.
TEST_F(Labelling, ABrokenModelIsToldBeforeTheMatrixIsRead) {
  std::string text = matrixText(geneNames(4), 2);
  text += "G9\t1\n"; // too few cells, at the end
  writeFile(matrix, text);
  writeTwoClassModel(model, 4);
  const Labelled matrixFails = label(model, matrix, false, false, false);
  EXPECT_EQ(matrixFails.result.status().code(), ERR_DATA_CORRUPTED);
  EXPECT_NE(matrixFails.result.status().cause().find("line 6: 2 cells, expected 10"),
            std::string::npos)
      << matrixFails.result.status().cause();

  const std::string broken = dir.file("broken.svm");
  writeFile(broken, readFile(model).substr(0, 200));
  for (const std::string &badModel : {broken, dir.file("none.svm")})
    try {
      const Labelled run = label(badModel, matrix, false, false, false);
      ADD_FAILURE() << badModel << ": no failure of the model, but " << run.result.status().cause();
    } catch (const FatalError &failure) {
      EXPECT_EQ(failure.detail().rfind(badModel + ": ", 0), 0u) << failure.detail();
    }

  const Labelled noMatrix = label(dir.file("none.svm"), dir.file("none.txt"), false, false, false);
  EXPECT_EQ(noMatrix.result.status().code(), ERR_OPEN_INPUT);
  EXPECT_EQ(noMatrix.result.status().cause(), "norrigan: " + dir.file("none.txt") + ": no such file");
}

// Genes that do not match give the same line for both kinds of model, on both roads: a named
// model's genes missing from the matrix, an unnamed model wider than the matrix.
TEST_F(Labelling, EachModelKindsGeneMismatchHasItsLine) {
  writeFile(matrix, matrixText({"G0", "G1", "G2"}, 4));
  struct Case {
    const char *what;
    bool oneVsOne;
    bool named;
    std::string line;
  } cases[] = {
      {"two-class, named", false, true, "1 of 4 model genes are not in the matrix: G3"},
      {"one-vs-one, named", true, true, "1 of 4 model genes are not in the matrix: G3"},
      {"one-vs-one, unnamed", true, false,
       model + ": the model's dimension 4 exceeds the matrix's 3 gene rows"},
  };
  for (const Case &c : cases) {
    if (c.oneVsOne)
      writeThreeClassModel(dir, model, 4, c.named);
    else
      writeTwoClassModel(model, 4);
    for (bool wholeMatrix : {false, true})
      for (bool probabilities : {false, true}) {
        const Labelled run = label(model, matrix, false, probabilities, wholeMatrix);
        EXPECT_EQ(run.result.status().code(), ERR_DATA_CORRUPTED) << c.what;
        EXPECT_EQ(run.result.status().cause(), c.line)
            << c.what << (wholeMatrix ? ", whole" : ", streamed");
      }
  }
}

// Probabilities asked of a model without them are refused on either road, after the lines the
// labelling gives first: the warnings, and a gene mismatch, which wins.
TEST_F(Labelling, ProbabilitiesTheModelLacksAreRefusedAfterTheOtherLines) {
  ASSERT_EQ(writeTestModel(model, gaussianModel(4, 5), {0, geneNames(4), {}}), STATUS_OK);
  const std::string refusal =
      "norrigan: the model holds no probabilities (train it with --probability)";
  struct Case {
    const char *what;
    std::vector<std::string> rows;
    std::vector<std::pair<int, int>> gaps;
    int status;
    std::string line;
    std::size_t warnings;
  } cases[] = {
      {"genes match", geneNames(4), {}, ERR_BASE_PARAMETER, refusal, 0},
      {"a sample left NA", geneNames(4), {{1, 3}}, ERR_BASE_PARAMETER, refusal, 1},
      {"a gene missing", {"G0", "G1", "G2", "X"}, {{3, 0}}, ERR_DATA_CORRUPTED,
       "1 of 4 model genes are not in the matrix: G3", 1},
  };
  for (const Case &c : cases) {
    writeFile(matrix, matrixText(c.rows, 8, c.gaps));
    for (bool wholeMatrix : {false, true}) {
      const std::string what = cat(c.what, wholeMatrix ? ", whole" : ", streamed");
      const Labelled run = label(model, matrix, true, true, wholeMatrix);
      EXPECT_EQ(run.result.status().code(), c.status) << what;
      EXPECT_EQ(run.result.status().cause(), c.line) << what;
      EXPECT_EQ(run.warnings.size(), c.warnings) << what;
    }
  }
}

// A sparse model labels the matrix read whole; one wider than the matrix is refused with the
// matrix's own gene rows, not a bound taken from the file's size.
TEST_F(Labelling, ASparseModelWiderThanTheMatrixNamesItsRows) {
  writeFile(matrix, matrixText({"A", "B", "C"}, 6));
  ASSERT_EQ(writeTestModel(model, gaussianModel(5, 1, true)), STATUS_OK);
  try {
    label(model, matrix, false, false, false);
    ADD_FAILURE() << "a sparse model wider than the matrix was not refused";
  } catch (const FatalError &failure) {
    EXPECT_EQ(failure.status(), ERR_DATA_CORRUPTED);
    EXPECT_EQ(failure.detail(), model + ": the model's dimension 5 exceeds the matrix's 3 gene rows");
  }
  ASSERT_EQ(writeTestModel(model, gaussianModel(3, 1, true)), STATUS_OK);
  const Labelled fits = label(model, matrix, true, false, false);
  ASSERT_TRUE(fits.result.ok()) << fits.result.status().cause();
  EXPECT_EQ(fits.result.value().labels.size(), static_cast<std::size_t>(kSamples));
}

} // namespace
