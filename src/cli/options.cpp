// norrigan's command line through CLI11, as norrigan-train's: options before, between or after
// the paths, "--name=value" or "--name value", "-" a path, "--" the end of the options. CLI11 only
// splits the words; every value is checked here, so each refusal reads as the command has always
// worded it (never CLI11's own messages).
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status.h"

namespace {

constexpr int kMaxThreads = 256;

// The options that take no value: "--values=1" is refused as an unknown word, as it always was.
constexpr const char *kFlags[] = {"--help",  "--version",         "--values",
                                  "--quiet", "--probabilities",   "--no-domain-check"};

// The options' words as CLI11 leaves them: a value option's text (empty when given without one),
// and whether it was given at all.
struct Words {
  bool help = false, version = false, noDomainCheck = false;
  std::string threads, impute, info, truth, report, plot;
  std::vector<std::string> paths;
  std::vector<std::string_view> given; // the value options on the line

  bool has(std::string_view option) const {
    return std::find(given.begin(), given.end(), option) != given.end();
  }
};

void refuse(Options &o, Options::Action action, std::string why) {
  if (o.action == Options::Action::badOption || o.action == Options::Action::badValue ||
      o.action == Options::Action::badCount)
    return; // the first refusal stands
  o.action = action;
  o.badArgument = std::move(why);
}

// --threads N: a whole number from 1 to kMaxThreads.
void takeThreads(const std::string &value, Options &o) {
  int n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < 1 ||
      n > kMaxThreads) {
    refuse(o, Options::Action::badValue,
           "--threads needs a whole number from 1 to " + std::to_string(kMaxThreads) + ", not '" +
               value + "'");
    return;
  }
  o.threads = n;
}

// --impute METHOD: only "mean" (the gene's training mean) so far.
void takeImpute(const std::string &value, Options &o) {
  if (value != "mean") {
    refuse(o, Options::Action::badValue, "--impute needs the word mean, not '" + value + "'");
    return;
  }
  o.imputeMean = true;
}

// Where argv holds text, a whole word or the value of a "--name=value" word: the paths point into
// argv, which outlives the run.
const char *inArguments(const std::string &text, int argc, char **argv) {
  for (int i = argc - 1; i > 0; --i) {
    const std::string_view word = argv[i];
    if (word == text)
      return argv[i];
    if (word.size() > text.size() && word.ends_with(text) &&
        word[word.size() - text.size() - 1] == '=')
      return argv[i] + (word.size() - text.size());
  }
  return nullptr;
}

// "--flag=value" for a flag that takes no value, before CLI11 would read the value as a switch.
const char *flagWithValue(int argc, char **argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string_view word = argv[i];
    const std::size_t equals = word.find('=');
    if (word.rfind("--", 0) != 0 || equals == std::string_view::npos)
      continue;
    for (const char *flag : kFlags)
      if (word.substr(0, equals) == flag)
        return argv[i];
  }
  return nullptr;
}

// The paths, checked against what the action needs.
void takePaths(const Words &words, int argc, char **argv, Options &o) {
  const int count = static_cast<int>(words.paths.size());
  if (o.action == Options::Action::info) {
    if (o.modelPath == nullptr || count != 0)
      refuse(o, Options::Action::badCount,
             "expected 1 path after --info (ModelFile), got " +
                 std::to_string(count + (o.modelPath != nullptr ? 1 : 0)));
    return;
  }
  if (count != 3) {
    refuse(o, Options::Action::badCount,
           "expected 3 paths (ModelFile InputFile ResultFile), got " + std::to_string(count));
    return;
  }
  o.modelPath = inArguments(words.paths[0], argc, argv);
  o.inputPath = inArguments(words.paths[1], argc, argv);
  o.resultPath = inArguments(words.paths[2], argc, argv);
}

// A value option that may stand without its value, so that the refusal is ours.
const CLI::Option *addValue(CLI::App &app, const char *name, std::string &value) {
  return app.add_option(name, value)
      ->expected(0, 1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The words of the command line, split by CLI11 into flags, option values and paths; false, with
// the refusal in o, for a word it cannot place.
bool splitWords(int argc, char **argv, Words &words, Options &o) {
  if (const char *bad = flagWithValue(argc, argv)) {
    refuse(o, Options::Action::badOption, bad);
    return false;
  }
  CLI::App app{"", "norrigan"};
  app.set_help_flag();
  app.allow_extras();
  const std::pair<const char *, bool *> flags[] = {
      {"-h,--help", &words.help}, {"--version", &words.version},
      {"--values", &o.values},    {"--probabilities", &o.probabilities},
      {"--quiet", &o.quiet},      {"--no-domain-check", &words.noDomainCheck}};
  for (const auto &[name, flag] : flags)
    app.add_flag(name, *flag)->disable_flag_override();
  const std::pair<const char *, std::string *> values[] = {
      {"--threads", &words.threads}, {"--impute", &words.impute}, {"--info", &words.info},
      {"--truth", &words.truth},     {"--report", &words.report}, {"--plot", &words.plot}};
  std::vector<const CLI::Option *> options;
  for (const auto &[name, value] : values)
    options.push_back(addValue(app, name, *value));
  app.add_option("paths", words.paths);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &failure) {
    refuse(o, Options::Action::badValue, failure.what());
    return false;
  }
  for (const std::string &extra : app.remaining())
    if (extra != "--") { // CLI11 keeps the separator among the words it did not take
      refuse(o, Options::Action::badOption, extra);
      return false;
    }
  for (std::size_t v = 0; v < options.size(); ++v)
    if (options[v]->count() > 0)
      words.given.push_back(values[v].first);
  return true;
}

// The options' values, checked; the first that is out of its range is the refusal.
void takeValues(const Words &words, int argc, char **argv, Options &o) {
  o.domainCheck = !words.noDomainCheck;
  if (words.has("--threads"))
    takeThreads(words.threads, o);
  if (words.has("--impute"))
    takeImpute(words.impute, o);
  const struct {
    const char *name;
    const std::string &value;
    const char *needs;
    const char *&path;
  } files[] = {{"--truth", words.truth, "LABELS, a labels file", o.truthPath},
               {"--report", words.report, "a file for the JSON report", o.reportPath},
               {"--plot", words.plot, "a file for the SVG picture", o.plotPath}};
  for (const auto &file : files) {
    if (!words.has(file.name))
      continue;
    if (file.value.empty())
      refuse(o, Options::Action::badValue, std::string(file.name) + " needs " + file.needs);
    else
      file.path = inArguments(file.value, argc, argv);
  }
}

} // namespace

Options parseOptions(int argc, char **argv) {
  Options o;
  Words words;
  if (!splitWords(argc, argv, words, o))
    return o;
  takeValues(words, argc, argv, o);
  if (o.action != Options::Action::label)
    return o;
  // Help and version answer whatever else the line holds.
  if (words.help || words.version) {
    o.action = words.help ? Options::Action::help : Options::Action::version;
    return o;
  }
  if ((o.reportPath != nullptr || o.plotPath != nullptr) && o.truthPath == nullptr) {
    refuse(o, Options::Action::badValue,
           std::string(o.reportPath != nullptr ? "--report" : "--plot") +
               " needs --truth LABELS: without known classes there is nothing to measure");
    return o;
  }
  if (words.has("--info")) {
    o.action = Options::Action::info;
    o.modelPath = words.info.empty() ? nullptr : inArguments(words.info, argc, argv);
  }
  takePaths(words, argc, argv, o);
  return o;
}

namespace {

// The statuses norrigan ends with, each once.
constexpr StatusCode kExitStatuses[] = {
    ERR_BASE_PARAMETER, ERR_OUT_OF_MEMORY, ERR_FILE_READ,   ERR_FILE_WRITE,     ERR_INTERNAL,
    ERR_OPEN_INPUT,     ERR_OPEN_OUTPUT,   ERR_DATA_CORRUPTED, ERR_UNKNOWN_KERNEL};

// A status message as one line: without the "Error!" and the blank lines around it.
std::string messageLine(StatusCode code) {
  std::string_view text = statusMessage(static_cast<std::uint32_t>(code));
  const std::string_view lead = "Error!";
  if (const std::size_t at = text.find(lead); at != std::string_view::npos)
    text.remove_prefix(at + lead.size());
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

std::string exitStatusLines() {
  std::string text = "Exit statuses (the message is printed on standard output, the cause on\n"
                     "standard error):\n"
                     "        0  success\n";
  for (StatusCode code : kExitStatuses) {
    char number[16];
    std::snprintf(number, sizeof number, "       %2d  ", static_cast<int>(code));
    text += number;
    text += messageLine(code);
    text += '\n';
  }
  return text;
}

} // namespace

std::string optionsHelpText() {
  return std::string(
             "\n"
             "Paths:\n"
             "       ModelFile      : A model written by norrigan-train, which makes models\n"
             "                        from an expression matrix and a labels file.\n"
             "       InputFile      : The expression matrix to label: a row per gene, a\n"
             "                        column per sample; gzip-compressed, a pipe, or - for\n"
             "                        standard input.\n"
             "       ResultFile     : Where the labels go: a line sample<TAB>label per\n"
             "                        sample, or - for standard output.\n"
             "\n"
             "Options (before, between or after the paths; --threads=2 is --threads 2):\n"
             "       -h, --help     : Print this text and exit.\n"
             "       --version      : Print the version and exit.\n"
             "       --values       : Add the exact decision value to each result line\n"
             "                        (one column per pair of classes for three or more).\n"
             "       --probabilities: Add one column per class with its probability, in the\n"
             "                        model's class order (the model must be trained with\n"
             "                        --probability).\n"
             "                        With --values or --probabilities the result's first\n"
             "                        line names every column.\n"
             "       --quiet        : Print no warnings on standard error.\n"
             "       --threads N    : Read and label with N threads (default 1); the\n"
             "                        result is the same for every N.\n"
             "       --impute mean  : Give a missing value of a model gene the gene's mean\n"
             "                        over the training samples (kept in models trained\n"
             "                        from a matrix) instead of labelling the sample NA.\n"
             "       --no-domain-check: Do not compare the samples with the training data\n"
             "                        the model remembers (a warning, and with --values a\n"
             "                        last column: ok or outside).\n"
             "       --info ModelFile: Describe a model file (kernel, dimension, support\n"
             "                        vectors) instead of labelling.\n"
             "       --truth LABELS : After writing the result, compare the labels with the\n"
             "                        known classes in LABELS (sample<TAB>class lines, as\n"
             "                        norrigan-train reads them) and print accuracy, balanced\n"
             "                        accuracy, recall per class and the confusion matrix;\n"
             "                        for two classes the ROC AUC, for a model with\n"
             "                        probabilities the log-loss and Brier score (on\n"
             "                        standard error when ResultFile is -).\n"
             "       --report FILE  : With --truth, also write the figures as JSON to FILE.\n"
             "       --plot FILE    : With --truth, also draw the ROC curve (two classes) or\n"
             "                        the confusion matrix (more) as SVG into FILE.\n"
             "       --             : End of options: every later word is a path.\n"
             "\n"
             "InputFile is recognised by its content: a tab-delimited matrix (a row per gene,\n"
             "a column per sample), R's write.table output (quoted, or a header one cell\n"
             "short), a GEO series matrix, GCT 1.2 or 1.3, or CSV.\n"
             "\n") +
         exitStatusLines();
}
