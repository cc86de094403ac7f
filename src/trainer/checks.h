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

// Every kernel flag of the registry, in the order in which the command's parser declares them and
// the checks meet them (of two bad values, the parser names the first): the flags the choice once
// held as fields in their historic order (--std-dev, --gamma, --width, --degree, --scale,
// --shift), then any other in the registry's order. The help lists them in the registry's order.
std::vector<const ParameterRow *> kernelFlagsInParseOrder();

// The value the choice gives for the kernel parameter of that name (from its own flag, or from a
// flag that gives it in another form), if any.
std::optional<KernelParameter> chosenValue(const KernelChoice &choice, std::string_view parameter);

// Refused with ERR_INTERNAL and a line naming the key, the value and the accepted range: an
// option that is not KEY=VALUE, has an unknown key, or a value that is not wholly a number of its
// kind within range.
Status checkOptions(const std::vector<std::string> &options);

// Refused with ERR_BASE_PARAMETER and a line naming the flag, the value and the accepted range: a
// kernel parameter out of range, given twice (--std-dev and --gamma) or not taken by the chosen
// kernel, or one whose value the kernel would keep (and a model file hold) as a value out of range
// (--width 1e-200 is kept as 0); ERR_UNKNOWN_KERNEL for an unknown kernel name.
Status checkKernelChoice(const KernelChoice &choice);

// The line that tells the user a parameter given as a text is kept as another text ("the model
// file holds the user width as 2.5, so training uses 2.5 (given: 2.50)"); empty when none is.
std::string storedTextNotice(const KernelChoice &choice);
