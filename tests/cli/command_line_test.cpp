// norrigan's command line as norrigan-train's: options anywhere among the paths, "--name=value",
// "-" as a path, "--" ending the options; every refusal names its word in the command's own
// wording, and --help lists the paths, every option and the exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "common/status.h"
#include "support/command_text.h"
#include "support/models.h"
#include "support/process.h"

namespace {

using Action = Options::Action;

// The parse of args, with the paths as strings (they point into the arguments).
struct Parsed {
  // The path pointers inside refer to strings that parse() owns and that end with its call, so a
  // test reads paths instead; the action, counts and flags stay usable.
  Options options;
  // Six entries in the order parse() walks them; a path that was not given is an empty string.
  std::vector<std::string> paths; // model, input, result; truth, report, plot
};

// Rebuilds what main() receives from a list of words. The parameter is a copy, so the program name
// can be added and the parser gets writable characters.
Parsed parse(std::vector<std::string> args) {
  // This has to come before the pointers are taken: inserting moves the strings, which would leave
  // earlier data() pointers stale.
  args.insert(args.begin(), "norrigan");
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  // The closing null follows the convention for argv. It is not counted, since argc is taken from
  // args.size().
  argv.push_back(nullptr);
  Parsed p{parseOptions(static_cast<int>(args.size()), argv.data()), {}};
  // The paths are copied while args is still alive; a null pointer cannot become a std::string,
  // hence the empty string in its place.
  for (const char *path : {p.options.modelPath, p.options.inputPath, p.options.resultPath,
                           p.options.truthPath, p.options.reportPath, p.options.plotPath})
    p.paths.push_back(path ? path : "");
  return p;
}

// Each row gives the words, the six paths, the thread count and the impute flag they must yield. A
// repeated option keeps its last value (2, then 4, gives 4), "--truth=t=u" splits at the first
// equals sign only, and "--values" after "--" is the result path. Without --threads the count is
// 1.
TEST(CommandLine, OptionsStandAnywhereAndTakeTheirValueEitherWay) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> paths;
    int threads;
    bool imputeMean;
  } cases[] = {
      {{"m", "x", "r", "--threads", "2"}, {"m", "x", "r", "", "", ""}, 2, false},
      {{"--threads=3", "m", "x", "r", "--impute=mean"}, {"m", "x", "r", "", "", ""}, 3, true},
      {{"m", "--impute", "mean", "-", "-"}, {"m", "-", "-", "", "", ""}, 1, true},
      {{"--threads", "2", "--threads", "4", "m", "x", "r"}, {"m", "x", "r", "", "", ""}, 4, false},
      {{"--", "-m", "-x", "--values"}, {"-m", "-x", "--values", "", "", ""}, 1, false},
      {{"m", "x", "r", "--truth", "t", "--report=j.json", "--plot", "p.svg"},
       {"m", "x", "r", "t", "j.json", "p.svg"}, 1, false},
      {{"--truth=t=u", "m", "x", "r"}, {"m", "x", "r", "t=u", "", ""}, 1, false},
  };
  for (const auto &c : cases) {
    const Parsed p = parse(c.args);
    // Printed with each failure, since every row runs through the same checks.
    const std::string line = ::testing::PrintToString(c.args);
    // A refused line also shows badArgument, which says why the parser turned it down.
    EXPECT_EQ(p.options.action, Action::label) << line << p.options.badArgument;
    EXPECT_EQ(p.paths, c.paths) << line;
    EXPECT_EQ(p.options.threads, c.threads) << line;
    EXPECT_EQ(p.options.imputeMean, c.imputeMean) << line;
  }
}

// For an unknown option badArgument is the bare word, with any "=value" still on it; for a bad
// value or count it is a whole sentence. A value missing at the end of the line is quoted as ''
// for --threads, and a word after "--" counts as a path even when it looks like an option, which
// makes four in one row.
TEST(CommandLine, RefusalsNameTheWordInTheCommandsWording) {
  const struct {
    std::vector<std::string> args;
    Action action;
    std::string bad;
  } cases[] = {
      {{"m", "x", "r", "--valeus"}, Action::badOption, "--valeus"},
      {{"m", "x", "r", "-q"}, Action::badOption, "-q"},
      {{"--help=yes"}, Action::badOption, "--help=yes"},
      {{"m", "x", "r", "--threads=0"}, Action::badValue,
       "--threads needs a whole number from 1 to 256, not '0'"},
      {{"m", "x", "r", "--threads", "1e9"}, Action::badValue,
       "--threads needs a whole number from 1 to 256, not '1e9'"},
      {{"m", "x", "r", "--threads"}, Action::badValue,
       "--threads needs a whole number from 1 to 256, not ''"},
      {{"--impute=median", "m", "x", "r"}, Action::badValue,
       "--impute needs the word mean, not 'median'"},
      {{"m", "x", "r", "--truth"}, Action::badValue, "--truth needs LABELS, a labels file"},
      {{"m", "x", "r", "--report", "j.json"}, Action::badValue,
       "--report needs --truth LABELS: without known classes there is nothing to measure"},
      {{"m", "x", "r", "--plot=p.svg"}, Action::badValue,
       "--plot needs --truth LABELS: without known classes there is nothing to measure"},
      {{"m", "x", "r", "s"}, Action::badCount,
       "expected 3 paths (ModelFile InputFile ResultFile), got 4"},
      {{"m", "x", "--", "r", "--values"}, Action::badCount,
       "expected 3 paths (ModelFile InputFile ResultFile), got 4"},
      {{"x", "--info", "m"}, Action::badCount, "expected 1 path after --info (ModelFile), got 2"},
  };
  for (const auto &c : cases) {
    const Parsed p = parse(c.args);
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(p.options.action, c.action) << line;
    EXPECT_EQ(p.options.badArgument, c.bad) << line;
  }
}

// A hand-made model keeps the expected output exact: with the single support vector (1, 0) and
// coefficient 1, a sample's value is its G1 cell, so A gives 1 and B gives -1.
class CommandLineRun : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, "Gene\tA\tB\nG1\t1\t-1\nG2\t0.5\t2\n");
    TestModel m;
    m.kernelType = 0;
    m.dim = 2;
    m.svs = {{1, 0}};
    m.coefs = {1};
    ASSERT_EQ(writeTestModel(model, m), STATUS_OK);
  }
  const std::string binary = NORRIGAN_BIN;
};

// Options after the paths label as options before them; an unknown one names itself on standard
// error after the fixed message and usage text, and the result stays as it was.
TEST_F(CommandLineRun, OptionsAfterThePathsWork) {
  const CommandResult before = runCommand(binary, {"--values", "--threads=2", model, matrix, "-"});
  ASSERT_EQ(before.exitStatus, 0) << before.err;
  EXPECT_EQ(before.out, "sample\tlabel\tvalue\nA\t1\t1\nB\t-1\t-1\n");
  CommandResult r = runCommand(binary, {model, matrix, result, "--values", "--threads", "2"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(result), before.out);

  // Known old content shows that the refusal comes before the result file is opened for writing.
  writeFile(result, "old\n");
  r = runCommand(binary, {model, matrix, result, "--valeus"});
  EXPECT_EQ(r.exitStatus, ERR_BASE_PARAMETER);
  EXPECT_EQ(r.out, message(ERR_BASE_PARAMETER) + usageText());
  EXPECT_EQ(r.err, "norrigan: unknown option --valeus (see norrigan --help)\n");
  EXPECT_EQ(readFile(result), "old\n");
}

// The help keeps the fixed usage text first, then says what each path is, lists every option and
// each exit status with its message.
TEST_F(CommandLineRun, HelpNamesPathsOptionsAndStatuses) {
  const CommandResult r = runCommand(binary, {"--help"});
  ASSERT_EQ(r.exitStatus, 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(r.out.rfind(usageText(), 0), 0u);
  for (const char *part :
       {"ModelFile      : A model written by norrigan-train", "InputFile      : The expression",
        "ResultFile     : Where the labels go", "--truth LABELS", "--report FILE", "--plot FILE",
        "--threads N", "--impute mean", "--no-domain-check", "--probabilities", "--info"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  for (int code : {13, 14, 15, 16, 17, 18, 19, 20, 24}) {
    std::string text = message(code);
    // The 7 is the length of "Error! ": the help must repeat what follows it, up to the line's
    // end, after the status and two spaces.
    text = text.substr(text.find("Error! ") + 7);
    text = text.substr(0, text.find('\n'));
    EXPECT_NE(r.out.find(std::to_string(code) + "  " + text + "\n"), std::string::npos) << code;
  }
}

} // namespace
