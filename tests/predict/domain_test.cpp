// The domain check on hand-made training shapes: samples like the training data pass, the same
// samples on another scale are caught, a model of few genes is judged by its z alone, and samples
// without a label are not judged.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "predict/domain.h"

namespace {

// genes genes of means 4 … 10 and sd 1 from 20 samples, quantiles unused.
TrainingShape shapeOf(int genes) {
  TrainingShape shape;
  shape.samples = 20;
  for (int g = 0; g < genes; ++g)
    shape.genes.push_back({4 + 6.0 * g / std::max(1, genes - 1), 1.0});
  return shape;
}

// A sample like the training data: each gene's mean plus a small deviation that changes sign.
std::vector<double> typicalSample(const TrainingShape &shape, int seed) {
  std::vector<double> values;
  for (std::size_t g = 0; g < shape.genes.size(); ++g)
    values.push_back(shape.genes[g].mean + 0.8 * std::sin(1.7 * static_cast<double>(g) + seed));
  return values;
}

DomainVerdict judge(const TrainingShape &shape, const std::vector<std::vector<double>> &samples,
                    const std::vector<unsigned char> &skip = {}) {
  DomainCheck check(shape, static_cast<int>(samples.size()));
  std::vector<double> row(samples.size());
  for (std::size_t g = 0; g < shape.genes.size(); ++g) {
    for (std::size_t s = 0; s < samples.size(); ++s)
      row[s] = samples[s][g];
    check.addGene(static_cast<int>(g), row.data(), 0, samples.size());
    check.countGene(static_cast<int>(g));
  }
  return check.verdict(skip);
}

std::vector<double> transformed(std::vector<double> values, double (*f)(double)) {
  for (double &v : values)
    v = f(v);
  return values;
}

TEST(DomainCheck, CatchesAnotherScaleAndPassesTheTrainingsOwn) {
  struct Case {
    const char *label;
    int genes;
    double (*f)(double);
    bool outside;
  };
  const Case cases[] = {
      {"as trained", 200, [](double v) { return v; }, false},
      {"shifted by a quarter sd", 200, [](double v) { return v + 0.25; }, false},
      {"doubled", 200, [](double v) { return 2 * v; }, true},
      {"log2 again", 200, [](double v) { return std::log2(v); }, true},
      {"linear values", 200, [](double v) { return std::exp2(v); }, true},
      {"few genes as trained", 8, [](double v) { return v; }, false},
      {"few genes doubled", 8, [](double v) { return 2 * v; }, true},
  };
  for (const Case &c : cases) {
    const TrainingShape shape = shapeOf(c.genes);
    std::vector<std::vector<double>> samples;
    for (int seed = 0; seed < 3; ++seed)
      samples.push_back(transformed(typicalSample(shape, seed), c.f));
    const DomainVerdict verdict = judge(shape, samples);
    EXPECT_EQ(verdict.count, c.outside ? 3u : 0u) << c.label;
    EXPECT_EQ(verdict.judged, 3u) << c.label;
    EXPECT_EQ(verdict.outside, std::vector<unsigned char>(3, c.outside ? 1 : 0)) << c.label;
  }
}

// A sample with a missing value (NaN, or the 0.0 a word reads as) is labelled NA, not judged.
TEST(DomainCheck, SamplesLeftWithoutALabelAreNotJudged) {
  const TrainingShape shape = shapeOf(60);
  std::vector<double> holed = typicalSample(shape, 1);
  holed[3] = std::nan("");
  holed[4] = 0;
  const std::vector<std::vector<double>> samples = {
      typicalSample(shape, 0), holed,
      transformed(typicalSample(shape, 2), [](double v) { return 2 * v; })};
  const DomainVerdict verdict = judge(shape, samples, {0, 1, 0});
  EXPECT_EQ(verdict.judged, 2u);
  EXPECT_EQ(verdict.outside, (std::vector<unsigned char>{0, 0, 1}));
}

TEST(DomainCheck, TheLineNamesTheCountAndTheScale) {
  const TrainingShape shape = shapeOf(100);
  const std::vector<std::vector<double>> samples = {
      transformed(typicalSample(shape, 0), [](double v) { return 2 * v; }),
      typicalSample(shape, 1)};
  const std::string line = domainLine(judge(shape, samples));
  EXPECT_EQ(line.rfind("1 of 2 samples lies outside the model's training data (values on "
                       "another scale: mean 14 against the training's 7, spread ",
                       0),
            0u)
      << line;
  EXPECT_NE(line.find("was this matrix transformed as the training matrix was?)"),
            std::string::npos);
  EXPECT_EQ(domainLine(judge(shape, {typicalSample(shape, 1)})), "");
}

} // namespace
