// The training command's checks of its settings, over the machine's option table and the kernel
// registry's flags; and the one place that says in which order the flags are parsed and checked.
#include "trainer/checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/status.h"
#include "machine/options.h"

namespace {

// Names other tools give these kernels.
constexpr KernelAlias kAliases[] = {{"linear", "dot"}, {"rbf", "gaussian"}};

// The flags' order when they were the choice's fields, which the parser's errors still follow.
constexpr std::string_view kHistoricOrder[] = {"std-dev", "gamma", "width",
                                               "degree",  "scale", "shift"};

// The parameter a flag sets: its own, or the one it gives in another form.
std::string_view parameterOf(const ParameterRow &flag) {
  return flag.gives ? flag.gives : flag.name;
}

// A flag given in the choice, with its value.
struct GivenFlag {
  const ParameterRow *row;
  KernelParameter value;
};

std::vector<GivenFlag> givenFlags(const KernelChoice &choice) {
  std::vector<GivenFlag> given;
  for (const ParameterRow *flag : kernelFlagsInParseOrder())
    if (auto it = choice.given.find(std::string_view(flag->name)); it != choice.given.end())
      given.push_back({flag, it->second});
  return given;
}

std::string flagOf(std::string_view name) { return "--" + std::string(name); }

// "it takes --std-dev or --gamma": the kernel's parameters and the flags that give them.
std::string parameterList(const KernelKind &kind) {
  if (kind.parameters.empty())
    return "it takes none";
  std::string list = "it takes";
  for (std::size_t k = 0; k < kind.parameters.size(); ++k) {
    list += (k == 0 ? " " : ", ") + flagOf(kind.parameters[k].name);
    for (const ParameterRow &flag : kernelFlags())
      if (flag.gives && std::string_view(flag.gives) == kind.parameters[k].name)
        list += " or " + flagOf(flag.name);
  }
  return list;
}

bool takes(const KernelKind &kind, std::string_view parameter) {
  for (const ParameterRow &row : kind.parameters)
    if (parameter == row.name)
      return true;
  return false;
}

// A value as the refusal shows it: reals in full precision, a text as given.
std::string shown(const KernelParameter &value) {
  if (const auto *integer = std::get_if<std::int32_t>(&value))
    return std::to_string(*integer);
  if (const auto *text = std::get_if<std::string>(&value))
    return *text;
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", std::get<double>(value));
  return text;
}

// "width" of "the width": what two flags that give the same parameter both set.
std::string bareNoun(const char *noun) {
  return std::strncmp(noun, "the ", 4) == 0 ? noun + 4 : noun;
}

Status refusal(std::string line) { return Status(ERR_BASE_PARAMETER, std::move(line)); }

// Two flags that give the same parameter (--std-dev and --gamma).
Status twinProblem(const std::vector<GivenFlag> &given) {
  for (std::size_t b = 0; b < given.size(); ++b)
    for (std::size_t a = 0; a < b; ++a)
      if (parameterOf(*given[a].row) == parameterOf(*given[b].row))
        return refusal(flagOf(given[a].row->name) + " and " + flagOf(given[b].row->name) +
                       " set the same " +
                       bareNoun(findKernelFlag(parameterOf(*given[a].row))->noun) + "; give one");
  return {};
}

Status rangeProblem(const std::vector<GivenFlag> &given) {
  for (const GivenFlag &flag : given)
    if (!parameterProblem(*flag.row, flag.value).empty())
      return refusal(flagOf(flag.row->name) + " " + shown(flag.value) + ": " + flag.row->noun +
                     " must be " + parameterRange(*flag.row));
  return {};
}

// The value the flag sets its parameter to: its own, or the one it gives in another form.
KernelParameter parameterValue(const GivenFlag &flag) {
  if (flag.row->toGiven)
    return flag.row->toGiven(std::get<double>(flag.value));
  return flag.value;
}

// A value the kernel would keep as one out of range: training would refuse it with no word why.
Status storedProblem(const std::vector<GivenFlag> &given) {
  for (const GivenFlag &flag : given) {
    const ParameterRow *parameter = findKernelFlag(parameterOf(*flag.row));
    if (parameter->stored == nullptr)
      continue;
    const KernelParameter stored = parameter->stored(parameterValue(flag));
    if (!parameterProblem(*parameter, stored).empty())
      return refusal(flagOf(flag.row->name) + " " + shown(flag.value) +
                     ": the model file would hold " + parameter->noun + " as " + shown(stored) +
                     "; " + parameter->noun + " must be " + parameterRange(*parameter));
  }
  return {};
}

} // namespace

std::span<const KernelAlias> kernelAliases() { return kAliases; }

std::string registryKernelName(const std::string &name) {
  for (const KernelAlias &alias : kAliases)
    if (name == alias.alias)
      return alias.name;
  return name;
}

std::vector<const ParameterRow *> kernelFlagsInParseOrder() {
  std::vector<const ParameterRow *> order;
  for (std::string_view name : kHistoricOrder)
    if (const ParameterRow *flag = findKernelFlag(name))
      order.push_back(flag);
  for (const ParameterRow &flag : kernelFlags())
    if (std::find(order.begin(), order.end(), &flag) == order.end())
      order.push_back(&flag);
  return order;
}

std::optional<KernelParameter> chosenValue(const KernelChoice &choice, std::string_view parameter) {
  for (const GivenFlag &flag : givenFlags(choice))
    if (parameterOf(*flag.row) == parameter)
      return parameterValue(flag);
  return std::nullopt;
}

Status checkOptions(const std::vector<std::string> &options) {
  for (const std::string &option : options) {
    const std::size_t equals = option.find('=');
    if (equals == std::string::npos)
      return Status(ERR_INTERNAL, "--option " + option + ": expected KEY=VALUE");
    const std::string key = option.substr(0, equals);
    const MachineOption *row = findMachineOption(key);
    if (row == nullptr)
      return Status(ERR_INTERNAL, "unknown option key: " + key);
    if (!optionAccepts(*row, option.substr(equals + 1)))
      return Status(ERR_INTERNAL, "--option " + option + ": " + key + " takes " + row->range);
  }
  return {};
}

Status checkKernelChoice(const KernelChoice &choice) {
  const KernelKind *kind = findKernelKind(registryKernelName(choice.name));
  if (kind == nullptr)
    return Status(ERR_UNKNOWN_KERNEL, "unknown kernel: " + choice.name);
  const std::vector<GivenFlag> given = givenFlags(choice);
  if (Status twins = twinProblem(given); !twins.ok())
    return twins;
  for (const GivenFlag &flag : given)
    if (!takes(*kind, parameterOf(*flag.row)))
      return refusal(flagOf(flag.row->name) + " does not apply to the " + kind->name + " kernel (" +
                     parameterList(*kind) + ")");
  if (Status range = rangeProblem(given); !range.ok())
    return range;
  return storedProblem(given);
}

std::string storedTextNotice(const KernelChoice &choice) {
  const KernelKind *kind = findKernelKind(registryKernelName(choice.name));
  if (kind == nullptr)
    return "";
  for (const GivenFlag &flag : givenFlags(choice)) {
    const auto *text = std::get_if<std::string>(&flag.value);
    if (!text || !flag.row->stored || !takes(*kind, flag.row->name))
      continue;
    const std::string stored = std::get<std::string>(flag.row->stored(flag.value));
    if (stored != *text)
      return "the model file holds the " + std::string(kind->name) + " " +
             bareNoun(flag.row->noun) + " as " + stored + ", so training uses " + stored +
             " (given: " + *text + ")";
  }
  return "";
}
