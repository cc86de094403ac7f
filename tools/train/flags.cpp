// The machine's flags of the training command, declared and described from the kernel registry's
// flags and the machine's option table.
#include "flags.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "kernels/registry.h"
#include "machine/options.h"
#include "trainer/checks.h"

namespace {

// The columns where the help's text starts: after an option, after a --option key.
constexpr std::size_t kHelpColumn = 25;
constexpr std::size_t kKeyHelpColumn = 27;

// "  LEAD" up to the column (at least one blank after it), then the text, its later lines in the
// same column.
std::string helpRow(const std::string &lead, const std::string &text,
                    std::size_t column = kHelpColumn) {
  std::string row = "  " + lead;
  row.resize(std::max(row.size() + 1, column), ' ');
  for (char c : text)
    row += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
  return row + "\n";
}

// The names --kernel takes: the aliases, then the registry's.
std::vector<std::string> kernelNames() {
  std::vector<std::string> names;
  for (const KernelAlias &alias : kernelAliases())
    names.emplace_back(alias.alias);
  for (const KernelKind &kind : kernelKinds())
    names.emplace_back(kind.name);
  return names;
}

// "dot (or linear), polynomial, ...": each registry kernel with its aliases.
std::string kernelList() {
  std::string list;
  for (const KernelKind &kind : kernelKinds()) {
    list += (list.empty() ? "" : ", ") + std::string(kind.name);
    for (const KernelAlias &alias : kernelAliases())
      if (std::string_view(alias.name) == kind.name)
        list += std::string(" (or ") + alias.alias + ")";
  }
  return list;
}

// A flag of the value type of its row; its value lands in the choice under the flag's name.
template <class T>
void addTypedFlag(CLI::App &app, const ParameterRow &flag, KernelChoice &choice) {
  app.add_option_function<T>(
      std::string("--") + flag.name,
      [&choice, name = flag.name](const T &value) { choice.set(name, value); }, flag.help);
}

void addKernelFlag(CLI::App &app, const ParameterRow &flag, KernelChoice &choice) {
  switch (flag.type) {
  case ParameterType::integer:
    return addTypedFlag<std::int32_t>(app, flag, choice);
  case ParameterType::real:
    return addTypedFlag<double>(app, flag, choice);
  case ParameterType::text:
    return addTypedFlag<std::string>(app, flag, choice);
  }
}

} // namespace

void addMachineFlags(CLI::App &app, MachineSetup &setup) {
  app.add_option("--kernel", setup.kernel.name, "kernel name")->check(CLI::IsMember(kernelNames()));
  // In the parse order, not the help's: of two bad values, the parser names the first declared.
  for (const ParameterRow *flag : kernelFlagsInParseOrder())
    addKernelFlag(app, *flag, setup.kernel);
  app.add_option("--option", setup.options, "machine option KEY=VALUE (repeatable)")
      ->allow_extra_args(false);
}

std::string machineFlagsHelp() {
  std::string help =
      helpRow("--kernel NAME", kernelList() + "\n(default: " + KernelChoice{}.name + ")");
  for (const ParameterRow &flag : kernelFlags())
    help += helpRow(std::string("--") + flag.name + " " + flag.valueName, flag.help);
  return help + helpRow("--option KEY=VALUE", "machine option (repeatable; keys below)");
}

std::string optionKeysHelp() {
  std::string help = "--option keys:\n";
  for (const MachineOption &option : machineOptions())
    help +=
        helpRow(std::string(option.key) + "=" + option.defaultValue, option.help, kKeyHelpColumn);
  return help;
}

void addWholeNumber(CLI::App &app, const std::string &flag, int &target, int low,
                    std::optional<int> high, const std::string &help) {
  const std::string range =
      "from " + std::to_string(low) + (high ? " to " + std::to_string(*high) : std::string(" up"));
  app.add_option_function<std::string>(
         flag,
         [&target, flag, low, high, range](const std::string &text) {
           int n = 0;
           const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
           if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
               n < low || (high && n > *high))
             throw CLI::ValidationError(flag + " needs a whole number " + range + ", not '" + text +
                                        "'");
           target = n;
         },
         help)
      ->type_name("INT");
}
