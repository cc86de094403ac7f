// The kernel registry, row by row: each builds a kernel of its own code and class, the kernel's
// parameters have the row's shape, and a model written with parameters away from the defaults
// reads back to the same kernel and the same bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(EveryKernel, RegistryRow, testing::ValuesIn(kernelKinds()), kindName);
