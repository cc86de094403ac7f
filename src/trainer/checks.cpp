#include "trainer/checks.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/status.h"
#include "common/system_memory.h"
#include "kernels/dot_family.h"
#include "kernels/registry.h"

namespace {

enum class ValueKind { flag, integer, real };

struct OptionRule {
  const char *key;
  ValueKind kind;
  double lowest;     // real and integer values
  bool lowestOpen;   // the value must exceed lowest, not just reach it
  bool belowMemory;  // at most the machine's memory in megabytes
  const char *range; // as the error line states it
};

// The machine's keys. Integer keys that the solver refuses with a status of its own accept any
// 32-bit value here.
constexpr OptionRule kRules[] = {
    {"C", ValueKind::real, 0, true, false, "a finite number above 0"},
    {"eps_regression", ValueKind::real, 0, false, false, "a finite number, 0 or more"},
    {"cache_size_meg", ValueKind::real, 0, true, true,
     "a number of megabytes above 0 and within the machine's memory"},
    {"regression_mode", ValueKind::flag, 0, false, false, "0 or 1"},
    {"sparse_mode", ValueKind::flag, 0, false, false, "0 or 1"},
    {"unshrink_mode", ValueKind::flag, 0, false, false, "0 or 1"},
    {"n_iter_min_to_shrink", ValueKind::integer, INT_MIN, false, false, "a whole number"},
    {"n_max_unshrink", ValueKind::integer, 0, false, false, "a whole number, 0 or more"},
    {"eps_shrink", ValueKind::real, 0, false, false, "a finite number, 0 or more"},
    {"eps_fin", ValueKind::real, 0, false, false, "a finite number, 0 or more"},
    {"eps_bornes", ValueKind::real, 0, false, false, "a finite number, 0 or more"},
};

// The number that is the whole text (no blanks, nothing after it), if there is one.
bool wholeReal(const std::string &text, double &value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  char *end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno != ERANGE;
}

bool wholeInteger(const std::string &text, long &value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  char *end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
}

bool valueFits(const OptionRule &rule, const std::string &text) {
  if (rule.kind == ValueKind::flag)
    return text == "0" || text == "1";
  double value = 0;
  if (rule.kind == ValueKind::integer) {
    long n = 0;
    if (!wholeInteger(text, n))
      return false;
    value = static_cast<double>(n);
  } else if (!wholeReal(text, value) || !std::isfinite(value)) {
    return false;
  }
  if (rule.lowestOpen ? !(value > rule.lowest) : !(value >= rule.lowest))
    return false;
  return !rule.belowMemory || physicalMemoryMegabytes() <= 0 || value <= physicalMemoryMegabytes();
}

const OptionRule *findRule(std::string_view key) {
  for (const OptionRule &rule : kRules)
    if (key == rule.key)
      return &rule;
  return nullptr;
}

// The flag that sets a registry parameter.
std::string flagOf(std::string_view parameter) { return "--" + std::string(parameter); }

// The flags given in the choice, with the registry parameter each one sets.
struct GivenFlag {
  const char *flag;
  const char *parameter;
};

std::vector<GivenFlag> givenFlags(const KernelChoice &choice) {
  std::vector<GivenFlag> given;
  if (choice.stdDev)
    given.push_back({"--std-dev", "std-dev"});
  if (choice.gamma)
    given.push_back({"--gamma", "std-dev"});
  if (choice.width)
    given.push_back({"--width", "width"});
  if (choice.degree)
    given.push_back({"--degree", "degree"});
  if (choice.scale)
    given.push_back({"--scale", "scale"});
  if (choice.shift)
    given.push_back({"--shift", "shift"});
  return given;
}

std::string parameterList(const KernelKind &kind) {
  if (kind.parameters.empty())
    return "it takes none";
  std::string list = "it takes";
  for (std::size_t k = 0; k < kind.parameters.size(); ++k) {
    list += (k == 0 ? " " : ", ") + flagOf(kind.parameters[k].name);
    if (std::string_view(kind.parameters[k].name) == "std-dev")
      list += " or --gamma";
  }
  return list;
}

bool takes(const KernelKind &kind, std::string_view parameter) {
  for (const ParameterRow &row : kind.parameters)
    if (parameter == row.name)
      return true;
  return false;
}

std::string shown(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The range problem of the given parameter values, or an empty text.
std::string rangeProblem(const KernelChoice &choice) {
  auto positive = [](const std::optional<double> &v) {
    return !v || (*v > 0 && std::isfinite(*v));
  };
  auto finite = [](const std::optional<double> &v) { return !v || std::isfinite(*v); };
  if (!positive(choice.stdDev))
    return "--std-dev " + shown(*choice.stdDev) + ": the width must be a finite number above 0";
  if (!positive(choice.gamma))
    return "--gamma " + shown(*choice.gamma) + ": gamma must be a finite number above 0";
  if (choice.width) {
    double value = 0;
    if (!wholeReal(*choice.width, value) || !(value > 0) || !std::isfinite(value))
      return "--width " + *choice.width + ": the width must be a finite number above 0";
  }
  if (choice.degree && (*choice.degree < 1 || *choice.degree > PolynomialKernel::kMaxDegree))
    return "--degree " + std::to_string(*choice.degree) + ": the degree must be 1 to " +
           std::to_string(PolynomialKernel::kMaxDegree);
  if (!finite(choice.scale))
    return "--scale " + shown(*choice.scale) + ": the scale must be a finite number";
  if (!finite(choice.shift))
    return "--shift " + shown(*choice.shift) + ": the shift must be a finite number";
  return "";
}

} // namespace

std::string registryKernelName(const std::string &name) {
  if (name == "linear")
    return "dot";
  if (name == "rbf")
    return "gaussian";
  return name;
}

int checkOptions(const std::vector<std::string> &options, std::string &error) {
  for (const std::string &option : options) {
    const std::size_t equals = option.find('=');
    if (equals == std::string::npos) {
      error = "--option " + option + ": expected KEY=VALUE";
      return ERR_INTERNAL;
    }
    const std::string key = option.substr(0, equals);
    const std::string value = option.substr(equals + 1);
    const OptionRule *rule = findRule(key);
    if (rule == nullptr) {
      error = "unknown option key: " + key;
      return ERR_INTERNAL;
    }
    if (!valueFits(*rule, value)) {
      error = "--option " + option + ": " + key + " takes " + rule->range;
      return ERR_INTERNAL;
    }
  }
  return STATUS_OK;
}

int checkKernelChoice(const KernelChoice &choice, std::string &error) {
  const KernelKind *kind = findKernelKind(registryKernelName(choice.name));
  if (kind == nullptr) {
    error = "unknown kernel: " + choice.name;
    return ERR_UNKNOWN_KERNEL;
  }
  if (choice.stdDev && choice.gamma) {
    error = "--std-dev and --gamma set the same width; give one";
    return ERR_BASE_PARAMETER;
  }
  for (const GivenFlag &given : givenFlags(choice)) {
    if (!takes(*kind, given.parameter)) {
      error = std::string(given.flag) + " does not apply to the " + kind->name + " kernel (" +
              parameterList(*kind) + ")";
      return ERR_BASE_PARAMETER;
    }
  }
  error = rangeProblem(choice);
  return error.empty() ? STATUS_OK : ERR_BASE_PARAMETER;
}
