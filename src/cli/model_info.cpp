/*
 * Turns a loaded model into "field: value" text and writes it to standard output. printModelInfo
 * loads the model and picks one of two descriptions: one for a single machine, one that sums up
 * the machines of a one-vs-one model. Both put a fixed table of fields first and end with the
 * training data summary, after which the training record is appended. Parts a model does not hold
 * add no line, so the pieces can be joined without checks. The text is complete before the first
 * byte is written, so a load that throws prints no partial description.
 */
#include "cli/model_info.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/number_text.h"
#include "common/status.h"
#include "kernels/registry.h"
#include "machine/machine.h"
#include "model/one_vs_one.h"
#include "model/provenance.h"
#include "predict/probability.h"

namespace {

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// "positive, negative".
std::string joined(const std::vector<std::string> &names) {
  std::string text;
  // The separator depends on the text so far, so an empty list gives an empty string and one name
  // stands without a comma.
  for (const std::string &name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A figure for a person to read: four significant digits.
std::string brief(double value) {
  char text[32];
  // %g switches to an exponent for large or tiny figures: 123456 becomes "1.235e+05".
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// The median of values (the middle one, or halfway between the middle two); reorders values.
double median(std::vector<double> &values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  // For 1, 2, 4, 10 half is 2, so the result is 2 + (4 - 2) / 2 = 3. Adding half the difference
  // avoids the overflow that summing two huge values could cause. values must not be empty, as the
  // even branch reads values[half - 1].
  return values.size() % 2 ? values[half] : values[half - 1] + (values[half] - values[half - 1]) / 2;
}

// Two lines summing up the training data a model remembers; nothing for a model without it.
std::string describeShape(const TrainingShape &shape) {
  if (shape.empty())
    return "";
  // Five quantiles in rising order: 1%, 25%, 50%, 75% and 99%.
  const auto &q = shape.valueQuantiles;
  std::string text = "training data: " + std::to_string(shape.samples) + " samples; values 1% " +
                     brief(q[0]) + ", 25% " + brief(q[1]) + ", median " + brief(q[2]) + ", 75% " +
                     brief(q[3]) + ", 99% " + brief(q[4]) + "\n";
  // Copies, because the shape is const and median sorts the list it is given.
  std::vector<double> means, sds;
  for (const GeneShape &gene : shape.genes) {
    means.push_back(gene.mean);
    sds.push_back(gene.sd);
  }
  // These are iterators into means, dereferenced below, so the shape needs at least one gene here.
  const auto [lowest, highest] = std::minmax_element(means.begin(), means.end());
  return text + "gene means: " + brief(*lowest) + " to " + brief(*highest) + "; sd median " +
         brief(median(sds)) + "\n";
}

// How the width was chosen, in words.
const char *widthWords(WidthSource source) {
  // There is no default case, so a compiler that checks enum switches can point out a new source
  // without words. none falls out to the empty string.
  switch (source) {
  case WidthSource::commandLine:
    return "given on the command line";
  case WidthSource::data:
    return "from the data's median distance";
  case WidthSource::kernelDefault:
    return "the kernel's default";
  case WidthSource::grid:
    return "chosen by the grid";
  case WidthSource::none:
    break;
  }
  return "";
}

std::string percent(double fraction) {
  char text[32];
  // 0.9375 becomes "93.75%"; the doubled %% prints one percent sign.
  std::snprintf(text, sizeof text, "%.2f%%", 100.0 * fraction);
  return text;
}

// The grid's choice as the training command's "best:" line states it.
std::string describeGrid(const GridChoice &grid) {
  std::string text = "grid: " + std::to_string(grid.folds) + " folds, C " + shortestText(grid.C);
  if (grid.stdDev)
    text += ", std-dev " + shortestText(*grid.stdDev);
  // A regression grid has errors instead of accuracies, so it returns here with its own ending.
  if (grid.regression) {
    char figures[96];
    std::snprintf(figures, sizeof figures, ": mean squared error %g, R-squared %g",
                  grid.meanSquaredError, grid.rSquared);
    return text + figures + "\n";
  }
  return text + ": accuracy " + percent(grid.accuracy) + ", balanced accuracy " +
         percent(grid.balancedAccuracy) + "\n";
}

// What the model records of its training, a line per kind; nothing for a model without it.
std::string describeProvenance(const ModelProvenance &provenance) {
  std::string text;
  if (!provenance.trainedBy.empty())
    text += "trained by: " + provenance.trainedBy + "\n";
  // setting gives a pointer that is null when the model records no such setting; C then has no
  // line.
  if (const std::string *c = provenance.setting("C"))
    text += "C: " + *c + "\n";
  std::string others;
  // C is passed over here because it already has its own line above.
  for (const ModelSetting &setting : provenance.settings)
    if (setting.name != "C")
      others += (others.empty() ? "" : ", ") + setting.name + " " + setting.value;
  if (!others.empty())
    text += "settings: " + others + "\n";
  // widthWords has no words for none, so the test keeps a bare "width: " line out.
  if (provenance.width != WidthSource::none)
    text += std::string("width: ") + widthWords(provenance.width) + "\n";
  if (provenance.grid)
    text += describeGrid(*provenance.grid);
  return text;
}

} // namespace

ModelNames modelNames(const StandardSVM &machine) {
  return {!machine.geneNames.empty(), !machine.classNames.empty()};
}

std::string describeKernel(const StandardSVM &machine) {
  // The kernel is looked up by its type number; one the registry does not list is described as
  // "unknown", without parameters.
  const KernelKind *kind = findKernelKind(machine.kernel->kernelType);
  if (kind == nullptr)
    return "unknown";
  const KernelParameters values = machine.kernel->parameterValues();
  std::string text = kind->name;
  // Values and names are paired by position, so the registry's parameter order must match that of
  // parameterValues. The loop stops at the shorter list, which keeps both indexes in range.
  for (std::size_t i = 0; i < values.size() && i < kind->parameters.size(); ++i) {
    text += i == 0 ? " (" : ", ";
    text += kind->parameters[i].name;
    text += ' ';
    // A parameter is a variant: text is taken as it stands, a double goes through shortestText,
    // and other types go through std::to_string.
    text += std::visit(
        [](const auto &value) -> std::string {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>)
            return value;
          else if constexpr (std::is_same_v<T, double>)
            return shortestText(value);
          else
            return std::to_string(value);
        },
        values[i]);
  }
  // The bracket opened before the first parameter is closed here; a kernel without values is its
  // bare name.
  return values.empty() ? text : text + ")";
}

std::string describeModel(const StandardSVM &machine) {
  const ModelNames names = modelNames(machine);
  // The table's order is the order of the printed lines.
  const std::pair<const char *, std::string> fields[] = {
      {"kernel", describeKernel(machine)},
      {"dimension", std::to_string(machine.dim)},
      {"support vectors", std::to_string(machine.n_sv)},
      {"bias", shortestText(machine.b)},
      {"regression", yesNo(machine.regression_mode)},
      {"storage", machine.sparse_mode ? "sparse" : "dense"},
      {"gene names", names.genes ? "yes (" + std::to_string(machine.geneNames.size()) + ")" : "no"},
      {"class names", names.classes ? "yes (" + joined(machine.classNames) + ")" : "no"},
  };
  std::string text;
  for (const auto &[name, value] : fields)
    text += std::string(name) + ": " + value + "\n";
  // The sigmoid is optional, so its line stays outside the table and appears only when the machine
  // holds one.
  if (machine.probability)
    text += "probability: " + shortestText(machine.probability->a) + " " +
            shortestText(machine.probability->b) + "\n";
  return text + describeShape(machine.trainingShape);
}

std::string describeModel(const ClassModel &model) {
  // The kernel, dimension and storage lines are read from this machine alone, so they hold for the
  // model only while its pairs share them. The list of machines must not be empty.
  const StandardSVM &first = *model.machines.front();
  int supportVectors = 0;
  // A plain sum over the machines, not a count of distinct samples: one that serves in two pairs
  // is counted twice.
  for (const auto &machine : model.machines)
    supportVectors += machine->n_sv;
  std::vector<std::string> pairs;
  // Each pair holds two indexes into classNames, so three classes A, B and C give three "X vs Y"
  // names.
  for (const auto &[i, j] : classPairs(static_cast<int>(model.classNames.size())))
    pairs.push_back(model.classNames[i] + " vs " + model.classNames[j]);
  const std::size_t genes = model.geneNames.size();
  const std::pair<const char *, std::string> fields[] = {
      {"kernel", describeKernel(first)},
      {"dimension", std::to_string(first.dim)},
      {"classes", std::to_string(model.classNames.size()) + " (" + joined(model.classNames) + ")"},
      {"pairs", std::to_string(pairs.size()) + " (" + joined(pairs) + ")"},
      {"support vectors", std::to_string(supportVectors)},
      {"storage", first.sparse_mode ? "sparse" : "dense"},
      {"gene names", genes > 0 ? "yes (" + std::to_string(genes) + ")" : "no"},
      {"probabilities", yesNo(allSigmoids(model))},
  };
  std::string text;
  for (const auto &[name, value] : fields)
    text += std::string(name) + ": " + value + "\n";
  return text + describeShape(model.trainingShape);
}

Status printModelInfo(const char *modelPath) {
  const ClassModel model = readClassModel(modelPath);
  // A model that is not one-vs-one is described through its first machine, which has the bias,
  // regression and single sigmoid lines that the other description leaves out.
  const std::string text =
      (model.oneVsOne() ? describeModel(model) : describeModel(*model.machines.front())) +
      describeProvenance(model.provenance);
  // A short count means the write failed. The cause is left empty, so the caller prints only the
  // status message. Output still in stdout's buffer can fail later, which this test cannot see;
  // main's final flush catches that.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    return Status(ERR_FILE_WRITE, "");
  return Status();
}
