// End-to-end tests of the norrigan command: the built binary on fixtures made by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/command_text.h"
#include "support/models.h"
#include "support/process.h"

namespace {

// Runs the built command on small files and checks its exit status, both output streams and the
// bytes of the result file. The fixture writes a good matrix and model before each test, and a
// test then overwrites one of them or puts a damaged variant beside it. Expected labels can be
// worked out by hand, since the model weighs one gene only. Success must replace the result; a
// failure before that stage must leave it alone.
const std::string kBinary = NORRIGAN_BIN;

// Sample values are the matrix rows; the dot model's single support vector (1, 0, 0) makes each
// sample's decision value its first gene's value plus the bias.
const char *kMatrix = "Gene\tPOS\tNEG\tZERO\n"
                      "G1\t2.5\t-0.1\t0\n"
                      "G2\t7\t7\t7\n"
                      "G3\t1\t1\t1\n";
// The label is the sign of the decision value: 2.5 gives 1, -0.1 gives -1, and exactly 0 gives 0
// rather than either class.
const char *kResult = "POS\t1\nNEG\t-1\nZERO\t0\n";

// Leaves the bias at TestModel's default; ZERO's expected label 0 holds only while that default is
// zero.
TestModel firstGeneModel(bool sparse = false) {
  TestModel model;
  model.kernelType = 0;
  model.sparse = sparse;
  model.dim = 3;
  model.svs = {{1, 0, 0}};
  model.coefs = {1};
  return model;
}

class NorriganCommand : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, kMatrix);
    ASSERT_EQ(writeTestModel(model, firstGeneModel()), STATUS_OK);
  }
  CommandResult run(const std::string &m, const std::string &x, const std::string &r) {
    return runCommand(kBinary, {m, x, r});
  }
};

TEST_F(NorriganCommand, LabelsEverySampleSilently) {
  ::umask(022);
  CommandResult r = run(model, matrix, result);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(result), kResult);
  struct stat info {};
  ASSERT_EQ(::stat(result.c_str(), &info), 0);
  // With umask 022 a file created with mode 0666 would end up 0644, so 0600 shows that the command
  // itself asks for the narrower mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NorriganCommand, WrongArgumentCountPrintsUsage) {
  // Zero, two and four paths, on both sides of the three needed. The first element spells out its
  // type because the nested braces alone give the loop nothing to deduce it from.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {model, matrix}, {model, matrix, result, result}}) {
    CommandResult r = runCommand(kBinary, args);
    EXPECT_EQ(r.exitStatus, 13);
    EXPECT_EQ(r.out, message(13) + usageText());
    EXPECT_EQ(r.err, "norrigan: expected 3 paths (ModelFile InputFile ResultFile), got " +
                         std::to_string(args.size()) + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(result));
}

TEST_F(NorriganCommand, ReplacesAnExistingResultFile) {
  // 44 bytes against the 20 of the new result, so a write that did not drop the old content would
  // leave a visible tail.
  writeFile(result, "old content that is longer than the new one\n");
  CommandResult r = run(model, matrix, result);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile(result), kResult);
}

// Every failure before the result stage leaves an existing result file exactly as it was.
TEST_F(NorriganCommand, FailuresLeaveTheResultFileUntouched) {
  const std::string old = "S\t1\n";
  std::string truncated = dir.file("truncated.svm");
  std::string full = readFile(model);
  writeFile(truncated, full.substr(0, full.size() - 3));
  std::string unknownKernel = dir.file("unknown.svm");
  // The explicit length 6 keeps the NUL bytes, at the first of which a plain literal would end.
  // After two flag bytes comes kernel number 5; the body stops there, so status 24 instead of 20
  // means the kernel is judged before more is read.
  writeFile(unknownKernel, std::string("# x\n") + std::string("\0\0\5\0\0\0", 6));
  std::string headerOnly = dir.file("header.txt");
  writeFile(headerOnly, "Gene\tA\tB\n");
  std::string shortRow = dir.file("short.txt");
  // G2 has one value for two samples, with a good row after it, so the fault is not simply the end
  // of the file.
  writeFile(shortRow, "Gene\tA\tB\nG1\t1\t2\nG2\t3\nG3\t4\t5\n");
  std::string fewGenes = dir.file("few.txt");
  // Well formed, but two genes cannot feed a model of dimension 3.
  writeFile(fewGenes, "Gene\tA\nG1\t1\nG2\t2\n");

  struct Case {
    std::string model, matrix;
    int status;
    std::string out;
  } cases[] = {
      {model, dir.file("missing.txt"), 18, message(18)},
      {model, headerOnly, 20, message(20)},
      {model, shortRow, 20, message(20)},
      {model, fewGenes, 20, message(20)},
      {dir.file("missing.svm"), matrix, 18, "$ File error. Arg.\n\n"},
      {unknownKernel, matrix, 24, "$ C'est quoi ce foutu kernel, bordel d'ostie ?!?\n\n"},
      {truncated, matrix, 20, message(20)},
  };
  for (const Case &c : cases) {
    // Written afresh for each case, so that damage done by one cannot show up in the next.
    writeFile(result, old);
    CommandResult r = run(c.model, c.matrix, result);
    EXPECT_EQ(r.exitStatus, c.status) << c.model << " " << c.matrix;
    EXPECT_EQ(r.out, c.out) << c.model << " " << c.matrix;
    EXPECT_EQ(readFile(result), old) << c.model << " " << c.matrix;
  }
  // The other half of the rule: where no result existed, a failure must not create one.
  std::filesystem::remove(result);
  EXPECT_EQ(run(model, dir.file("missing.txt"), result).exitStatus, 18);
  EXPECT_FALSE(std::filesystem::exists(result));
}

TEST_F(NorriganCommand, ResultInMissingFolderIsAnOpenFailure) {
  CommandResult r = run(model, matrix, dir.file("no/such/folder/result.txt"));
  EXPECT_EQ(r.exitStatus, 19);
  EXPECT_EQ(r.out, message(19));
}

TEST_F(NorriganCommand, ResultOnAFullDiskIsAWriteFailure) {
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  // This device can be opened but refuses every write for lack of space, which separates status 16
  // from the open failure's 19.
  CommandResult r = run(model, matrix, "/dev/full");
  EXPECT_EQ(r.exitStatus, 16);
  EXPECT_EQ(r.out, message(16));
}

TEST_F(NorriganCommand, ControlRowsAreZeroInEverySample) {
  // The first gene row is a control row: its values never reach the model.
  writeFile(matrix, "Gene\tA\tB\nAFFX-BioB\t9\t-9\nG2\t1\t1\nG3\t1\t1\n");
  // The control row still takes the first of the three gene positions, the one the model weighs.
  // Had its 9 and -9 been read, the labels would be 1 and -1.
  ASSERT_EQ(run(model, matrix, result).exitStatus, 0);
  EXPECT_EQ(readFile(result), "A\t0\nB\t0\n");
}

TEST_F(NorriganCommand, SparseModelLabelsLikeTheDenseOne) {
  TestModel gaussian;
  gaussian.kernelType = 2;
  gaussian.parameters = {1.5};
  gaussian.dim = 3;
  gaussian.b = -0.2;
  // The last support vector is all zeros, the edge case for sparse storage, as it has no nonzero
  // entry.
  gaussian.svs = {{2, 7, 1}, {-1, 7, 0}, {0, 0, 0}};
  gaussian.coefs = {1, -1, 0.3};
  std::string denseModel = dir.file("dense.svm");
  std::string sparseModel = dir.file("sparse.svm");
  ASSERT_EQ(writeTestModel(denseModel, gaussian), STATUS_OK);
  // Only the storage flag changes between the two files, so any difference in labels comes from
  // the sparse path.
  gaussian.sparse = true;
  ASSERT_EQ(writeTestModel(sparseModel, gaussian), STATUS_OK);
  ASSERT_EQ(writeTestModel(model, firstGeneModel(true)), STATUS_OK);

  ASSERT_EQ(run(model, matrix, result).exitStatus, 0);
  EXPECT_EQ(readFile(result), kResult);
  ASSERT_EQ(run(denseModel, matrix, result).exitStatus, 0);
  std::string denseLabels = readFile(result);
  ASSERT_EQ(run(sparseModel, matrix, result).exitStatus, 0);
  EXPECT_EQ(readFile(result), denseLabels);
}

} // namespace
