#include "trainer/platt.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/status.h"
#include "trainer/evaluation.h"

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

std::vector<int> stratifiedFolds(std::span<const double> targets, int folds) {
  std::vector<double> classes; // in order of first appearance
  for (double target : targets)
    if (std::find(classes.begin(), classes.end(), target) == classes.end())
      classes.push_back(target);
  std::vector<int> fold(targets.size());
  int dealt = 0;
  for (double target : classes)
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (targets[i] == target)
        fold[i] = dealt++ % folds;
  return fold;
}

namespace {

// +1 or −1 when every target is that class, 0 when both occur.
double singleClass(const std::vector<double> &targets) {
  const bool positive = std::any_of(targets.begin(), targets.end(), [](double t) { return t > 0; });
  const bool negative = std::any_of(targets.begin(), targets.end(), [](double t) { return t < 0; });
  return positive == negative ? 0 : positive ? 1 : -1;
}

} // namespace

int heldOutDecisions(const MachineSetup &setup, const TrainingSet &set, int folds,
                     std::vector<double> &values, std::string &error) {
  const std::vector<int> fold = stratifiedFolds(set.targets, folds);
  values.assign(set.targets.size(), 0);
  for (int k = 0; k < folds; ++k) {
    const TrainingSet train = foldPart(set, fold, k, false);
    const double only = singleClass(train.targets);
    std::unique_ptr<StandardSVM> machine;
    std::unique_ptr<Kernel> kernel;
    if (only == 0) {
      machine = std::make_unique<StandardSVM>();
      if (int status = configureMachine(*machine, setup, set.sparse, kernel, error))
        return status;
      if (int status = trainOn(*machine, train, setup.maxIterMillions)) {
        error = "probability cross-validation: fold " + std::to_string(k + 1) + " of " +
                std::to_string(folds) + " did not train";
        return status;
      }
    }
    for (int i = 0; i < set.size(); ++i) {
      if (fold[i] != k)
        continue;
      values[i] = !machine     ? only
                  : set.sparse ? machine->decisionSparse(set.sparseRows[i])
                               : machine->decision(set.dense[i]);
    }
  }
  return STATUS_OK;
}

int fitProbability(const MachineSetup &setup, const TrainingSet &set, Sigmoid &sigmoid,
                   std::string &error) {
  constexpr int kFolds = 5;
  const int folds = std::min(kFolds, set.size());
  if (folds < 2) {
    error = "probabilities need at least two training samples";
    return ERR_BASE_PARAMETER;
  }
  std::vector<double> values;
  if (int status = heldOutDecisions(setup, set, folds, values, error))
    return status;
  sigmoid = fitSigmoid(values, set.targets);
  return STATUS_OK;
}
