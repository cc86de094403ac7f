// norrigan --truth LABELS: the labels of a run compared with known classes. The samples of the
// matrix are matched with LABELS by name (those it does not list are skipped and counted), each
// known class with a class of the model (by name; a +1/-1 file's classes are the model's positive
// and negative class), and a class the model does not know counts its samples as wrong, in a
// confusion row of its own. A sample left without a class (a missing value, a decision of exactly
// 0) counts in its class, never as right. The figures: accuracy, balanced accuracy, recall per
// class, the confusion matrix, the ROC AUC of a two-class model's decision values and the log-loss
// and Brier score of a model's probabilities, as text for people, as JSON (--report) and as an
// SVG picture (--plot).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "expression/labels.h"
#include "results/metrics.h"

struct LabelledMatrix;
struct Options;

struct Evaluation {
  // The model's classes as the result names them, then the true classes it does not know.
  std::vector<std::string> classes;
  int modelClasses = 0;
  Confusion confusion{1};
  int notInTruth = 0;   // matrix samples LABELS does not list: skipped
  int withoutLabel = 0; // evaluated samples left without a class
  // Two classes: the decision values' ROC (class 0, the model's positive class, positive); absent
  // for more classes.
  std::optional<double> auc;
  std::vector<RocPoint> roc;
  // With the model's probabilities, over the samples of a class the model knows.
  std::optional<double> logLoss, brierScore;
};

// The comparison of a labelled matrix (with its decision values, and its probabilities when the
// model holds them) with the rows of a labels file. warn gets one line per true class the model
// does not know.
Evaluation evaluateLabels(const LabelledMatrix &rows, const std::vector<LabelRow> &truth,
                          const std::function<void(const std::string &)> &warn);

// The figures as lines for people, numbers to 4 decimals ("NA" for a figure without samples).
std::string evaluationText(const Evaluation &evaluation, const std::string &truthPath);

// Where the figures come from, for the report.
struct EvaluationSources {
  std::string model, matrix, truth, version;
};

// The figures as a JSON document (numbers in full; null for a figure without samples).
std::string evaluationJson(const Evaluation &evaluation, const EvaluationSources &sources);

// The picture: the ROC curve for a two-class model, else the confusion matrix.
std::string evaluationSvg(const Evaluation &evaluation, const std::string &title);

// LABELS read for the matrix's samples (a header line or a CLS file recognised); its notice, if
// any, goes to warn. The failure names the file and the line.
Checked<std::vector<LabelRow>> readTruth(const std::string &path,
                                         const std::vector<std::string> &sampleNames,
                                         const std::function<void(const std::string &)> &warn);

// Refused (19) before anything is read when an output of the run (the result, the report, the
// picture) would replace an input (the model, the matrix, LABELS) or another output.
Status refuseOutputsOverInputs(const Options &options);

// The whole evaluation after the result is written: the figures on standard output (standard
// error when the result went to standard output), then the report and the picture asked for.
Status reportEvaluation(const Options &options, const LabelledMatrix &rows,
                        const std::vector<LabelRow> &truth, const char *version);
