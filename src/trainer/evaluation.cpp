/*
 * Supplies the cross-validation engine with a concrete training procedure and searches a parameter
 * grid with it. A MachineSetup is wrapped into a FoldRun, which trains a machine on each fold's
 * training part and returns decision values for its test part. The grid search derives one setup
 * per row, turns each into such a run, hands them all to the engine together and writes the
 * results back by row index. bestRow then chooses among the rows that succeeded. The scale and
 * width helpers only propose values to try.
 */
#include "trainer/evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "common/status.h"
#include "trainer/platt.h"

namespace {

// Each value is base times 2^e, with both ends included: -5 to 15 in steps of 2 gives 11 values.
// step must be positive, or the loop would not advance towards to.
std::vector<double> powersOfTwo(double base, int from, int to, int step) {
  std::vector<double> values;
  for (int e = from; e <= to; e += step)
    values.push_back(std::ldexp(base, e));
  return values;
}

// The middle value, or the mean of the two middle ones; NaN when there is none or any is NaN.
double median(std::vector<double> values) {
  // NaN has to be ruled out before sorting, since it breaks the ordering std::sort relies on.
  if (values.empty() ||
      std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
    return std::nan("");
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1)
    return values[middle];
  // Going half the distance up from the lower value avoids adding two large numbers, which could
  // overflow. For 2 and 5 it gives 2 + 1.5 = 3.5.
  return values[middle - 1] + (values[middle] - values[middle - 1]) / 2;
}

} // namespace

Task taskOf(bool regression, int classes) {
  return regression ? Task::regression : classes > 2 ? Task::classes : Task::twoClasses;
}

namespace {

// Trains a fresh machine of the setup on train and gives the decision value (the prediction, in
// regression) of each example of test; with probability, the probabilities of +1 and -1 from a
// sigmoid fitted on train alone, as a model trained on train would hold it.
Checked<FoldOutcome> decideFold(const MachineSetup &setup, int fold, const TrainingSet &train,
                                const TrainingSet &test, bool probability) {
  // Machine and kernel are local to the call, so folds running at once on several threads do not
  // share them.
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  if (Status status = configureMachine(machine, setup, train.sparse, kernel); !status.ok())
    return status;
  // The machine borrows the part's vectors until it is done deciding.
  if (Status trained = trainOn(machine, train, setup); !trained.ok())
    return trained;
  FoldOutcome outcome;
  outcome.supportVectors = machine.n_sv;
  for (int i = 0; i < test.size(); ++i)
    outcome.values.push_back(test.sparse ? machine.decisionSparse(test.sparseRows[i])
                                         : machine.decision(test.dense[i]));
  if (probability) {
    Checked<std::vector<double>> p = foldProbabilities(setup, train, fold, outcome.values);
    if (!p.ok())
      return p.status();
    outcome.probabilities = std::move(p.value());
  }
  return outcome;
}

} // namespace

FoldRun machineFolds(const MachineSetup &setup) {
  // The setup is captured by copy, because the run outlives the argument: gridSearch passes a
  // temporary from rowSetup and calls the run later.
  return [setup](int fold, const TrainingSet &train, const TrainingSet &test) {
    return decideFold(setup, fold, train, test, false);
  };
}

FoldRun calibratedMachineFolds(const MachineSetup &setup) {
  return [setup](int fold, const TrainingSet &train, const TrainingSet &test) {
    return decideFold(setup, fold, train, test, true);
  };
}

Checked<CrossValidationResult> crossValidateMachine(const MachineSetup &setup,
                                                    const TrainingSet &set, bool regression,
                                                    const FoldPlan &plan, bool probability) {
  return crossValidate(set, taskOf(regression, 2), 2, plan,
                       probability ? calibratedMachineFolds(setup) : machineFolds(setup));
}

double kernelScale(const MachineSetup &setup, const TrainingSet &set) {
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  if (set.size() == 0 || !configureMachine(machine, setup, set.sparse, kernel).ok())
    return std::nan("");
  // The machine borrows the set's vectors as its stored examples, as training would.
  machine.denseExamples = set.sparse ? nullptr : set.dense.data();
  machine.sparseExamples = set.sparse ? set.sparseRows.data() : nullptr;
  machine.nExamples = set.size();
  machine.dim = set.dim;
  kernel->init();
  std::vector<double> values;
  for (int i = 0; i < set.size(); ++i)
    values.push_back(static_cast<double>(set.sparse ? kernel->evalSparse(set.sparseRows[i], i)
                                                    : kernel->evalDense(set.dense[i], i)));
  return median(values);
}

std::vector<double> defaultGridC(double scale) {
  // Written as a negated comparison so that NaN is refused along with zero and negative scales.
  // For a scale of 4 the list starts at 2^-5 / 4 = 2^-7, which keeps C times the scale at the same
  // values for any kernel.
  if (!std::isfinite(scale) || !(scale > 0))
    scale = 1;
  std::vector<double> values = powersOfTwo(1, -5, 15, 2);
  for (double &value : values)
    value /= scale;
  return values;
}

std::vector<double> defaultGridWidths(double dataWidth) { return powersOfTwo(dataWidth, -3, 3, 1); }

MachineSetup rowSetup(const MachineSetup &setup, const GridRow &row) {
  MachineSetup result = setup;
  char option[48];
  // 17 significant digits let a double survive the trip through text unchanged. The longest such
  // number takes 24 characters, so the buffer has room to spare.
  std::snprintf(option, sizeof option, "C=%.17g", row.C);
  result.options.emplace_back(option);
  if (row.stdDev) {
    result.kernel.set("std-dev", *row.stdDev);
    // Removed so that the kernel does not carry a gamma from the original setup beside the row's
    // std-dev. A row without a width leaves the kernel settings untouched.
    result.kernel.unset("gamma");
  }
  return result;
}

std::vector<GridRow> gridRows(const std::vector<double> &cValues,
                              const std::vector<double> &widths) {
  std::vector<GridRow> rows;
  for (double c : cValues) {
    // Without widths the inner loop adds nothing, so this line provides the one row for each C.
    // Two C values with three widths give six rows, the first three sharing the first C.
    if (widths.empty())
      rows.push_back({c, std::nullopt, {}, {}});
    for (double width : widths)
      rows.push_back({c, width, {}, {}});
  }
  return rows;
}

std::vector<GridRow> gridSearch(const MachineSetup &setup, const TrainingSet &set, Task task,
                                int classes, const std::vector<double> &cValues,
                                const std::vector<double> &widths, const FoldPlan &plan,
                                const SetupFolds &folds) {
  std::vector<GridRow> rows = gridRows(cValues, widths);
  // runs[r] belongs to rows[r], and the results come back in the same order, so the index alone
  // ties them together.
  std::vector<FoldRun> runs;
  for (const GridRow &row : rows)
    runs.push_back(folds(rowSetup(setup, row)));
  std::vector<Checked<CrossValidationResult>> results =
      crossValidateEach(set, task, classes, plan, runs);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].status = results[r].status();
    if (results[r].ok()) {
      rows[r].result = std::move(results[r].value());
    } else {
      // A failed row still says what kind of task it was, as gridTable picks its columns from the
      // first row, failed or not.
      rows[r].result.folds = plan.folds;
      rows[r].result.regression = task == Task::regression;
    }
  }
  return rows;
}

int bestRow(const std::vector<GridRow> &rows) {
  int best = -1;
  // Errors are negated so that the larger score wins in both tasks. The tie rules apply only to
  // exactly equal scores: of two rows at 0.9 with C of 1 and 0.5, the second wins. A missing width
  // counts as 0.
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
  // A row replaces the best only when strictly better, so the earlier of two fully tied rows is
  // kept.
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    if (rows[r].status.ok() && (best < 0 || better(rows[r], rows[best])))
      best = r;
  return best;
}
