// norrigan's options: parsing in process, then the built command for what each option prints and
// writes (help, version, unknown options, --values, --info, "-" for input and result, gzip input).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "common/status.h"
#include "support/command_text.h"
#include "support/gzip.h"
#include "support/models.h"
#include "support/process.h"
#include "support/version_line.h"
#include "machine/machine.h"

namespace {

using Action = Options::Action;

// Takes args by value because argv needs writable strings. The program name goes in before any
// pointer is taken, since inserting moves the strings and would leave earlier pointers dangling.
Options parse(std::vector<std::string> args) {
  args.insert(args.begin(), "norrigan");
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  // A real argv ends with a null pointer. It is not counted, so argc comes from args and not from
  // argv.
  argv.push_back(nullptr);
  Options o = parseOptions(static_cast<int>(args.size()), argv.data());
  // The paths point into args, which is gone after the return: keep the action and flags only.
  o.modelPath = o.inputPath = o.resultPath = nullptr;
  return o;
}

// Flags are expected to be set even when the count is wrong or help is asked for. Help and version
// ignore the number of paths, while an unknown option ahead of --help wins over it.
TEST(ParseOptions, ClassifiesTheCommandLine) {
  const std::string kGot = "expected 3 paths (ModelFile InputFile ResultFile), got ";
  const std::string kInfoGot = "expected 1 path after --info (ModelFile), got ";
  struct Case {
    std::vector<std::string> args;
    Action action;
    bool values, quiet;
    // The whole sentence for a wrong count, the bare argument for an unknown option, and empty
    // otherwise.
    std::string bad;
  } cases[] = {
      {{"m", "x", "r"}, Action::label, false, false, ""},
      {{"--values", "--quiet", "m", "x", "r"}, Action::label, true, true, ""},
      {{"--values", "-", "-", "-"}, Action::label, true, false, ""}, // "-" is a path
      {{"--", "-m", "x", "r"}, Action::label, false, false, ""},
      {{"m", "x", "r", "--values"}, Action::label, true, false, ""}, // options anywhere
      {{"m", "--values", "x", "r"}, Action::label, true, false, ""},
      {{}, Action::badCount, false, false, kGot + "0"},
      {{"m", "x"}, Action::badCount, false, false, kGot + "2"},
      {{"--values", "m", "x"}, Action::badCount, true, false, kGot + "2"},
      {{"-h"}, Action::help, false, false, ""},
      {{"--values", "--help", "m"}, Action::help, true, false, ""},
      {{"--version", "a", "b", "c", "d"}, Action::version, false, false, ""},
      {{"--info", "m"}, Action::info, false, false, ""},
      {{"--quiet", "--info", "m"}, Action::info, false, true, ""},
      {{"--info"}, Action::badCount, false, false, kInfoGot + "0"},
      {{"--info", "m", "x"}, Action::badCount, false, false, kInfoGot + "2"},
      {{"--value", "m", "x", "r"}, Action::badOption, false, false, "--value"},
      {{"-x", "--help"}, Action::badOption, false, false, "-x"},
      {{"--values=1", "m", "x", "r"}, Action::badOption, false, false, "--values=1"},
  };
  for (const Case &c : cases) {
    const Options o = parse(c.args);
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.action, c.action) << line;
    EXPECT_EQ(o.values, c.values) << line;
    EXPECT_EQ(o.quiet, c.quiet) << line;
    EXPECT_EQ(o.badArgument, c.bad) << line;
  }
}

const std::string kBinary = NORRIGAN_BIN;

// Decision values that need all seventeen digits, a zero and a negative one.
const char *kMatrix = "Gene\tA\tB\tC\tD\n"
                      "G1\t0.1\t-2.75\t0\t1e-300\n"
                      "G2\t0.2\t3\t0\t7\n";

class OptionsCommand : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, kMatrix);
    // A gaussian model whose dimension matches the matrix's two gene rows. The coefficient 1.0 / 3
    // has no finite decimal form, which helps to give decision values that a short print would
    // round.
    TestModel m;
    m.kernelType = 2;
    m.parameters = {1.7};
    m.dim = 2;
    m.b = -0.3;
    m.svs = {{0.3, 0.1}, {-1, 2}};
    m.coefs = {1.0 / 3, -0.7};
    ASSERT_EQ(writeTestModel(model, m), STATUS_OK);
  }
  CommandResult run(const std::vector<std::string> &args) { return runCommand(kBinary, args); }
};

TEST_F(OptionsCommand, HelpAndVersionPrintAndSucceed) {
  for (const char *flag : {"-h", "--help"}) {
    CommandResult r = run({flag});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.substr(0, usageText().size()), usageText());
    // The search starts behind the usage text, so an option named only there does not count as
    // explained.
    for (const char *option : {"--values", "--quiet", "--info", "--version", "--help"})
      EXPECT_NE(r.out.find(option, usageText().size()), std::string::npos) << option;
    EXPECT_EQ(r.err, "");
  }
  CommandResult r = run({"--version"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(versionLineProblem(r.out, "norrigan"), "");
}

TEST_F(OptionsCommand, UnknownOptionIsABaseParameterErrorNamingIt) {
  writeFile(result, "old\n");
  // The three paths are valid, so the misspelt option is the only cause for refusal.
  CommandResult r = run({"--valeus", model, matrix, result});
  EXPECT_EQ(r.exitStatus, 13);
  EXPECT_EQ(r.out, message(13) + usageText());
  EXPECT_EQ(r.err, "norrigan: unknown option --valeus (see norrigan --help)\n");
  EXPECT_EQ(readFile(result), "old\n");
}

// Each value reads back as the library's exact decision value, bit for bit.
TEST_F(OptionsCommand, ValuesAreTheExactDecisionValues) {
  ASSERT_EQ(run({model, matrix, result}).exitStatus, 0);
  // Must be read before the next run, which writes its result to the same path.
  const std::string plain = readFile(result);
  // The reference values come from the library reading the same model file, not from numbers
  // written down here.
  StandardSVM machine;
  machine.readModel(model);
  // The matrix turned on its side: each row is one sample's G1 and G2, in column order A to D,
  // because the result lines are matched to it by position.
  const double samples[][2] = {{0.1, 0.2}, {-2.75, 3}, {0, 0}, {1e-300, 7}};
  CommandResult r = run({"--values", model, matrix, result});
  ASSERT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
  std::istringstream plainLines(plain), valueLines(readFile(result));
  std::string plainLine, valueLine;
  ASSERT_TRUE(std::getline(valueLines, valueLine));
  EXPECT_EQ(valueLine, "sample\tlabel\tvalue"); // the plain result has no such line
  for (const auto &x : samples) {
    ASSERT_TRUE(std::getline(plainLines, plainLine));
    ASSERT_TRUE(std::getline(valueLines, valueLine));
    // A line with --values must be the plain line, a tab and the value. For a plain line "A\t1" of
    // 3 characters, the first 4 are compared and the number is read from offset 4.
    ASSERT_EQ(valueLine.compare(0, plainLine.size() + 1, plainLine + "\t"), 0) << valueLine;
    const double printed = std::strtod(valueLine.c_str() + plainLine.size() + 1, nullptr);
    const double exact = machine.decision(x);
    // Comparing bytes is stricter than ==, which would accept -0 for 0.
    EXPECT_EQ(std::memcmp(&printed, &exact, sizeof exact), 0) << valueLine;
  }
  // After the heading and four samples nothing may follow.
  EXPECT_FALSE(std::getline(valueLines, valueLine));
}

TEST_F(OptionsCommand, InfoDescribesTheModel) {
  CommandResult r = run({"--info", model});
  EXPECT_EQ(r.exitStatus, 0);
  // Compared whole, so an added, lost or reordered line fails here.
  EXPECT_EQ(r.out, "kernel: gaussian (std-dev 1.7)\n"
                   "dimension: 2\n"
                   "support vectors: 2\n"
                   "bias: -0.3\n"
                   "regression: no\n"
                   "storage: dense\n"
                   "gene names: no\n"
                   "class names: no\n");
  // Loads the fixture's model first, so that writing it back over the same file changes nothing
  // but the names.
  StandardSVM named;
  named.readModel(model);
  named.geneNames = {"G1", "G2"};
  named.classNames = {"tumour", "normal"};
  ASSERT_EQ(named.writeModel(model, nullptr, nullptr), STATUS_OK);
  r = run({"--info", model});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("gene names: yes (2)\nclass names: yes (tumour, normal)\n"),
            std::string::npos)
      << r.out;
  r = run({"--info", dir.file("missing.svm")});
  EXPECT_EQ(r.exitStatus, 18);
  EXPECT_EQ(r.out, "$ File error. Arg.\n\n");
}

// Standard input as the matrix, standard output as the result, a FIFO and a gzip file whatever
// its name: every form labels like the plain file.
TEST_F(OptionsCommand, StreamsAndGzipLabelLikeThePlainFile) {
  ASSERT_EQ(run({model, matrix, result}).exitStatus, 0);
  const std::string expected = readFile(result);

  // The name gives no hint of compression, so gzip has to be recognised by the content.
  const std::string gz = dir.file("matrix.dat");
  writeFile(gz, gzipMember(kMatrix));
  CommandResult r = run({model, gz, "-"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, expected);

  // The callback puts the compressed file on descriptor 0, so "-" has to cope with gzip as well as
  // plain text.
  r = runCommand(kBinary, {model, "-", "-"}, [&] {
    const int fd = ::open(gz.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, expected);

  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own process
  // while this one starts the command.
  const pid_t writer = ::fork();
  // The child leaves through _exit, which skips the exit handlers and buffered output it inherited
  // from the test process.
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const ssize_t n = ::write(fd, kMatrix, std::strlen(kMatrix));
    ::_exit(n == static_cast<ssize_t>(std::strlen(kMatrix)) ? 0 : 1);
  }
  // Without this, the file left by the first run could satisfy the comparison below.
  std::filesystem::remove(result);
  r = run({model, fifo, result});
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile(result), expected);
}

TEST_F(OptionsCommand, ThreadsOutOfRangeIsABaseParameterErrorNamingIt) {
  writeFile(result, "old\n");
  // 0 and 257 lie just outside the range, and "3x" shows that a leading number is not enough. In
  // the last case --threads ends the command line, and the missing value is reported like an empty
  // one.
  const struct {
    std::vector<std::string> args;
    std::string value; // as the line quotes it
  } cases[] = {{{"--threads", "0", model, matrix, result}, "0"},
               {{"--threads", "257", model, matrix, result}, "257"},
               {{"--threads", "abc", model, matrix, result}, "abc"},
               {{"--threads", "-2", model, matrix, result}, "-2"},
               {{"--threads", "3x", model, matrix, result}, "3x"},
               {{"--threads", "", model, matrix, result}, ""},
               {{"--values", "--threads"}, ""}};
  for (const auto &c : cases) {
    CommandResult r = run(c.args);
    EXPECT_EQ(r.exitStatus, 13) << c.value;
    EXPECT_EQ(r.out, message(13) + usageText()) << c.value;
    EXPECT_EQ(r.err,
              "norrigan: --threads needs a whole number from 1 to 256, not '" + c.value + "'\n");
  }
  // One check after the loop is enough: a write by any of the runs would have replaced the old
  // text.
  EXPECT_EQ(readFile(result), "old\n");
}

// Any number of threads, a plain file, its gzip copy and standard input: the same result bytes,
// plain and with --values, on a matrix wide enough that every thread has samples.
TEST_F(OptionsCommand, ThreadsAndInputFormsChangeNoByte) {
  std::string text = "Gene";
  std::string g1 = "G1", g2 = "G2";
  for (int s = 0; s < 37; ++s) {
    text += cat("\tS", std::to_string(s));
    // Every ninth sample gets an exponent: S9 is 0.37 * 9 - 5 = -1.67, written as -1.670000e-7.
    // This varies the length and form of the cells.
    g1 += cat("\t", std::to_string(0.37 * s - 5), s % 9 == 0 ? "e-7" : "");
    // S11 gets a cell that is not finite, so the handling of such a cell is compared across
    // threads and input forms too.
    g2 += cat("\t", s == 11 ? "nan" : std::to_string(1.0 / (s + 1) - 0.2));
  }
  // Lines end in CR LF here, unlike in the fixture's matrix.
  writeFile(matrix, cat(text, "\r\n", g1, "\r\n", g2, "\r\n"));
  // Compresses the bytes read back from the plain file, so both forms hold the same text.
  const std::string gz = dir.write("matrix.gz", gzipMember(readFile(matrix)));
  for (bool values : {false, true}) {
    std::vector<std::string> options;
    if (values)
      options.push_back("--values");
    // Puts --values, if asked for, before the extra options and the three paths after them. The
    // result goes to standard output, where r.out catches it.
    auto args = [&](std::vector<std::string> extra, const std::string &input) {
      extra.insert(extra.begin(), options.begin(), options.end());
      extra.insert(extra.end(), {model, input, "-"});
      return extra;
    };
    // The reference run reads the plain file and leaves the number of threads to the command.
    const CommandResult expected = run(args({}, matrix));
    ASSERT_EQ(expected.exitStatus, 0) << expected.err;
    // One line for each of the 37 samples, plus the heading that --values adds.
    EXPECT_EQ(std::count(expected.out.begin(), expected.out.end(), '\n'), values ? 38 : 37);
    // 37 samples do not divide evenly by 2 or 3, and 256 threads are more than there are samples.
    for (const char *threads : {"1", "2", "3", "256"})
      for (const std::string &input : {matrix, gz, std::string("-")}) {
        // Standard input is redirected in every run, though only the input "-" names it.
        CommandResult r = runCommand(kBinary, args({"--threads", threads}, input), [&] {
          const int fd = ::open(matrix.c_str(), O_RDONLY);
          ::dup2(fd, STDIN_FILENO);
        });
        EXPECT_EQ(r.exitStatus, 0) << threads << " " << input;
        EXPECT_EQ(r.out, expected.out) << threads << " " << input;
        EXPECT_EQ(r.err, expected.err) << threads << " " << input;
      }
  }
}

TEST_F(OptionsCommand, CorruptGzipIsACorruptMatrixWithAReason) {
  std::string member = gzipMember(kMatrix);
  const std::string gz = dir.file("matrix.gz");
  // A gzip member ends with eight bytes holding checksum and length. Cutting five leaves the
  // compressed rows complete and only this trailer short, so decoding every row is not enough to
  // accept the file.
  writeFile(gz, member.substr(0, member.size() - 5));
  // Written once for both runs: the first must leave it alone for the second to find it.
  writeFile(result, "old\n");
  for (bool quiet : {false, true}) {
    std::vector<std::string> args = {model, gz, result};
    if (quiet)
      args.insert(args.begin(), "--quiet"); // silences warnings, not the reason for a failure
    CommandResult r = run(args);
    EXPECT_EQ(r.exitStatus, 20);
    EXPECT_EQ(r.out, message(20));
    EXPECT_EQ(r.err, "norrigan: " + gz + ": the gzip data is corrupt or truncated\n");
    EXPECT_EQ(readFile(result), "old\n");
  }
}

} // namespace
