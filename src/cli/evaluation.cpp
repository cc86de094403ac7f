// The comparison of a run's labels with known classes (evaluation.h): matching samples and
// classes, the figures, and their text, JSON and picture.
#include "cli/evaluation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "cli/diagnostics.h"
#include "cli/options.h"
#include "common/output_file.h"
#include "common/status.h"
#include "predict/labelling.h"
#include "results/plots.h"
#include "results/text_file.h"

namespace {

// The model's classes as the result writes them: its names, or 1 and -1.
std::vector<std::string> modelClassNames(const LabelledMatrix &rows) {
  // The order fixes the class indices used throughout: without names, index 0 is the positive
  // class "1" and index 1 the negative class "-1".
  if (!rows.classNames.empty())
    return rows.classNames;
  return {"1", "-1"};
}

// Sample i's label as a class index, or -1 for none (missing value, exact 0).
int predictedClass(const LabelledMatrix &rows, std::size_t i) {
  // An empty missing list means that no sample lacks a value, so it must be tested before it is
  // indexed.
  if (!rows.missing.empty() && rows.missing[i])
    return -1;
  const std::int32_t label = rows.labels[i];
  // With classIndices the label already is an index; otherwise its sign is mapped, so 1 gives 0,
  // -1 gives 1 and 0 gives -1, in the order of modelClassNames.
  if (rows.classIndices)
    return label;
  return label > 0 ? 0 : label < 0 ? 1 : -1;
}

// The class index of a labels file row: by name; a +1/-1 row of a two-class model is its positive
// or negative class. Classes the model does not know are added after its own.
class TrueClasses {
public:
  TrueClasses(std::vector<std::string> classes, bool twoClass)
      : classes_(std::move(classes)), known_(static_cast<int>(classes_.size())),
        twoClass_(twoClass) {}

  // Not a pure lookup: a name seen for the first time is appended and takes the next index, so the
  // class list may grow until the last row has been asked for.
  int of(const LabelRow &row) {
    const std::string name =
        !row.className.empty() ? row.className : row.target > 0 ? "1" : "-1";
    // The name is tried before the sign. In a two-class model whose classes are named "-1" and
    // "1", a +1 row therefore gets index 1 by its name, not 0.
    const auto at = std::find(classes_.begin(), classes_.end(), name);
    if (at != classes_.end())
      return static_cast<int>(at - classes_.begin());
    // Reached when the model's classes have other names: with classes A and B, an unnamed -1 row
    // matches neither and becomes index 1, which is B. A row that carries a class name never falls
    // back on its sign.
    if (row.className.empty() && twoClass_)
      return row.target > 0 ? 0 : 1;
    classes_.push_back(name);
    return static_cast<int>(classes_.size()) - 1;
  }
  const std::vector<std::string> &classes() const { return classes_; }
  // The number of classes the model came with. Indices below it are the model's; those from it
  // upwards were added by of().
  int known() const { return known_; }

private:
  // Must stay declared before known_: members are initialised in this order, and known_ takes its
  // value from the size of the list already moved in here.
  std::vector<std::string> classes_;
  int known_;
  bool twoClass_;
};

// One evaluated sample.
struct Pair {
  std::size_t sample;
  int truth;
  // -1 when the sample got no label.
  int predicted;
};

// For class C with one sample and a model of A and B, the middle reads "(A, B): its 1 sample
// counts as labelled wrong".
std::string unknownClassLine(const std::string &name, int samples,
                             const std::vector<std::string> &known) {
  std::string line = "class " + name + " of the known classes is no class of the model (";
  for (std::size_t c = 0; c < known.size(); ++c)
    line += (c ? ", " : "") + known[c];
  line += "): its " + std::to_string(samples) + (samples == 1 ? " sample counts" : " samples count") +
          " as labelled wrong";
  return line;
}

// The ROC of the decision values over the samples of the two known classes that have a value.
void addRoc(const LabelledMatrix &rows, const std::vector<Pair> &pairs, Evaluation &e) {
  // A curve needs one score per sample whose sign separates two classes, so class-index labels and
  // results with several value columns leave auc and roc unset.
  if (rows.classIndices || rows.valueColumns != 1)
    return;
  std::vector<double> scores;
  std::vector<unsigned char> positive;
  // The caller has checked that the model has two classes, so a truth below 2 is one of them and
  // added classes drop out. A sample whose label is 0 still takes part here, unlike in the label
  // counts.
  for (const Pair &p : pairs)
    if (p.truth < 2 && (rows.missing.empty() || !rows.missing[p.sample])) {
      scores.push_back(rows.values[p.sample]);
      // Pushed together with the score, so both vectors stay parallel; class 0 is the positive
      // one.
      positive.push_back(p.truth == 0);
    }
  e.auc = rocAuc(scores, positive);
  e.roc = rocCurve(scores, positive);
}

// Log-loss and Brier score over the samples of known classes that have probabilities.
void addProbabilityScores(const LabelledMatrix &rows, const std::vector<Pair> &pairs,
                          Evaluation &e) {
  const int k = rows.probabilityColumns;
  // The columns are matched to classes by index, so a different number of columns would pair
  // probabilities with the wrong classes.
  if (k == 0 || k != e.modelClasses)
    return;
  std::vector<double> probabilities;
  std::vector<int> truth;
  // A truth of k or more is a class added from the labels file; it has no column, and using it as
  // one would index past the sample's row.
  for (const Pair &p : pairs)
    if (p.truth < k && (rows.missing.empty() || !rows.missing[p.sample])) {
      // Probabilities lie row by row, k to a sample: with k = 3, those of sample 2 start at offset
      // 6.
      const double *first = rows.probabilities.data() + p.sample * static_cast<std::size_t>(k);
      probabilities.insert(probabilities.end(), first, first + k);
      truth.push_back(p.truth);
    }
  e.logLoss = logLoss(probabilities, k, truth);
  e.brierScore = brierScore(probabilities, k, truth);
}

} // namespace

Evaluation evaluateLabels(const LabelledMatrix &rows, const std::vector<LabelRow> &truth,
                          const std::function<void(const std::string &)> &warn) {
  // Keys and pointers borrow from truth, which outlives the map. When a sample occurs in several
  // rows, emplace keeps the first.
  std::unordered_map<std::string_view, const LabelRow *> bySample;
  for (const LabelRow &row : truth)
    bySample.emplace(row.sample, &row);
  TrueClasses classes(modelClassNames(rows), !rows.classIndices);
  Evaluation e;
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < rows.sampleNames.size(); ++i) {
    const auto found = bySample.find(rows.sampleNames[i]);
    // Skipped before classes.of is called, so a class that occurs just in rows for other samples
    // is not added and gets no warning.
    if (found == bySample.end()) {
      ++e.notInTruth;
      continue;
    }
    pairs.push_back({i, classes.of(*found->second), predictedClass(rows, i)});
    e.withoutLabel += pairs.back().predicted < 0;
  }
  // Read after the loop, because of() may have added classes up to the last sample; the confusion
  // matrix needs the final number to size itself.
  e.classes = classes.classes();
  e.modelClasses = classes.known();
  e.confusion = Confusion(static_cast<int>(e.classes.size()));
  for (const Pair &p : pairs)
    e.confusion.add(p.truth, p.predicted);
  // Added classes come after the model's own, so the first modelClasses names are what the warning
  // lists as known.
  const std::vector<std::string> known(e.classes.begin(), e.classes.begin() + e.modelClasses);
  // The confusion matrix must be filled by now, since the warning takes its sample count from it.
  // An added class has at least one sample, the one that brought it in.
  for (int c = e.modelClasses; c < static_cast<int>(e.classes.size()); ++c)
    if (warn)
      warn(unknownClassLine(e.classes[c], e.confusion.classTotal(c), known));
  if (e.modelClasses == 2)
    addRoc(rows, pairs, e);
  addProbabilityScores(rows, pairs, e);
  return e;
}

namespace {

std::string fixed4(double value) {
  // A figure that is not a number is printed as NA, where the JSON report has null.
  if (std::isnan(value))
    return "NA";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

std::string padded(const std::string &text, std::size_t width, bool right) {
  // The sizes are unsigned, so a text wider than the column must be caught before subtracting, or
  // the count of blanks would wrap round to a huge number.
  const std::string blanks(width > text.size() ? width - text.size() : 0, ' ');
  return right ? blanks + text : text + blanks;
}

// Decides whether the text table gets its "none" column, which is left out when all evaluated
// samples have a label.
bool anyWithoutClass(const Evaluation &e) {
  for (int t = 0; t < e.confusion.classes(); ++t)
    if (e.confusion.count(t, -1) > 0)
      return true;
  return false;
}

// The confusion matrix as aligned columns: a row per true class, a column per label.
std::string confusionTable(const Evaluation &e) {
  // The empty first cell stands above the class names, so the header has as many cells as the rows
  // below.
  std::vector<std::string> header = {""};
  header.insert(header.end(), e.classes.begin(), e.classes.begin() + e.modelClasses);
  const bool none = anyWithoutClass(e);
  if (none)
    header.push_back("none");
  std::vector<std::vector<std::string>> table = {header};
  // Rows run over all classes, added ones included, but columns just over the model's: a model of
  // A and B with a known class C gives three rows and two columns, plus "none" if present.
  for (int t = 0; t < e.confusion.classes(); ++t) {
    std::vector<std::string> row = {e.classes[t]};
    for (int p = 0; p < e.modelClasses; ++p)
      row.push_back(std::to_string(e.confusion.count(t, p)));
    if (none)
      row.push_back(std::to_string(e.confusion.count(t, -1)));
    table.push_back(row);
  }
  // The header is part of the table, so a long class name widens its column as a long count does.
  // Widths are counted in bytes.
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto &row : table)
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], row[c].size());
  std::string text;
  for (const auto &row : table) {
    text += "  " + padded(row[0], widths[0], false);
    // Counts are aligned right so that their digits line up; the names in column 0 are aligned
    // left.
    for (std::size_t c = 1; c < row.size(); ++c)
      text += "  " + padded(row[c], widths[c], true);
    text += '\n';
  }
  return text;
}

// For example, 3 and 4 give "(3 of 4)".
std::string countOf(int part, int whole) {
  std::string text = "(";
  text += std::to_string(part);
  text += " of ";
  text += std::to_string(whole);
  return text + ")";
}

} // namespace

std::string evaluationText(const Evaluation &e, const std::string &truthPath) {
  const Confusion &c = e.confusion;
  // The three counts overlap: samples without a label are among those evaluated, while skipped
  // ones are not.
  std::string text = "samples: " + std::to_string(c.total()) + " evaluated against " + truthPath +
                     ", " + std::to_string(e.notInTruth) + " skipped (not in it), " +
                     std::to_string(e.withoutLabel) + " without a label\n";
  text += "accuracy: " + fixed4(c.accuracy()) + " " + countOf(c.correct(), c.total()) + "\n";
  text += "balanced accuracy: " + fixed4(c.balancedAccuracy()) + "\n";
  for (int t = 0; t < c.classes(); ++t)
    text += "recall " + e.classes[t] + ": " + fixed4(c.recall(t)) + " " +
            countOf(c.count(t, t), c.classTotal(t)) + "\n";
  text += "confusion matrix (a row per known class, a column per label):\n" + confusionTable(e);
  // The optional figures get a line just when evaluateLabels set them; one that is set but not a
  // number still prints, as NA.
  if (e.auc)
    text += "ROC AUC: " + fixed4(*e.auc) + " (" + e.classes[0] + " positive)\n";
  if (e.logLoss)
    text += "log-loss: " + fixed4(*e.logLoss) + "\n";
  if (e.brierScore)
    text += "Brier score: " + fixed4(*e.brierScore) + "\n";
  return text;
}

namespace {

// JSON has no NaN, so the null is made explicit here.
nlohmann::ordered_json number(double value) {
  return std::isnan(value) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
}

nlohmann::ordered_json confusionJson(const Evaluation &e) {
  const Confusion &c = e.confusion;
  nlohmann::ordered_json counts = nlohmann::ordered_json::array();
  for (int t = 0; t < c.classes(); ++t) {
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    for (int p = 0; p < e.modelClasses; ++p)
      row.push_back(c.count(t, p));
    // Written even when zero, unlike in the text table, so that a row has modelClasses + 1 counts
    // and matches the columns below, whatever the run.
    row.push_back(c.count(t, -1));
    counts.push_back(row);
  }
  // Built with parentheses from a vector, which gives a JSON array of the names; the "none" added
  // next lines up with the last count of each row.
  nlohmann::ordered_json columns(
      std::vector<std::string>(e.classes.begin(), e.classes.begin() + e.modelClasses));
  columns.push_back("none");
  return {{"rows", e.classes}, {"columns", columns}, {"counts", counts}};
}

} // namespace

std::string evaluationJson(const Evaluation &e, const EvaluationSources &sources) {
  const Confusion &c = e.confusion;
  // One object per class rather than a map keyed by name, so the order of the classes is kept;
  // known_to_model marks those that came with the model.
  nlohmann::ordered_json recall = nlohmann::ordered_json::array();
  for (int t = 0; t < c.classes(); ++t)
    recall.push_back({{"class", e.classes[t]},
                      {"known_to_model", t < e.modelClasses},
                      {"recall", number(c.recall(t))},
                      {"correct", c.count(t, t)},
                      {"samples", c.classTotal(t)}});
  // The ordered type keeps the keys in the order written here, so reports of different runs can be
  // compared line by line.
  nlohmann::ordered_json report = {
      {"norrigan_version", sources.version},
      {"model", sources.model},
      {"matrix", sources.matrix},
      {"truth", sources.truth},
      {"samples",
       {{"evaluated", c.total()},
        {"skipped_not_in_truth", e.notInTruth},
        {"without_label", e.withoutLabel}}},
      {"accuracy", number(c.accuracy())},
      {"correct", c.correct()},
      {"balanced_accuracy", number(c.balancedAccuracy())},
      {"classes", e.classes},
      {"recall", recall},
      {"confusion", confusionJson(e)},
  };
  // A figure that was not computed has no key at all, whereas one computed as not a number appears
  // as null.
  if (e.auc) {
    report["auc"] = number(*e.auc);
    report["positive_class"] = e.classes[0];
  }
  if (e.logLoss)
    report["log_loss"] = number(*e.logLoss);
  if (e.brierScore)
    report["brier_score"] = number(*e.brierScore);
  return report.dump(2) + "\n";
}

std::string evaluationSvg(const Evaluation &e, const std::string &title) {
  // The same test as in the text and JSON: a run with a ROC is drawn as its curve, others as their
  // confusion matrix.
  if (e.auc)
    return rocCurveSvg(e.roc, *e.auc, title);
  return confusionSvg(e.confusion, e.classes, title);
}

Checked<std::vector<LabelRow>> readTruth(const std::string &path,
                                         const std::vector<std::string> &sampleNames,
                                         const std::function<void(const std::string &)> &warn) {
  // These pointers borrow from sampleNames, which must stay unchanged until readLabelFile returns.
  std::vector<const char *> names;
  for (const std::string &name : sampleNames)
    names.push_back(name.c_str());
  Checked<LabelFile> file =
      readLabelFile(path, false, LabelContext{names.data(), static_cast<int>(names.size())});
  // The cause gets the command's prefix here because the caller receives a finished line. The
  // notice below is passed on bare, as warn adds the prefix itself when it prints.
  if (!file.ok())
    return Status(file.status().code(), commandLine(file.status().cause()));
  if (!file->notice.empty() && warn)
    warn(file->notice);
  return std::move(file->rows);
}

namespace {

bool isStandardStream(const char *path) { return std::strcmp(path, "-") == 0; }

} // namespace

// Compares paths and opens nothing, so it has to run before the first output is written;
// afterwards an input could already be overwritten.
Status refuseOutputsOverInputs(const Options &options) {
  std::vector<NamedPath> inputs;
  // A path that was not given is null and is left out. The word beside each path is the name that
  // goes with it into outputClash.
  for (const auto &[path, what] : {std::pair{options.modelPath, "model"},
                                   std::pair{options.inputPath, "matrix"},
                                   std::pair{options.truthPath, "labels"}})
    if (path != nullptr)
      inputs.push_back({path, what});
  std::vector<NamedPath> outputs;
  // A result on standard output names no file, so it cannot clash. resultPath itself must not be
  // null, as it is compared as a string.
  if (!isStandardStream(options.resultPath))
    outputs.push_back({options.resultPath, "result"});
  if (options.reportPath != nullptr)
    outputs.push_back({options.reportPath, "report"});
  if (options.plotPath != nullptr)
    outputs.push_back({options.plotPath, "plot"});
  const std::string clash = outputClash(inputs, outputs);
  // An empty text means no clash; otherwise it is the explanation, returned with the prefix.
  if (clash.empty())
    return Status();
  return Status(ERR_OPEN_OUTPUT, commandLine(clash));
}

Status reportEvaluation(const Options &options, const LabelledMatrix &rows,
                        const std::vector<LabelRow> &truth, const char *version) {
  // The lambda calls the command's own warn, so --quiet silences the lines about unknown classes
  // while the figures are still printed.
  const Evaluation e =
      evaluateLabels(rows, truth, [](const std::string &line) { warn(line.c_str()); });
  const std::string text = evaluationText(e, options.truthPath);
  // When the result itself goes to standard output, the figures move to standard error, so whoever
  // reads the result from a pipe does not get them mixed in.
  std::FILE *stream = isStandardStream(options.resultPath) ? stderr : stdout;
  std::fputs(text.c_str(), stream);
  if (options.reportPath != nullptr) {
    const EvaluationSources sources{options.modelPath, options.inputPath, options.truthPath,
                                    version};
    // A failed report returns at once, so the plot is not written then; the text figures have
    // already been printed.
    if (Status s = writeTextFile(options.reportPath, evaluationJson(e, sources), "report file");
        !s.ok())
      return Status(s.code(), commandLine(s.cause()));
  }
  if (options.plotPath != nullptr) {
    const std::string title = std::string(options.modelPath) + " on " + options.inputPath;
    if (Status s = writeTextFile(options.plotPath, evaluationSvg(e, title), "plot file"); !s.ok())
      return Status(s.code(), commandLine(s.cause()));
  }
  return Status();
}
