// The settings a model records, read off a machine configured as training configures it.
#include "trainer/provenance.h"

#include <memory>
#include <type_traits>
#include <variant>

#include "common/number_text.h"
#include "kernels/registry.h"
#include "machine/options.h"
#include "trainer/class_weights.h"

namespace {

// A value as the model's lines write it: a flag as 0 or 1, a number as its shortest text.
template <typename T> std::string valueText(const T &value) {
  if constexpr (std::is_same_v<T, bool>)
    return value ? "1" : "0";
  else if constexpr (std::is_same_v<T, double>)
    return shortestText(value);
  else if constexpr (std::is_same_v<T, std::string>)
    return value;
  else
    return std::to_string(value);
}

std::string fieldText(const StandardSVM &machine, const OptionField &field) {
  return std::visit(
      [&](auto member) {
        return valueText<std::decay_t<decltype(machine.*member)>>(machine.*member);
      },
      field);
}

// The kernel and the parameters the model stores, C, and every option whose value differs from
// the value the table's default gives.
std::vector<ModelSetting> machineSettings(const MachineSetup &setup) {
  StandardSVM machine, defaults;
  std::unique_ptr<Kernel> kernel;
  // A matrix trains dense, as the model that is recorded was trained.
  if (!configureMachine(machine, setup, false, kernel).ok())
    return {};
  std::vector<ModelSetting> settings = {{"kernel", setup.kernel.name}};
  if (const KernelKind *kind = findKernelKind(setup.kernel.name)) {
    const KernelParameters values = kernel->parameterValues();
    for (std::size_t i = 0; i < values.size() && i < kind->parameters.size(); ++i)
      settings.push_back(
          {kind->parameters[i].name,
           std::visit([](const auto &value) { return valueText(value); }, values[i])});
  }
  for (const MachineOption &option : machineOptions()) {
    defaults.setOption(option.key, option.defaultValue);
    const std::string value = fieldText(machine, option.field);
    if (std::string_view(option.key) == "C" || value != fieldText(defaults, option.field))
      settings.push_back({option.key, value});
  }
  return settings;
}

WidthSource widthSource(const TrainingRequest &request, const MachineSetup &setup,
                        const std::optional<GridChoice> &grid) {
  if (setup.kernel.name != "gaussian")
    return WidthSource::none;
  if (grid && grid->stdDev)
    return WidthSource::grid;
  const KernelChoice &asked = request.setup.kernel;
  if (asked.has("std-dev") || asked.has("gamma"))
    return WidthSource::commandLine;
  // The flow puts the data's width into the setup when none was asked for and the data gave one.
  return setup.kernel.has("std-dev") ? WidthSource::data : WidthSource::kernelDefault;
}

} // namespace

GridChoice gridChoiceOf(const GridRow &row) {
  const CrossValidationResult &cv = row.result;
  GridChoice choice;
  choice.folds = cv.folds;
  choice.C = row.C;
  choice.stdDev = row.stdDev;
  choice.regression = cv.regression;
  if (cv.regression) {
    choice.meanSquaredError = cv.meanSquaredError;
    choice.rSquared = cv.rSquared;
  } else {
    choice.accuracy = cv.total > 0 ? static_cast<double>(cv.correct) / cv.total : 0;
    choice.balancedAccuracy = cv.balancedAccuracy;
  }
  return choice;
}

ModelProvenance trainingProvenance(const TrainingRequest &request, const MachineSetup &setup,
                                   const std::optional<GridChoice> &grid) {
  ModelProvenance provenance;
  if (request.fromExamples)
    return provenance;
  provenance.trainedBy = std::string("norrigan-train");
  if (!request.version.empty())
    provenance.trainedBy += " " + request.version;
  provenance.settings = machineSettings(setup);
  if (request.probability)
    provenance.settings.push_back({"probability", "1"});
  if (request.select > 0)
    provenance.settings.push_back({"select", std::to_string(request.select)});
  if (request.classWeight)
    if (Checked<ClassWeightText> weights = parseClassWeights(*request.classWeight); weights.ok())
      provenance.settings.push_back({"class-weight", classWeightsText(*weights)});
  provenance.width = widthSource(request, setup, grid);
  provenance.grid = grid;
  return provenance;
}
