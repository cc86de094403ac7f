// The files that describe a training run beside its model: every sample's out-of-fold outcome
// (--predictions), the genes a selection kept (--selected), a picture of the figures (--plot) and
// the whole run as JSON (--report). The workflow notes what the run found in a RunRecord as it
// goes; each file is text made from it here and written whole, all of them as one group, once the
// run has succeeded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "trainer/cross_validation.h"
#include "trainer/evaluation.h"
#include "trainer/session.h"

struct TrainingRequest;

// What a run found, for its files.
struct RunRecord {
  std::vector<std::string> sampleNames; // set order
  std::vector<double> targets;          // set order
  std::vector<std::string> classNames;  // as the files name classes (+1, -1 without names); none
                                        // in regression
  std::vector<std::string> geneNames;   // one per dimension; empty for example files
  int dimensions = 0;
  Task task = Task::twoClasses;
  MachineSetup setup; // as trained, with the gaussian width from the data
  std::optional<CrossValidationResult> crossValidation;
  std::vector<GridRow> grid;             // every C with every width, C varying slowest
  std::vector<double> gridC, gridWidths; // the grid's lists (no widths: the kernel as it is)
  int bestRow = -1;
  std::vector<int> selected; // the genes a selection kept, in the rank order of its model
};

// Why the run's file options do not fit the rest of the request; empty when they do.
std::string runFilesProblem(const TrainingRequest &request);

// The --predictions table: a header line, then one line per sample in set order: sample, fold
// (from 1), class, label (not in regression), the decision value(s) (value; one "A vs B" per pair;
// prediction in regression), and one probability per class when the folds fitted them.
std::string predictionsTable(const RunRecord &record, const CrossValidationResult &cv);

// The --selected table: "gene<TAB>rank" lines in rank order after a header; with cross-validation
// ("fold<TAB>gene<TAB>rank"), one block per fold.
std::string selectedTable(const RunRecord &record);

// The --report document: the request's settings, the data, what the run found (cross-validation
// figures, grid rows and best, selected genes) and, when a model was written, its path and the
// program's version. A figure that is not a number is null.
std::string runReport(const TrainingRequest &request, const RunRecord &record);

// The --plot picture: the ROC curve of two classes' out-of-fold decision values, or the confusion
// matrix of more classes; after a grid, its heatmap (gridPlot).
std::string runPlot(const RunRecord &record);

// The grid's heatmap of balanced accuracy over its C values and widths (rows as RunRecord holds
// them), a failed setting crossed out; the title starts with lead.
std::string gridPlot(const std::vector<double> &cValues, const std::vector<double> &widths,
                     const std::vector<GridRow> &rows, const std::string &lead);

// Writes every file the request asks for, as one group: each is in place, or none when one fails
// (its status naming the file).
Status writeRunFiles(const TrainingRequest &request, const RunRecord &record);
