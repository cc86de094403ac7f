// End-to-end: model files norrigan refuses as corrupt (a kernel parameter the trainer never writes,
// another file appended), a model of a huge dimension read without memory for it, and a trained
// model with each of its bytes flipped in turn: a flip in the body is always refused, one in the
// comment lines is refused or labels alike.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/command_text.h"
#include "support/process.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;
const std::string kPredict = NORRIGAN_BIN;


// Six samples over three genes; G1 tells the classes apart.
class ModelDamage : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, "Gene\tP1\tN1\tP2\tN2\tP3\tN3\n"
                      "G1\t3.0\t-3.1\t2.6\t-2.4\t3.3\t-2.9\n"
                      "G2\t0.1\t0.2\t-0.3\t0.4\t0.5\t-0.6\n"
                      "G3\t1\t1.5\t0.5\t2\t1\t0.7\n");
    writeFile(labels, "P1\tyes\nN1\tno\nP2\tyes\nN2\tno\nP3\tyes\nN3\tno\n");
    const CommandResult r = runCommand(kTrain, {"--kernel", "polynomial", matrix, labels, model});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  }
};

// Status 20, its message, and exactly the one cause line.
void expectCorrupt(const CommandResult &r, const std::string &cause) {
  EXPECT_EQ(r.exitStatus, 20);
  EXPECT_EQ(r.out, message(20));
  EXPECT_EQ(r.err, cause + "\n");
}

} // namespace

TEST_F(ModelDamage, ParametersTheTrainerNeverWritesAreRefused) {
  const std::string nanWidth = Bytes()
                                   .u8(0)
                                   .u8(0)
                                   .i32(2)
                                   .f64(std::numeric_limits<double>::quiet_NaN())
                                   .i32(0)
                                   .i32(3)
                                   .f64(1)
                                   .data;
  const std::string abcWidth = Bytes().u8(0).u8(0).i32(4).text("abc\n").i32(0).i32(3).f64(1).data;
  const std::string twice = readFile(model) + readFile(model);
  const struct {
    const char *name;
    std::string bytes;
    bool info; // through --info, else labelling
    std::string cause;
  } rows[] = {
      {"std-dev NaN", nanWidth, true,
       "kernel parameter std-dev is nan, not a finite number above 0"},
      {"width abc", abcWidth, false,
       "kernel parameter width is 'abc', not a finite number above 0"},
      {"cat model model", twice, false,
       std::to_string(twice.size() / 2) + " bytes after the model's body"},
      {"cat model model, --info", twice, true,
       std::to_string(twice.size() / 2) + " bytes after the model's body"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file("crafted.svm");
    writeFile(path, row.bytes);
    writeFile(result, "old\n");
    const CommandResult r = row.info ? runCommand(kPredict, {"--info", path})
                                     : runCommand(kPredict, {path, matrix, result});
    expectCorrupt(r, path + ": " + row.cause);
    EXPECT_EQ(readFile(result), "old\n");
  }
}

// 34 bytes declaring 2^31 - 1 genes and no support vector: --info reads it within a small address
// space, and labelling refuses it against the matrix.
TEST_F(ModelDamage, AHugeDimensionCostsNoMemoryToRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
  const std::string huge = dir.file("huge.svm");
  writeFile(huge, Bytes().text("# 34 bytes!\n").u8(0).u8(0).i32(0).i32(0).i32(INT_MAX).f64(1).data);
  const auto limited = [] {
    const rlimit limit{256u << 20, 256u << 20};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
      ::_exit(126);
  };
  const CommandResult info = runCommand(kPredict, {"--info", huge}, limited);
  EXPECT_EQ(info.exitStatus, 0) << info.err;
  EXPECT_NE(info.out.find("dimension: 2147483647\n"), std::string::npos) << info.out;
  const CommandResult label = runCommand(kPredict, {huge, matrix, result}, limited);
  EXPECT_EQ(label.exitStatus, 20);
  EXPECT_NE(label.err.find("2147483647"), std::string::npos) << label.err;
}

// Every byte of a trained model (gene names, labels +1 and -1) inverted in turn. The crc32 line
// sums the body, so any flip there is refused; a flip in a comment line is refused too or changes
// nothing the labels depend on.
TEST_F(ModelDamage, EveryFlippedByteIsRefusedOrLabelsAlike) {
  writeFile(labels, "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\n");
  ASSERT_EQ(runCommand(kTrain, {"--kernel", "polynomial", matrix, labels, model}).exitStatus, 0);
  ASSERT_EQ(runCommand(kPredict, {model, matrix, result}).exitStatus, 0);
  const std::string labelled = readFile(result);
  const std::string bytes = readFile(model);
  const std::size_t crcLine = bytes.find("# crc32\t");
  ASSERT_NE(crcLine, std::string::npos);
  const std::size_t summed = bytes.find('\n', crcLine) + 1;
  const std::string flippedPath = dir.file("flipped.svm");
  int refused = 0, alike = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string flipped = bytes;
    flipped[at] = static_cast<char>(~flipped[at]);
    writeFile(flippedPath, flipped);
    std::remove(result.c_str());
    const CommandResult r = runCommand(kPredict, {flippedPath, matrix, result});
    if (at >= summed) {
      ASSERT_EQ(r.exitStatus, 20) << "summed byte " << at - summed;
      ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else if (r.exitStatus == 0) {
      ASSERT_EQ(readFile(result), labelled) << "comment byte " << at;
    } else {
      // A comment line's '#' flipped starts the body there: corrupt, or an unknown kernel.
      ASSERT_TRUE(r.exitStatus == 20 || r.exitStatus == 24) << "comment byte " << at << r.err;
    }
    ++(r.exitStatus == 0 ? alike : refused);
  }
  EXPECT_GT(refused, static_cast<int>(bytes.size() - summed));
  EXPECT_GT(alike, 0);
}
