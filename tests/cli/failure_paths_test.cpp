// End-to-end failure paths of the norrigan command not covered by norrigan_test.cpp: inputs that
// cannot be read, a result path that is a folder, a result file that cannot be filled, and what
// each failure leaves of an existing result file.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/models.h"
#include "support/process.h"

namespace {

const std::string kBinary = NORRIGAN_BIN;
const std::string kOldResult = "S\t1\n";
const std::string kModelOpenFailure = "$ File error. Arg.\n\n";
constexpr uid_t kNobody = 65534;

std::string message(int status) { return statusMessage(static_cast<std::uint32_t>(status)); }

struct ChildSetup {
  bool asNobody = false;                // drop root's right to read any file
  rlim_t fileSizeLimit = RLIM_INFINITY; // bytes any file of the child may reach
};

// runCommand with the child's privileges or file size limited before it starts the binary.
CommandResult runWith(const std::vector<std::string> &args, const ChildSetup &setup) {
  return runCommand(kBinary, args, [&setup] {
    if (setup.fileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ::_exit(126);
    }
    if (setup.asNobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(126);
  });
}

// A matrix of nSamples samples over three genes, and a dot model over them; every run that gets
// through labels them all.
class FailurePaths : public ::testing::Test {
protected:
  void SetUp() override {
    writeMatrix(3);
    TestModel dot;
    dot.dim = 3;
    dot.svs = {{1, 0, 0}};
    dot.coefs = {1};
    ASSERT_EQ(writeTestModel(model, dot), STATUS_OK);
  }

  void writeMatrix(int nSamples) {
    std::string header = "Gene", rows[3] = {"G1", "G2", "G3"};
    for (int k = 0; k < nSamples; ++k) {
      header += "\tSample" + std::to_string(k);
      for (std::string &row : rows)
        row += k % 2 ? "\t-1" : "\t1";
    }
    writeFile(matrix, header + "\n" + rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n");
  }

  TempDir dir;
  std::string matrix = dir.file("matrix.txt");
  std::string model = dir.file("model.svm");
  std::string result = dir.file("result.txt");
};

// Inputs that open but cannot be read as files: the run ends before the result stage.
TEST_F(FailurePaths, FolderGivenAsInputLeavesTheResultAlone) {
  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  struct Case {
    std::string model, matrix;
    int status;
    std::string out;
  } cases[] = {
      {model, folder, ERR_FILE_READ, message(ERR_FILE_READ)},
      {folder, matrix, ERR_OPEN_INPUT, kModelOpenFailure},
  };
  for (const Case &c : cases) {
    writeFile(result, kOldResult);
    const CommandResult r = runCommand(kBinary, {c.model, c.matrix, result});
    EXPECT_EQ(r.exitStatus, c.status) << c.model << " " << c.matrix;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(folder + ": is a folder"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(result), kOldResult);
  }
}

// chmod 000 does not stop root, so as root the command runs as nobody (in a folder nobody may
// use); where neither works the test is skipped.
TEST_F(FailurePaths, UnreadableInputIsAnOpenFailureAndLeavesTheResultAlone) {
  ChildSetup setup;
  if (::geteuid() == 0) {
    setup.asNobody = true;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    for (const std::string &f : {matrix, model})
      ::chmod(f.c_str(), 0644);
    const CommandResult sanity = runWith({model, matrix, dir.file("sanity.txt")}, setup);
    if (sanity.exitStatus != 0)
      GTEST_SKIP() << "cannot run the command as nobody here (exit " << sanity.exitStatus << ")";
  }
  struct Case {
    std::string unreadable;
    std::string out;
  } cases[] = {
      {matrix, message(ERR_OPEN_INPUT)},
      {model, kModelOpenFailure},
  };
  for (const Case &c : cases) {
    writeFile(result, kOldResult);
    ::chmod(result.c_str(), 0666);
    ASSERT_EQ(::chmod(c.unreadable.c_str(), 0), 0);
    if (!setup.asNobody && ::access(c.unreadable.c_str(), R_OK) == 0)
      GTEST_SKIP() << "chmod 000 does not stop this user from reading";
    const CommandResult r = runWith({model, matrix, result}, setup);
    ::chmod(c.unreadable.c_str(), 0644);
    EXPECT_EQ(r.exitStatus, ERR_OPEN_INPUT) << c.unreadable;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.unreadable + ": permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(result), kOldResult);
  }
}

TEST_F(FailurePaths, ResultPathThatIsAFolderIsAnOpenFailure) {
  const std::string folder = dir.file("results");
  std::filesystem::create_directory(folder);
  writeFile(folder + "/kept.txt", kOldResult);
  const CommandResult r = runCommand(kBinary, {model, matrix, folder});
  EXPECT_EQ(r.exitStatus, ERR_OPEN_OUTPUT);
  EXPECT_EQ(r.out, message(ERR_OPEN_OUTPUT));
  EXPECT_EQ(r.err.rfind("norrigan: " + folder + ": cannot be created: ", 0), 0u) << r.err;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(readFile(folder + "/kept.txt"), kOldResult);
}

// A result file that reaches the file size limit mid-run: the run stops with 16 and the old result
// stays as it was.
TEST_F(FailurePaths, ResultFileThatCannotGrowKeepsTheOldResult) {
  constexpr rlim_t kLimit = 4096;
  writeMatrix(1000); // about 12 000 bytes of result
  const CommandResult full = runCommand(kBinary, {model, matrix, result});
  ASSERT_EQ(full.exitStatus, 0);
  ASSERT_GT(readFile(result).size(), kLimit);

  writeFile(result, kOldResult);
  ChildSetup setup;
  setup.fileSizeLimit = kLimit;
  const CommandResult r = runWith({model, matrix, result}, setup);
  EXPECT_EQ(r.exitStatus, ERR_FILE_WRITE);
  EXPECT_EQ(r.out, message(ERR_FILE_WRITE));
  EXPECT_EQ(r.err, "norrigan: " + result + ": cannot be written: file too large\n");
  EXPECT_EQ(readFile(result), kOldResult);
}

} // namespace
