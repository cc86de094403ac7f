#include "trainer/platt.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/status.h"
#include "predict/probability.h"
#include "trainer/cross_validation.h"

namespace {

// −log-likelihood of the smoothed targets under the sigmoid, in the form that never takes the
// exponential of a positive number.
double negativeLogLikelihood(std::span<const double> f, std::span<const double> t, Sigmoid s) {
  double sum = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double fApB = f[i] * s.a + s.b;
    if (fApB >= 0)
      sum += t[i] * fApB + std::log1p(std::exp(-fApB));
    else
      sum += (t[i] - 1) * fApB + std::log1p(std::exp(fApB));
  }
  return sum;
}

struct NewtonStep {
  double gradientA = 0, gradientB = 0;
  double stepA = 0, stepB = 0;
};

// Gradient and Newton direction at s; the Hessian gets a small ridge so that it stays invertible
// when every p(1 − p) vanishes.
NewtonStep newtonStep(std::span<const double> f, std::span<const double> t, Sigmoid s) {
  constexpr double kRidge = 1e-12;
  double h11 = kRidge, h22 = kRidge, h21 = 0;
  NewtonStep step;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double fApB = f[i] * s.a + s.b;
    double p, q; // p = P(+1 | f), q = 1 − p, each without cancellation
    if (fApB >= 0) {
      const double e = std::exp(-fApB);
      p = e / (1 + e);
      q = 1 / (1 + e);
    } else {
      const double e = std::exp(fApB);
      p = 1 / (1 + e);
      q = e / (1 + e);
    }
    const double d2 = p * q;
    h11 += f[i] * f[i] * d2;
    h22 += d2;
    h21 += f[i] * d2;
    const double d1 = t[i] - p;
    step.gradientA += f[i] * d1;
    step.gradientB += d1;
  }
  const double det = h11 * h22 - h21 * h21;
  step.stepA = -(h22 * step.gradientA - h21 * step.gradientB) / det;
  step.stepB = -(-h21 * step.gradientA + h11 * step.gradientB) / det;
  return step;
}

} // namespace

Sigmoid fitSigmoid(std::span<const double> values, std::span<const double> targets) {
  constexpr int kMaxIterations = 100;
  constexpr double kMinStep = 1e-10;
  constexpr double kGradientTolerance = 1e-5;
  double positives = 0;
  for (double target : targets)
    positives += target > 0 ? 1 : 0;
  const double negatives = static_cast<double>(targets.size()) - positives;
  const double hiTarget = (positives + 1) / (positives + 2);
  const double loTarget = 1 / (negatives + 2);
  std::vector<double> t(targets.size());
  for (std::size_t i = 0; i < t.size(); ++i)
    t[i] = targets[i] > 0 ? hiTarget : loTarget;

  // Start from the prior odds: a = 0 gives every value the smoothed share of positives.
  Sigmoid s{0, std::log((negatives + 1) / (positives + 1))};
  double value = negativeLogLikelihood(values, t, s);
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    const NewtonStep step = newtonStep(values, t, s);
    if (std::fabs(step.gradientA) < kGradientTolerance &&
        std::fabs(step.gradientB) < kGradientTolerance)
      break;
    const double descent = step.gradientA * step.stepA + step.gradientB * step.stepB;
    double length = 1;
    for (; length >= kMinStep; length /= 2) {
      const Sigmoid trial{s.a + length * step.stepA, s.b + length * step.stepB};
      const double trialValue = negativeLogLikelihood(values, t, trial);
      if (trialValue < value + 0.0001 * length * descent) {
        s = trial;
        value = trialValue;
        break;
      }
    }
    if (length < kMinStep)
      break; // the line search found no decrease: s is as good as this method gets
  }
  return s;
}

namespace {

// +1 or −1 when every target is that class, 0 when both occur.
double singleClass(const std::vector<double> &targets) {
  const bool positive = std::any_of(targets.begin(), targets.end(), [](double t) { return t > 0; });
  const bool negative = std::any_of(targets.begin(), targets.end(), [](double t) { return t < 0; });
  return positive == negative ? 0 : positive ? 1 : -1;
}

// The fold run of the fit: held-out decision values of the setup's machine, or the training
// part's one class.
Checked<FoldOutcome> decideFold(const MachineSetup &setup, int fold, int folds,
                                const TrainingSet &train, const TrainingSet &test) {
  FoldOutcome outcome;
  const double only = singleClass(train.targets);
  if (only != 0) {
    outcome.values.assign(test.targets.size(), only);
    return outcome;
  }
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  if (Status status = configureMachine(machine, setup, train.sparse, kernel); !status.ok())
    return status;
  if (Status trained = trainOn(machine, train, setup); !trained.ok())
    return Status(trained.code(), "probability cross-validation: fold " + std::to_string(fold + 1) +
                                      " of " + std::to_string(folds) + " did not train");
  for (int i = 0; i < test.size(); ++i)
    outcome.values.push_back(test.sparse ? machine.decisionSparse(test.sparseRows[i])
                                         : machine.decision(test.dense[i]));
  return outcome;
}

} // namespace

Checked<std::vector<double>> heldOutDecisions(const MachineSetup &setup, const TrainingSet &set,
                                              int folds) {
  FoldPlan plan;
  plan.folds = folds;
  const std::vector<int> foldOf = dealFolds(set.targets, FoldOrder::firstSeen, plan);
  // One thread: the fit runs inside a pair's training, which may itself be one of many folds.
  const auto outcomes =
      runFolds(set, foldOf, folds, 1, 1,
               [&](int, int fold, const TrainingSet &train, const TrainingSet &test) {
                 return decideFold(setup, fold, folds, train, test);
               });
  std::vector<double> values(set.targets.size(), 0);
  for (int fold = 0; fold < folds; ++fold) {
    const Checked<FoldOutcome> &outcome = outcomes[0][static_cast<std::size_t>(fold)];
    if (!outcome.ok())
      return outcome.status();
    const std::vector<int> tested = foldIndexes(foldOf, fold, true);
    for (std::size_t k = 0; k < tested.size(); ++k)
      values[static_cast<std::size_t>(tested[k])] = outcome.value().values[k];
  }
  return values;
}

Checked<Sigmoid> fitProbability(const MachineSetup &setup, const TrainingSet &set) {
  constexpr int kFolds = 5;
  const int folds = std::min(kFolds, set.size());
  if (folds < 2)
    return Status(ERR_BASE_PARAMETER, "probabilities need at least two training samples");
  Checked<std::vector<double>> values = heldOutDecisions(setup, set, folds);
  if (!values.ok())
    return values.status();
  return fitSigmoid(*values, set.targets);
}

Checked<std::vector<double>> foldProbabilities(const MachineSetup &setup, const TrainingSet &train,
                                               int fold, const std::vector<double> &values) {
  Checked<Sigmoid> sigmoid = fitProbability(setup, train);
  if (!sigmoid.ok())
    return Status(sigmoid.status().code(),
                  "fold " + std::to_string(fold + 1) + ": " + sigmoid.status().cause());
  return twoClassProbabilities(values.data(), static_cast<int>(values.size()), *sigmoid);
}
