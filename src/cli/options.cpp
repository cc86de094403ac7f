#include "cli/options.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kMaxThreads = 256;

// --threads N: a whole number from 1 to kMaxThreads.
void takeThreads(const char *text, Options &o) {
  const std::string_view value = text ? text : "";
  int n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < 1 ||
      n > kMaxThreads) {
    o.action = Options::Action::badValue;
    o.badArgument = "--threads needs a whole number from 1 to " + std::to_string(kMaxThreads) +
                    ", not '" + std::string(value) + "'";
    return;
  }
  o.threads = n;
}

// --impute METHOD: only "mean" (the gene's training mean) so far.
void takeImpute(const char *text, Options &o) {
  const std::string_view value = text ? text : "";
  if (value != "mean") {
    o.action = Options::Action::badValue;
    o.badArgument = "--impute needs the word mean, not '" + std::string(value) + "'";
    return;
  }
  o.imputeMean = true;
}

// An argument that ends the options: a path, including "-" alone.
bool isPath(const char *arg) { return arg[0] != '-' || arg[1] == '\0'; }

// Applies one option; false for an option the command does not know.
bool applyOption(std::string_view arg, int &next, int argc, char **argv, Options &o) {
  if (arg == "-h" || arg == "--help")
    o.action = Options::Action::help;
  else if (arg == "--version")
    o.action = Options::Action::version;
  else if (arg == "--values")
    o.values = true;
  else if (arg == "--probabilities")
    o.probabilities = true;
  else if (arg == "--quiet")
    o.quiet = true;
  else if (arg == "--no-domain-check")
    o.domainCheck = false;
  else if (arg == "--threads") {
    takeThreads(next < argc ? argv[next++] : nullptr, o);
  } else if (arg == "--impute") {
    takeImpute(next < argc ? argv[next++] : nullptr, o);
  } else if (arg == "--info") {
    o.action = Options::Action::info;
    if (next < argc)
      o.modelPath = argv[next++];
  } else
    return false;
  return true;
}

// The paths left after the options, checked against what the action needs.
void takePaths(int first, int argc, char **argv, Options &o) {
  const int count = argc - first;
  if (o.action == Options::Action::info) {
    if (o.modelPath == nullptr || count != 0) {
      o.action = Options::Action::badCount;
      o.badArgument = "expected 1 path after --info (ModelFile), got " +
                      std::to_string(count + (o.modelPath != nullptr ? 1 : 0));
    }
    return;
  }
  if (count != 3) {
    o.action = Options::Action::badCount;
    o.badArgument =
        "expected 3 paths (ModelFile InputFile ResultFile), got " + std::to_string(count);
    return;
  }
  o.modelPath = argv[first];
  o.inputPath = argv[first + 1];
  o.resultPath = argv[first + 2];
}

} // namespace

Options parseOptions(int argc, char **argv) {
  Options o;
  int next = 1;
  while (next < argc && !isPath(argv[next])) {
    const char *arg = argv[next++];
    if (std::strcmp(arg, "--") == 0)
      break;
    if (!applyOption(arg, next, argc, argv, o)) {
      o.action = Options::Action::badOption;
      o.badArgument = arg;
      return o;
    }
    if (o.action == Options::Action::badValue)
      return o;
  }
  // Help and version answer whatever else the line holds.
  if (o.action == Options::Action::help || o.action == Options::Action::version)
    return o;
  takePaths(next, argc, argv, o);
  return o;
}

const char *optionsHelpText() {
  return "\n"
         "Options (before ModelFile):\n"
         "       -h, --help     : Print this text and exit.\n"
         "       --version      : Print the version and exit.\n"
         "       --values       : Add the exact decision value to each result line\n"
         "                        (sample<TAB>label<TAB>value).\n"
         "       --probabilities: Add one column per class with its probability, in the\n"
         "                        model's class order (the model must be trained with\n"
         "                        --probability).\n"
         "       --quiet        : Print no warnings on standard error.\n"
         "       --threads N    : Read and label with N threads (default 1); the\n"
         "                        result is the same for every N.\n"
         "       --impute mean  : Give a missing value of a model gene the gene's mean\n"
         "                        over the training samples (kept in models trained\n"
         "                        from a matrix) instead of labelling the sample NA.\n"
         "       --no-domain-check: Do not compare the samples with the training data\n"
         "                        the model remembers (a warning, and with --values a\n"
         "                        last column: ok or outside).\n"
         "       --info Model   : Describe a model file (kernel, dimension, support vectors)\n"
         "                        instead of labelling.\n"
         "       --             : End of options.\n"
         "\n"
         "InputFile may be gzip-compressed, a pipe, or - for standard input;\n"
         "ResultFile may be - for standard output.\n"
         "\n"
         "InputFile is recognised by its content: a tab-delimited matrix (a row per gene,\n"
         "a column per sample), R's write.table output (quoted, or a header one cell\n"
         "short), a GEO series matrix, GCT 1.2 or 1.3, or CSV.\n";
}
