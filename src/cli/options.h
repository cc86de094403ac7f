// norrigan's command line: options anywhere among the paths ("--name value" or "--name=value"),
// "-" a path, "--" the end of the options. Parsing only classifies the arguments; it prints
// nothing, so main decides what each outcome writes and which status it ends with.
#pragma once

#include <string>

struct Options {
  enum class Action {
    label,     // label the matrix: paths ModelFile InputFile ResultFile
    info,      // describe the model named by --info
    help,      // -h, --help
    version,   // --version
    badOption, // an option the command does not know: badArgument names it
    badCount,  // the wrong number of paths for the action: badArgument says what was expected
    badValue,  // an option's value is out of its range: badArgument says which and why
  };
  Action action = Action::label;
  bool values = false;        // --values: a third column with the exact decision value
  bool quiet = false;         // --quiet: no warnings on standard error
  bool probabilities = false; // --probabilities: one column per class with its probability
  int threads = 1;            // --threads N: workers for reading and the products
  bool imputeMean = false;    // --impute mean: a missing model-gene value takes its training mean
  bool domainCheck = true;    // --no-domain-check: no comparison with the training data
  const char *truthPath = nullptr;  // --truth LABELS: compare the labels with known classes
  const char *reportPath = nullptr; // --report FILE: the comparison as JSON (needs --truth)
  const char *plotPath = nullptr;   // --plot FILE: the comparison as SVG (needs --truth)
  std::string badArgument;
  const char *modelPath = nullptr;  // label and info
  const char *inputPath = nullptr;  // label; "-" is standard input
  const char *resultPath = nullptr; // label; "-" is standard output
};

Options parseOptions(int argc, char **argv);

// The lines --help adds below the fixed usage text: the paths, the options, the exit statuses.
std::string optionsHelpText();
