// End-to-end failure paths of the norrigan command not covered by norrigan_test.cpp: inputs that
// cannot be read, a result path that is a folder, a result file that cannot be filled, and what
// each failure leaves of an existing result file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/command_text.h"
#include "support/models.h"
#include "support/process.h"

namespace {

const std::string kBinary = NORRIGAN_BIN;
const std::string kOldResult = "S\t1\n";
const std::string kModelOpenFailure = "$ File error. Arg.\n\n";
constexpr uid_t kNobody = 65534;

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
class FailurePaths : public ::testing::Test, protected CommandFiles {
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

namespace {

// Every refusal keeps its fixed message and status on standard output and adds one line on
// standard error that names the file and what is wrong there.
TEST_F(FailurePaths, EachFailureNamesItsCauseInOneLine) {
  // A sparse dot model over four genes whose dimension field then says 40,000,000: refused before
  // any vector is read.
  const std::string sparseModel = dir.file("sparse.svm");
  TestModel wide;
  wide.sparse = true;
  wide.dim = 4;
  wide.svs = {{1, 0, 0, 1}};
  wide.coefs = {1};
  ASSERT_EQ(writeTestModel(sparseModel, wide), STATUS_OK);
  std::string bytes = readFile(sparseModel);
  std::size_t body = 0;
  while (bytes[body] == '#')
    body = bytes.find('\n', body) + 1;
  const std::int32_t dim = 40000000;
  std::memcpy(&bytes[body + 2 + 4 + 4], &dim, sizeof dim); // flags, kernel type, count, dim
  writeFile(sparseModel, bytes);
  const std::string strange = dir.file("strange.svm");
  writeFile(strange, "#\nxxnineteen bytes...");
  const std::string truncated = dir.file("truncated.svm");
  writeFile(truncated, readFile(model).substr(0, readFile(model).size() - 5));
  const std::string matrixText = readFile(matrix);
  struct Case {
    const char *what;
    std::string matrixText; // empty: the fixture's matrix
    std::string modelPath;  // empty: the fixture's model
    int status;
    std::string out; // empty: the status message
    std::string culprit;
  } cases[] = {
      {"too few cells", "Gene\tS0\tS1\nG1\t1\t2\nG2\t1\nG3\t1\t2\n", "", 20, "",
       "matrix.txt line 3: 2 cells, expected 3"},
      {"trailing TAB in the header", "Gene\tS0\t\nG1\t1\nG2\t1\nG3\t1\n", "", 20, "",
       "matrix.txt line 1: the header ends in a TAB"},
      {"CSV with decimal commas", "Gene;S0\nG1;1,5\n", "", 20, "",
       "matrix.txt: CSV: line 2: '1,5' has a decimal comma"},
      {"space-separated", "Gene S0 S1\nG1 1 2\n", "", 20, "", "tab-delimited"},
      {"binary bytes", std::string("Gene\tS0\nG1\t\0\n", 14), "", 20, "",
       "matrix.txt line 2: a zero byte"},
      {"missing model", "", dir.file("none.svm"), 18, kModelOpenFailure, "none.svm: no such file"},
      {"unknown kernel", "", strange, 24, "$ C'est quoi ce foutu kernel, bordel d'ostie ?!?\n\n",
       "is unknown; is this a norrigan model?"},
      {"truncated model", "", truncated, 20, "",
       "truncated.svm: 1 support vectors of dimension 3 need more than the remaining 27 bytes"},
      {"sparse model wider than the matrix", "", sparseModel, 20, "",
       "sparse.svm: the model's dimension 40000000 exceeds the matrix's 3 gene rows"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(matrix, c.matrixText.empty() ? matrixText : c.matrixText);
    writeFile(result, kOldResult);
    const CommandResult r =
        runCommand(kBinary, {c.modelPath.empty() ? model : c.modelPath, matrix, result});
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, c.out.empty() ? message(c.status) : c.out);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.culprit), std::string::npos) << r.err;
    EXPECT_EQ(readFile(result), kOldResult);
  }
}

// Cells that are no number are read as before, and the run says how many and where the first is.
// Cells of the model's genes that are no number leave their samples without a label: when that
// is every sample, the run fails and says so (missing_values_test.cpp has the rest).
TEST_F(FailurePaths, NonNumberCellsOfModelGenesLeaveNoSampleToLabel) {
  writeFile(matrix, "Gene\tS0\tS1\nG1\t1\tNA\nG2\t\"2\"\t1\nG3\t7,5\t2 \n");
  writeFile(result, kOldResult);
  const CommandResult r = runCommand(kBinary, {model, matrix, result});
  EXPECT_EQ(r.exitStatus, 20);
  EXPECT_EQ(r.out, message(20));
  EXPECT_EQ(r.err, "norrigan: no sample can be labelled: 3 values of model genes are missing "
                   "(first: sample S1, gene G1)\n");
  EXPECT_EQ(readFile(result), kOldResult);
}

// Standard output on the full disk, or closed, in the child.
void stdoutToFullDisk() {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0 || ::dup2(full, 1) != 1)
    ::_exit(126);
}
void stdoutClosed() { ::close(1); }

// Failures of either command that once had their status but no word of why: each now has exactly
// one cause line, with the fixed message where the command prints one.
TEST_F(FailurePaths, EveryFailureOfEitherCommandHasItsCauseLine) {
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  const std::string kTrain = NORRIGAN_TRAIN_BIN;
  const std::string oneClass = dir.write("one.txt", "Sample0\t1\nSample1\t1\nSample2\t1\n");
  const std::string negative = dir.write("negative.txt", "Sample0\t-1\nSample1\t-1\n");
  const std::string twoClasses = dir.write("two.txt", "Sample0\t1\nSample1\t-1\nSample2\t1\n");
  const std::string threeClasses = dir.write("three.txt", "Sample0\t1\nSample1\t2\nSample2\t3\n");
  const std::string unwritable = dir.file("none/model.svm");
  const std::string full = "norrigan: cannot write to standard output: no space left on device\n";
  const std::string trainFull =
      "norrigan-train: cannot write to standard output: No space left on device\n" + message(16);
  struct Row {
    const char *what;
    std::string binary;
    std::vector<std::string> args;
    void (*inChild)();
    int status;
    std::string out, err;
  } rows[] = {
      {"--help to a full disk", kBinary, {"--help"}, stdoutToFullDisk, 16, "", full},
      {"--version to a full disk", kBinary, {"--version"}, stdoutToFullDisk, 16, "", full},
      {"--info to a full disk", kBinary, {"--info", model}, stdoutToFullDisk, 16, "", full},
      {"result - to a full disk", kBinary, {model, matrix, "-"}, stdoutToFullDisk, 16, "", full},
      {"result - to a closed standard output",
       kBinary,
       {model, matrix, "-"},
       stdoutClosed,
       16,
       "",
       "norrigan: cannot write to standard output: bad file descriptor\n"},
      {"two paths",
       kBinary,
       {model, matrix},
       nullptr,
       13,
       message(13) + usageText(),
       "norrigan: expected 3 paths (ModelFile InputFile ResultFile), got 2\n"},
      {"--info without its model",
       kBinary,
       {"--info"},
       nullptr,
       13,
       message(13) + usageText(),
       "norrigan: expected 1 path after --info (ModelFile), got 0\n"},
      {"train's --help to a full disk", kTrain, {"--help"}, stdoutToFullDisk, 16, "", trainFull},
      {"train's --version to a full disk",
       kTrain,
       {"--version"},
       stdoutToFullDisk,
       16,
       "",
       trainFull},
      {"every label +1",
       kTrain,
       {matrix, oneClass, result},
       nullptr,
       22,
       "",
       message(22) + "every sample is in one class (+1); training needs both +1 and -1\n"},
      {"every label -1",
       kTrain,
       {matrix, negative, result},
       nullptr,
       22,
       "",
       message(22) + "every sample is in one class (-1); training needs both +1 and -1\n"},
      {"--weights with three classes, a pair that cannot train",
       kTrain,
       {"--weights", result, matrix, threeClasses, model},
       nullptr,
       22,
       "",
       message(22) + "pair 1 / 3 did not train\n"},
      {"model in a folder that does not exist",
       kTrain,
       {matrix, twoClasses, unwritable},
       nullptr,
       19,
       "",
       message(19) + "cannot write model file " + unwritable + ": no such file or directory\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(result, kOldResult);
    const CommandResult r = runCommand(row.binary, row.args, row.inChild);
    EXPECT_EQ(r.exitStatus, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(readFile(result), kOldResult);
  }
}

} // namespace
