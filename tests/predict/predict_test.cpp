// In-process tests of the prediction driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/status.h"
#include "predict/predict.h"
#include "support/models.h"
#include "support/process.h"
#include "machine/machine.h"

// The table fixes the edges of the sign rule: both zeros give 0, and there is no tolerance around
// zero, since the smallest denormal already counts as positive. NaN is neither above nor equal to
// zero and has to come out as -1, not 0.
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
  // With a count of 0 the sample array may be null, yet the model is still read: the same call on
  // a path that was never written throws below.
  EXPECT_EQ(predictSamples(dir.file("m.svm").c_str(), nullptr, 0, 2, &labels), STATUS_OK);
  std::free(labels);
  EXPECT_THROW(predictSamples(dir.file("none.svm").c_str(), nullptr, 0, 2, &labels), FatalError);
}

// With the one coefficient at 0 the decision value is the bias, 0.25, whatever the sample holds.
// Label 1 for both samples also pins the sign of the bias: it is added, as subtracting it would
// give -0.25 and label -1.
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

// The model needs three components while each sample has two, so reading the third would run past
// the array. The mismatch comes back as a status, unlike the missing model file, which throws, and
// the label pointer stays null.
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

// The sample's first dim components as a sparse list, zeros left out.
std::vector<SparseEntry> nonZeros(const double *x, int dim) {
  // For example {0.5, 0, 2} becomes {0, 0.5}, {2, 2}, {-1, 0}. A NaN compares unequal to zero, so
  // it stays in the list.
  std::vector<SparseEntry> list;
  for (int k = 0; k < dim; ++k)
    if (x[k] != 0)
      list.push_back({k, x[k]});
  // Index -1 ends the list; decisionSparse gets only a pointer, so nothing else tells it where to
  // stop.
  list.push_back({-1, 0.0});
  return list;
}

// decideSamples gives each sample's decision() (decisionSparse for a sparse model) bit for bit, and
// its label, for dense and sparse models of several kernels, in classification and regression
// alike.
TEST(DecideSamples, ValuesAreTheExactDecisionBitForBit) {
  TempDir dir;
  std::vector<std::vector<double>> rows;
  for (int s = 0; s < 700; ++s) // more than one sparse block
    rows.push_back({0.1 * (s % 37) - 1.7, s % 5 == 0 ? 0.0 : 1.0 / (s + 3), -0.03 * s, 2.0});
  // Replaced before the pointers are collected below, because they point into the rows' own
  // buffers and the rows must not change afterwards.
  rows[3] = {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};
  std::vector<const double *> samples;
  for (const auto &row : rows)
    samples.push_back(row.data());

  for (int kernelType : {0, 1, 2, 3})
    for (bool sparse : {false, true})
      for (bool regression : {false, true}) {
        TestModel model;
        model.kernelType = kernelType;
        model.sparse = sparse;
        model.dim = 3; // the samples' fourth value is past the model
        if (kernelType == 2)
          model.parameters = {1.3};
        model.b = -0.125;
        model.svs = {{1, 0, 0.5}, {-0.25, 2, 0}, {0, 0, 3}};
        model.coefs = {0.75, -1.5, 0.3};
        const std::string path = dir.file("m.svm");
        ASSERT_EQ(writeTestModel(path, model), STATUS_OK);
        StandardSVM machine;
        machine.readModel(path);
        machine.regression_mode = regression;
        const int n = static_cast<int>(samples.size());
        // 7 is no label that labelOf gives, so an entry left unwritten fails the comparison.
        std::vector<std::int32_t> labels(samples.size(), 7);
        std::vector<double> values(samples.size());
        decideSamples(machine, samples.data(), n, labels.data(), values.data());
        for (int s = 0; s < n; ++s) {
          const double exact = sparse ? machine.decisionSparse(nonZeros(samples[s], 3).data())
                                      : machine.decision(samples[s]);
          // Comparing bytes also tells -0.0 from 0.0, which == would accept as equal.
          ASSERT_EQ(std::memcmp(&values[s], &exact, sizeof exact), 0) // NaN too
              << kernelType << sparse << regression << " sample " << s;
          ASSERT_EQ(labels[s], labelOf(exact));
        }
      }
}

TEST(PredictSamples, ValuesComeWithTheSameLabels) {
  TempDir dir;
  TestModel model;
  model.kernelType = 2;
  model.dim = 2;
  model.svs = {{1, 1}, {-1, 0}};
  model.coefs = {1, -1};
  ASSERT_EQ(writeTestModel(dir.file("m.svm"), model), STATUS_OK);
  // The sample c is equally far from both support vectors, squared distance 1 + 0.25 = 1.25, so
  // with coefficients 1 and -1 a kernel of the distance alone cancels there.
  double a[] = {2, 1}, b[] = {-3, 0}, c[] = {0, 0.5};
  const double *samples[] = {a, b, c};
  std::int32_t *labels = nullptr, *plain = nullptr;
  double *values = nullptr;
  ASSERT_EQ(predictSamples(dir.file("m.svm").c_str(), samples, 3, 2, &labels, &values),
            STATUS_OK);
  // Without the last argument no values are returned; the labels must not depend on whether they
  // were asked for.
  ASSERT_EQ(predictSamples(dir.file("m.svm").c_str(), samples, 3, 2, &plain), STATUS_OK);
  StandardSVM machine;
  machine.readModel(dir.file("m.svm"));
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(values[s], machine.decision(samples[s]));
    EXPECT_EQ(labels[s], plain[s]);
  }
  // The arrays predictSamples hands out belong to the caller and are released with std::free, not
  // delete.
  std::free(labels);
  std::free(plain);
  std::free(values);
}
