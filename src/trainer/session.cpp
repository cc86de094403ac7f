#include "trainer/session.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/status.h"
#include "kernels/registry.h"
#include "predict/predict.h"

namespace {

// The value the choice gives for the parameter of that name, if any.
std::optional<KernelParameter> chosenValue(const KernelChoice &choice, std::string_view name) {
  if (name == "degree" && choice.degree)
    return std::int32_t{*choice.degree};
  if (name == "scale" && choice.scale)
    return *choice.scale;
  if (name == "shift" && choice.shift)
    return *choice.shift;
  if (name == "std-dev" && choice.stdDev)
    return *choice.stdDev;
  if (name == "width" && choice.width)
    return *choice.width;
  return std::nullopt;
}

} // namespace

std::unique_ptr<Kernel> makeKernel(const KernelChoice &choice, SVM *machine) {
  const KernelKind *kind = findKernelKind(choice.name);
  if (kind == nullptr)
    return nullptr;
  std::unique_ptr<Kernel> kernel = kind->create(machine);
  KernelParameters values = kernel->parameterValues();
  bool chosen = false;
  for (std::size_t k = 0; k < kind->parameters.size(); ++k) {
    if (std::optional<KernelParameter> value = chosenValue(choice, kind->parameters[k].name)) {
      values[k] = std::move(*value);
      chosen = true;
    }
  }
  if (chosen)
    kernel->setParameterValues(values);
  return kernel;
}

int configureMachine(StandardSVM &machine, const MachineSetup &setup, bool sparse,
                     std::unique_ptr<Kernel> &kernel, std::string &error) {
  for (const std::string &option : setup.options) {
    std::size_t equals = option.find('=');
    std::string key = option.substr(0, equals);
    if (equals == std::string::npos ||
        machine.setOption(key, option.substr(equals + 1)) != STATUS_OK) {
      error = "unknown option key: " + key;
      return ERR_INTERNAL;
    }
  }
  machine.sparse_mode = sparse;
  kernel = makeKernel(setup.kernel, &machine);
  if (!kernel) {
    error = "unknown kernel: " + setup.kernel.name;
    return ERR_UNKNOWN_KERNEL;
  }
  // The model file holds a text parameter (the user width) as its own text, which may be shorter
  // than the one given: training takes the parameters the file will hold.
  kernel->setParameterValues(kernel->parameterValues());
  return STATUS_OK;
}

int selectSamples(const double *const *samples, const char *const *names, int nSamples, int nGenes,
                  const std::vector<LabelRow> &labels, TrainingSet &set, std::string &error) {
  std::unordered_map<std::string, const LabelRow *> wanted;
  for (const LabelRow &row : labels)
    wanted.emplace(row.sample, &row);
  std::unordered_map<std::string, int> taken;
  set = TrainingSet{};
  set.dim = nGenes;
  for (int k = 0; k < nSamples; ++k) {
    auto it = wanted.find(names[k]);
    if (it == wanted.end())
      continue;
    if (!taken.emplace(names[k], k).second) {
      error = "labels file line " + std::to_string(it->second->line) + ": sample " + names[k] +
              " names more than one column of the matrix";
      return ERR_DATA_CORRUPTED;
    }
    set.dense.push_back(samples[k]);
    set.targets.push_back(it->second->target);
  }
  for (const LabelRow &row : labels) {
    if (!taken.count(row.sample)) {
      error = "labels file line " + std::to_string(row.line) + ": sample " + row.sample +
              " is not in the matrix";
      return ERR_DATA_CORRUPTED;
    }
  }
  return STATUS_OK;
}

int trainOn(StandardSVM &machine, const TrainingSet &set, int maxIterMillions) {
  return machine.train(set.sparse ? nullptr : set.dense.data(),
                       set.sparse ? set.sparseRows.data() : nullptr, set.targets.data(), set.size(),
                       set.dim, maxIterMillions);
}

namespace {

// The examples of set whose index modulo folds is (or is not) fold.
TrainingSet foldPart(const TrainingSet &set, int folds, int fold, bool inFold) {
  TrainingSet part;
  part.sparse = set.sparse;
  part.dim = set.dim;
  for (int i = 0; i < set.size(); ++i) {
    if ((i % folds == fold) != inFold)
      continue;
    if (set.sparse)
      part.sparseRows.push_back(set.sparseRows[i]);
    else
      part.dense.push_back(set.dense[i]);
    part.targets.push_back(set.targets[i]);
  }
  return part;
}

} // namespace

int crossValidate(const MachineSetup &setup, const TrainingSet &set, int folds,
                  CrossValidationResult &result, std::string &error) {
  result = CrossValidationResult{};
  result.folds = folds;
  if (folds < 2 || folds > set.size()) {
    error = "cross-validation needs between 2 and " + std::to_string(set.size()) + " folds";
    return ERR_BASE_PARAMETER;
  }
  double squaredErrorSum = 0;
  for (int fold = 0; fold < folds; ++fold) {
    StandardSVM machine;
    std::unique_ptr<Kernel> kernel;
    if (int status = configureMachine(machine, setup, set.sparse, kernel, error))
      return status;
    TrainingSet train = foldPart(set, folds, fold, false);
    TrainingSet test = foldPart(set, folds, fold, true);
    if (int status = trainOn(machine, train, setup.maxIterMillions))
      return status;
    for (int i = 0; i < test.size(); ++i) {
      double value =
          set.sparse ? machine.decisionSparse(test.sparseRows[i]) : machine.decision(test.dense[i]);
      if (machine.regression_mode) {
        double diff = value - test.targets[i];
        squaredErrorSum += diff * diff;
      } else if (labelOf(value) == static_cast<int>(test.targets[i])) {
        ++result.correct;
      }
      ++result.total;
    }
  }
  result.meanSquaredError = result.total > 0 ? squaredErrorSum / result.total : 0;
  return STATUS_OK;
}
