// Platt's sigmoid fitted to decision values, and the held-out decision values it is fitted to.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/status.h"
#include "dense_set.h"
#include "trainer/platt.h"

namespace {

const std::vector<double> kValues = {2.1,  1.3, 0.4,  -0.2, 0.9,  -1.5,
                                     -0.7, 0.3, -2.2, 1.8,  -0.1, -0.9};
const std::vector<double> kTargets = {1, 1, 1, -1, 1, -1, -1, -1, -1, 1, 1, -1};

// The gradient of the smoothed targets' log-likelihood with respect to a and b.
std::pair<double, double> gradient(const std::vector<double> &f, const std::vector<double> &y,
                                   Sigmoid s) {
  double positives = 0;
  for (double t : y)
    positives += t > 0;
  const double negatives = static_cast<double>(y.size()) - positives;
  double ga = 0, gb = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double t = y[i] > 0 ? (positives + 1) / (positives + 2) : 1 / (negatives + 2);
    const double p = 1 / (1 + std::exp(s.a * f[i] + s.b));
    ga += f[i] * (t - p);
    gb += t - p;
  }
  return {ga, gb};
}

TEST(Platt, FitMatchesAnIndependentOptimiserOnAWorkedCase) {
  const Sigmoid s = fitSigmoid(kValues, kTargets);
  // scikit-learn 1.2.1, sklearn.calibration._sigmoid_calibration (BFGS on the same smoothed
  // targets) on these values: a = -1.3007973193146725, b = 0.14607433577430265.
  EXPECT_NEAR(s.a, -1.3007973193146725, 1e-5);
  EXPECT_NEAR(s.b, 0.14607433577430265, 1e-5);
  const auto [ga, gb] = gradient(kValues, kTargets, s);
  EXPECT_LT(std::fabs(ga), 1e-5);
  EXPECT_LT(std::fabs(gb), 1e-5);
}

TEST(Platt, SeparableValuesGiveAFiniteSigmoid) {
  // Without the smoothed targets the likelihood grows without bound as a goes to −∞.
  const std::vector<double> f = {3, 2, 1.5, -1, -2, -4};
  const std::vector<double> y = {1, 1, 1, -1, -1, -1};
  const Sigmoid s = fitSigmoid(f, y);
  ASSERT_TRUE(std::isfinite(s.a) && std::isfinite(s.b));
  EXPECT_LT(s.a, 0);
  // The smoothed targets are 4/5 and 1/5: three samples a class cannot make the fit sure.
  EXPECT_GT(1 / (1 + std::exp(s.a * 1.5 + s.b)), 0.5);
  EXPECT_LT(1 / (1 + std::exp(s.a * 3 + s.b)), 0.9);
  const auto [ga, gb] = gradient(f, y, s);
  EXPECT_LT(std::fabs(ga) + std::fabs(gb), 1e-5);
}

TEST(Platt, OneClassAndConstantValuesStayFinite) {
  for (const auto &[f, y] :
       {std::pair{std::vector<double>{1, 1, 1}, std::vector<double>{1, -1, 1}},
        std::pair{std::vector<double>{0.5, -0.3}, std::vector<double>{1, 1}}}) {
    const Sigmoid s = fitSigmoid(f, y);
    EXPECT_TRUE(std::isfinite(s.a) && std::isfinite(s.b));
  }
}

// Held-out values come from machines that never saw the example; a fold whose training part holds
// one class gives that class's sign; a fold that cannot train is named.
TEST(HeldOutDecisions, JudgeEachExampleWithoutIt) {
  DenseSet data;
  for (int i = 0; i < 8; ++i)
    data.add({i < 4 ? 1.0 + i : -1.0 - i, 0.5}, i < 4 ? 1 : -1);
  data.seal();
  Checked<std::vector<double>> values = heldOutDecisions(MachineSetup{}, data.set, 4);
  ASSERT_TRUE(values.ok()) << values.status().cause();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ((*values)[static_cast<std::size_t>(i)] > 0, i < 4) << i;

  // Two +1 examples and one -1: the fold holding the -1 example trains on +1 alone.
  DenseSet lopsided;
  lopsided.add({1, 0}, 1);
  lopsided.add({2, 0}, 1);
  lopsided.add({-1, 0}, -1);
  lopsided.seal();
  values = heldOutDecisions(MachineSetup{}, lopsided.set, 3);
  ASSERT_TRUE(values.ok());
  EXPECT_EQ((*values)[2], 1);

  MachineSetup starved;
  starved.maxIterMillions = 0;
  values = heldOutDecisions(starved, data.set, 4);
  EXPECT_EQ(values.status().code(), ERR_ITERATION_COUNT);
  EXPECT_EQ(values.status().cause(), "probability cross-validation: fold 1 of 4 did not train");
  DenseSet single;
  single.add({1, 0}, 1);
  single.seal();
  const Checked<Sigmoid> none = fitProbability(MachineSetup{}, single.set);
  EXPECT_EQ(none.status().code(), ERR_BASE_PARAMETER);
  EXPECT_EQ(none.status().cause(), "probabilities need at least two training samples");
}

} // namespace
