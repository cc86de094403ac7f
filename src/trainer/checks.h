// Checks of the training command's settings before anything is read or trained: every --option
// value and kernel parameter is parsed whole and range-checked, and a parameter the chosen kernel
// does not take is refused. Values the library answers with a status of its own (an iteration
// budget, n_iter_min_to_shrink below 1, a cache too small for two columns) are left to it. The
// machine's option table (machine/options.h) and the kernel registry's parameter rows
// (kernels/registry.h) hold the keys, flags and ranges; here they meet the command's choice.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/failure.h"
#include "kernels/registry.h"
#include "trainer/session.h"

// The other names --kernel takes for a registry kernel.
struct KernelAlias {
  const char *alias;
  const char *name;
};
std::span<const KernelAlias> kernelAliases();

// The registry name of a kernel name the command accepts ("linear" is "dot", "rbf" is
// "gaussian"); other names are returned as they are.
std::string registryKernelName(const std::string &name);

// Where a kernel flag's value lands in the choice: a field whose alternative matches the flag's
// ParameterType (integer, real, text).
using ChoiceField =
    std::variant<std::optional<int> KernelChoice::*, std::optional<double> KernelChoice::*,
                 std::optional<std::string> KernelChoice::*>;

// A flag of kernels/registry.h's kernelFlags() and the choice's field that holds its value.
struct FlagField {
  const char *flag;
  ChoiceField field;
};

// Every kernel flag's field, in the order the choice declares them: the order in which flags are
// parsed (of two bad values, the parser names the first) and checked.
std::span<const FlagField> choiceFields();

// The value the choice gives for the kernel parameter of that name (from its own flag, or from a
// flag that gives it in another form), if any.
std::optional<KernelParameter> chosenValue(const KernelChoice &choice, std::string_view parameter);

// Refused with ERR_INTERNAL and a line naming the key, the value and the accepted range: an
// option that is not KEY=VALUE, has an unknown key, or a value that is not wholly a number of its
// kind within range.
Status checkOptions(const std::vector<std::string> &options);

// Refused with ERR_BASE_PARAMETER and a line naming the flag, the value and the accepted range: a
// kernel parameter out of range, given twice (--std-dev and --gamma) or not taken by the chosen
// kernel; ERR_UNKNOWN_KERNEL for an unknown kernel name.
Status checkKernelChoice(const KernelChoice &choice);
