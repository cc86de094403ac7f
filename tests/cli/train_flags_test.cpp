// norrigan-train's machine flags as the tables make them: every kernel flag of the registry and
// every machine option key is listed in --help and taken by a cross-validation run.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kernels/registry.h"
#include "machine/options.h"
#include "support/process.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;

// Two classes apart on G1.
const char *kMatrix = "Gene\tP1\tN1\tP2\tN2\tP3\tN3\n"
                      "G1\t3.0\t-3.1\t2.6\t-2.4\t3.3\t-2.9\n"
                      "G2\t0.3\t0.1\t-0.2\t0.4\t-0.1\t0.2\n";
const char *kLabels = "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\n";

class TrainFlags : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, kMatrix);
    writeFile(labels, kLabels);
    help_ = runCommand(kTrain, {"--help"});
    ASSERT_EQ(help_.exitStatus, 0) << help_.err;
  }
  // A two-fold cross-validation with the flags; its exit status and standard error.
  CommandResult crossValidate(std::vector<std::string> flags) {
    flags.insert(flags.end(), {"--cv", "2", matrix, labels});
    return runCommand(kTrain, flags);
  }
  CommandResult help_;
};

// A kernel that takes the parameter the flag sets.
const char *kernelTaking(const ParameterRow &flag) {
  const std::string_view parameter = flag.gives ? flag.gives : flag.name;
  for (const KernelKind &kind : kernelKinds())
    for (const ParameterRow &row : kind.parameters)
      if (parameter == row.name)
        return kind.name;
  return "";
}

// A value of the flag's type within its range.
std::string sampleValue(const ParameterRow &flag) {
  switch (flag.type) {
  case ParameterType::integer:
    return std::to_string(flag.lowerLimit);
  case ParameterType::real:
    return "0.5";
  case ParameterType::text:
    return "2.5";
  }
  return "";
}

TEST_F(TrainFlags, EveryKernelFlagIsListedInTheHelpAndTaken) {
  for (const ParameterRow &flag : kernelFlags()) {
    const std::string name = std::string("--") + flag.name;
    EXPECT_NE(help_.out.find("\n  " + name + " " + flag.valueName + " "), std::string::npos)
        << name;
    const CommandResult run =
        crossValidate({"--kernel", kernelTaking(flag), name, sampleValue(flag)});
    EXPECT_EQ(run.exitStatus, 0) << name << ": " << run.err;
    EXPECT_NE(run.out.find("cross-validation: 2 folds"), std::string::npos) << name << run.out;
  }
}

TEST_F(TrainFlags, EveryMachineOptionKeyIsListedInTheHelpAndTaken) {
  for (const MachineOption &option : machineOptions()) {
    // "  KEY=DEFAULT", blanks, the key's help, on a line of its own.
    const std::string lead = std::string("\n  ") + option.key + "=" + option.defaultValue + " ";
    const std::size_t at = help_.out.find(lead);
    ASSERT_NE(at, std::string::npos) << option.key;
    const std::size_t text = help_.out.find_first_not_of(' ', at + lead.size());
    EXPECT_EQ(help_.out.substr(text, help_.out.find('\n', text) - text), option.help);
    const std::string setting = std::string(option.key) + "=" + option.defaultValue;
    const CommandResult run = crossValidate({"--option", setting});
    EXPECT_EQ(run.exitStatus, 0) << setting << ": " << run.err;
  }
}

} // namespace
