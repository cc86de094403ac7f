// The release artifacts: `cmake --install` into a temporary prefix gives commands that label and
// train as the built ones do, a library that a ten-line program builds against with find_package
// and with pkg-config, and man pages and completions that name every option of --help; the Debian
// package unpacks into commands that do the same; the Snakemake example gathers block results equal
// to one plain run. Tests that need a tool this machine lacks (pkg-config, cpack with dpkg-deb and
// dpkg-shlibdeps, snakemake) are skipped; `scripts/deps --tests` installs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuild = NORRIGAN_BUILD_DIR;
const std::string kSource = NORRIGAN_SOURCE_DIR;
const std::string kDemo = kSource + "/demo";

std::string quoted(const std::string &text) {
  std::string q = "'";
  for (char c : text)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command line; the output of a failure goes into the test's message.
CommandResult shell(const std::string &line) { return runCommand("/bin/sh", {"-c", line}); }

bool have(const std::string &tool) {
  return shell("command -v " + tool + " >/dev/null").exitStatus == 0;
}

std::string describe(const CommandResult &r) {
  return "status " + std::to_string(r.exitStatus) + "\n" + r.out + r.err;
}

// What the built norrigan writes for the demo.
std::string builtDemoResult() {
  return runCommand(NORRIGAN_BIN, {kDemo + "/model.svm", kDemo + "/matrix.txt", "-"}).out;
}

// The program a user of the library writes: it labels a matrix as norrigan does.
constexpr const char *kProgram = R"(#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "expression/reader.h"
#include "predict/predict.h"
int main(int argc, char **argv) {
  double **samples; char **names, **genes; int n, g; std::int32_t *labels;
  if (argc != 3 || readExpressionFile(argv[2], &samples, &names, &genes, &n, &g) != 0 ||
      predictSamples(argv[1], samples, n, g, &labels) != 0) return 1;
  for (int i = 0; i < n; ++i) std::printf("%s\t%d\n", names[i], labels[i]);
  std::free(labels); freeExpressionMatrix(samples, names, genes, n, g);
}
)";

// Checks that the commands under bin/ label the demo as the built norrigan does, train the model the
// built norrigan-train trains, and split columns.
void expectCommandsWork(const std::string &bin, const TempDir &work) {
  EXPECT_EQ(shell(quoted(bin + "/norrigan") + " " + quoted(kDemo + "/model.svm") + " " +
                  quoted(kDemo + "/matrix.txt") + " -")
                .out,
            builtDemoResult());
  const std::string installed = work.file("installed.svm"), built = work.file("built.svm");
  const std::vector<std::string> args = {"--kernel", "gaussian", kDemo + "/train-matrix.txt",
                                         kDemo + "/train-labels.txt"};
  std::vector<std::string> withModel = args;
  withModel.push_back(built);
  ASSERT_EQ(runCommand(NORRIGAN_TRAIN_BIN, withModel).exitStatus, 0);
  withModel.back() = installed;
  CommandResult trained = runCommand(bin + "/norrigan-train", withModel);
  ASSERT_EQ(trained.exitStatus, 0) << trained.err;
  EXPECT_EQ(readFile(installed), readFile(built));
  CommandResult split = runCommand(bin + "/norrigan-split-columns",
                                   {kDemo + "/matrix.txt", "5", work.file("block")});
  EXPECT_EQ(split.exitStatus, 0) << split.err;
  EXPECT_EQ(split.out, work.file("block") + ".0001.txt\n" + work.file("block") + ".0002.txt\n" +
                           work.file("block") + ".0003.txt\n");
}

// One installation into a temporary prefix, shared by the tests of the installed tree.
class Installed : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    prefixDir_ = new TempDir;
    installed_ = new CommandResult(shell(
        "cmake --install " + quoted(kBuild) + " --prefix " + quoted(prefixDir_->path().string())));
  }
  static void TearDownTestSuite() {
    delete prefixDir_;
    delete installed_;
  }
  void SetUp() override { ASSERT_EQ(installed_->exitStatus, 0) << describe(*installed_); }

  static std::string prefix() { return prefixDir_->path().string(); }
  static std::string bin() { return prefix() + "/bin"; }
  static std::string demoResult(const std::string &program) {
    return shell(quoted(program) + " " + quoted(kDemo + "/model.svm") + " " +
                 quoted(kDemo + "/matrix.txt"))
        .out;
  }

  TempDir work_;

private:
  static TempDir *prefixDir_;
  static CommandResult *installed_;
};
TempDir *Installed::prefixDir_ = nullptr;
CommandResult *Installed::installed_ = nullptr;

TEST_F(Installed, HoldsTheCommandsManPagesCompletionsAndLibrary) {
  for (const char *file :
       {"bin/norrigan", "bin/norrigan-train", "bin/norrigan-split-columns",
        "share/man/man1/norrigan.1", "share/man/man1/norrigan-train.1",
        "share/man/man1/norrigan-split-columns.1", "share/bash-completion/completions/norrigan",
        "share/bash-completion/completions/norrigan-train", "share/doc/norrigan/LICENSE",
        "include/norrigan/predict/predict.h", "include/norrigan/machine/machine.h",
        "include/norrigan/common/status.h", "lib/libnorrigan.a", "lib/pkgconfig/norrigan.pc",
        "lib/cmake/norrigan/norrigan-config.cmake"})
    EXPECT_TRUE(fs::is_regular_file(prefix() + "/" + file)) << file;
  // The command's own code is not part of the library.
  EXPECT_FALSE(fs::exists(prefix() + "/include/norrigan/cli"));
  expectCommandsWork(bin(), work_);
}

TEST_F(Installed, LibraryBuildsAProgramWithFindPackage) {
  work_.write("main.cpp", kProgram);
  work_.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                                "project(labels CXX)\n"
                                "find_package(norrigan 1.0 REQUIRED)\n"
                                "add_executable(labels main.cpp)\n"
                                "target_link_libraries(labels PRIVATE norrigan::svm)\n");
  const std::string dir = quoted(work_.path().string());
  CommandResult built = shell("cmake -S " + dir + " -B " + dir + "/build -DCMAKE_PREFIX_PATH=" +
                              quoted(prefix()) + " >/dev/null && cmake --build " + dir + "/build");
  ASSERT_EQ(built.exitStatus, 0) << describe(built);
  EXPECT_EQ(demoResult(work_.file("build/labels")), builtDemoResult());
}

TEST_F(Installed, LibraryBuildsAProgramWithPkgConfig) {
  if (!have("pkg-config"))
    GTEST_SKIP() << "pkg-config is not installed";
  const std::string main = work_.write("main.cpp", kProgram);
  CommandResult built = shell("PKG_CONFIG_PATH=" + quoted(prefix() + "/lib/pkgconfig") +
                              " && export PKG_CONFIG_PATH && c++ -std=c++20 -o " +
                              quoted(work_.file("labels")) + " " + quoted(main) +
                              " $(pkg-config --cflags --libs norrigan)");
  ASSERT_EQ(built.exitStatus, 0) << describe(built);
  EXPECT_EQ(demoResult(work_.file("labels")), builtDemoResult());
}

TEST_F(Installed, SnakemakeWorkflowGathersBlocksEqualToOnePlainRun) {
  if (!have("snakemake"))
    GTEST_SKIP() << "snakemake is not installed";
  const std::string dir = quoted(work_.path().string());
  CommandResult run = shell("PATH=" + quoted(bin()) + ":$PATH snakemake --quiet --cores 2 -s " +
                            quoted(kSource + "/examples/snakemake/Snakefile") + " --directory " +
                            dir + " 2>&1");
  ASSERT_EQ(run.exitStatus, 0) << describe(run);
  const std::string results = work_.file("results");
  EXPECT_EQ(readFile(results + "/identical.txt"), "gathered blocks = one plain run\n");
  // The gathered file is one run of the trained model over the cohort, and not an empty one.
  CommandResult plain = runCommand(NORRIGAN_BIN, {results + "/model.svm", kDemo + "/matrix.txt", "-"});
  EXPECT_EQ(readFile(results + "/result.txt"), plain.out);
  EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 12);
  const std::string blocks = readFile(results + "/blocks/list.txt");
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), '\n'), 3) << blocks;
  EXPECT_EQ(readFile(results + "/cv.txt").rfind("gaussian width from the data", 0), 0u);
  EXPECT_NE(readFile(results + "/cv.txt").find("cross-validation: 4 folds"), std::string::npos);
  EXPECT_NE(readFile(results + "/model.txt").find("\ntrained: "), std::string::npos);
}

// The options a command's --help names: words that start with "-" after a space, a comma, a
// bracket or a bar, and for norrigan-train the KEY= of each --option key.
std::set<std::string> helpOptions(const std::string &help) {
  std::set<std::string> options;
  static const std::regex option(R"((^|[\s,(\[|])(--?[a-z][a-z-]*))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator();
       ++it)
    options.insert((*it)[2]);
  static const std::regex key(R"(\n  ([A-Za-z_]+)=)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), key); it != std::sregex_iterator();
       ++it)
    options.insert((*it)[1].str() + "=");
  return options;
}

// The options --help lists on lines of their own (not those it merely mentions, as norrigan's
// --probabilities mentions norrigan-train's --probability): what a completion offers.
std::set<std::string> listedOptions(const std::string &help) {
  std::set<std::string> options;
  static const std::regex listed(R"((^|\n)[ \t]+(-h, )?(--?[a-z][a-z-]*)(?=[ \t:]))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), listed); it != std::sregex_iterator();
       ++it)
    options.insert((*it)[3]);
  if (help.find("-h, --help") != std::string::npos)
    options.insert("-h");
  return options;
}

// Roff's escapes dropped: "\-" is "-", fonts (\fB ... \fR) are gone.
std::string manText(const std::string &roff) {
  static const std::regex font(R"(\\f[BIRP])");
  std::string text = std::regex_replace(roff, font, "");
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-'))
      plain += text[i];
  return plain;
}

// Whether word stands in text as a whole (not as the start of a longer option).
bool namesWord(const std::string &text, const std::string &word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    const bool longer = word.back() != '=' && end < text.size() &&
                        (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
    if (!longer)
      return true;
  }
  return false;
}

struct DocumentedCommand {
  const char *binary;
  const char *page;
};

// Test names show the page, not the pointers.
void PrintTo(const DocumentedCommand &command, std::ostream *out) { *out << command.page; }

class Documentation : public ::testing::TestWithParam<DocumentedCommand> {};

TEST_P(Documentation, ManPageAndCompletionNameEveryOptionOfHelp) {
  CommandResult help = runCommand(GetParam().binary, {"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  const std::set<std::string> options = helpOptions(help.out);
  EXPECT_GE(options.size(), 8u);
  const std::string page = manText(readFile(kBuild + "/man/" + GetParam().page + ".1"));
  const std::string completion =
      readFile(kSource + "/completions/" + GetParam().page);
  ASSERT_FALSE(page.empty());
  for (const std::string &option : options)
    EXPECT_TRUE(namesWord(page, option)) << GetParam().page << ".1 lacks " << option;
  const std::set<std::string> listed = listedOptions(help.out);
  EXPECT_GE(listed.size(), 8u);
  for (const std::string &option : listed)
    EXPECT_TRUE(namesWord(completion, option)) << "completion lacks " << option;
  EXPECT_NE(page.find(std::string("norrigan ") + NORRIGAN_PROJECT_VERSION), std::string::npos);
  for (const char *section : {".SH OPTIONS", ".SH \"EXIT STATUS\"", ".SH FILES", ".SH EXAMPLES"})
    EXPECT_NE(page.find(section), std::string::npos) << section;
}

INSTANTIATE_TEST_SUITE_P(Commands, Documentation,
                         ::testing::Values(DocumentedCommand{NORRIGAN_BIN, "norrigan"},
                                           DocumentedCommand{NORRIGAN_TRAIN_BIN, "norrigan-train"}),
                         [](const auto &command) {
                           std::string name = command.param.page;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(DebianPackage, NamesItsRuntimeDependenciesAndUnpacksIntoWorkingCommands) {
  for (const char *tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
    if (!have(tool))
      GTEST_SKIP() << tool << " is not installed";
  TempDir work;
  const std::string dir = quoted(work.path().string());
  CommandResult packed = shell("cpack -G DEB --config " + quoted(kBuild + "/CPackConfig.cmake") +
                               " -B " + dir + " >/dev/null && ls " + dir + "/*.deb");
  ASSERT_EQ(packed.exitStatus, 0) << describe(packed);
  const std::string deb = packed.out.substr(0, packed.out.find('\n'));
  CommandResult depends = runCommand("/usr/bin/dpkg-deb", {"-f", deb, "Depends"});
  for (const char *package : {"libdeflate0", "libc6", "libstdc++6", "awk"})
    EXPECT_NE(depends.out.find(package), std::string::npos) << package << " in " << depends.out;
  CommandResult unpacked = runCommand("/usr/bin/dpkg-deb", {"-x", deb, work.file("root")});
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.err;
  for (const char *file : {"usr/share/man/man1/norrigan.1", "usr/lib/libnorrigan.a",
                           "usr/share/doc/norrigan/LICENSE", "usr/lib/pkgconfig/norrigan.pc"})
    EXPECT_TRUE(fs::is_regular_file(work.file("root/" + std::string(file)))) << file;
  expectCommandsWork(work.file("root/usr/bin"), work);
}

} // namespace
