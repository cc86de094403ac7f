// norrigan-train's machine flags as the tables make them: every kernel flag of the registry and
// every machine option key is listed in --help and taken by a cross-validation run, and a kernel
// flag's refusal names the same culprit whatever the order of the flags.
#include <gtest/gtest.h>

#include <filesystem>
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

struct RefusalCase {
  std::vector<std::string> flags;
  int status;
  const char *cause; // the last line of standard error
};

// A kernel flag's refusal names the culprit before anything is trained, and of two culprits the
// same one whatever order they are given in: the parser's and the checks' order, not the help's.
TEST_F(TrainFlags, KernelFlagRefusalsNameTheCulpritBeforeTraining) {
  const RefusalCase cases[] = {
      {{"--width", "1", "--width", "2", "--degree", "x"},
       13,
       "--width: At Most 1 required but received 2"},
      {{"--kernel", "polynomial", "--scale", "y", "--degree", "x"},
       13,
       "Could not convert: --degree = x"},
      {{"--kernel", "polynomial", "--shift", "y", "--scale", "x"},
       13,
       "Could not convert: --scale = x"},
      {{"--kernel", "gaussian", "--width", "x", "--std-dev", "y"},
       13,
       "Could not convert: --std-dev = y"},
      {{"--kernel", "gaussian", "--gamma", "2", "--std-dev", "1"},
       13,
       "--std-dev and --gamma set the same width; give one"},
      {{"--kernel", "gaussian", "--degree", "2", "--width", "3"},
       13,
       "--width does not apply to the gaussian kernel (it takes --std-dev or --gamma)"},
      {{"--kernel", "dot", "--shift", "1", "--scale", "1"},
       13,
       "--scale does not apply to the dot kernel (it takes none)"},
      {{"--kernel", "user", "--width", "0"},
       13,
       "--width 0: the width must be a finite number above 0"},
      // Within range as a number, but the kernel keeps it as 0: training used to refuse it with
      // no cause line.
      {{"--kernel", "user", "--width", "1e-200"},
       13,
       "--width 1e-200: the model file would hold the width as 0; the width must be a finite "
       "number above 0"},
      {{"--kernel", "gaussian", "--std-dev", "1e-200"},
       13,
       "--std-dev 9.9999999999999998e-201: the model file would hold the width as 0; the width "
       "must be a finite number above 0"},
  };
  for (const RefusalCase &c : cases) {
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {matrix, labels, model});
    const CommandResult run = runCommand(kTrain, args);
    EXPECT_EQ(run.exitStatus, c.status) << c.cause;
    EXPECT_TRUE(run.err.ends_with(std::string("\n") + c.cause + "\n")) << run.err;
    EXPECT_EQ(run.err.find("the model file holds"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(model)) << c.cause;
  }
}

} // namespace
