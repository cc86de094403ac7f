// The kernel registry, row by row: each builds a kernel of its own code and class, the kernel's
// parameters have the row's shape, and a model written with parameters away from the defaults
// reads back to the same kernel and the same bytes, and a parameter kept in another form is said
// without a kernel as the kernel keeps it.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/status.h"
#include "kernels/registry.h"
#include "model/model_fixture.h"

void PrintTo(const KernelKind &kind, std::ostream *os) { *os << kind.name; }

namespace {

std::string kindName(const testing::TestParamInfo<KernelKind> &info) { return info.param.name; }

// A value of the parameter's type that no kernel has by default.
KernelParameter sampleValue(const ParameterRow &parameter) {
  switch (parameter.type) {
  case ParameterType::integer:
    return std::int32_t{3};
  case ParameterType::real:
    return 0.75;
  case ParameterType::text:
    return std::string("2.5");
  }
  return {};
}

class RegistryRow : public testing::TestWithParam<KernelKind> {};

} // namespace

TEST(KernelRegistry, NamesAndCodesAreUniqueAndFound) {
  std::set<std::string> names;
  std::set<int> codes;
  for (const KernelKind &kind : kernelKinds()) {
    EXPECT_TRUE(names.insert(kind.name).second) << kind.name;
    EXPECT_TRUE(codes.insert(kind.type).second) << kind.name;
    EXPECT_EQ(findKernelKind(kind.name), &kind);
    EXPECT_EQ(findKernelKind(kind.type), &kind);
  }
  EXPECT_EQ(findKernelKind(-1), nullptr);
  EXPECT_EQ(findKernelKind(5), nullptr);
  EXPECT_EQ(findKernelKind("Dot"), nullptr);
  EXPECT_EQ(findKernelKind(""), nullptr);
}

TEST_P(RegistryRow, BuildsAKernelOfItsCodeAndClass) {
  const KernelKind &kind = GetParam();
  ModelFixture f;
  const std::unique_ptr<Kernel> kernel = kind.create(&f.svm);
  EXPECT_EQ(kernel->kernelType, kind.type);
  EXPECT_EQ(kernel->machine, &f.svm);
  EXPECT_EQ(f.svm.kernel, kernel.get());
  for (const KernelKind &other : kernelKinds())
    EXPECT_EQ(other.isKindOf(*kernel), other.type == kind.type) << other.name;

  const KernelParameters values = kernel->parameterValues();
  ASSERT_EQ(values.size(), kind.parameters.size());
  for (std::size_t k = 0; k < values.size(); ++k)
    EXPECT_EQ(values[k].index(), static_cast<std::size_t>(kind.parameters[k].type))
        << kind.parameters[k].name;
}

// A parameter's stored value, said with no kernel made, is what a kernel set to the value gives
// back (and a model file holds), for ordinary values and for those the kernel cannot hold.
TEST_P(RegistryRow, StoredValueIsWhatAKernelSetToItGivesBack) {
  const KernelKind &kind = GetParam();
  const std::vector<KernelParameter> texts = {std::string("2.50"), std::string("1.23456789"),
                                              std::string("1e-200"), std::string("0x1p-3"),
                                              std::string("1e300")};
  const std::vector<KernelParameter> reals = {0.75, 3.0, 1e-170, 1e300, 0.1};
  for (std::size_t k = 0; k < kind.parameters.size(); ++k) {
    const ParameterRow &parameter = kind.parameters[k];
    if (parameter.stored == nullptr)
      continue;
    ASSERT_NE(parameter.type, ParameterType::integer) << parameter.name;
    for (const KernelParameter &value : parameter.type == ParameterType::text ? texts : reals) {
      ModelFixture f;
      const std::unique_ptr<Kernel> kernel = kind.create(&f.svm);
      KernelParameters values = kernel->parameterValues();
      values[k] = value;
      kernel->setParameterValues(values);
      EXPECT_EQ(parameter.stored(value), kernel->parameterValues()[k]) << parameter.name;
    }
  }
}

TEST_P(RegistryRow, ParametersRoundTripThroughAModelFile) {
  const KernelKind &kind = GetParam();
  ModelFixture f;
  f.dense({{0.5, -1}, {2, 0.25}}, {0, 1}, {0.5, -0.75}, 0.125);
  KernelParameters values;
  for (const ParameterRow &parameter : kind.parameters)
    values.push_back(sampleValue(parameter));
  f.kernel = kind.create(&f.svm);
  f.kernel->setParameterValues(values);
  f.kernel->init();
  EXPECT_EQ(f.kernel->parameterValues(), values);

  TempDir dir;
  ASSERT_EQ(f.svm.writeModel(dir.file("first"), nullptr, nullptr), STATUS_OK);
  StandardSVM loaded;
  loaded.readModel(dir.file("first"));
  ASSERT_NE(loaded.kernel, nullptr);
  EXPECT_TRUE(kind.isKindOf(*loaded.kernel));
  EXPECT_EQ(loaded.kernel->parameterValues(), values);
  const double x[] = {1, -0.5};
  EXPECT_EQ(loaded.decision(x), f.svm.decision(x));
  ASSERT_EQ(loaded.writeModel(dir.file("second"), nullptr, nullptr), STATUS_OK);
  EXPECT_EQ(readBytes(dir.file("second")), readBytes(dir.file("first")));
}

// The training command's flags: each kernel's parameter once, as the kernel's row has it, and
// each flag that gives a parameter in another form gives one that is a flag.
TEST(KernelFlags, AreEveryParameterOnceAndTheFormsThatGiveOne) {
  std::set<std::string> flags;
  for (const ParameterRow &flag : kernelFlags()) {
    EXPECT_TRUE(flags.insert(flag.name).second) << flag.name;
    EXPECT_EQ(findKernelFlag(flag.name), &flag);
    EXPECT_STRNE(flag.noun, "") << flag.name;
    EXPECT_STRNE(flag.valueName, "") << flag.name;
    EXPECT_STRNE(flag.help, "") << flag.name;
    EXPECT_EQ(flag.gives == nullptr, flag.toGiven == nullptr) << flag.name;
    // The help states the limits the row holds.
    if (flag.type == ParameterType::integer) {
      EXPECT_NE(std::string(flag.help).find(parameterRange(flag)), std::string::npos) << flag.name;
    }
    if (flag.gives) {
      ASSERT_NE(findKernelFlag(flag.gives), nullptr) << flag.name;
      EXPECT_EQ(findKernelFlag(flag.gives)->gives, nullptr) << flag.name;
    }
  }
  std::set<std::string> parameters;
  for (const KernelKind &kind : kernelKinds())
    for (const ParameterRow &parameter : kind.parameters) {
      parameters.insert(parameter.name);
      const ParameterRow *flag = findKernelFlag(parameter.name);
      ASSERT_NE(flag, nullptr) << parameter.name;
      EXPECT_EQ(flag->gives, nullptr) << parameter.name;
      EXPECT_EQ(flag->type, parameter.type) << parameter.name;
      EXPECT_EQ(flag->lowerLimit, parameter.lowerLimit) << parameter.name;
      EXPECT_EQ(flag->upperLimit, parameter.upperLimit) << parameter.name;
      EXPECT_EQ(flag->positive, parameter.positive) << parameter.name;
    }
  for (const ParameterRow &flag : kernelFlags())
    EXPECT_EQ(parameters.count(flag.name), flag.gives ? 0u : 1u) << flag.name;
  EXPECT_EQ(findKernelFlag("--degree"), nullptr);
}

struct ValueCase {
  const char *flag;
  KernelParameter value;
  const char *problem; // empty for a value the parameter may take
};

TEST(ParameterProblem, NamesWhyAValueIsOutOfRange) {
  const double infinity = std::numeric_limits<double>::infinity();
  const ValueCase cases[] = {
      {"degree", std::int32_t{1}, ""},
      {"degree", std::int32_t{1000}, ""},
      {"degree", std::int32_t{0}, "below its limit 1"},
      {"degree", std::int32_t{1001}, "above its limit 1000"},
      {"std-dev", 1e-300, ""},
      {"std-dev", 0.0, "not a finite number above 0"},
      {"std-dev", infinity, "not a finite number above 0"},
      {"gamma", -1.0, "not a finite number above 0"},
      {"scale", -2.0, ""},
      {"shift", -infinity, "not a finite number"},
      {"width", std::string("2.5"), ""},
      {"width", std::string("0x1p-3"), ""},
      {"width", std::string("3x"), "not a finite number above 0"},
      {"width", std::string(" 3"), "not a finite number above 0"},
      {"width", std::string(""), "not a finite number above 0"},
      {"width", std::string("-1"), "not a finite number above 0"},
      // strtod's overflow and underflow: no number the text names exactly.
      {"width", std::string("1e400"), "not a finite number above 0"},
      {"width", std::string("1e-310"), "not a finite number above 0"},
  };
  for (const ValueCase &c : cases) {
    const ParameterRow *flag = findKernelFlag(c.flag);
    ASSERT_NE(flag, nullptr) << c.flag;
    EXPECT_EQ(parameterProblem(*flag, c.value), c.problem) << c.flag << " " << c.problem;
  }
}

TEST(ParameterRange, StatesTheLimitsInWords) {
  EXPECT_EQ(parameterRange(*findKernelFlag("degree")), "1 to 1000");
  EXPECT_EQ(parameterRange(*findKernelFlag("std-dev")), "a finite number above 0");
  EXPECT_EQ(parameterRange(*findKernelFlag("width")), "a finite number above 0");
  EXPECT_EQ(parameterRange(*findKernelFlag("scale")), "a finite number");
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, RegistryRow, testing::ValuesIn(kernelKinds()), kindName);
