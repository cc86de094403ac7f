// norrigan's command line: options first, then the paths. Parsing only classifies the arguments;
// it prints nothing, so main decides what each outcome writes and which status it ends with.
// Options stand before the first path; from there on every argument is a path (so "-" and names
// that start with '-' need no quoting), and "--" ends the options early.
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
  std::string badArgument;
  const char *modelPath = nullptr;  // label and info
  const char *inputPath = nullptr;  // label; "-" is standard input
  const char *resultPath = nullptr; // label; "-" is standard output
};

Options parseOptions(int argc, char **argv);

// The lines --help adds below the fixed usage text.
const char *optionsHelpText();
