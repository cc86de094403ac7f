// The rows of the kernel registry.
#include "kernels/registry.h"

#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>

#include "kernels/dot_family.h"
#include "kernels/radial.h"

// A parameter's type is the index of its alternative in KernelParameter.
template <ParameterType T>
using Alternative = std::variant_alternative_t<static_cast<std::size_t>(T), KernelParameter>;
static_assert(std::is_same_v<Alternative<ParameterType::integer>, std::int32_t> &&
              std::is_same_v<Alternative<ParameterType::real>, double> &&
              std::is_same_v<Alternative<ParameterType::text>, std::string>);

namespace {

template <class K> std::unique_ptr<Kernel> create(SVM *machine) {
  return std::make_unique<K>(machine);
}

template <class K> bool isKindOf(const Kernel &kernel) { return typeid(kernel) == typeid(K); }

template <class K>
constexpr KernelKind row(std::int32_t type, const char *name,
                         std::span<const ParameterRow> parameters) {
  return {type, name, parameters, &create<K>, &isKindOf<K>};
}

constexpr ParameterRow kPolynomial[] = {
    {"degree", ParameterType::integer, PolynomialKernel::kMaxDegree},
    {"scale", ParameterType::real},
    {"shift", ParameterType::real}};
constexpr ParameterRow kGaussian[] = {{"std-dev", ParameterType::real}};
constexpr ParameterRow kSigmoid[] = {{"scale", ParameterType::real},
                                     {"shift", ParameterType::real}};
constexpr ParameterRow kUser[] = {{"width", ParameterType::text}};

constexpr KernelKind kKinds[] = {
    row<DotKernel>(0, "dot", {}),
    row<PolynomialKernel>(1, "polynomial", kPolynomial),
    row<GaussianKernel>(2, "gaussian", kGaussian),
    row<SigmoidKernel>(3, "sigmoid", kSigmoid),
    row<UserKernel>(4, "user", kUser),
};

} // namespace

std::span<const KernelKind> kernelKinds() { return kKinds; }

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

bool parametersInRange(const Kernel &kernel) {
  for (const KernelKind &kind : kKinds) {
    if (!kind.isKindOf(kernel))
      continue;
    const KernelParameters values = kernel.parameterValues();
    for (std::size_t i = 0; i < kind.parameters.size() && i < values.size(); ++i)
      if (const auto *value = std::get_if<std::int32_t>(&values[i]))
        if (*value > kind.parameters[i].upperLimit)
          return false;
    return true;
  }
  return true;
}
