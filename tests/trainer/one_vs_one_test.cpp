// More than two classes: labels files of several classes, one-vs-one training, and the model file
// that holds every pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/status.h"
#include "dense_set.h"
#include "support/files.h"
#include "trainer/evaluation.h"
#include "expression/labels.h"
#include "trainer/one_vs_one.h"

namespace {

struct ClassesCase {
  const char *text;
  int status;
  std::vector<std::string> classNames;
  std::vector<double> targets;
  const char *errorPart = "";
};

TEST(ManyClasses, LabelsFilesOfSeveralClasses) {
  const ClassesCase cases[] = {
      {"a\tB\nb\tT\nc\tB\nd\tM\n", STATUS_OK, {"B", "T", "M"}, {0, 1, 0, 2}},
      // Whole numbers of three classes name them; "+2" and "02" are class 2.
      {"a\t3\nb\t1\nc\t+2\nd\t02\ne\t1\n", STATUS_OK, {"3", "1", "2"}, {0, 1, 2, 2, 1}},
      {"a\t0\nb\t-1\nc\t1\n", STATUS_OK, {"0", "-1", "1"}, {0, 1, 2}},
      // Two numbers other than ±1, or a fraction among whole numbers, stay refused at the first.
      {"a\t1\nb\t2\nc\t2\n", ERR_DATA_CORRUPTED, {}, {}, "line 2: sample b: target '2' is not +1"},
      {"a\t3\nb\t2\nc\t1.5\n", ERR_DATA_CORRUPTED, {}, {}, "line 1: sample a: target '3' is not"},
      {"a\t1\nb\t-1\nc\t1.5\n", ERR_DATA_CORRUPTED, {}, {}, "line 3: sample c: target '1.5'"},
  };
  for (const ClassesCase &c : cases) {
    TempDir dir;
    Checked<LabelFile> file = readLabelFile(dir.write("labels.txt", c.text), false);
    Checked<std::vector<std::string>> classes =
        file.ok() ? assignClasses(file->rows, "")
                  : Checked<std::vector<std::string>>(file.status());
    const std::string &error = classes.status().cause();
    EXPECT_EQ(classes.status().code(), c.status) << c.text << error;
    if (!classes.ok()) {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
      continue;
    }
    std::vector<LabelRow> &rows = file->rows;
    const std::vector<std::string> &names = *classes;
    EXPECT_EQ(names, c.classNames) << c.text;
    std::vector<double> targets;
    for (const LabelRow &row : rows)
      targets.push_back(row.target);
    EXPECT_EQ(targets, c.targets) << c.text;
    Checked<LabelFile> again = readLabelFile(dir.file("labels.txt"), false);
    ASSERT_TRUE(again.ok());
    const Checked<std::vector<std::string>> refused = assignClasses(again->rows, names[1]);
    EXPECT_EQ(refused.status().code(), ERR_BASE_PARAMETER);
    EXPECT_EQ(refused.status().cause(),
              "--positive needs a labels file of two classes; this one has 3");
  }
}

// Three classes around (3, 0), (−3, 0) and (0, 3), two samples each; class c's samples are c·2
// and c·2 + 1.
struct ThreeClasses {
  std::vector<std::vector<double>> points{{3, 0.2},    {2.6, -0.3}, {-3, 0.1},
                                          {-2.7, 0.4}, {0.2, 3.1},  {-0.1, 2.5}};
  TrainingSet set;
  std::vector<std::string> names{"A", "B", "C"};
  ThreeClasses() {
    set.dim = 2;
    for (std::size_t i = 0; i < points.size(); ++i) {
      set.dense.push_back(points[i].data());
      set.targets.push_back(static_cast<double>(i / 2));
    }
  }
};

TEST(ManyClasses, PairSetsHoldTheirTwoClasses) {
  ThreeClasses data;
  const TrainingSet bc = pairSet(data.set, 1, 2);
  ASSERT_EQ(bc.size(), 4);
  EXPECT_EQ(bc.dense[0], data.points[2].data());
  EXPECT_EQ(bc.dense[3], data.points[5].data());
  EXPECT_EQ(bc.targets, (std::vector<double>{1, 1, -1, -1}));
}

class OneVsOneFile : public ::testing::Test {
protected:
  void SetUp() override {
    Checked<OneVsOneTraining> done = trainOneVsOne(MachineSetup{}, data.set, data.names, false);
    ASSERT_TRUE(done.ok()) << done.status().cause();
    trained = std::move(*done);
    trained.model.geneNames = {"G1", "G2"};
  }
  ThreeClasses data;
  OneVsOneTraining trained;
  TempDir dir;
  std::string path = dir.file("ovo.svm");
};

TEST_F(OneVsOneFile, PairsReadBackBitForBit) {
  ASSERT_EQ(trained.model.machines.size(), 3u);
  for (const auto &machine : trained.model.machines)
    machine->probability = Sigmoid{-1.5, 0.25};
  ASSERT_EQ(writeClassModel(path, trained.model), STATUS_OK);
  const ClassModel back = readClassModel(path);
  ASSERT_TRUE(back.oneVsOne());
  EXPECT_EQ(back.classNames, data.names);
  EXPECT_EQ(back.geneNames, trained.model.geneNames);
  ASSERT_EQ(back.machines.size(), 3u);
  const double probe[] = {0.7, -1.3};
  for (std::size_t p = 0; p < 3; ++p) {
    const double written = trained.model.machines[p]->decision(probe);
    const double read = back.machines[p]->decision(probe);
    EXPECT_EQ(std::memcmp(&written, &read, sizeof read), 0) << p;
    EXPECT_EQ(back.machines[p]->probability, (Sigmoid{-1.5, 0.25}));
  }
  // Pair (A, B) is positive on A's samples.
  EXPECT_GT(back.machines[0]->decision(data.points[0].data()), 0);
  EXPECT_LT(back.machines[0]->decision(data.points[2].data()), 0);
  // A binary-only reader stops at the pairs' code as at an unknown kernel.
  StandardSVM binary;
  try {
    binary.readModel(path);
    ADD_FAILURE() << "a binary reader took a one-vs-one model";
  } catch (const FatalError &e) {
    EXPECT_EQ(e.status(), ERR_UNKNOWN_KERNEL);
  }
}

TEST_F(OneVsOneFile, BinaryModelsReadAsOneMachine) {
  StandardSVM &first = *trained.model.machines[0];
  first.classNames = {"A", "B"};
  ASSERT_EQ(first.writeModel(path, nullptr, nullptr), STATUS_OK);
  const ClassModel back = readClassModel(path);
  EXPECT_FALSE(back.oneVsOne());
  ASSERT_EQ(back.machines.size(), 1u);
  EXPECT_EQ(back.machines[0]->classNames, first.classNames);
  EXPECT_TRUE(back.classNames.empty());
}

TEST_F(OneVsOneFile, WriterAndReaderRefuseWhatDoesNotFit) {
  ClassModel &model = trained.model;
  model.machines[1]->probability = Sigmoid{-1, 0}; // one pair of three with a sigmoid
  EXPECT_EQ(writeClassModel(path, model), ERR_DATA_CORRUPTED);
  model.machines[1]->probability.reset();
  model.classNames.push_back("D"); // four classes need six pairs
  EXPECT_EQ(writeClassModel(path, model), ERR_INTERNAL);
  model.classNames.pop_back();
  ASSERT_EQ(writeClassModel(path, model), STATUS_OK);
  const std::string bytes = readFile(path);

  const std::size_t classes = bytes.find("# classes\tA\tB\tC\n");
  ASSERT_NE(classes, std::string::npos);
  const std::string twoNames = bytes.substr(0, classes) + "# classes\tA\tB\n" +
                               bytes.substr(classes + std::strlen("# classes\tA\tB\tC\n"));
  const std::string cases[] = {
      bytes.substr(0, bytes.size() - 5), // the last pair cut short
      twoNames,                          // classes that do not match the pairs
  };
  for (const std::string &corrupt : cases) {
    writeFile(path, corrupt);
    try {
      readClassModel(path);
      ADD_FAILURE() << "read a corrupt one-vs-one model";
    } catch (const FatalError &e) {
      EXPECT_EQ(e.status(), ERR_DATA_CORRUPTED);
    }
  }
}

// Three classes of twelve samples that overlap, in an order that mixes them: cross-validation
// gets some wrong, so its figures tell one deal from another.
struct OverlappingClasses : DenseSet {
  std::vector<std::string> names{"A", "B", "C"};
  OverlappingClasses() {
    const double centres[3][2] = {{1, 0}, {-0.5, 0.8}, {-0.5, -0.8}};
    for (int i = 0; i < 36; ++i) {
      const int c = (i * 7) % 3;
      const double dx = 0.9 * (((i * 11) % 9) - 4) / 4.0;
      const double dy = 0.9 * (((i * 5) % 7) - 3) / 3.0;
      add({centres[c][0] + dx, centres[c][1] + dy}, c);
    }
    seal();
  }
};

// The same figures on 1 and 3 threads, with and without a shuffle, for cross-validation and the
// grid alike; a shuffle deals other folds.
TEST(CrossValidateClasses, AreTheSameOnAnyNumberOfThreadsWithOrWithoutAShuffle) {
  OverlappingClasses data;
  MachineSetup setup;
  setup.kernel.name = "gaussian";
  setup.kernel.set("std-dev", 0.5);
  std::vector<int> correct;
  for (std::optional<std::uint64_t> seed :
       {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{5}}) {
    const Checked<CrossValidationResult> one =
        crossValidateClasses(setup, data.set, data.names, FoldPlan{4, seed, 1});
    const Checked<CrossValidationResult> three =
        crossValidateClasses(setup, data.set, data.names, FoldPlan{4, seed, 3});
    ASSERT_TRUE(one.ok() && three.ok()) << one.status().cause() << three.status().cause();
    EXPECT_EQ(one->total, 36);
    EXPECT_LT(one->correct, 36);
    EXPECT_EQ(three->correct, one->correct);
    EXPECT_EQ(three->balancedAccuracy, one->balancedAccuracy);
    ASSERT_EQ(three->classes.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(three->classes[c].correct, one->classes[c].correct) << c;
      EXPECT_EQ(three->classes[c].total, 12) << c;
      EXPECT_EQ(three->classes[c].predicted, one->classes[c].predicted) << c;
    }
    correct.push_back(one->correct);

    std::vector<std::vector<GridRow>> grids;
    for (int threads : {1, 3})
      grids.push_back(gridSearch(
          setup, data.set, Task::classes, 3, {0.5, 100}, {0.25, 1}, FoldPlan{4, seed, threads},
          [&](const MachineSetup &s) { return oneVsOneFolds(s, data.names); }));
    ASSERT_EQ(grids[0].size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
      EXPECT_EQ(grids[1][r].status.code(), grids[0][r].status.code()) << r;
      EXPECT_EQ(grids[1][r].result.correct, grids[0][r].result.correct) << r;
      EXPECT_EQ(grids[1][r].result.balancedAccuracy, grids[0][r].result.balancedAccuracy) << r;
    }
  }
  EXPECT_NE(correct[0], correct[1]);
}

// A fold whose pair cannot train names the fold and the pair.
TEST(CrossValidateClasses, AFailingPairNamesItsFold) {
  OverlappingClasses data;
  MachineSetup starved;
  starved.maxIterMillions = 0;
  const Checked<CrossValidationResult> cv =
      crossValidateClasses(starved, data.set, data.names, FoldPlan{3, std::nullopt, 2});
  EXPECT_EQ(cv.status().code(), ERR_ITERATION_COUNT);
  EXPECT_EQ(cv.status().cause(), "fold 1: pair A / B did not train");
  EXPECT_EQ(crossValidateClasses(MachineSetup{}, data.set, data.names, FoldPlan{37, {}, 1})
                .status()
                .code(),
            ERR_BASE_PARAMETER);
}

// Four classes on a line with overlapping neighbours, so that the pairs train for different
// numbers of iterations; with same, every sample of classes B, C and D is one point, which no
// pair of them can separate.
struct FourClasses : DenseSet {
  std::vector<std::string> names{"A", "B", "C", "D"};
  explicit FourClasses(bool same = false) {
    for (int i = 0; i < 32; ++i) {
      const int c = i % 4;
      const double wobble = 0.3 * (((i * 7) % 9) - 4) / 4.0;
      if (same && c > 0)
        add({3, 0}, c);
      else
        add({1.2 * c + wobble, 0.5 * (((i * 5) % 7) - 3) / 3.0}, c);
    }
    seal();
  }
};

// The model file, the iterations and the first failing pair do not depend on the thread count.
TEST(TrainOneVsOne, IsTheSameOnAnyNumberOfThreads) {
  FourClasses data;
  TempDir dir;
  std::vector<std::string> files;
  std::vector<int> iterations;
  for (int threads : {1, 2, 3}) {
    Checked<OneVsOneTraining> trained =
        trainOneVsOne(MachineSetup{}, data.set, data.names, true, threads);
    ASSERT_TRUE(trained.ok()) << trained.status().cause();
    ASSERT_EQ(trained->model.machines.size(), 6u);
    const std::string path = dir.file("ovo" + std::to_string(threads) + ".svm");
    ASSERT_EQ(writeClassModel(path, trained->model), STATUS_OK);
    files.push_back(readFile(path));
    iterations.push_back(trained->iterations);
  }
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[2], files[0]);
  EXPECT_EQ(iterations[1], iterations[0]);
  EXPECT_EQ(iterations[2], iterations[0]);

  // Pairs (B, C), (B, D) and (C, D) cannot train; the first of them is named on every count.
  FourClasses cloud(true);
  for (int threads : {1, 2, 3, 6}) {
    const Checked<OneVsOneTraining> failed =
        trainOneVsOne(MachineSetup{}, cloud.set, cloud.names, false, threads);
    EXPECT_FALSE(failed.ok()) << threads;
    EXPECT_EQ(failed.status().cause(), "pair B / C did not train") << threads;
  }
}

} // namespace
