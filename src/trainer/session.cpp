/*
 * Turns the training command's choices into a configured machine and runs it on a set.
 * configureMachine applies the options and builds the kernel through makeKernel, which reads the
 * values stored in a KernelChoice; selectSamples pairs matrix columns with their targets,
 * addNonZeroLists may add a second, shorter view of the same rows, and trainOn passes whichever
 * views exist to the solver. The set holds pointers to rows it does not own, so the matrix must
 * outlive it. Rows, lists and targets are matched by position and must stay in step.
 */
#include "trainer/session.h"

#include <cmath>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>

#include "common/status.h"
#include "kernels/registry.h"
#include "trainer/checks.h"

namespace {

// The flag's value when it was given with that type.
template <class T> std::optional<T> givenAs(const KernelChoice &choice, std::string_view flag) {
  const auto it = choice.given.find(flag);
  if (it == choice.given.end())
    return std::nullopt;
  // A flag stored with another type gives a null pointer here, so asking integer() for a
  // real-valued flag returns nullopt instead of throwing.
  const T *value = std::get_if<T>(&it->second);
  return value ? std::optional<T>(*value) : std::nullopt;
}

} // namespace

void KernelChoice::set(std::string_view flag, KernelParameter value) {
  const ParameterRow *row = findKernelFlag(flag);
  if (row == nullptr)
    throw std::logic_error("no kernel flag --" + std::string(flag));
  // The variant's alternative index is compared with the row's enumerator, so ParameterType must
  // keep the order of KernelParameter's alternatives.
  if (value.index() != static_cast<std::size_t>(row->type))
    throw std::logic_error("--" + std::string(flag) + " takes a value of another type");
  given.insert_or_assign(std::string(flag), std::move(value));
}

std::optional<std::int32_t> KernelChoice::integer(std::string_view flag) const {
  return givenAs<std::int32_t>(*this, flag);
}

std::optional<double> KernelChoice::real(std::string_view flag) const {
  return givenAs<double>(*this, flag);
}

std::optional<std::string> KernelChoice::text(std::string_view flag) const {
  return givenAs<std::string>(*this, flag);
}

std::unique_ptr<Kernel> makeKernel(const KernelChoice &choice, SVM *machine) {
  const KernelKind *kind = findKernelKind(registryKernelName(choice.name));
  if (kind == nullptr)
    return nullptr;
  std::unique_ptr<Kernel> kernel = kind->create(machine);
  // Starting from the kernel's current values leaves parameters that were not given at their
  // defaults. The values are matched to the registry row by position, so both must list the
  // parameters in the same order.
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

bool regressionMode(const MachineSetup &setup) {
  // Each match overwrites the one before: "regression_mode=1" followed by "regression_mode=0"
  // gives false. Text other than exactly "1" also counts as false.
  constexpr std::string_view key = "regression_mode=";
  bool regression = false;
  for (const std::string &option : setup.options)
    if (option.starts_with(key))
      regression = option.substr(key.size()) == "1";
  return regression;
}

Status configureMachine(StandardSVM &machine, const MachineSetup &setup, bool sparse,
                        std::unique_ptr<Kernel> &kernel) {
  // The whole list is checked before the first option is applied, so a bad entry leaves the
  // machine's options untouched.
  if (Status checked = checkOptions(setup.options); !checked.ok())
    return checked;
  for (const std::string &option : setup.options) {
    const std::size_t equals = option.find('=');
    machine.setOption(option.substr(0, equals), option.substr(equals + 1));
  }
  machine.sparse_mode = sparse;
  kernel = makeKernel(setup.kernel, &machine);
  if (!kernel)
    return {ERR_UNKNOWN_KERNEL, "unknown kernel: " + setup.kernel.name};
  // The model file holds a text parameter (the user width) as its own text, which may be shorter
  // than the one given: training takes the parameters the file will hold.
  kernel->setParameterValues(kernel->parameterValues());
  return {};
}

Checked<TrainingSet> selectSamples(const double *const *samples, const char *const *names,
                                   int nSamples, int nGenes, const std::vector<LabelRow> &labels) {
  // Points into labels, so it is valid only during this call.
  std::unordered_map<std::string, const LabelRow *> wanted;
  for (const LabelRow &row : labels)
    wanted.emplace(row.sample, &row);
  std::unordered_map<std::string, int> taken;
  TrainingSet set;
  set.dim = nGenes;
  for (int k = 0; k < nSamples; ++k) {
    auto it = wanted.find(names[k]);
    if (it == wanted.end())
      continue;
    // Only labelled columns reach this test; a name repeated among unlabelled columns is skipped
    // above and does no harm.
    if (!taken.emplace(names[k], k).second)
      return Status(ERR_DATA_CORRUPTED, "labels file line " + std::to_string(it->second->line) +
                                            ": sample " + names[k] +
                                            " names more than one column of the matrix");
    set.dense.push_back(samples[k]);
    set.targets.push_back(it->second->target);
  }
  // Going through the labels in file order names the earliest missing sample.
  for (const LabelRow &row : labels) {
    if (!taken.count(row.sample))
      return Status(ERR_DATA_CORRUPTED, "labels file line " + std::to_string(row.line) +
                                            ": sample " + row.sample + " is not in the matrix");
  }
  return set;
}

void addNonZeroLists(TrainingSet &set) {
  if (set.sparse || set.dense.empty() || set.dim <= 0)
    return;
  const auto dim = static_cast<std::size_t>(set.dim);
  std::size_t nonZero = 0;
  for (const double *row : set.dense)
    for (std::size_t k = 0; k < dim; ++k) {
      if (!std::isfinite(row[k]))
        return; // 0·∞ is not a number: every term must be there
      nonZero += row[k] != 0;
    }
  // With 10 rows of 100 values the limit is 250: 250 non-zeros still get lists, 251 do not.
  if (nonZero > set.dense.size() * dim / 4)
    return; // whole rows are read faster than lists this long
  auto store = std::make_shared<std::vector<SparseEntry>>();
  store->reserve(nonZero + set.dense.size());
  // Rows are noted as offsets and become pointers only once the store is complete, so growth of
  // the vector could not leave them dangling.
  std::vector<std::size_t> starts;
  for (const double *row : set.dense) {
    starts.push_back(store->size());
    for (std::size_t k = 0; k < dim; ++k)
      if (row[k] != 0)
        store->push_back(SparseEntry{static_cast<std::int32_t>(k), row[k]});
    // The index -1 ends a row's list. A row of zeros is this entry alone, which is why the reserve
    // adds one entry per row.
    store->push_back(SparseEntry{-1, 0});
  }
  set.nonZeros.clear();
  for (std::size_t start : starts)
    set.nonZeros.push_back(store->data() + start);
  // Shared ownership keeps the entries at the same address when the set is copied or moved, so the
  // pointers in nonZeros stay valid.
  set.nonZeroStore = std::move(store);
}

Status trainOn(StandardSVM &machine, const TrainingSet &set, const MachineSetup &setup) {
  // The lists are used only when there is exactly one per dense row. Assigning null otherwise also
  // clears pointers left from an earlier training on this machine.
  machine.nonZeroExamples = set.sparse || set.nonZeros.size() != set.dense.size() || set.dense.empty()
                                ? nullptr
                                : set.nonZeros.data();
  std::tie(machine.weightPositive, machine.weightNegative) =
      machineWeights(setup.classWeights, set.targets);
  return Status(machine.train(set.sparse ? nullptr : set.dense.data(),
                              set.sparse ? set.sparseRows.data() : nullptr, set.targets.data(),
                              set.size(), set.dim, setup.maxIterMillions),
                "");
}
