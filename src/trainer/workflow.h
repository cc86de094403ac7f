// The training command's flow on the library, one call per form of the command: train and write
// a model, cross-validate, search the grid (and train its best), select genes and train on them.
// Each reads the training set (an expression matrix and a labels file, or an example file),
// checks the request against it, takes the gaussian width from the data when none was given, and
// goes one-vs-one for three or more classes. Figures go to the report's results stream as they
// are found; a failure is the status, its cause line not yet shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "trainer/cross_validation.h"
#include "trainer/report.h"
#include "trainer/session.h"

struct TrainingRequest {
  MachineSetup setup;
  std::string matrix, labels; // MATRIX and LABELS, unless fromExamples
  bool fromExamples = false;  // --examples FORMAT FILE instead
  std::string exampleFormat, exampleFile;
  std::string model; // the model file to write; empty: none (--cv, or --grid alone)
  int folds = 0;     // --cv K; 0: none (the grid's default is 5)
  FoldPlan plan;     // the shuffle and the threads
  bool grid = false;
  std::vector<std::string> gridC, gridStdDev; // the grid's lists as given; empty: the defaults
  std::string positive; // the class that gets +1; empty: that of the labels file's first line
  std::string weights;  // file for the trained model's gene weights; empty: none
  int select = 0;       // genes to keep by recursive elimination; 0: all
  bool probability = false;
  // --class-weight as given ("balanced" or NAME=W,...); nullopt: every class's C is C.
  std::optional<std::string> classWeight;
  // --grid-table: the grid's settings as a tab-separated table; empty: none.
  std::string gridTable;
  // Files that describe the run (trainer/run_files.h); empty: not written.
  std::string predictionsFile; // every sample's out-of-fold outcome (--cv)
  std::string selectedFile;    // the genes kept (--select)
  std::string plotFile;        // ROC curve or confusion matrix (--cv), heatmap (--grid)
  std::string reportFile;      // the whole run as JSON
  std::string version;         // the program's version, for the model's record and the report
};

// Trains on every sample and writes request.model (with its weights when asked).
Status trainModel(const TrainingRequest &request, Report &report);

// Keeps request.select genes by recursive elimination, prints them, and trains and writes the
// model on those genes alone, named so that the labelling command finds them in a full matrix.
Status selectAndTrain(const TrainingRequest &request, Report &report);

// K-fold cross-validation (request.folds) of training, or of selecting genes and training on
// them with request.select.
Status crossValidateTraining(const TrainingRequest &request, Report &report);

// The grid's rows and its best setting; with request.model, the best setting trained and written.
Status searchGrid(const TrainingRequest &request, Report &report);
