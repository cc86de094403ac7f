// norrigan-train [OPTIONS] MATRIX LABELS MODEL: trains an SVM on the labelled samples of an
// expression matrix (or on an example file) and writes a model file that norrigan reads; or, with
// --cv K, reports K-fold cross-validation instead. Results go to standard output; a failure prints
// the status message and a line naming the culprit to standard error and exits with the status.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "common/fatal.h"
#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "examples/example_files.h"
#include "expression/reader.h"
#include "kernels/registry.h"
#include "norrigan_version.h"
#include "predict/gene_match.h"
#include "model/model_metadata.h"
#include "model/weights.h"
#include "trainer/checks.h"
#include "trainer/evaluation.h"
#include "trainer/labels.h"
#include "trainer/one_vs_one.h"
#include "trainer/platt.h"
#include "trainer/selection.h"
#include "trainer/session.h"
#include "trainer/width.h"

namespace {

struct Arguments {
  MachineSetup setup;
  std::vector<std::string> positional;
  std::vector<std::string> examples; // FORMAT FILE
  int folds = 0;
  FoldPlan plan;
  bool grid = false;
  std::vector<std::string> gridC, gridStdDev; // lists of numbers, comma-separated
  std::string positive; // the class that gets +1; empty: that of the labels file's first line
  std::string weights;  // file for the trained model's gene weights
  int select = 0;       // genes to keep by recursive elimination; 0: all
  bool probability = false;
};

// A failure: the status message, then the line that names the key, sample or line.
int fail(int status, const std::string &detail = "") {
  if (const char *message = statusMessage(static_cast<std::uint32_t>(status)))
    std::fputs(message, stderr);
  if (!detail.empty())
    std::fprintf(stderr, "%s\n", detail.c_str());
  return status;
}

int failStandardOutput() {
  std::fprintf(stderr, "norrigan-train: cannot write to standard output: %s\n",
               std::strerror(errno));
  return fail(ERR_FILE_WRITE);
}

// Prints a line that carries a result and flushes it: when standard output cannot take it, the run
// fails with 16 and says so on standard error.
__attribute__((format(printf, 1, 2))) int printResult(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = std::vprintf(format, args);
  va_end(args);
  if (length < 0 || std::fflush(stdout) != 0)
    return failStandardOutput();
  return STATUS_OK;
}

// The solver's progress on a terminal: iterations and gap, a few times a second, cleared at the
// end.
class Progress {
public:
  explicit Progress(StandardSVM &machine) {
    if (::isatty(2) == 1)
      machine.progress = [this](const SVM &m) { show(m); };
  }
  ~Progress() {
    if (shown_)
      std::fprintf(stderr, "\r\033[K");
  }

private:
  void show(const SVM &m) {
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(250))
      return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r\033[Ktraining: %d iterations, gap %.3g (stops below %.3g)", m.iter,
                 m.gap, m.eps_fin);
  }
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The example file's sets and the matrix that a training set borrows its vectors from.
struct Sources {
  ExpressionMatrix matrix;
  DenseExamples dense;
  SparseExamples sparse;
  std::vector<std::string> warnings; // about the labels, shown when the run succeeds
};

struct ExampleFormat {
  const char *name;
  bool sparse;
  bool binary;
};

constexpr ExampleFormat kExampleFormats[] = {{"dense-text", false, false},
                                             {"dense-binary", false, true},
                                             {"sparse-text", true, false},
                                             {"sparse-binary", true, true}};

// The format that --examples names, or nullptr for an unknown name.
const ExampleFormat *findExampleFormat(const std::string &name) {
  for (const ExampleFormat &format : kExampleFormats)
    if (name == format.name)
      return &format;
  return nullptr;
}

// The names a model trained on the matrix carries: every row's, control rows included, in the
// model's dimension order.
std::vector<std::string> geneNamesOf(const ExpressionMatrix &matrix) {
  const char *const *rows = matrix.rowNames();
  return std::vector<std::string>(rows, rows + matrix.nGenes);
}

// A model learnt from a cell that is no number would be learnt from a value the file does not
// hold: the first such cell is named, with the count of the others.
std::string nonNumberProblem(const std::string &path, const ExpressionMatrix &matrix) {
  const NonNumberCells &cells = matrix.nonNumbers;
  std::string line = path + " line " + std::to_string(cells.line) + ", sample " +
                     matrix.sampleNames[cells.sample] + ", gene " + matrix.rowNames()[cells.gene] +
                     ": '" + cells.text + "' is not a finite number";
  if (cells.count > 1)
    line += " (and " + withThousands(cells.count - 1) + " more)";
  return line;
}

// The cross-validation folds the run deals over samples: --cv K, or the grid's default of 5; 0
// for none, or when there are more folds than samples (a refusal of its own follows).
int foldsOf(const Arguments &args, std::size_t samples) {
  const int folds = args.folds > 0 ? args.folds : args.grid ? 5 : 0;
  return static_cast<std::size_t>(folds) <= samples ? folds : 0;
}

// From the example file in format when given, else from the matrix and the labels file; names gets
// the matrix's gene names and the labels' class names (none from an example file).
int loadTrainingSet(const Arguments &args, const ExampleFormat *format, bool regression,
                    Sources &sources, TrainingSet &set, ModelMetadata &names, std::string &error) {
  if (format) {
    if (!args.positive.empty()) {
      error = "--positive needs a labels file whose targets are class names";
      return ERR_BASE_PARAMETER;
    }
    set = TrainingSet{};
    set.sparse = format->sparse;
    const bool binary = format->binary;
    if (format->sparse) {
      sources.sparse = readSparseExamples(args.examples[1], binary, 0, true);
      set.dim = sources.sparse.dim;
      set.sparseRows = sources.sparse.rows;
      set.targets = sources.sparse.targets;
    } else {
      sources.dense = readDenseExamples(args.examples[1], binary, 0, true);
      set.dim = sources.dense.dim;
      set.dense = sources.dense.rows;
      set.targets = sources.dense.targets;
    }
    return STATUS_OK;
  }
  ExpressionMatrix &matrix = sources.matrix;
  if (const Status read = matrix.read(args.positional[0].c_str()); !read.ok()) {
    error = read.cause();
    return read.code();
  }
  if (matrix.nonNumbers.count > 0) {
    error = nonNumberProblem(args.positional[0], matrix);
    return ERR_DATA_CORRUPTED;
  }
  std::vector<LabelRow> labels;
  std::string notice;
  if (int status = readLabelFile(args.positional[1], regression, labels, error,
                                 {matrix.sampleNames, matrix.nSamples}, &notice)) {
    if (status == ERR_OPEN_INPUT)
      error = "cannot open labels file " + args.positional[1] + ": " +
              whyUnreadable(args.positional[1].c_str());
    return status;
  }
  if (!notice.empty())
    std::fprintf(stderr, "norrigan-train: %s\n", notice.c_str());
  if (int status = assignClasses(labels, args.positive, names.classNames, error))
    return status;
  if (!regression)
    sources.warnings = smallClassWarnings(labels, foldsOf(args, labels.size()));
  names.geneNames = geneNamesOf(matrix);
  return selectSamples(matrix.samples, matrix.sampleNames, matrix.nSamples, matrix.nGenes, labels,
                       set, error);
}

// Takes the gaussian width from the data when none was given, and says so on its own line.
int chooseWidth(MachineSetup &setup, const TrainingSet &set) {
  const std::optional<DataWidth> width = widthFromData(setup.kernel, set);
  if (!width)
    return STATUS_OK;
  return printResult("gaussian width from the data: std-dev %.17g (median squared distance %.17g "
                     "over %lld pairs of samples)\n",
                     *setup.kernel.stdDev, width->medianSquaredDistance,
                     static_cast<long long>(width->pairs));
}

// "ALL 27/27, AML 10/11": each class's correct count; +1 and -1 without class names.
std::string classCounts(const CrossValidationResult &cv, const std::vector<std::string> &classes) {
  std::string text;
  for (int k : {kPositive, kNegative}) {
    const std::string name = classes.size() == 2 ? classes[k] : k == kPositive ? "+1" : "-1";
    text += (k == kPositive ? "" : ", ") + name + " " + std::to_string(cv.classes[k].correct) +
            "/" + std::to_string(cv.classes[k].total);
  }
  return text;
}

int crossValidation(const MachineSetup &setup, const TrainingSet &set, const Arguments &args,
                    const std::vector<std::string> &classes) {
  std::string error;
  CrossValidationResult cv;
  const int status = args.select > 0 ? crossValidateSelection(setup, set, args.select, args.folds,
                                                              cv, error, args.plan)
                                     : crossValidate(setup, set, args.folds, cv, error, args.plan);
  if (status != STATUS_OK)
    return fail(status, error);
  if (args.select > 0)
    if (int printed = printResult("selection: %d gene%s chosen anew on each training fold\n",
                                  args.select, args.select == 1 ? "" : "s"))
      return printed;
  if (cv.regression)
    return printResult("cross-validation: %d folds, mean squared error %g, R-squared %g\n",
                       cv.folds, cv.meanSquaredError, cv.rSquared);
  if (cv.oneClassPredicted())
    std::fprintf(stderr,
                 "norrigan-train: warning: every prediction fell in one class; the model may "
                 "only be guessing the majority class\n");
  return printResult(
      "cross-validation: %d folds, accuracy %.2f%% (%d/%d correct), balanced accuracy %.2f%%; "
      "%s\n",
      cv.folds, 100.0 * cv.correct / cv.total, cv.correct, cv.total, 100.0 * cv.balancedAccuracy,
      classCounts(cv, classes).c_str());
}

// A comma-separated list of finite numbers above 0; empty for a bad entry, which bad names.
std::vector<double> numberList(const std::vector<std::string> &items, std::string &bad) {
  std::vector<double> values;
  for (const std::string &item : items) {
    char *end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0' || !std::isfinite(value) || !(value > 0)) {
      bad = item;
      return {};
    }
    values.push_back(value);
  }
  return values;
}

// "C 0.5" or "C 0.5, std-dev 12": a grid row's setting.
std::string settingText(const GridRow &row) {
  char text[80];
  if (row.stdDev)
    std::snprintf(text, sizeof text, "C %g, std-dev %g", row.C, *row.stdDev);
  else
    std::snprintf(text, sizeof text, "C %g", row.C);
  return text;
}

// The status message without its leading blank lines and indentation.
std::string shortMessage(int status) {
  const char *message = statusMessage(static_cast<std::uint32_t>(status));
  std::string text = message ? message : "";
  const std::size_t first = text.find_first_not_of(" \n");
  const std::size_t last = text.find_last_not_of(" \n");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// One grid line; one-vs-one rows have no support-vector count (supportVectors false).
int printRow(const char *lead, const GridRow &row, bool supportVectors = true) {
  const CrossValidationResult &cv = row.result;
  if (row.status != STATUS_OK)
    return printResult("%s%s: failed with status %d (%s)\n", lead, settingText(row).c_str(),
                       row.status, shortMessage(row.status).c_str());
  if (cv.regression)
    return printResult("%s%s: mean squared error %g, R-squared %g, %.1f support vectors\n", lead,
                       settingText(row).c_str(), cv.meanSquaredError, cv.rSquared,
                       cv.supportVectors);
  if (!supportVectors)
    return printResult("%s%s: accuracy %.2f%%, balanced accuracy %.2f%%\n", lead,
                       settingText(row).c_str(), 100.0 * cv.correct / cv.total,
                       100.0 * cv.balancedAccuracy);
  return printResult("%s%s: accuracy %.2f%%, balanced accuracy %.2f%%, %.1f support vectors\n",
                     lead, settingText(row).c_str(), 100.0 * cv.correct / cv.total,
                     100.0 * cv.balancedAccuracy, cv.supportVectors);
}

// The grid's settings and folds from the command line: C values, widths (empty: the kernel's own)
// and the fold plan, or a failure already reported.
int gridPlan(const MachineSetup &setup, const TrainingSet &set, const Arguments &args,
             std::vector<double> &cValues, std::vector<double> &widths, FoldPlan &plan) {
  std::string bad;
  cValues = args.gridC.empty() ? defaultGridC() : numberList(args.gridC, bad);
  const bool gaussian = setup.kernel.name == "gaussian";
  if (!args.gridStdDev.empty())
    widths = numberList(args.gridStdDev, bad);
  else if (gaussian)
    widths = defaultGridWidths(setup.kernel.stdDev.value_or(10));
  if (!bad.empty())
    return fail(ERR_BASE_PARAMETER, "--grid list entry '" + bad + "' is not a number above 0");
  if (!gaussian && !args.gridStdDev.empty())
    return fail(ERR_BASE_PARAMETER, "--grid-std-dev needs the gaussian kernel");
  plan = args.plan;
  plan.folds = args.folds > 0 ? args.folds : 5;
  if (plan.folds < 2 || plan.folds > set.size())
    return fail(ERR_BASE_PARAMETER,
                "cross-validation needs between 2 and " + std::to_string(set.size()) + " folds");
  return STATUS_OK;
}

// Prints the grid's rows and its best; the best setup goes to best.
int reportGrid(const MachineSetup &setup, const std::vector<GridRow> &rows, MachineSetup &best,
               bool supportVectors = true) {
  for (const GridRow &row : rows)
    if (int status = printRow("grid: ", row, supportVectors))
      return status;
  const int b = bestRow(rows);
  if (b < 0)
    return fail(rows.front().status, "every setting of the grid failed");
  best = rowSetup(setup, rows[b]);
  return printRow("best: ", rows[b], supportVectors);
}

// The grid's rows and its best; the best setup goes to best.
int searchGrid(const MachineSetup &setup, const TrainingSet &set, const Arguments &args,
               MachineSetup &best) {
  std::vector<double> cValues, widths;
  FoldPlan plan;
  if (int status = gridPlan(setup, set, args, cValues, widths, plan))
    return status;
  return reportGrid(setup, gridSearch(setup, set, cValues, widths, plan), best);
}

// The grid for three or more classes: each setting cross-validated one-vs-one, one after the
// other. A row reports accuracy and balanced accuracy.
int searchClassGrid(const MachineSetup &setup, const TrainingSet &set, const Arguments &args,
                    const std::vector<std::string> &classNames, MachineSetup &best) {
  std::vector<double> cValues, widths;
  FoldPlan plan;
  if (int status = gridPlan(setup, set, args, cValues, widths, plan))
    return status;
  std::vector<GridRow> rows = gridRows(cValues, widths);
  for (GridRow &row : rows) {
    ClassesCrossValidation cv;
    std::string error;
    row.status = crossValidateClasses(rowSetup(setup, row), set, classNames, plan.folds, cv, error);
    row.result.folds = plan.folds;
    row.result.correct = cv.correct;
    row.result.total = cv.total;
    row.result.balancedAccuracy = cv.balancedAccuracy;
  }
  return reportGrid(setup, rows, best, false);
}

// "cannot write model file X: reason": the system's reason when the file could not be made or
// written (errno as the writer left it), the bare line for a model it refused.
std::string cannotWrite(const char *what, const std::string &path, int status) {
  std::string line = std::string("cannot write ") + what + " file " + path;
  if (status == ERR_OPEN_OUTPUT || status == ERR_FILE_WRITE)
    line += ": " + errorText(errno);
  return line;
}

// Why training ended without a model (22): every sample in one class leaves no free variable to
// fix the bias with; else the iteration budget ran out, or no variable ended strictly inside its
// bounds.
std::string noModelReason(const TrainingSet &set, const StandardSVM &machine, int maxIterMillions) {
  const bool regression = machine.regression_mode;
  if (!regression && !set.targets.empty() &&
      std::all_of(set.targets.begin(), set.targets.end(),
                  [&](double t) { return t == set.targets.front(); }))
    return std::string("every sample is in one class (") + (set.targets.front() > 0 ? "+1" : "-1") +
           "); training needs both +1 and -1";
  if (static_cast<long long>(machine.iter) >= maxIterMillions * 1000000LL)
    return "no solution within " + std::to_string(maxIterMillions) +
           " million iterations (--max-iter-millions)";
  return "no coefficient ended strictly between its bounds, so the bias cannot be fixed";
}

// Writes the model and, when asked, its weights, as one group: both files or neither.
int writeOutputs(const StandardSVM &machine, const std::string &path,
                 const std::string &weightsPath) {
  OutputGroup outputs;
  if (int written = machine.writeModel(path, nullptr, nullptr))
    return fail(written, cannotWrite("model", path, written));
  if (!weightsPath.empty())
    if (int written = writeWeights(weightsPath, machine.geneNames, modelWeights(machine)))
      return fail(written, cannotWrite("weights", weightsPath, written));
  if (!outputs.commit())
    return fail(ERR_FILE_WRITE, cannotWrite("model", path, ERR_FILE_WRITE));
  return STATUS_OK;
}

// Trains on every sample (with probabilities when asked) and writes the model.
int trainAndWrite(StandardSVM &machine, const TrainingSet &set, const MachineSetup &setup,
                  ModelMetadata &names, const std::string &path, const std::string &weightsPath,
                  bool probability) {
  int status;
  {
    Progress progress(machine);
    status = trainOn(machine, set, setup.maxIterMillions);
  }
  if (status == ERR_NO_CONVERGENCE)
    return fail(status, noModelReason(set, machine, setup.maxIterMillions));
  if (status != STATUS_OK)
    return fail(status);
  if (probability) {
    Sigmoid sigmoid;
    std::string error;
    if (int fitted = fitProbability(setup, set, sigmoid, error))
      return fail(fitted, error);
    machine.probability = sigmoid;
  }
  machine.geneNames = std::move(names.geneNames);
  machine.classNames = std::move(names.classNames);
  if (int written = writeOutputs(machine, path, weightsPath))
    return written;
  return printResult("trained: %d iterations, %d support vectors (%d at C), bias %.17g\n",
                     machine.iter, machine.n_sv, machine.n_sv_at_bound, machine.b);
}

// Training (or cross-validation) of three or more classes, one machine per pair.
int runOneVsOne(const Arguments &args, MachineSetup setup, const TrainingSet &set,
                ModelMetadata names) {
  std::string error;
  if (args.plan.shuffleSeed)
    return fail(ERR_BASE_PARAMETER, "--shuffle is not available for more than two classes yet");
  // One machine per pair has no one weight vector: the option would be silently left undone.
  if (!args.weights.empty() || args.select > 0)
    return fail(ERR_BASE_PARAMETER, std::string(args.select > 0 ? "--select" : "--weights") +
                                        " needs two classes; the labels name " +
                                        std::to_string(names.classNames.size()));
  if (args.grid) {
    if (int status = searchClassGrid(setup, set, args, names.classNames, setup))
      return status;
    if (args.positional.size() == (args.examples.empty() ? 2u : 0u))
      return STATUS_OK;
  } else if (args.folds > 0) {
    ClassesCrossValidation cv;
    if (int status = crossValidateClasses(setup, set, names.classNames, args.folds, cv, error))
      return fail(status, error);
    if (cv.oneClassPredicted())
      std::fprintf(stderr,
                   "norrigan-train: warning: every prediction fell in one class; the model may "
                   "only be guessing the majority class\n");
    std::string counts;
    for (std::size_t c = 0; c < cv.classes.size(); ++c)
      counts += (c == 0 ? "" : ", ") + names.classNames[c] + " " +
                std::to_string(cv.classes[c].correct) + "/" + std::to_string(cv.classes[c].total);
    return printResult(
        "cross-validation: %d folds, accuracy %.2f%% (%d/%d correct), balanced accuracy %.2f%%; "
        "%s\n",
        cv.folds, 100.0 * cv.correct / cv.total, cv.correct, cv.total, 100.0 * cv.balancedAccuracy,
        counts.c_str());
  }
  OneVsOneTraining trained;
  if (int status = trainOneVsOne(setup, set, names.classNames, args.probability, trained, error))
    return fail(status, error);
  ClassModel &model = trained.model;
  model.geneNames = std::move(names.geneNames);
  if (int written = writeClassModel(args.positional.back(), model))
    return fail(written, cannotWrite("model", args.positional.back(), written));
  int supportVectors = 0, atBound = 0;
  for (const auto &machine : model.machines) {
    supportVectors += machine->n_sv;
    atBound += machine->n_sv_at_bound;
  }
  return printResult("trained: %d classes one-vs-one, %zu machines, %d iterations, %d support "
                     "vectors (%d at C)\n",
                     static_cast<int>(model.classNames.size()), model.machines.size(),
                     trained.iterations, supportVectors, atBound);
}

// The model file holds the user width as a short text; when that is not the text given, training
// used the stored width (configureMachine), and the user is told.
void reportStoredWidth(const KernelChoice &choice, const Kernel &kernel) {
  if (choice.name != "user" || !choice.width)
    return;
  const KernelParameters values = kernel.parameterValues();
  const auto *stored = values.empty() ? nullptr : std::get_if<std::string>(&values[0]);
  if (stored && *stored != *choice.width)
    std::fprintf(stderr,
                 "norrigan-train: the model file holds the user width as %s, so training uses "
                 "%s (given: %s)\n",
                 stored->c_str(), stored->c_str(), choice.width->c_str());
}

// Why --weights or --select cannot be honoured with the other options; empty when they can.
std::string weightsProblem(const Arguments &args) {
  const char *flag = args.select > 0 ? "--select" : "--weights";
  if (args.select == 0 && args.weights.empty())
    return "";
  if (args.setup.kernel.name != "dot")
    return std::string(flag) + " needs the dot kernel";
  if (!args.examples.empty())
    return std::string(flag) + " needs MATRIX and LABELS (gene names), not --examples";
  if (args.select > 0 && args.grid)
    return "--select does not combine with --grid";
  const bool trains = args.grid ? args.positional.size() == 3 : args.folds == 0;
  if (!args.weights.empty() && !trains)
    return "--weights needs a model to train (MODEL, no --cv)";
  return "";
}

// Keeps args.select genes by recursive elimination, prints them, and trains and writes the model
// on those genes alone, named so that norrigan finds them in a full matrix.
int selectAndWrite(StandardSVM &machine, const TrainingSet &set, const MachineSetup &setup,
                   const Arguments &args, ModelMetadata &names) {
  Selection selection;
  std::string error;
  if (int status = selectGenes(setup, set, args.select, selection, error))
    return fail(status, error);
  if (int status = printResult("selection: %zu of %d genes kept after %d rounds of elimination\n",
                               selection.genes.size(), set.dim, selection.rounds))
    return status;
  std::vector<std::string> kept;
  for (int gene : selection.genes) {
    kept.push_back(names.geneNames[gene]);
    if (int status = printResult("kept: %s\n", kept.back().c_str()))
      return status;
  }
  names.geneNames = std::move(kept);
  const GeneSubset subset(set, selection.genes);
  return trainAndWrite(machine, subset.set(), setup, names, args.positional.back(), args.weights,
                       args.probability);
}

// A file the run reads: its path and what it is.
struct NamedPath {
  std::string path;
  const char *what;
};

// Every output over an input, or over another output, is refused before training, with a line
// naming both.
int refuseOutputsOverInputs(const Arguments &args, bool writesModel) {
  std::vector<NamedPath> inputs, outputs;
  if (args.examples.empty()) {
    inputs = {{args.positional[0], "matrix"}, {args.positional[1], "labels"}};
  } else {
    inputs = {{args.examples[1], "example"}};
  }
  if (writesModel)
    outputs.push_back({args.positional.back(), "model"});
  if (!args.weights.empty())
    outputs.push_back({args.weights, "weights"});
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    for (const NamedPath &input : inputs)
      if (writesOver(outputs[o].path, input.path))
        return fail(ERR_OPEN_OUTPUT, "norrigan-train: " + std::string(outputs[o].what) + " file " +
                                         outputs[o].path + " is the " + input.what + " file" +
                                         (input.path == "-" ? " (standard input)" : ""));
    for (std::size_t earlier = 0; earlier < o; ++earlier)
      if (sameOutput(outputs[o].path, outputs[earlier].path))
        return fail(ERR_OPEN_OUTPUT, "norrigan-train: " + std::string(outputs[o].what) + " file " +
                                         outputs[o].path + " is the " + outputs[earlier].what +
                                         " file");
  }
  return STATUS_OK;
}

// Trains, cross-validates or searches as args say. warnings gets the lines that warn of the labels
// (classes too small), for the caller to show when the run succeeds: a failure shows its cause
// line alone.
int run(const Arguments &args, std::vector<std::string> &warnings) {
  const std::size_t files = args.examples.empty() ? 2 : 0;
  const std::size_t given = args.positional.size();
  const bool fits =
      args.grid ? given == files || given == files + 1 : given == files + (args.folds > 0 ? 0 : 1);
  if (!fits)
    return fail(ERR_BASE_PARAMETER, args.examples.empty()
                                        ? "expected MATRIX LABELS MODEL (no MODEL with --cv)"
                                        : "expected MODEL only with --examples (none with --cv)");
  std::string error;
  if (int status = checkKernelChoice(args.setup.kernel, error))
    return fail(status, error);
  if (std::string problem = weightsProblem(args); !problem.empty())
    return fail(ERR_BASE_PARAMETER, problem);
  if (int status = refuseOutputsOverInputs(args, args.grid ? given == files + 1 : args.folds == 0))
    return status;
  MachineSetup setup = args.setup;
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  const ExampleFormat *format =
      args.examples.empty() ? nullptr : findExampleFormat(args.examples[0]);
  if (int status = configureMachine(machine, setup, format && format->sparse, kernel, error))
    return fail(status, error);
  if (!args.examples.empty() && !format)
    return fail(ERR_UNKNOWN_DATA_FORMAT, "unknown example format: " + args.examples[0]);
  if (args.probability && machine.regression_mode)
    return fail(ERR_BASE_PARAMETER, "--probability needs a classification model");
  reportStoredWidth(args.setup.kernel, *kernel);

  Sources sources;
  TrainingSet set;
  ModelMetadata names;
  if (int status =
          loadTrainingSet(args, format, machine.regression_mode, sources, set, names, error))
    return fail(status, error);
  const int classes = std::max(2, static_cast<int>(names.classNames.size()));
  if (std::string problem = metadataProblem(names, set.dim, classes, 0);
      !problem.empty() && given > files)
    return fail(ERR_DATA_CORRUPTED, "cannot write into the model: " + problem);
  warnings = std::move(sources.warnings);
  if (int status = chooseWidth(setup, set))
    return status;
  if (classes > 2)
    return runOneVsOne(args, setup, set, std::move(names));

  if (args.grid) {
    if (int status = searchGrid(setup, set, args, setup))
      return status;
    if (given == files)
      return STATUS_OK;
  } else if (args.folds > 0) {
    return crossValidation(setup, set, args, names.classNames);
  }
  // Again, with the width from the data or the grid's best setting.
  if (int status = configureMachine(machine, setup, set.sparse, kernel, error))
    return fail(status, error);
  if (args.select > 0)
    return selectAndWrite(machine, set, setup, args, names);
  return trainAndWrite(machine, set, setup, names, args.positional.back(), args.weights,
                       args.probability);
}

// The names --kernel takes: the registry's and the aliases others use.
std::vector<std::string> kernelNames() {
  std::vector<std::string> names{"linear", "rbf"};
  for (const KernelKind &kind : kernelKinds())
    names.emplace_back(kind.name);
  return names;
}

constexpr const char *kHelp =
    R"(norrigan-train: trains a support vector machine for norrigan from labelled expression samples.

Usage:
  norrigan-train [OPTIONS] MATRIX LABELS MODEL       train, write MODEL
  norrigan-train [OPTIONS] --cv K MATRIX LABELS      K-fold cross-validation, no model
  norrigan-train [OPTIONS] --examples FORMAT FILE MODEL
  norrigan-train [OPTIONS] --examples FORMAT FILE --cv K
  norrigan-train [OPTIONS] --grid MATRIX LABELS [MODEL]   search C (and the gaussian width);
                                                    with MODEL, train and write the best
  norrigan-train --help | --version

MATRIX is a tab-delimited expression matrix (a column per sample, a row per gene). LABELS has a
line "sample<TAB>target" per training sample: +1 or -1, or class names (ALL, AML), or whole
numbers of three or more classes, or any number with --option regression_mode=1. Three or more
classes train one machine per pair of classes (one-vs-one), in one model file. Results go to standard output, errors and warnings to
standard error; the exit status is 0 or the status code.

Options:
  --kernel NAME          dot (or linear), polynomial, gaussian (or rbf), sigmoid, user
                         (default: dot)
  --std-dev S            gaussian width, S > 0 (default: from the data, S^2 = the median
                         squared distance between training samples, printed on its own line)
  --gamma G              gaussian width as gamma, G > 0: S = 1/sqrt(G)
  --degree D             polynomial degree, 1 to 1000 (default: 2)
  --scale A              polynomial and sigmoid scale (default: 1)
  --shift B              polynomial and sigmoid shift (default: 1)
  --width W              user kernel width, W > 0 (default: 10)
  --option KEY=VALUE     machine option (repeatable; keys below)
  --max-iter-millions N  iteration budget in millions, 1 to 2147 (default: 10)
  --cv K                 K-fold cross-validation instead of writing a model (default: none);
                         folds are stratified: each class dealt over the folds in matrix order
  --shuffle SEED         shuffle each class before dealing it over the folds (default: none)
  --grid                 cross-validated search (K from --cv, default 5) over C and, for the
                         gaussian kernel, the width; best by balanced accuracy, ties to the
                         smaller C, then the wider kernel
  --grid-c LIST          C values of the grid, comma-separated (default: 2^-5,2^-3,...,2^15)
  --grid-std-dev LIST    widths of the grid (default: the width S times 2^-3,2^-2,...,2^3)
  --threads N            threads for folds and grid settings, 1 to 256; results are the same
                         for every N (default: 1)
  --weights FILE         dot kernel: write "gene<TAB>weight" for every gene of the trained
                         model, largest |weight| first (default: none)
  --select N             dot kernel: keep N genes by recursive elimination (train, drop the
                         half of smallest |weight| while more than 2N remain, then one a round)
                         and train on them; with --cv, cross-validate the whole selection
                         (default: every gene)
  --examples FORMAT FILE train from an example file; FORMAT: dense-text, dense-binary,
                         sparse-text or sparse-binary (default: MATRIX and LABELS)
  --positive CLASS       with class names: the class that gets +1 (default: the class of the
                         labels file's first line)
  --probability          fit class probabilities into the model: Platt's sigmoid on decision
                         values from an internal stratified 5-fold cross-validation (per pair
                         of classes for three or more)
  --help                 this text
  --version              the program's version

Kernels (x, y: two samples; x.y their dot product):
  dot          x.y
  polynomial   (A x.y + B)^D
  gaussian     exp(-|x-y|^2 / S^2)  = exp(-G |x-y|^2)
  sigmoid      tanh(A x.y + B)
  user         exp(-|x-y|^2 / (2 W^2))

--option keys:
  C=100                    box constraint: the cost of a training error, > 0
  regression_mode=0        1: regression on numeric targets instead of two classes
  eps_regression=0.7       regression: width of the zone without cost, >= 0
  cache_size_meg=50        kernel column cache in megabytes, > 0
  eps_fin=0.01             stopping tolerance of the solver, >= 0
  eps_shrink=1e-9          tolerance of the shrinking test, >= 0
  eps_bornes=1e-12         tolerance for a coefficient at a bound, >= 0
  n_iter_min_to_shrink=100 shrinking period in iterations, >= 1
  n_max_unshrink=1         restores of the shrunk set before shrinking stops, >= 0
  unshrink_mode=0          1: restore the full set at the optimum of the shrunk one
  sparse_mode=0            set from the input; kept for compatibility

Examples:
  norrigan-train --kernel gaussian --std-dev 100 golub.tsv golub_labels.tsv golub.svm
  norrigan-train --cv 5 --option C=10 golub.tsv golub_labels.tsv
  norrigan-train --kernel rbf --grid --threads 2 golub.tsv golub_labels.tsv golub.svm
)";

} // namespace

int main(int argc, char **argv) {
  holdClosedStandardOutputs();
  // A file size limit then fails a write (16) instead of ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Trains a support vector machine for norrigan from labelled expression samples.",
               "norrigan-train"};
  app.set_help_flag();
  bool help = false;
  app.add_flag("-h,--help", help);
  app.set_version_flag("--version", std::string("norrigan-train ") + NORRIGAN_VERSION);
  Arguments args;
  KernelChoice &kernel = args.setup.kernel;
  kernel.name = "dot";
  const std::vector<std::string> names = kernelNames();
  app.add_option("--kernel", kernel.name, "kernel name")->check(CLI::IsMember(names));
  app.add_option("--std-dev", kernel.stdDev, "width of the gaussian kernel");
  app.add_option("--gamma", kernel.gamma, "width of the gaussian kernel as 1/std-dev^2");
  app.add_option("--width", kernel.width, "width text of the user kernel");
  app.add_option("--degree", kernel.degree, "degree of the polynomial kernel");
  app.add_option("--scale", kernel.scale, "scale of the polynomial and sigmoid kernels");
  app.add_option("--shift", kernel.shift, "shift of the polynomial and sigmoid kernels");
  app.add_option("--option", args.setup.options, "machine option KEY=VALUE (repeatable)")
      ->allow_extra_args(false);
  app.add_option("--max-iter-millions", args.setup.maxIterMillions, "iteration budget in millions");
  app.add_option("--examples", args.examples,
                 "train from an example file: FORMAT FILE, FORMAT one of dense-text, "
                 "dense-binary, sparse-text, sparse-binary")
      ->expected(2)
      ->allow_extra_args(false);
  app.add_option("--cv", args.folds, "K-fold cross-validation instead of writing a model")
      ->check(CLI::PositiveNumber);
  app.add_option("--shuffle", args.plan.shuffleSeed, "shuffle within classes before the folds");
  app.add_option("--threads", args.plan.threads, "threads for folds and settings")
      ->check(CLI::Range(1, 256));
  app.add_flag("--grid", args.grid, "cross-validated search over C and the gaussian width");
  app.add_option("--grid-c", args.gridC, "C values of the grid")
      ->delimiter(',')
      ->allow_extra_args(false);
  app.add_option("--grid-std-dev", args.gridStdDev, "widths of the grid")
      ->delimiter(',')
      ->allow_extra_args(false);
  app.add_option("--positive", args.positive,
                 "with class names in the labels file: the class that gets +1 (default: the "
                 "class of the first line)");
  app.add_flag("--probability", args.probability,
               "fit class probabilities (Platt's sigmoid on 5-fold cross-validated decision "
               "values) into the model");
  app.add_option("--weights", args.weights, "file for the dot model's gene weights");
  app.add_option("--select", args.select, "genes to keep by recursive elimination")
      ->check(CLI::PositiveNumber);
  app.add_option("files", args.positional, "MATRIX LABELS MODEL");
  try {
    app.parse(argc, argv);
    if (help) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : failStandardOutput();
    }
  } catch (const CLI::CallForVersion &e) {
    const int status = app.exit(e);
    std::cout.flush();
    return std::cout && std::fflush(stdout) == 0 ? status : failStandardOutput();
  } catch (const CLI::ParseError &e) {
    return fail(ERR_BASE_PARAMETER, e.what());
  }

  kernel.name = registryKernelName(kernel.name);
  int status;
  std::vector<std::string> warnings;
  try {
    status = run(args, warnings);
  } catch (const FatalError &failure) {
    std::fputs(failure.text().c_str(), stderr);
    if (!failure.detail().empty())
      std::fprintf(stderr, "%s\n", failure.detail().c_str());
    status = failure.status();
  } catch (const std::bad_alloc &) {
    status = fail(ERR_OUT_OF_MEMORY);
  } catch (const std::system_error &failure) { // a thread the system would not start
    status = fail(ERR_OUT_OF_MEMORY, failure.what());
  }
  for (const std::string &warning : warnings)
    if (status == STATUS_OK)
      std::fprintf(stderr, "norrigan-train: warning: %s\n", warning.c_str());
  std::fflush(stdout);
  return status;
}
