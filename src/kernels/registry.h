// The kernel registry: one row per kernel class, with the type code model files store, the name the
// training command takes, the parameters in model-file order and how to build one. Code that picks
// a kernel by code or name goes through here, so a new kernel is its own file and one more row.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kernels/kernel.h"

// How a parameter is stored; the order is that of KernelParameter's alternatives.
enum class ParameterType { integer, real, text };

// One parameter of a kernel, in the order model files store them, with the values it may take: a
// value outside them makes a model file corrupt, and the library never writes one.
struct ParameterRow {
  const char *name; // as the training command's option names it
  ParameterType type;
  // An integer lies within [lowerLimit, upperLimit] (a larger degree would run for too long, say).
  std::int32_t lowerLimit = std::numeric_limits<std::int32_t>::min();
  std::int32_t upperLimit = std::numeric_limits<std::int32_t>::max();
  // A real, and the number a text holds (the whole text, as strtod reads it), is finite, and
  // above 0 when positive.
  bool positive = false;
};

struct KernelKind {
  std::int32_t type;
  const char *name;
  std::span<const ParameterRow> parameters;
  // A kernel of this class with its default parameters, attached to the machine.
  std::unique_ptr<Kernel> (*create)(SVM *machine);
  // Whether the kernel is of exactly this class, whatever its kernelType says.
  bool (*isKindOf)(const Kernel &kernel);
};

// Every row, in increasing type code.
std::span<const KernelKind> kernelKinds();

// The row of a type code or a name, or nullptr when none has it.
const KernelKind *findKernelKind(std::int32_t type);
const KernelKind *findKernelKind(std::string_view name);

// Why value is not one the parameter may take, as words that follow the value in a line ("below
// its limit 1", "not a finite number above 0"), or an empty text when it is.
std::string parameterProblem(const ParameterRow &parameter, const KernelParameter &value);

// Whether the kernel's parameters are values its row allows, as the model reader wants them;
// train and writeModel refuse a kernel that is not, so that every model written reads back. A
// kernel of no row has no limits.
bool parametersInRange(const Kernel &kernel);
