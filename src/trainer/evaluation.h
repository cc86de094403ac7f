// The setup's own machine judged by cross-validation (trainer/cross_validation.h), and the grid
// search over C and the gaussian width, whose settings run on the same team of workers as the
// folds.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common/failure.h"
#include "trainer/cross_validation.h"
#include "trainer/session.h"

// What cross-validation of a setup reports: regression, or two or more classes.
Task taskOf(bool regression, int classes);

// Each fold trains a fresh machine of the setup on its training part and gives the decision value
// (the prediction, in regression) of each of its test examples.
FoldRun machineFolds(const MachineSetup &setup);

// As machineFolds, and each fold fits a probability sigmoid on its training part alone (as
// training with probabilities does on the whole set), giving each test example P(+1), P(-1).
FoldRun calibratedMachineFolds(const MachineSetup &setup);

// K-fold cross-validation of the setup's machine (plan.folds folds; ERR_BASE_PARAMETER unless
// 2 <= K <= the set size): the first failing fold's status, in fold order, or the report. With
// probability (two classes), each fold's probabilities as calibratedMachineFolds gives them.
Checked<CrossValidationResult> crossValidateMachine(const MachineSetup &setup,
                                                    const TrainingSet &set, bool regression,
                                                    const FoldPlan &plan, bool probability = false);

struct GridRow {
  double C = 0;
  std::optional<double> stdDev; // gaussian kernels only
  Status status;                // of the first failing fold
  CrossValidationResult result;
};

// The kernel's scale on the set: the median over its samples of K(x, x), each sample taken against
// its own stored copy as the kernel evaluates a sample for labelling (so exactly 1 for the
// gaussian kernel). NaN when the set is empty or the kernel cannot be built.
double kernelScale(const MachineSetup &setup, const TrainingSet &set);

// C = 2^-5/s, 2^-3/s, …, 2^15/s for the kernel scale s, so that the list spans the values where C
// matters for the data whatever the kernel's units (C·K(x, x) is what the solver weighs); 2^-5 …
// 2^15 when s is not a finite number above 0. And the width of the data times 2^-3 … 2^3.
std::vector<double> defaultGridC(double scale = 1);
std::vector<double> defaultGridWidths(double dataWidth);

// The grid's settings, unjudged: every C with every width (widths empty: the setup's kernel as it
// is), C varying slowest.
std::vector<GridRow> gridRows(const std::vector<double> &cValues,
                              const std::vector<double> &widths);

// The fold run of a setting's setup: machineFolds for one machine, or another training procedure
// (one-vs-one, say).
using SetupFolds = std::function<FoldRun(const MachineSetup &setup)>;

// Cross-validates every C with every width (widths empty: the setup's kernel as it is), C
// varying slowest, every fold of every setting on plan.threads workers, all on the same folds
// (plan.folds, which must be in range). A setting that fails is a row with its status. classes
// as for summarize (trainer/cross_validation.h).
std::vector<GridRow> gridSearch(const MachineSetup &setup, const TrainingSet &set, Task task,
                                int classes, const std::vector<double> &cValues,
                                const std::vector<double> &widths, const FoldPlan &plan,
                                const SetupFolds &folds = machineFolds);

// The best row: the highest balanced accuracy (lowest mean squared error in regression), ties to
// the smaller C, then the wider kernel; -1 when every row failed.
int bestRow(const std::vector<GridRow> &rows);

// The setup of a row: the option C=value after the others, the row's width.
MachineSetup rowSetup(const MachineSetup &setup, const GridRow &row);
