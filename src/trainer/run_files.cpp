/*
 * Makes the text of each file that describes a finished run, then writes the requested ones
 * together. runFilesProblem refuses option combinations that would leave a file without its data,
 * and the text functions rely on that when they read the optional cross-validation. writeRunFiles
 * walks a table that pairs each path with a function making its text from the request and the
 * RunRecord, and commits the group after the last write. Samples, targets and names are matched by
 * position throughout, so the vectors of a RunRecord have to stay in the same order.
 */
#include "trainer/run_files.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <memory>
#include <variant>

#include "common/number_text.h"
#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "model/one_vs_one.h"
#include "predict/predict.h"
#include "results/metrics.h"
#include "results/plots.h"
#include "results/text_file.h"
#include "trainer/class_weights.h"
#include "trainer/report.h"
#include "trainer/workflow.h"

namespace {

// Concatenation by appending (GCC 12 warns falsely on some chains of string operator+).
template <typename... Parts> std::string cat(const Parts &...parts) {
  // The left fold expands to ((text += a) += b) and so on, so the parts land in the order given.
  std::string text;
  (text += ... += parts);
  return text;
}

// Keys stay in the order they are written, so the report reads top-down as the run went.
using Json = nlohmann::ordered_json;

// A figure, or null when it is not a number (JSON has no NaN).
Json figure(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// The class index of a target: two classes +1 first; more, the target itself.
int truthOf(const RunRecord &record, double target) {
  // Two-class targets are told apart by sign, while with more classes the target already is the
  // index: 2.0 gives class 2.
  if (record.task == Task::twoClasses)
    return target > 0 ? kPositive : kNegative;
  return static_cast<int>(target);
}

// True when every sample's outcome holds a probability per class.
bool hasProbabilities(const RunRecord &record, const CrossValidationResult &cv) {
  // Without this test, an empty sample list would pass the loop unchallenged, and in regression,
  // where there are no class names, empty probability lists would match a count of 0.
  if (cv.samples.empty() || record.classNames.empty())
    return false;
  // One sample without a full set drops the probability columns for the whole table, since the
  // header is shared by all rows.
  for (const SampleOutcome &sample : cv.samples)
    if (sample.probabilities.size() != record.classNames.size())
      return false;
  return true;
}

// Appends TAB and a cell.
void addCell(std::string &line, const std::string &cell) {
  line += '\t';
  line += cell;
}

// The cells here have to match those of predictionsLine in number and order; a column added to one
// needs its counterpart in the other.
std::string predictionsHeader(const RunRecord &record, bool probabilities) {
  std::string header = "sample\tfold\tclass";
  // In regression the class column stays in the header, and the rows put the sample's target value
  // there.
  if (record.task == Task::regression) {
    addCell(header, "prediction");
  } else if (record.task == Task::twoClasses) {
    addCell(header, "label");
    addCell(header, "value");
  } else {
    addCell(header, "label");
    for (const auto &[i, j] : classPairs(static_cast<int>(record.classNames.size())))
      addCell(header, cat(record.classNames[i], " vs ", record.classNames[j]));
  }
  if (probabilities)
    for (const std::string &name : record.classNames)
      addCell(header, name);
  return header + '\n';
}

// The class a sample was given: two classes by the sign of its decision value ("0" for a decision
// of exactly 0, as labelling writes it), more by its vote.
std::string labelText(const RunRecord &record, double value) {
  // With more than two classes the value is the index of the winning class, not a decision value,
  // so 1.0 names classNames[1].
  if (record.task == Task::classes)
    return record.classNames[static_cast<std::size_t>(value)];
  const int label = labelOf(value);
  return label > 0 ? record.classNames[kPositive] : label < 0 ? record.classNames[kNegative] : "0";
}

std::string predictionsLine(const RunRecord &record, std::size_t i, const SampleOutcome &sample,
                            bool probabilities) {
  // The index i has to mean the same sample in targets, sampleNames and the cross-validation's
  // samples.
  const double target = record.targets[i];
  std::string line = record.sampleNames[i];
  // Folds are counted from 0 in the outcome and from 1 in the table, so fold 0 is written as 1.
  addCell(line, std::to_string(sample.fold + 1));
  if (record.task == Task::regression) {
    addCell(line, shortestText(target));
    addCell(line, shortestText(sample.value));
    return line + '\n';
  }
  addCell(line, record.classNames[static_cast<std::size_t>(truthOf(record, target))]);
  addCell(line, labelText(record, sample.value));
  if (record.task == Task::twoClasses)
    addCell(line, shortestText(sample.value));
  // These cells fall under the "A vs B" headings, so pairValues has to follow the order of
  // classPairs.
  for (double value : sample.pairValues)
    addCell(line, shortestText(value));
  if (probabilities)
    for (double p : sample.probabilities)
      addCell(line, shortestText(p));
  return line + '\n';
}

// "gene<TAB>rank" lines of genes (dimension indexes) in the order given, after lead.
std::string rankedLines(const RunRecord &record, const std::vector<int> &genes,
                        const std::string &lead) {
  std::string text;
  for (std::size_t r = 0; r < genes.size(); ++r) {
    text += lead;
    text += record.geneNames[static_cast<std::size_t>(genes[r])];
    // The rank is the position in the list, not a stored value: the first gene gets 1, and
    // counting starts again with each call.
    addCell(text, std::to_string(r + 1));
    text += '\n';
  }
  return text;
}

// The JSON counterpart of rankedLines: the same names and the same ranks from 1, as an array of
// objects.
Json rankedGenes(const RunRecord &record, const std::vector<int> &genes) {
  Json list = Json::array();
  for (std::size_t r = 0; r < genes.size(); ++r)
    list.push_back(
        {{"gene", record.geneNames[static_cast<std::size_t>(genes[r])]}, {"rank", r + 1}});
  return list;
}

// The C the machine trains with: the last C option, else the machine's default.
double trainingC(const MachineSetup &setup) {
  // Configuring a throwaway machine lets the options be applied by the same code as in training,
  // so the reported C cannot drift from a second reading of them here.
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  // The options were checked before the run; a machine they cannot configure keeps its default.
  (void)configureMachine(machine, setup, false, kernel);
  return machine.C;
}

Json kernelJson(const KernelChoice &kernel) {
  // Starting from an empty object makes a kernel with no given parameters print as {} rather than
  // null.
  Json parameters = Json::object();
  // A lambda in C++17 cannot capture a structured binding directly, hence the alias flag for name.
  // Visiting the variant stores each value with its own type, so an integer parameter stays an
  // integer in the JSON.
  for (const auto &[name, value] : kernel.given)
    std::visit([&, &flag = name](const auto &v) { parameters[flag] = v; }, value);
  return {{"name", kernel.name}, {"parameters", parameters}};
}

// The folds of the run's cross-validation; 0 when there was none.
int foldsOf(const TrainingRequest &request, const RunRecord &record) {
  // In a grid run the number comes from the first row's result, as the rows carry the folds they
  // were run with.
  if (!record.grid.empty())
    return record.grid.front().result.folds;
  return request.folds;
}

Json settingsJson(const TrainingRequest &request, const RunRecord &record) {
  const int folds = foldsOf(request, record);
  // Settings that were not given are written as null instead of being left out, so these keys are
  // present in each report. Both arms of each conditional are wrapped in Json because they need a
  // common type. The class weights are the exception: their key appears only when the option was
  // given and its text parses.
  Json settings = {
      {"kernel", kernelJson(record.setup.kernel)},
      {"C", trainingC(record.setup)},
      {"options", record.setup.options},
      {"max_iter_millions", record.setup.maxIterMillions},
      {"regression", record.task == Task::regression},
      {"probability", request.probability},
      {"folds", folds > 0 ? Json(folds) : Json(nullptr)},
      {"shuffle", request.plan.shuffleSeed ? Json(*request.plan.shuffleSeed) : Json(nullptr)},
      {"threads", request.plan.threads},
      {"grid", request.grid},
      {"select", request.select > 0 ? Json(request.select) : Json(nullptr)}};
  // Only when given, so that a report without it reads as before.
  if (request.classWeight)
    if (Checked<ClassWeightText> weights = parseClassWeights(*request.classWeight); weights.ok())
      settings["class_weight"] = classWeightsText(*weights);
  return settings;
}

Json dataJson(const TrainingRequest &request, const RunRecord &record) {
  Json data = Json::object();
  // The set comes either from one example file or from a matrix with its labels, and only the
  // paths that apply are written.
  if (request.fromExamples) {
    data["examples"] = {{"format", request.exampleFormat}, {"file", request.exampleFile}};
  } else {
    data["matrix"] = request.matrix;
    data["labels"] = request.labels;
  }
  data["samples"] = record.targets.size();
  data["genes"] = record.dimensions;
  if (record.task != Task::regression) {
    // Counts start at 0 for each named class, so a class without samples is still listed. truthOf
    // gives the index into classNames, which keeps counts[k] and classNames[k] about the same
    // class.
    std::vector<int> counts(record.classNames.size(), 0);
    for (double target : record.targets)
      ++counts[static_cast<std::size_t>(truthOf(record, target))];
    Json classes = Json::array();
    for (std::size_t k = 0; k < counts.size(); ++k)
      classes.push_back({{"name", record.classNames[k]}, {"samples", counts[k]}});
    data["classes"] = classes;
  }
  return data;
}

// A cross-validation's figures: the classes' counts and recalls, the accuracies and the
// out-of-fold figures; in regression the mean squared error and R-squared.
Json figuresJson(const RunRecord &record, const CrossValidationResult &cv, bool probability) {
  Json figures = {{"folds", cv.folds}, {"samples", cv.total}};
  if (cv.regression) {
    figures["mean_squared_error"] = figure(cv.meanSquaredError);
    figures["r_squared"] = figure(cv.rSquared);
  } else {
    figures["correct"] = cv.correct;
    // The cast avoids integer division: 37 of 38 would otherwise become 0.
    figures["accuracy"] = figure(static_cast<double>(cv.correct) / cv.total);
    figures["balanced_accuracy"] = figure(cv.balancedAccuracy);
    Json classes = Json::array();
    for (std::size_t k = 0; k < cv.classes.size(); ++k) {
      const ClassTally &tally = cv.classes[k];
      // A class beyond the known names is called by its index. A class with no samples has a
      // recall of 0/0, which is NaN and reaches the report as null through figure.
      classes.push_back(
          {{"name", k < record.classNames.size() ? record.classNames[k] : std::to_string(k)},
           {"samples", tally.total},
           {"correct", tally.correct},
           {"predicted", tally.predicted},
           {"recall", figure(static_cast<double>(tally.correct) / tally.total)}});
    }
    figures["classes"] = classes;
    if (record.task == Task::twoClasses)
      figures["auc"] = figure(cv.auc);
    // These keys depend on the request, not on the values: when probabilities were asked for but a
    // figure is not finite, the key is there with null.
    if (probability) {
      figures["log_loss"] = figure(cv.logLoss);
      figures["brier_score"] = figure(cv.brierScore);
    }
  }
  figures["mean_support_vectors"] = figure(cv.supportVectors);
  return figures;
}

Json gridRowJson(const RunRecord &record, const GridRow &row) {
  Json json = {{"C", row.C},
               {"std_dev", row.stdDev ? Json(*row.stdDev) : Json(nullptr)},
               {"status", row.status.code()}};
  // A failed row ends here with its message and has no figures key, so a reader of the report
  // should look at status first.
  if (!row.status.ok()) {
    json["error"] = shortMessage(row.status.code());
    return json;
  }
  // Passing false leaves log-loss and Brier score out of grid rows, even in a run with
  // --probability.
  json["figures"] = figuresJson(record, row.result, false);
  return json;
}

Json gridJson(const RunRecord &record) {
  Json rows = Json::array();
  for (const GridRow &row : record.grid)
    rows.push_back(gridRowJson(record, row));
  // The best row is written out again in full, so a reader need not search the rows for it. A
  // negative bestRow means that none was chosen and gives null.
  return {{"rows", rows},
          {"best", record.bestRow >= 0
                       ? gridRowJson(record, record.grid[static_cast<std::size_t>(record.bestRow)])
                       : Json(nullptr)}};
}

Json selectionJson(const TrainingRequest &request, const RunRecord &record) {
  Json selection = {{"keep", request.select}};
  // These genes belong to the selection on the whole set. The folds below each made their own
  // selection, so their lists can differ from this one and from each other.
  if (!record.selected.empty())
    selection["genes"] = rankedGenes(record, record.selected);
  if (record.crossValidation && !record.crossValidation->genes.empty()) {
    Json folds = Json::array();
    const std::vector<std::vector<int>> &genes = record.crossValidation->genes;
    for (std::size_t fold = 0; fold < genes.size(); ++fold)
      folds.push_back({{"fold", fold + 1}, {"genes", rankedGenes(record, genes[fold])}});
    selection["folds"] = folds;
  }
  return selection;
}

Json modelJson(const TrainingRequest &request) {
  Json model = {{"path", request.model}, {"norrigan_version", request.version}};
  if (!request.weights.empty())
    model["weights"] = request.weights;
  return model;
}

// One file of the run: its path, what it is (for the lines that name it), and its text.
struct RunFile {
  // A reference into the request, so a RunFile must not outlive it.
  const std::string &path;
  const char *what;
  // A function rather than a finished text, so that the text is made only for files that were
  // asked for. This matters for plots and predictions, which read a cross-validation that other
  // runs do not have.
  std::string (*text)(const TrainingRequest &, const RunRecord &);
};

std::string predictionsText(const TrainingRequest &, const RunRecord &record) {
  // The optional is read without a test: runFilesProblem turns down --predictions unless there is
  // --cv and no --grid.
  return predictionsTable(record, *record.crossValidation);
}
std::string selectedText(const TrainingRequest &, const RunRecord &record) {
  return selectedTable(record);
}
std::string plotText(const TrainingRequest &, const RunRecord &record) { return runPlot(record); }

} // namespace

std::string runFilesProblem(const TrainingRequest &request) {
  // A fold count of 0 stands for a run without --cv. The tests run in order and the first that
  // applies gives the message, so a request with several problems reports one at a time.
  if (!request.predictionsFile.empty() && (request.folds == 0 || request.grid))
    return "--predictions needs --cv (without --grid)";
  if (!request.gridTable.empty() && !request.grid)
    return "--grid-table needs --grid";
  if (!request.selectedFile.empty() && request.select == 0)
    return "--selected needs --select";
  if (!request.plotFile.empty() && request.folds == 0 && !request.grid)
    return "--plot needs --cv or --grid";
  // runPlot has no picture for regression; without this refusal such a run would go on to its
  // confusion matrix with no classes.
  if (!request.plotFile.empty() && regressionMode(request.setup))
    return "--plot needs classes, not regression";
  return "";
}

std::string predictionsTable(const RunRecord &record, const CrossValidationResult &cv) {
  // Decided once for the table and passed to header and rows alike, so that their columns agree.
  const bool probabilities = hasProbabilities(record, cv);
  std::string text = predictionsHeader(record, probabilities);
  for (std::size_t i = 0; i < cv.samples.size(); ++i)
    text += predictionsLine(record, i, cv.samples[i], probabilities);
  return text;
}

std::string selectedTable(const RunRecord &record) {
  // Without genes per fold the table has two columns and comes from record.selected; otherwise the
  // folds' own lists are written and record.selected is not used.
  if (!record.crossValidation || record.crossValidation->genes.empty())
    return "gene\trank\n" + rankedLines(record, record.selected, "");
  std::string text = "fold\tgene\trank\n";
  const std::vector<std::vector<int>> &genes = record.crossValidation->genes;
  // The fold number goes in front of each line as its lead, so the second fold's best gene starts
  // with 2 and has rank 1.
  for (std::size_t fold = 0; fold < genes.size(); ++fold)
    text += rankedLines(record, genes[fold], std::to_string(fold + 1) + "\t");
  return text;
}

std::string runReport(const TrainingRequest &request, const RunRecord &record) {
  Json report = {{"program", "norrigan-train"},
                 {"settings", settingsJson(request, record)},
                 {"data", dataJson(request, record)}};
  // From here on a section is added only when that part of the run took place, so a missing key
  // means it was not done.
  if (record.crossValidation)
    report["cross_validation"] = figuresJson(record, *record.crossValidation, request.probability);
  if (!record.grid.empty())
    report["grid"] = gridJson(record);
  if (request.select > 0)
    report["selection"] = selectionJson(request, record);
  if (!request.model.empty())
    report["model"] = modelJson(request);
  // Names come from the user's files and need not be UTF-8: a byte that is not becomes U+FFFD.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string runPlot(const RunRecord &record) {
  // The grid has to be looked at first, since a grid run may hold no cross-validation for the code
  // below to read.
  if (!record.grid.empty())
    return gridPlot(record.gridC, record.gridWidths, record.grid,
                    "norrigan-train --grid: " + record.setup.kernel.name + " kernel");
  const CrossValidationResult &cv = *record.crossValidation;
  const std::string title = std::to_string(cv.folds) + "-fold cross-validation";
  if (record.task == Task::twoClasses) {
    std::vector<double> values;
    std::vector<unsigned char> positive;
    // Both vectors are filled in the same pass, because rocCurve pairs them by position. Labels
    // come from the sign of the target, matching truthOf.
    for (std::size_t i = 0; i < cv.samples.size(); ++i) {
      values.push_back(cv.samples[i].value);
      positive.push_back(record.targets[i] > 0 ? 1 : 0);
    }
    return rocCurveSvg(rocCurve(values, positive), cv.auc, "ROC curve, " + title);
  }
  // With more classes a sample's value is the index of the class it was given, so it can be
  // counted directly against the true index.
  Confusion confusion(static_cast<int>(record.classNames.size()));
  for (std::size_t i = 0; i < cv.samples.size(); ++i)
    confusion.add(truthOf(record, record.targets[i]), static_cast<int>(cv.samples[i].value));
  return confusionSvg(confusion, record.classNames, "Confusion matrix, " + title);
}

std::string gridPlot(const std::vector<double> &cValues, const std::vector<double> &widths,
                     const std::vector<GridRow> &rows, const std::string &lead) {
  // One entry per row, failed or not: skipping a failed row would move the later ones to the wrong
  // C and width.
  std::vector<std::optional<double>> balancedAccuracy;
  for (const GridRow &row : rows)
    balancedAccuracy.push_back(row.status.ok() ? std::optional(row.result.balancedAccuracy)
                                               : std::nullopt);
  const int folds = rows.empty() ? 0 : rows.front().result.folds;
  return gridHeatmapSvg(cValues, widths, balancedAccuracy, "std-dev",
                        lead + ", " + std::to_string(folds) + "-fold cross-validation");
}

Status writeRunFiles(const TrainingRequest &request, const RunRecord &record) {
  const RunFile files[] = {{request.predictionsFile, "predictions file", predictionsText},
                           {request.selectedFile, "selected genes file", selectedText},
                           {request.plotFile, "plot file", plotText},
                           {request.reportFile, "report file", runReport}};
  // A run that asks for no files returns before a group is opened.
  bool any = false;
  for (const RunFile &file : files)
    any = any || !file.path.empty();
  if (!any)
    return {};
  // The group has to exist before the first file is written and be committed after the last. An
  // early return on a failed write skips the commit, so the files written before it are not put in
  // place.
  OutputGroup group;
  for (const RunFile &file : files)
    if (!file.path.empty())
      if (Status written = writeTextFile(file.path, file.text(request, record), file.what);
          !written.ok())
        return written;
  // errno is read straight after the failed commit, before another call can change it.
  if (!group.commit())
    return {ERR_FILE_WRITE, "cannot put the run's files in place: " + errorText(errno)};
  return {};
}
