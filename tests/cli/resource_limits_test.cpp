// Both commands under limits of the process: an address space that holds what the inputs need but
// not what they merely declare (a wide matrix, a model claiming a huge dimension), threads whose
// stacks cannot be mapped, and a standard input closed before the run. Each run ends with its
// status and one line saying why, never an abort or an allocation the inputs do not justify.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/models.h"
#include "support/process.h"

namespace {

const std::string kBinary = NORRIGAN_BIN;
const std::string kTrain = NORRIGAN_TRAIN_BIN;
constexpr rlim_t kMiB = rlim_t{1} << 20;

// runCommand with the child's address space limited (and its stacks at 8 MiB, so that a thread
// costs the same whatever the shell's setting). An address-space limit is used because the tests
// may run as root, whom a limit on the number of processes does not bind.
CommandResult runLimited(const std::string &binary, const std::vector<std::string> &args,
                         rlim_t addressSpace, bool closeInput = false) {
  return runCommand(binary, args, [=] {
    const rlimit stack{8 * kMiB, 8 * kMiB}, space{addressSpace, addressSpace};
    if (::setrlimit(RLIMIT_STACK, &stack) != 0 || ::setrlimit(RLIMIT_AS, &space) != 0)
      ::_exit(126);
    if (closeInput)
      ::close(STDIN_FILENO);
  });
}

int lineCount(const std::string &text) {
  int lines = 0;
  for (char c : text)
    lines += c == '\n';
  return lines;
}

std::string wideMatrix(int nSamples) {
  std::string text = "Gene";
  for (int s = 0; s < nSamples; ++s)
    text += "\tS" + std::to_string(s);
  text += "\nG1";
  for (int s = 0; s < nSamples; ++s)
    text += s % 2 ? "\t1.5" : "\t-0.5";
  return text + "\n";
}

// A gaussian model that declares dimension INT_MAX and holds no support vector: 30 bytes that
// claim columns of 16 GiB per sample.
std::string hugeDimensionModel() {
  std::string bytes;
  auto put = [&bytes](const auto &value) {
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
  };
  put(std::uint8_t{0}); // classification
  put(std::uint8_t{0}); // dense
  put(std::int32_t{2}); // gaussian
  put(1.0);             // std-dev
  put(std::int32_t{0}); // support vectors
  put(std::int32_t{INT_MAX});
  put(0.0); // bias
  return bytes;
}

// Each case ran out of memory before (a wide matrix cost 512 doubles per sample in the certified
// sums, 2 GB for these 500,000 samples; the huge dimension sized a column of 16 GiB before the
// matrix refused it); under 256 MiB each now ends as it would without the limit.
TEST(BoundedMemory, WhatTheInputsHoldFitsUnderALimitWhatTheyDeclareDoesNot) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
  CommandFiles files;
  constexpr int kWide = 500000;
  writeFile(files.matrix, wideMatrix(kWide));
  TestModel narrow;
  narrow.kernelType = 2;
  narrow.dim = 1;
  narrow.svs = {{1.0}};
  narrow.coefs = {1};
  ASSERT_EQ(writeTestModel(files.model, narrow), STATUS_OK);
  const std::string huge = files.dir.file("huge.svm"), small = files.dir.file("small.txt");
  writeFile(huge, hugeDimensionModel());
  writeFile(small, "Gene\tS1\tS2\nG1\t1\t2\nG2\t3\t4\n");
  const struct {
    const char *label;
    std::vector<std::string> args;
    int status;
    int resultLines;
  } cases[] = {
      {"1 gene x 500,000 samples", {files.model, files.matrix, files.result}, STATUS_OK, kWide},
      {"1 gene x 500,000 samples, values",
       {"--values", files.model, files.matrix, files.result},
       STATUS_OK,
       kWide + 1}, // the line that names the columns
      {"dimension INT_MAX, values", {"--values", huge, small, files.result}, ERR_DATA_CORRUPTED, 0},
      {"dimension INT_MAX", {huge, small, files.result}, ERR_DATA_CORRUPTED, 0},
  };
  for (const auto &c : cases) {
    ::unlink(files.result.c_str());
    const CommandResult run = runLimited(kBinary, c.args, 256 * kMiB);
    EXPECT_EQ(run.exitStatus, c.status) << c.label << ": " << run.err;
    if (c.status == STATUS_OK) {
      EXPECT_EQ(run.err, "") << c.label;
      EXPECT_EQ(lineCount(readFile(files.result)), c.resultLines) << c.label;
    } else {
      EXPECT_EQ(lineCount(run.err), 1) << c.label << ": " << run.err;
    }
  }
}

// 256 threads of 8 MiB stacks do not fit in 256 MiB: the commands end with 14 and one line that
// says so, where they aborted before, and no result is written.
TEST(ThreadLimits, AThreadThatCannotStartIsStatus14WithALine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
  CommandFiles files;
  writeFile(files.matrix, "Gene\tP1\tN1\tP2\tN2\tP3\tN3\n"
                          "G1\t3.0\t-3.1\t2.6\t-2.4\t3.3\t-2.9\n"
                          "G2\t0.3\t0.1\t-0.2\t0.4\t-0.1\t0.2\n");
  writeFile(files.labels, "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\n");
  TestModel dot;
  dot.dim = 2;
  dot.svs = {{1, 0}};
  dot.coefs = {1};
  ASSERT_EQ(writeTestModel(files.model, dot), STATUS_OK);
  const std::string trained = files.dir.file("trained.svm");
  const struct {
    const char *label;
    const std::string &binary;
    std::vector<std::string> args;
    std::string output; // must not exist afterwards
    std::string line;
  } cases[] = {
      {"norrigan --threads 256",
       kBinary,
       {"--threads", "256", files.model, files.matrix, files.result},
       files.result,
       "norrigan: cannot start 256 threads: Resource temporarily unavailable\n"},
      {"norrigan-train --grid --threads 256",
       kTrain,
       {"--kernel", "gaussian", "--grid", "--threads", "256", files.matrix, files.labels, trained},
       trained,
       "cannot start 256 threads: Resource temporarily unavailable\n"},
  };
  for (const auto &c : cases) {
    const CommandResult run = runLimited(c.binary, c.args, 256 * kMiB);
    EXPECT_EQ(run.exitStatus, ERR_OUT_OF_MEMORY) << c.label << ": " << run.err;
    ASSERT_GE(run.err.size(), c.line.size()) << c.label << ": " << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - c.line.size()), c.line) << c.label;
    EXPECT_NE(::access(c.output.c_str(), F_OK), 0) << c.label;
  }
}

// A matrix "-" with standard input closed is named as such, not as a missing file named "-".
TEST(ClosedInput, AMatrixFromAClosedStandardInputSaysSo) {
  CommandFiles files;
  writeFile(files.labels, "P1\t1\nN1\t-1\n");
  TestModel dot;
  dot.dim = 1;
  dot.svs = {{1}};
  dot.coefs = {1};
  ASSERT_EQ(writeTestModel(files.model, dot), STATUS_OK);
  const CommandResult labelled =
      runLimited(kBinary, {files.model, "-", files.result}, RLIM_INFINITY, true);
  EXPECT_EQ(labelled.exitStatus, ERR_FILE_READ);
  EXPECT_EQ(labelled.err, "norrigan: -: standard input is closed\n");
  const CommandResult trained =
      runLimited(kTrain, {"-", files.labels, files.model}, RLIM_INFINITY, true);
  EXPECT_EQ(trained.exitStatus, ERR_FILE_READ);
  EXPECT_NE(trained.err.find("-: standard input is closed\n"), std::string::npos) << trained.err;
  EXPECT_EQ(trained.err.find("no such file"), std::string::npos) << trained.err;
}

} // namespace
