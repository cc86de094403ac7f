#include "trainer/session.h"

#include <unordered_map>
#include <utility>

#include "common/status.h"
#include "kernels/registry.h"
#include "trainer/checks.h"

std::unique_ptr<Kernel> makeKernel(const KernelChoice &choice, SVM *machine) {
  const KernelKind *kind = findKernelKind(registryKernelName(choice.name));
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
  if (Status checked = checkOptions(setup.options); !checked.ok()) {
    error = checked.cause();
    return checked.code();
  }
  for (const std::string &option : setup.options) {
    const std::size_t equals = option.find('=');
    machine.setOption(option.substr(0, equals), option.substr(equals + 1));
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
