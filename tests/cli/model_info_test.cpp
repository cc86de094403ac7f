// norrigan --info's description of a loaded model, in process: a one-vs-one model holds
// probabilities only when every pair has its sigmoid; a two-class model's line gives its sigmoid
// exactly. The command's own output is checked end to end in options_test.cpp and classes_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/model_info.h"
#include "common/status.h"
#include "model/one_vs_one.h"
#include "support/files.h"
#include "support/models.h"

namespace {

TestModel dotModel() {
  TestModel model;
  model.dim = 2;
  model.svs = {{1, 0.5}};
  model.coefs = {1};
  return model;
}

TEST(DescribeModel, OneVsOneHoldsProbabilitiesOnlyWithEveryPairsSigmoid) {
  TempDir dir;
  const std::string path = dir.file("pair.svm");
  ASSERT_EQ(writeTestModel(path, dotModel()), STATUS_OK);
  ClassModel model;
  model.classNames = {"A", "B", "C"};
  for (int p = 0; p < 3; ++p) {
    model.machines.push_back(std::make_unique<StandardSVM>());
    model.machines.back()->readModel(path);
    model.machines.back()->probability = Sigmoid{-1, 0};
  }
  EXPECT_NE(describeModel(model).find("probabilities: yes\n"), std::string::npos);
  model.machines[2]->probability.reset();
  EXPECT_NE(describeModel(model).find("probabilities: no\n"), std::string::npos);
}

TEST(DescribeModel, TwoClassSigmoidIsExact) {
  TempDir dir;
  const std::string path = dir.file("m.svm");
  ASSERT_EQ(writeTestModel(path, dotModel()), STATUS_OK);
  StandardSVM machine;
  machine.readModel(path);
  EXPECT_EQ(describeModel(machine).find("probability:"), std::string::npos);
  machine.probability = Sigmoid{-1.25, 0.1};
  const std::string text = describeModel(machine);
  EXPECT_EQ(text.substr(text.rfind("probability:")), "probability: -1.25 0.1\n");
}

// The training data's summary follows the other lines, for a two-class and a one-vs-one model;
// a model without a shape is described as before.
TEST(DescribeModel, TrainingShapeIsSummedUpLast) {
  TempDir dir;
  const std::string path = dir.file("m.svm");
  ASSERT_EQ(writeTestModel(path, dotModel()), STATUS_OK);
  StandardSVM machine;
  machine.readModel(path);
  const std::string plain = describeModel(machine);
  TrainingShape shape;
  shape.samples = 38;
  shape.valueQuantiles = {3.2, 5.9, 7.1, 8.4, 12.625};
  shape.genes = {{2.1, 0.5}, {13.9, 0.54}, {7, 2}};
  const std::string summary = "training data: 38 samples; values 1% 3.2, 25% 5.9, median 7.1, "
                              "75% 8.4, 99% 12.62\ngene means: 2.1 to 13.9; sd median 0.54\n";
  machine.trainingShape = shape;
  EXPECT_EQ(describeModel(machine), plain + summary);

  ClassModel model;
  model.classNames = {"A", "B", "C"};
  for (int p = 0; p < 3; ++p) {
    model.machines.push_back(std::make_unique<StandardSVM>());
    model.machines.back()->readModel(path);
  }
  const std::string pairs = describeModel(model);
  model.trainingShape = shape;
  EXPECT_EQ(describeModel(model), pairs + summary);
}

} // namespace
