#include "trainer/evaluation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "common/status.h"
#include "common/workers.h"
#include "predict/predict.h"
#include "trainer/random.h"

namespace {

void shuffle(std::vector<int> &items, std::uint64_t &state) {
  for (std::size_t k = items.size(); k > 1; --k)
    std::swap(items[k - 1], items[nextRandom(state) % k]);
}

// What one fold gives: the decision value of each of its examples, by example index.
struct FoldOutcome {
  int status = STATUS_OK;
  std::string error; // with a failing status: the line that says why, if there is one
  int supportVectors = 0;
  std::vector<std::pair<int, double>> decisions;
};

FoldOutcome runFold(const MachineSetup &setup, const TrainingSet &set,
                    const std::vector<int> &foldOf, int fold) {
  FoldOutcome outcome;
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  if ((outcome.status = configureMachine(machine, setup, set.sparse, kernel, outcome.error)))
    return outcome;
  // The machine borrows the part's vectors until it is done deciding.
  const TrainingSet train = foldPart(set, foldOf, fold, false);
  if ((outcome.status = trainOn(machine, train, setup.maxIterMillions)))
    return outcome;
  outcome.supportVectors = machine.n_sv;
  for (int i = 0; i < set.size(); ++i) {
    if (foldOf[i] != fold)
      continue;
    const double value =
        set.sparse ? machine.decisionSparse(set.sparseRows[i]) : machine.decision(set.dense[i]);
    outcome.decisions.emplace_back(i, value);
  }
  return outcome;
}

// Adds the fold outcomes up, in fold order.
void summarize(const TrainingSet &set, bool regression, const std::vector<FoldOutcome> &outcomes,
               CrossValidationResult &result) {
  double squaredErrors = 0;
  for (const FoldOutcome &outcome : outcomes) {
    result.supportVectors += outcome.supportVectors;
    for (const auto &[i, value] : outcome.decisions) {
      ++result.total;
      if (regression) {
        const double diff = value - set.targets[i];
        squaredErrors += diff * diff;
        continue;
      }
      const int label = labelOf(value);
      ClassTally &truth = result.classes[set.targets[i] > 0 ? kPositive : kNegative];
      ++truth.total;
      if (label == static_cast<int>(set.targets[i])) {
        ++truth.correct;
        ++result.correct;
      }
      if (label != 0)
        ++result.classes[label > 0 ? kPositive : kNegative].predicted;
    }
  }
  result.supportVectors /= static_cast<double>(outcomes.size());
  if (regression) {
    double mean = 0, variance = 0;
    for (double t : set.targets)
      mean += t / set.size();
    for (double t : set.targets)
      variance += (t - mean) * (t - mean) / set.size();
    result.meanSquaredError = result.total > 0 ? squaredErrors / result.total : 0;
    result.rSquared = variance > 0 ? 1 - result.meanSquaredError / variance : 0;
    return;
  }
  int present = 0;
  for (const ClassTally &tally : result.classes) {
    if (tally.total > 0) {
      result.balancedAccuracy += static_cast<double>(tally.correct) / tally.total;
      ++present;
    }
  }
  result.balancedAccuracy = present > 0 ? result.balancedAccuracy / present : 0;
}

bool isRegression(const MachineSetup &setup) {
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  std::string error;
  configureMachine(machine, setup, false, kernel, error);
  return machine.regression_mode;
}

std::vector<double> powersOfTwo(double base, int from, int to, int step) {
  std::vector<double> values;
  for (int e = from; e <= to; e += step)
    values.push_back(std::ldexp(base, e));
  return values;
}

} // namespace

TrainingSet foldPart(const TrainingSet &set, const std::vector<int> &foldOf, int fold,
                     bool inFold) {
  TrainingSet part;
  part.sparse = set.sparse;
  part.dim = set.dim;
  for (int i = 0; i < set.size(); ++i) {
    if ((foldOf[i] == fold) != inFold)
      continue;
    if (set.sparse)
      part.sparseRows.push_back(set.sparseRows[i]);
    else
      part.dense.push_back(set.dense[i]);
    part.targets.push_back(set.targets[i]);
  }
  return part;
}

std::vector<int> assignFolds(const std::vector<double> &targets, bool regression,
                             const FoldPlan &plan) {
  std::vector<std::vector<int>> groups(regression ? 1 : 2);
  for (int i = 0; i < static_cast<int>(targets.size()); ++i)
    groups[regression || targets[i] > 0 ? 0 : 1].push_back(i);
  std::uint64_t state = plan.shuffleSeed.value_or(0);
  std::vector<int> foldOf(targets.size());
  int next = 0;
  for (std::vector<int> &group : groups) {
    if (plan.shuffleSeed)
      shuffle(group, state);
    for (int i : group)
      foldOf[i] = next++ % plan.folds;
  }
  return foldOf;
}

void runJobs(int count, int threads, const std::function<void(int)> &job) {
  Workers team(std::clamp(threads, 1, std::max(count, 1)));
  std::atomic<int> next{0};
  team.run([&](int) {
    for (int k = next++; k < count; k = next++)
      job(k);
  });
}

// The first failing fold's status and line, in fold order; else the report of every fold.
int summarizeFolds(const TrainingSet &set, const std::vector<FoldOutcome> &outcomes,
                   CrossValidationResult &result, std::string &error) {
  for (const FoldOutcome &outcome : outcomes)
    if (outcome.status != STATUS_OK) {
      error = outcome.error;
      return outcome.status;
    }
  summarize(set, result.regression, outcomes, result);
  return STATUS_OK;
}

// What both cross-validations do first: check the fold count, tell regression from
// classification through the setup's own machine, and deal the examples over the folds.
int startFolds(const MachineSetup &setup, const TrainingSet &set, int folds, const FoldPlan &plan,
               CrossValidationResult &result, std::vector<int> &foldOf, std::string &error) {
  result = CrossValidationResult{};
  result.folds = folds;
  if (folds < 2 || folds > set.size()) {
    error = "cross-validation needs between 2 and " + std::to_string(set.size()) + " folds";
    return ERR_BASE_PARAMETER;
  }
  StandardSVM probe;
  std::unique_ptr<Kernel> kernel;
  if (int status = configureMachine(probe, setup, set.sparse, kernel, error))
    return status;
  result.regression = probe.regression_mode;
  FoldPlan used = plan;
  used.folds = folds;
  foldOf = assignFolds(set.targets, result.regression, used);
  return STATUS_OK;
}

int crossValidate(const MachineSetup &setup, const TrainingSet &set, int folds,
                  CrossValidationResult &result, std::string &error, const FoldPlan &plan) {
  std::vector<int> foldOf;
  if (int status = startFolds(setup, set, folds, plan, result, foldOf, error))
    return status;
  std::vector<FoldOutcome> outcomes(folds);
  runJobs(folds, plan.threads,
          [&](int fold) { outcomes[fold] = runFold(setup, set, foldOf, fold); });
  return summarizeFolds(set, outcomes, result, error);
}

int crossValidateProcedure(const MachineSetup &setup, const FoldProcedure &procedure,
                           const TrainingSet &set, int folds, CrossValidationResult &result,
                           std::string &error, const FoldPlan &plan) {
  std::vector<int> foldOf;
  if (int status = startFolds(setup, set, folds, plan, result, foldOf, error))
    return status;
  std::vector<FoldOutcome> outcomes(folds);
  runJobs(folds, plan.threads, [&](int fold) {
    FoldOutcome &outcome = outcomes[fold];
    std::vector<double> values;
    outcome.status =
        procedure(foldPart(set, foldOf, fold, false), foldPart(set, foldOf, fold, true), values,
                  outcome.supportVectors, outcome.error);
    for (int i = 0, k = 0; i < set.size() && outcome.status == STATUS_OK; ++i)
      if (foldOf[i] == fold)
        outcome.decisions.emplace_back(i, values.at(k++));
  });
  return summarizeFolds(set, outcomes, result, error);
}

std::vector<double> defaultGridC() { return powersOfTwo(1, -5, 15, 2); }

std::vector<double> defaultGridWidths(double dataWidth) { return powersOfTwo(dataWidth, -3, 3, 1); }

MachineSetup rowSetup(const MachineSetup &setup, const GridRow &row) {
  MachineSetup result = setup;
  char option[48];
  std::snprintf(option, sizeof option, "C=%.17g", row.C);
  result.options.emplace_back(option);
  if (row.stdDev) {
    result.kernel.stdDev = row.stdDev;
    result.kernel.gamma.reset();
  }
  return result;
}

std::vector<GridRow> gridRows(const std::vector<double> &cValues,
                              const std::vector<double> &widths) {
  std::vector<GridRow> rows;
  for (double c : cValues) {
    if (widths.empty())
      rows.push_back({c, std::nullopt, STATUS_OK, {}});
    for (double width : widths)
      rows.push_back({c, width, STATUS_OK, {}});
  }
  return rows;
}

std::vector<GridRow> gridSearch(const MachineSetup &setup, const TrainingSet &set,
                                const std::vector<double> &cValues,
                                const std::vector<double> &widths, const FoldPlan &plan) {
  std::vector<GridRow> rows = gridRows(cValues, widths);
  const bool regression = isRegression(setup);
  const std::vector<int> foldOf = assignFolds(set.targets, regression, plan);
  const int folds = plan.folds;
  std::vector<MachineSetup> setups;
  for (const GridRow &row : rows)
    setups.push_back(rowSetup(setup, row));
  std::vector<FoldOutcome> outcomes(rows.size() * folds);
  runJobs(static_cast<int>(outcomes.size()), plan.threads,
          [&](int job) { outcomes[job] = runFold(setups[job / folds], set, foldOf, job % folds); });
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto first = outcomes.begin() + static_cast<std::ptrdiff_t>(r * folds);
    const std::vector<FoldOutcome> mine(first, first + folds);
    rows[r].result.folds = folds;
    rows[r].result.regression = regression;
    for (const FoldOutcome &outcome : mine)
      if (outcome.status != STATUS_OK && rows[r].status == STATUS_OK)
        rows[r].status = outcome.status;
    if (rows[r].status == STATUS_OK)
      summarize(set, regression, mine, rows[r].result);
  }
  return rows;
}

int bestRow(const std::vector<GridRow> &rows) {
  int best = -1;
  auto better = [](const GridRow &a, const GridRow &b) {
    const double scoreA =
        a.result.regression ? -a.result.meanSquaredError : a.result.balancedAccuracy;
    const double scoreB =
        b.result.regression ? -b.result.meanSquaredError : b.result.balancedAccuracy;
    if (scoreA != scoreB)
      return scoreA > scoreB;
    if (a.C != b.C)
      return a.C < b.C;
    return a.stdDev.value_or(0) > b.stdDev.value_or(0);
  };
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    if (rows[r].status == STATUS_OK && (best < 0 || better(rows[r], rows[best])))
      best = r;
  return best;
}
