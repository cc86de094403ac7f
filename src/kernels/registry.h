// The kernel registry: one row per kernel class, with the type code model files store, the name the
// training command takes, the parameters in model-file order and how to build one. Code that picks
// a kernel by code or name goes through here, so a new kernel is its own file and one more row.
// A parameter's row also carries what the training command needs of it (its flag, the words of a
// refusal, its help), so that a new parameter is one row.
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
  const char *name; // the training command's flag, without its "--"
  ParameterType type;
  // An integer lies within [lowerLimit, upperLimit] (a larger degree would run for too long, say).
  std::int32_t lowerLimit = std::numeric_limits<std::int32_t>::min();
  std::int32_t upperLimit = std::numeric_limits<std::int32_t>::max();
  // A real, and the number a text holds (the whole text, as strtod reads it, neither overflowing
  // nor underflowing), is finite, and above 0 when positive.
  bool positive = false;
  // What the training command says of it: the subject of a refusal ("the degree" must be 1 to
  // 1000), the value's name in the help ("--degree D") and the help's text, whose lines after the
  // first continue in the same column.
  const char *noun = "";
  const char *valueName = "";
  const char *help = "";
  // A flag that gives another parameter in another form (--gamma G gives the gaussian width as
  // 1/sqrt(G)): the parameter it gives, and how. Its own value is held to this row's limits.
  const char *gives = nullptr;
  double (*toGiven)(double) = nullptr;
  // The value a kernel set to a value of this parameter gives back, and a model file holds, when
  // the kernel keeps it in another form (the user width as a short text); nullptr: the value
  // itself. Made without a kernel, so that the command can check it before any machine exists.
  KernelParameter (*stored)(const KernelParameter &) = nullptr;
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

// The training command's kernel flags, in the order its help lists them: each parameter of any
// kernel once, and the flags that give a parameter in another form.
std::span<const ParameterRow> kernelFlags();

// The flag of that name (without its "--"), or nullptr.
const ParameterRow *findKernelFlag(std::string_view name);

// The row of a type code or a name, or nullptr when none has it.
const KernelKind *findKernelKind(std::int32_t type);
const KernelKind *findKernelKind(std::string_view name);

// Why value is not one the parameter may take, as words that follow the value in a line ("below
// its limit 1", "not a finite number above 0"), or an empty text when it is.
std::string parameterProblem(const ParameterRow &parameter, const KernelParameter &value);

// The values the parameter may take, as words that follow "must be" ("1 to 1000", "a finite
// number above 0").
std::string parameterRange(const ParameterRow &parameter);

// Whether the kernel's parameters are values its row allows, as the model reader wants them;
// train and writeModel refuse a kernel that is not, so that every model written reads back. A
// kernel of no row has no limits.
bool parametersInRange(const Kernel &kernel);
