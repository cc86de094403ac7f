#include "trainer/workflow.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <variant>

#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "examples/example_files.h"
#include "expression/reader.h"
#include "model/model_metadata.h"
#include "model/weights.h"
#include "predict/gene_match.h"
#include "results/plots.h"
#include "results/text_file.h"
#include "trainer/class_weights.h"
#include "trainer/checks.h"
#include "trainer/class_selection.h"
#include "trainer/evaluation.h"
#include "expression/labels.h"
#include "trainer/grid_table.h"
#include "trainer/one_vs_one.h"
#include "trainer/platt.h"
#include "trainer/provenance.h"
#include "trainer/run_files.h"
#include "trainer/selection.h"
#include "trainer/shape.h"
#include "trainer/width.h"

namespace {

// The solver's progress on a terminal: iterations and gap, a few times a second, cleared at the
// end.
class Progress {
public:
  Progress(StandardSVM &machine, std::FILE *terminal) : terminal_(terminal) {
    if (::isatty(::fileno(terminal)) == 1)
      machine.progress = [this](const SVM &m) { show(m); };
  }
  ~Progress() {
    if (shown_)
      std::fprintf(terminal_, "\r\033[K");
  }
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

private:
  void show(const SVM &m) {
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(250))
      return;
    last_ = now;
    shown_ = true;
    std::fprintf(terminal_, "\r\033[Ktraining: %d iterations, gap %.3g (stops below %.3g)", m.iter,
                 m.gap, m.eps_fin);
  }
  std::FILE *terminal_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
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

// What every form works on: the training set, borrowing the vectors of the matrix or example
// file held here, its names, and what the request comes to on it.
struct Prepared {
  ExpressionMatrix matrix;
  DenseExamples dense;
  SparseExamples sparse;
  TrainingSet set;
  ModelMetadata names;     // the matrix's gene names and the labels' class names
  MachineSetup setup;      // the request's, with the gaussian width from the data when none given
  bool regression = false; // decided once, from the options
  int classes = 2;
  std::vector<std::string> warnings; // about the labels, shown when the run succeeds
  RunRecord *record = nullptr;       // where the forms note what they found, for the run's files
};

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
int foldsOf(const TrainingRequest &request, std::size_t samples) {
  const int folds = request.folds > 0 ? request.folds : request.grid ? 5 : 0;
  return static_cast<std::size_t>(folds) <= samples ? folds : 0;
}

Status loadExamples(const TrainingRequest &request, const ExampleFormat &format, Prepared &run) {
  if (!request.positive.empty())
    return {ERR_BASE_PARAMETER, "--positive needs a labels file whose targets are class names"};
  TrainingSet &set = run.set;
  set.sparse = format.sparse;
  if (format.sparse) {
    run.sparse = readSparseExamples(request.exampleFile, format.binary, 0, true);
    set.dim = run.sparse.dim;
    set.sparseRows = run.sparse.rows;
    set.targets = run.sparse.targets;
  } else {
    run.dense = readDenseExamples(request.exampleFile, format.binary, 0, true);
    set.dim = run.dense.dim;
    set.dense = run.dense.rows;
    set.targets = run.dense.targets;
    addNonZeroLists(set);
  }
  return {};
}

// The labelled samples of the matrix; names gets the matrix's gene names and the labels' class
// names.
Status loadMatrix(const TrainingRequest &request, Prepared &run, Report &report) {
  ExpressionMatrix &matrix = run.matrix;
  if (Status read = matrix.read(request.matrix.c_str()); !read.ok())
    return read;
  if (matrix.nonNumbers.count > 0)
    return {ERR_DATA_CORRUPTED, nonNumberProblem(request.matrix, matrix)};
  Checked<LabelFile> file =
      readLabelFile(request.labels, run.regression, {matrix.sampleNames, matrix.nSamples});
  if (!file.ok())
    return file.status();
  std::vector<LabelRow> &labels = file->rows;
  if (!file->notice.empty())
    report.remark(file->notice);
  Checked<std::vector<std::string>> classes = assignClasses(labels, request.positive);
  if (!classes.ok())
    return classes.status();
  run.names.classNames = std::move(*classes);
  if (!run.regression)
    run.warnings = smallClassWarnings(labels, foldsOf(request, labels.size()));
  run.names.geneNames = geneNamesOf(matrix);
  Checked<TrainingSet> set =
      selectSamples(matrix.samples, matrix.sampleNames, matrix.nSamples, matrix.nGenes, labels);
  if (!set.ok())
    return set.status();
  run.set = std::move(*set);
  addNonZeroLists(run.set);
  return {};
}

// Why --weights or --select cannot be honoured with the other options; empty when they can.
std::string weightsProblem(const TrainingRequest &request) {
  const char *flag = request.select > 0 ? "--select" : "--weights";
  if (request.select == 0 && request.weights.empty())
    return "";
  if (request.setup.kernel.name != "dot")
    return std::string(flag) + " needs the dot kernel";
  if (request.fromExamples)
    return std::string(flag) + " needs MATRIX and LABELS (gene names), not --examples";
  if (request.select > 0 && request.grid)
    return "--select does not combine with --grid";
  if (!request.weights.empty() && request.model.empty())
    return "--weights needs a model to train (MODEL, no --cv)";
  return "";
}

// Every output over an input, or over another output, is refused before training, with a line
// naming both.
Status refuseOutputsOverInputs(const TrainingRequest &request) {
  std::vector<NamedPath> inputs, outputs;
  if (request.fromExamples)
    inputs = {{request.exampleFile, "example"}};
  else
    inputs = {{request.matrix, "matrix"}, {request.labels, "labels"}};
  if (!request.model.empty())
    outputs.push_back({request.model, "model"});
  if (!request.weights.empty())
    outputs.push_back({request.weights, "weights"});
  if (!request.gridTable.empty())
    outputs.push_back({request.gridTable, "grid table"});
  for (const NamedPath &file : {NamedPath{request.predictionsFile, "predictions"},
                                NamedPath{request.selectedFile, "selected genes"},
                                NamedPath{request.plotFile, "plot"},
                                NamedPath{request.reportFile, "report"}})
    if (!file.path.empty())
      outputs.push_back(file);
  const std::string clash = outputClash(inputs, outputs);
  if (clash.empty())
    return {};
  return {ERR_OPEN_OUTPUT, "norrigan-train: " + clash};
}

// The model file holds the user width as a short text; when that is not the text given, training
// uses the stored width (configureMachine), and the user is told.
void reportStoredWidth(const KernelChoice &choice, Report &report) {
  if (std::string notice = storedTextNotice(choice); !notice.empty())
    report.remark(notice);
}

// Takes the gaussian width from the data when none was given, and says so on its own line.
Status chooseWidth(MachineSetup &setup, const TrainingSet &set, Report &report) {
  const std::optional<DataWidth> width = widthFromData(setup.kernel, set);
  if (!width)
    return {};
  return report.line("gaussian width from the data: std-dev %.17g (median squared distance %.17g "
                     "over %lld pairs of samples)\n",
                     *setup.kernel.real("std-dev"), width->medianSquaredDistance,
                     static_cast<long long>(width->pairs));
}

// The --class-weight text, read before the data: its form, and a model of classes to weigh. An
// empty text when the option is not given.
Checked<ClassWeightText> classWeightText(const TrainingRequest &request, bool regression) {
  if (!request.classWeight)
    return ClassWeightText{};
  if (regression)
    return Status(ERR_BASE_PARAMETER, "--class-weight needs a classification model");
  return parseClassWeights(*request.classWeight);
}

// The checks of the request before anything is read, then the set and what the request comes to
// on it.
Status prepare(const TrainingRequest &request, Report &report, Prepared &run) {
  if (Status status = checkKernelChoice(request.setup.kernel); !status.ok())
    return status;
  if (std::string problem = weightsProblem(request); !problem.empty())
    return {ERR_BASE_PARAMETER, problem};
  if (std::string problem = runFilesProblem(request); !problem.empty())
    return {ERR_BASE_PARAMETER, problem};
  if (Status status = refuseOutputsOverInputs(request); !status.ok())
    return status;
  if (Status status = checkOptions(request.setup.options); !status.ok())
    return status;
  const ExampleFormat *format =
      request.fromExamples ? findExampleFormat(request.exampleFormat) : nullptr;
  if (request.fromExamples && !format)
    return {ERR_UNKNOWN_DATA_FORMAT, "unknown example format: " + request.exampleFormat};
  run.regression = regressionMode(request.setup);
  if (request.probability && run.regression)
    return {ERR_BASE_PARAMETER, "--probability needs a classification model"};
  const Checked<ClassWeightText> classWeights = classWeightText(request, run.regression);
  if (!classWeights.ok())
    return classWeights.status();
  reportStoredWidth(request.setup.kernel, report);

  if (Status status =
          format ? loadExamples(request, *format, run) : loadMatrix(request, run, report);
      !status.ok())
    return status;
  run.classes = std::max(2, static_cast<int>(run.names.classNames.size()));
  if (std::string problem = metadataProblem(run.names, run.set.dim, run.classes, 0);
      !problem.empty() && !request.model.empty())
    return {ERR_DATA_CORRUPTED, "cannot write into the model: " + problem};
  run.setup = request.setup;
  Checked<ClassWeights> weights = resolveClassWeights(*classWeights, run.names.classNames);
  if (!weights.ok())
    return weights.status();
  run.setup.classWeights = std::move(*weights);
  return chooseWidth(run.setup, run.set, report);
}

// Shows the warnings about the labels once the run has succeeded: a failure shows its cause line
// alone.
Status finish(Status status, const Prepared &run, Report &report) {
  if (status.ok())
    for (const std::string &warning : run.warnings)
      report.warning(warning);
  return status;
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
std::string noModelReason(const TrainingSet &set, bool regression, const StandardSVM &machine,
                          int maxIterMillions) {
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
Status writeOutputs(const StandardSVM &machine, const ModelProvenance &provenance,
                    const std::string &path, const std::string &weightsPath) {
  OutputGroup outputs;
  if (int written = writeModel(machine, path, provenance))
    return {written, cannotWrite("model", path, written)};
  if (!weightsPath.empty())
    if (Status written = writeWeights(weightsPath, machine.geneNames, modelWeights(machine));
        !written.ok())
      return written;
  if (!outputs.commit())
    return {ERR_FILE_WRITE, cannotWrite("model", path, ERR_FILE_WRITE)};
  return {};
}

// Trains one machine of setup on every sample of set (with probabilities when asked) and writes
// the model.
Status trainAndWrite(const TrainingSet &set, const MachineSetup &setup, ModelMetadata names,
                     const TrainingRequest &request, bool regression, Report &report) {
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  if (Status status = configureMachine(machine, setup, set.sparse, kernel); !status.ok())
    return status;
  Status trained;
  {
    Progress progress(machine, report.remarks());
    trained = trainOn(machine, set, setup);
  }
  if (trained.code() == ERR_NO_CONVERGENCE)
    return {trained.code(), noModelReason(set, regression, machine, setup.maxIterMillions)};
  if (!trained.ok())
    return trained;
  if (request.probability) {
    Checked<Sigmoid> sigmoid = fitProbability(setup, set);
    if (!sigmoid.ok())
      return sigmoid.status();
    machine.probability = *sigmoid;
  }
  machine.geneNames = std::move(names.geneNames);
  machine.classNames = std::move(names.classNames);
  if (!request.fromExamples)
    machine.trainingShape = measureShape(set);
  if (Status written = writeOutputs(machine, names.provenance, request.model, request.weights);
      !written.ok())
    return written;
  return report.line("trained: %d iterations, %d support vectors (%d at C), bias %.17g\n",
                     machine.iter, machine.n_sv, machine.n_sv_at_bound, machine.b);
}

// Writes the one-vs-one model and, when asked, its pairs' weights, as one group: both files or
// neither.
Status writeClassOutputs(const ClassModel &model, const std::string &path,
                         const std::string &weightsPath) {
  if (weightsPath.empty()) {
    if (int written = writeClassModel(path, model))
      return {written, cannotWrite("model", path, written)};
    return {};
  }
  OutputGroup outputs;
  if (int written = writeClassModel(path, model))
    return {written, cannotWrite("model", path, written)};
  if (Status written =
          writeClassWeights(weightsPath, model.geneNames, model.classNames, pairWeights(model));
      !written.ok())
    return written;
  if (!outputs.commit())
    return {ERR_FILE_WRITE, cannotWrite("model", path, ERR_FILE_WRITE)};
  return {};
}

// Trains a machine per pair of set's classes, the pairs on the request's threads, and writes the
// model (with its weights when asked).
Status trainClasses(const TrainingSet &set, const MachineSetup &setup, ModelMetadata names,
                    const TrainingRequest &request, Report &report) {
  Checked<OneVsOneTraining> trained =
      trainOneVsOne(setup, set, names.classNames, request.probability, request.plan.threads);
  if (!trained.ok())
    return trained.status();
  ClassModel &model = trained->model;
  model.geneNames = std::move(names.geneNames);
  if (!request.fromExamples)
    model.trainingShape = measureShape(set);
  model.provenance = std::move(names.provenance);
  if (Status written = writeClassOutputs(model, request.model, request.weights); !written.ok())
    return written;
  int supportVectors = 0, atBound = 0;
  for (const auto &machine : model.machines) {
    supportVectors += machine->n_sv;
    atBound += machine->n_sv_at_bound;
  }
  return report.line("trained: %d classes one-vs-one, %zu machines, %d iterations, %d support "
                     "vectors (%d at C)\n",
                     static_cast<int>(model.classNames.size()), model.machines.size(),
                     trained->iterations, supportVectors, atBound);
}

// The form's training of the prepared set with setup: one machine, or one per pair; grid: the
// grid's choice when it chose the setup.
Status trainPrepared(const Prepared &run, const MachineSetup &setup, const TrainingRequest &request,
                     Report &report, const std::optional<GridChoice> &grid = std::nullopt) {
  ModelMetadata names = run.names;
  names.provenance = trainingProvenance(request, setup, grid);
  if (run.classes > 2)
    return trainClasses(run.set, setup, std::move(names), request, report);
  return trainAndWrite(run.set, setup, std::move(names), request, run.regression, report);
}

// A comma-separated list of finite numbers above 0; refused at its first bad entry.
Checked<std::vector<double>> numberList(const std::vector<std::string> &items) {
  std::vector<double> values;
  for (const std::string &item : items) {
    char *end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0' || !std::isfinite(value) || !(value > 0))
      return Status(ERR_BASE_PARAMETER, "--grid list entry '" + item + "' is not a number above 0");
    values.push_back(value);
  }
  return values;
}

// The default C values, placed by the kernel's scale on the data; a scale other than 1 (the
// gaussian kernel's) is reported on its own line.
Status scaledGridC(const Prepared &run, std::vector<double> &cValues, Report &report) {
  const double scale = kernelScale(run.setup, run.set);
  cValues = defaultGridC(scale);
  if (!std::isfinite(scale) || !(scale > 0) || scale == 1)
    return {};
  return report.line("kernel scale from the data: median K(x, x) %.17g over %d samples; the "
                     "grid's C values are 2^-5 ... 2^15 divided by it\n",
                     scale, run.set.size());
}

// The grid's settings and folds from the request: C values, widths (empty: the kernel's own)
// and the fold plan.
Status gridPlan(const Prepared &run, const TrainingRequest &request, std::vector<double> &cValues,
                std::vector<double> &widths, FoldPlan &plan, Report &report) {
  const Checked<std::vector<double>> c = numberList(request.gridC);
  const Checked<std::vector<double>> w = numberList(request.gridStdDev);
  // Of two bad lists, the widths' entry is named.
  if (!w.ok())
    return w.status();
  if (!c.ok())
    return c.status();
  cValues = c.value();
  const bool gaussian = run.setup.kernel.name == "gaussian";
  if (!request.gridStdDev.empty())
    widths = w.value();
  else if (gaussian)
    widths = defaultGridWidths(run.setup.kernel.real("std-dev").value_or(10));
  if (!gaussian && !request.gridStdDev.empty())
    return {ERR_BASE_PARAMETER, "--grid-std-dev needs the gaussian kernel"};
  plan = request.plan;
  plan.folds = request.folds > 0 ? request.folds : 5;
  if (Status status = checkFoldCount(plan.folds, run.set.size()); !status.ok())
    return status;
  return request.gridC.empty() ? scaledGridC(run, cValues, report) : Status();
}

// The grid's table, when asked, written once every setting has run, even when every one failed.
Status writeGridTable(const Prepared &run, const TrainingRequest &request,
                      const std::vector<GridRow> &rows) {
  if (request.gridTable.empty())
    return {};
  return writeTextFile(request.gridTable,
                       gridTable(rows, run.names.classNames, run.classes <= 2), "grid table");
}

// Prints the grid's rows and its best; the best setup goes to best, its row to chosen.
Status searchAndReport(const Prepared &run, const TrainingRequest &request, Report &report,
                       MachineSetup &best, GridRow &chosen) {
  std::vector<double> cValues, widths;
  FoldPlan plan;
  if (Status status = gridPlan(run, request, cValues, widths, plan, report); !status.ok())
    return status;
  const bool classes = run.classes > 2;
  const std::vector<std::string> &names = run.names.classNames;
  // Every fold of every setting runs at once on the team; threads left over go to the pairs.
  const int settings = static_cast<int>(cValues.size() * std::max<std::size_t>(1, widths.size()));
  const int pairThreads = threadsPerFold(plan.threads, settings * plan.folds);
  const SetupFolds pairFolds = [&](const MachineSetup &setup) {
    return oneVsOneFolds(setup, names, false, pairThreads);
  };
  const SetupFolds folds = classes ? pairFolds : SetupFolds(machineFolds);
  const std::vector<GridRow> rows =
      gridSearch(run.setup, run.set, taskOf(run.regression, run.classes), run.classes, cValues,
                 widths, plan, folds);
  for (const GridRow &row : rows)
    if (Status status = reportGridRow("grid: ", row, !classes, report); !status.ok())
      return status;
  if (Status status = writeGridTable(run, request, rows); !status.ok())
    return status;
  const int b = bestRow(rows);
  run.record->grid = rows;
  run.record->gridC = cValues;
  run.record->gridWidths = widths;
  run.record->bestRow = b;
  if (b < 0)
    return {rows.front().status.code(), "every setting of the grid failed"};
  best = rowSetup(run.setup, rows[b]);
  chosen = rows[b];
  return reportGridRow("best: ", rows[b], !classes, report);
}

// The cross-validation the request asks for: of training, or of selecting genes and training on
// them; one machine, or one per pair of classes.
Checked<CrossValidationResult> crossValidateRequest(const Prepared &run,
                                                    const TrainingRequest &request,
                                                    const FoldPlan &plan) {
  const std::vector<std::string> &names = run.names.classNames;
  if (run.classes > 2)
    return request.select > 0 ? crossValidateClassSelection(run.setup, run.set, names,
                                                            request.select, plan,
                                                            request.probability)
                              : crossValidateClasses(run.setup, run.set, names, plan,
                                                     request.probability);
  return request.select > 0 ? crossValidateSelection(run.setup, run.set, run.regression,
                                                     request.select, plan, request.probability)
                            : crossValidateMachine(run.setup, run.set, run.regression, plan,
                                                   request.probability);
}

Status crossValidatePrepared(const Prepared &run, const TrainingRequest &request, Report &report) {
  FoldPlan plan = request.plan;
  plan.folds = request.folds;
  Checked<CrossValidationResult> cv = crossValidateRequest(run, request, plan);
  if (!cv.ok())
    return cv.status();
  run.record->crossValidation = *cv;
  if (request.select > 0)
    if (Status status = report.line("selection: %d gene%s chosen anew on each training fold\n",
                                    request.select, request.select == 1 ? "" : "s");
        !status.ok())
      return status;
  return reportCrossValidation(*cv, run.names.classNames, report);
}

// Notes the kept genes in the rank order of their model, when a file of the run lists them: that
// order costs one more training.
Status recordSelection(const Prepared &run, const TrainingRequest &request,
                       const std::vector<int> &genes) {
  if (request.selectedFile.empty() && request.reportFile.empty())
    return {};
  Checked<std::vector<int>> ranked =
      run.classes > 2 ? rankClassGenes(run.setup, run.set, run.names.classNames, genes,
                                       request.plan.threads)
                      : rankGenes(run.setup, run.set, genes);
  if (!ranked.ok())
    return ranked.status();
  run.record->selected = std::move(*ranked);
  return {};
}

Status selectAndTrainPrepared(const Prepared &run, const TrainingRequest &request, Report &report) {
  Checked<Selection> selection =
      run.classes > 2 ? selectClassGenes(run.setup, run.set, run.names.classNames, request.select,
                                         request.plan.threads)
                      : selectGenes(run.setup, run.set, request.select);
  if (!selection.ok())
    return selection.status();
  if (Status status =
          report.line("selection: %zu of %d genes kept after %d rounds of elimination\n",
                      selection->genes.size(), run.set.dim, selection->rounds);
      !status.ok())
    return status;
  ModelMetadata names = run.names;
  names.provenance = trainingProvenance(request, run.setup);
  names.geneNames.clear();
  for (int gene : selection->genes) {
    names.geneNames.push_back(run.names.geneNames[static_cast<std::size_t>(gene)]);
    if (Status status = report.line("kept: %s\n", names.geneNames.back().c_str()); !status.ok())
      return status;
  }
  if (Status status = recordSelection(run, request, selection->genes); !status.ok())
    return status;
  const GeneSubset subset(run.set, selection->genes);
  if (run.classes > 2)
    return trainClasses(subset.set(), run.setup, std::move(names), request, report);
  return trainAndWrite(subset.set(), run.setup, std::move(names), request, run.regression, report);
}

Status searchGridPrepared(const Prepared &run, const TrainingRequest &request, Report &report) {
  MachineSetup best;
  GridRow chosen;
  if (Status status = searchAndReport(run, request, report, best, chosen); !status.ok())
    return status;
  if (request.model.empty())
    return {};
  return trainPrepared(run, best, request, report, gridChoiceOf(chosen));
}

// The names of the set's samples in set order: the matrix columns the set borrows, or the
// examples' numbers counted from 1.
std::vector<std::string> sampleNamesOf(const Prepared &run) {
  std::vector<std::string> names;
  if (run.matrix.samples == nullptr) {
    for (int i = 1; i <= run.set.size(); ++i)
      names.push_back(std::to_string(i));
    return names;
  }
  std::map<const double *, int> column;
  for (int c = 0; c < run.matrix.nSamples; ++c)
    column[run.matrix.samples[c]] = c;
  for (const double *sample : run.set.dense)
    names.emplace_back(run.matrix.sampleNames[column.at(sample)]);
  return names;
}

// What the run's files need to know of the prepared set.
void startRecord(const Prepared &run, RunRecord &record) {
  record.sampleNames = sampleNamesOf(run);
  record.targets = run.set.targets;
  record.task = taskOf(run.regression, run.classes);
  if (!run.regression)
    record.classNames = run.names.classNames.empty() ? std::vector<std::string>{"+1", "-1"}
                                                     : run.names.classNames;
  record.geneNames = run.names.geneNames;
  record.dimensions = run.set.dim;
  record.setup = run.setup;
}

// Prepares the run and does the form's work on it; then writes the files that describe it.
Status runForm(const TrainingRequest &request, Report &report,
               Status (*form)(const Prepared &, const TrainingRequest &, Report &)) {
  Prepared run;
  if (Status status = prepare(request, report, run); !status.ok())
    return status;
  RunRecord record;
  startRecord(run, record);
  run.record = &record;
  Status status = form(run, request, report);
  if (status.ok())
    status = writeRunFiles(request, record);
  return finish(status, run, report);
}

Status trainPreparedModel(const Prepared &run, const TrainingRequest &request, Report &report) {
  return trainPrepared(run, run.setup, request, report);
}

} // namespace

Status trainModel(const TrainingRequest &request, Report &report) {
  return runForm(request, report, trainPreparedModel);
}

Status selectAndTrain(const TrainingRequest &request, Report &report) {
  return runForm(request, report, selectAndTrainPrepared);
}

Status crossValidateTraining(const TrainingRequest &request, Report &report) {
  return runForm(request, report, crossValidatePrepared);
}

Status searchGrid(const TrainingRequest &request, Report &report) {
  return runForm(request, report, searchGridPrepared);
}
