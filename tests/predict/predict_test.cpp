// In-process tests of the prediction driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "predict/predict.h"
#include "common/fatal.h"
#include "common/status.h"
#include "support/models.h"
#include "support/process.h"

TEST(LabelOf, SignOfTheDecisionValue) {
  struct {
    double value;
    int label;
  } cases[] = {{2.5, 1},
               {-0.1, -1},
               {0.0, 0},
               {-0.0, 0},
               {std::numeric_limits<double>::quiet_NaN(), -1},
               {std::numeric_limits<double>::infinity(), 1},
               {-std::numeric_limits<double>::infinity(), -1},
               {std::numeric_limits<double>::denorm_min(), 1}};
  for (const auto &c : cases)
    EXPECT_EQ(labelOf(c.value), c.label) << c.value;
}

TEST(PredictSamples, NoSamplesStillLoadsTheModel) {
  TempDir dir;
  TestModel model;
  model.dim = 2;
  model.svs = {{1, 1}};
  model.coefs = {1};
  ASSERT_EQ(writeTestModel(dir.file("m.svm"), model), STATUS_OK);
  std::int32_t *labels = nullptr;
  EXPECT_EQ(predictSamples(dir.file("m.svm").c_str(), nullptr, 0, 2, &labels), STATUS_OK);
  std::free(labels);
  EXPECT_THROW(predictSamples(dir.file("none.svm").c_str(), nullptr, 0, 2, &labels), FatalError);
}

TEST(PredictSamples, BiasAloneLabelsEverySample) {
  TempDir dir;
  TestModel model;
  model.kernelType = 2;
  model.dim = 2;
  model.b = 0.25;
  model.svs = {{1, 1}};
  model.coefs = {0}; // contributes nothing
  ASSERT_EQ(writeTestModel(dir.file("m.svm"), model), STATUS_OK);
  double a[] = {-5, 3}, b[] = {100, -100};
  const double *samples[] = {a, b};
  std::int32_t *labels = nullptr;
  ASSERT_EQ(predictSamples(dir.file("m.svm").c_str(), samples, 2, 2, &labels), STATUS_OK);
  EXPECT_EQ(labels[0], 1);
  EXPECT_EQ(labels[1], 1);
  std::free(labels);
}

TEST(PredictSamples, FewerGenesThanTheModelDimensionIsCorrupt) {
  TempDir dir;
  TestModel model;
  model.dim = 3;
  model.svs = {{1, 1, 1}};
  model.coefs = {1};
  ASSERT_EQ(writeTestModel(dir.file("m.svm"), model), STATUS_OK);
  double a[] = {1, 2};
  const double *samples[] = {a};
  std::int32_t *labels = nullptr;
  EXPECT_EQ(predictSamples(dir.file("m.svm").c_str(), samples, 1, 2, &labels), ERR_DATA_CORRUPTED);
  EXPECT_EQ(labels, nullptr);
}
