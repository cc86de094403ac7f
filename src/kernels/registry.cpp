// The rows of the kernel registry.
#include "kernels/registry.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>

#include "kernels/dot_family.h"
#include "kernels/radial.h"

// A parameter's type is the index of its alternative in KernelParameter.
template <ParameterType T>
using Alternative = std::variant_alternative_t<static_cast<std::size_t>(T), KernelParameter>;
// Reordering the enum or the variant alone stops the build here. Otherwise a row's type would name
// one alternative while the std::get calls in the rows below ask for another.
static_assert(std::is_same_v<Alternative<ParameterType::integer>, std::int32_t> &&
              std::is_same_v<Alternative<ParameterType::real>, double> &&
              std::is_same_v<Alternative<ParameterType::text>, std::string>);

namespace {

template <class K> std::unique_ptr<Kernel> create(SVM *machine) {
  return std::make_unique<K>(machine);
}

// typeid of a reference to a polymorphic object gives its dynamic type, so a kernel of a class
// derived from K does not match, as it would with dynamic_cast.
template <class K> bool isKindOf(const Kernel &kernel) { return typeid(kernel) == typeid(K); }

// The row of a kernel class: its type code is the class's own, which its constructor sets.
template <class K>
constexpr KernelKind row(const char *name, std::span<const ParameterRow> parameters) {
  return {K::kType, name, parameters, &create<K>, &isKindOf<K>};
}

constexpr ParameterRow kStdDev{.name = "std-dev",
                               .type = ParameterType::real,
                               .positive = true,
                               .noun = "the width",
                               .valueName = "S",
                               .help = "gaussian width, S > 0 (default: from the data, S^2 = the "
                                       "median\nsquared distance between training samples, "
                                       "printed on its own line)",
                               .stored = [](const KernelParameter &value) -> KernelParameter {
                                 // A width can be in range and still be lost in gamma: for S =
                                 // 1e200, 1/S² underflows to 0 and the width given back is
                                 // infinite, which parameterProblem refuses.
                                 return GaussianKernel::storedStdDev(std::get<double>(value));
                               }};
// The gaussian kernel's own list leaves this row out, since its parameter is std-dev: G = 4 gives
// S = 0.5. Being positive keeps G = 0 from turning into an infinite width.
constexpr ParameterRow kGamma{.name = "gamma",
                              .type = ParameterType::real,
                              .positive = true,
                              .noun = "gamma",
                              .valueName = "G",
                              .help = "gaussian width as gamma, G > 0: S = 1/sqrt(G)",
                              .gives = "std-dev",
                              .toGiven = [](double gamma) { return 1 / std::sqrt(gamma); }};
constexpr ParameterRow kDegree{.name = "degree",
                               .type = ParameterType::integer,
                               .lowerLimit = 1,
                               .upperLimit = PolynomialKernel::kMaxDegree,
                               .noun = "the degree",
                               .valueName = "D",
                               .help = "polynomial degree, 1 to 1000 (default: 2)"};
constexpr ParameterRow kScale{.name = "scale",
                              .type = ParameterType::real,
                              .noun = "the scale",
                              .valueName = "A",
                              .help = "polynomial and sigmoid scale (default: 1)"};
constexpr ParameterRow kShift{.name = "shift",
                              .type = ParameterType::real,
                              .noun = "the shift",
                              .valueName = "B",
                              .help = "polynomial and sigmoid shift (default: 1)"};
constexpr ParameterRow kWidth{.name = "width",
                              .type = ParameterType::text,
                              .positive = true,
                              .noun = "the width",
                              .valueName = "W",
                              .help = "user kernel width, W > 0 (default: 10)",
                              .stored = [](const KernelParameter &value) -> KernelParameter {
                                // The text given back has six significant digits, so a width of
                                // 0.12345678 is stored as 0.123457.
                                return UserKernel::storedWidth(std::get<std::string>(value));
                              }};

// findKernelFlag searches this array alone, so a parameter added to a kernel's list below needs
// its row here too before it can be found as a flag.
constexpr ParameterRow kFlags[] = {kStdDev, kGamma, kDegree, kScale, kShift, kWidth};

// The order must match that of the kernel's parameterValues(), because parametersInRange pairs
// rows and values by position.
constexpr ParameterRow kPolynomial[] = {kDegree, kScale, kShift};
constexpr ParameterRow kGaussian[] = {kStdDev};
constexpr ParameterRow kSigmoid[] = {kScale, kShift};
constexpr ParameterRow kUser[] = {kWidth};

// The number that is the whole text as strtod reads it (no blank before it, nothing after it,
// neither overflowing nor underflowing).
bool wholeNumber(const std::string &text, double &value) {
  // strtod skips leading blanks, and on an empty text it stops at the end with no error, which the
  // final test would take for a number. The cast is needed because isspace is undefined for
  // negative char values.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
    return false;
  char *end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an earlier ERANGE
  // would otherwise refuse a good number.
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // "10x" fails because end stops at the x, and "1e999" because it overflows. "inf" and "nan" pass
  // here and are left to realProblem.
  return end == text.c_str() + text.size() && errno != ERANGE;
}

std::string realProblem(const ParameterRow &parameter, double value) {
  // Written as a negated conjunction so that a NaN, for which value > 0 is false, is refused along
  // with zero, negatives and infinity.
  if (parameter.positive && !(value > 0 && std::isfinite(value)))
    return "not a finite number above 0";
  if (!std::isfinite(value))
    return "not a finite number";
  return "";
}

constexpr KernelKind kKinds[] = {
    row<DotKernel>("dot", {}),
    row<PolynomialKernel>("polynomial", kPolynomial),
    row<GaussianKernel>("gaussian", kGaussian),
    row<SigmoidKernel>("sigmoid", kSigmoid),
    row<UserKernel>("user", kUser),
};

constexpr bool codesIncrease() {
  // Comparing neighbours with <= also rejects equal codes, so a lookup by code can match one row
  // at most.
  for (std::size_t k = 1; k < std::size(kKinds); ++k)
    if (kKinds[k].type <= kKinds[k - 1].type)
      return false;
  return true;
}
static_assert(codesIncrease(), "the rows go in increasing type code, one code each");

} // namespace

std::span<const KernelKind> kernelKinds() { return kKinds; }

std::span<const ParameterRow> kernelFlags() { return kFlags; }

// The pointer refers to a static row, so it stays valid for the whole run and the caller must not
// free it.
const ParameterRow *findKernelFlag(std::string_view name) {
  for (const ParameterRow &flag : kFlags)
    if (name == flag.name)
      return &flag;
  return nullptr;
}

const KernelKind *findKernelKind(std::int32_t type) {
  for (const KernelKind &kind : kKinds)
    if (kind.type == type)
      return &kind;
  return nullptr;
}

const KernelKind *findKernelKind(std::string_view name) {
  for (const KernelKind &kind : kKinds)
    if (name == kind.name)
      return &kind;
  return nullptr;
}

std::string parameterProblem(const ParameterRow &parameter, const KernelParameter &value) {
  // The branch follows the alternative that value holds, not parameter.type, so the caller must
  // pass a value of the row's type for the right limits to apply.
  if (const auto *integer = std::get_if<std::int32_t>(&value)) {
    // Both limits are inclusive: for the degree, 1 and 1000 pass, 0 gives "below its limit 1" and
    // 1001 gives "above its limit 1000".
    if (*integer < parameter.lowerLimit)
      return "below its limit " + std::to_string(parameter.lowerLimit);
    if (*integer > parameter.upperLimit)
      return "above its limit " + std::to_string(parameter.upperLimit);
    return "";
  }
  if (const auto *real = std::get_if<double>(&value))
    return realProblem(parameter, *real);
  double number = 0;
  // A text must first be a number as a whole, then meet the same rule as a real: for the width,
  // "10" passes, "10x" fails here and "-3" fails in realProblem.
  if (!wholeNumber(std::get<std::string>(value), number))
    return parameter.positive ? "not a finite number above 0" : "not a number";
  return realProblem(parameter, number);
}

std::string parameterRange(const ParameterRow &parameter) {
  if (parameter.type == ParameterType::integer)
    return std::to_string(parameter.lowerLimit) + " to " + std::to_string(parameter.upperLimit);
  return parameter.positive ? "a finite number above 0" : "a finite number";
}

bool parametersInRange(const Kernel &kernel) {
  for (const KernelKind &kind : kKinds) {
    if (!kind.isKindOf(kernel))
      continue;
    const KernelParameters values = kernel.parameterValues();
    // A kernel without parameters, such as the dot kernel, skips the loop and counts as in range.
    for (std::size_t i = 0; i < kind.parameters.size() && i < values.size(); ++i)
      if (!parameterProblem(kind.parameters[i], values[i]).empty())
        return false;
    return true;
  }
  return true;
}
