// norrigan-train [OPTIONS] MATRIX LABELS MODEL: trains an SVM on the labelled samples of an
// expression matrix (or on an example file) and writes a model file that norrigan reads; or, with
// --cv K, reports K-fold cross-validation instead. Results go to standard output; a failure prints
// the status message and a line naming the culprit to standard error and exits with the status.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "common/fatal.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "flags.h"
#include "kernels/registry.h"
#include "norrigan_version.h"
#include "trainer/checks.h"
#include "trainer/report.h"
#include "trainer/workflow.h"

namespace {

// The help text below spells out this limit as "1 to 256" by hand, so a change here needs the same
// change there.
constexpr int kMaxThreads = 256;

// The command line: the request, and the words it is read from.
struct Arguments {
  // The parser's options write straight into this object's members, so it has to stay in place and
  // alive until the parse is over.
  TrainingRequest request;
  // A reference into request above, which is declared first so that it exists when this binds. A
  // copied Arguments would keep its setup bound to the original's request, so pass the struct by
  // reference, as takeFiles does.
  MachineSetup &setup = request.setup; // the machine's flags fill it in
  // The words no flag claimed, in command-line order; takeFiles judges their number and gives them
  // their roles.
  std::vector<std::string> positional;
  // Empty unless --examples was given, and takeFiles tells the two forms of the command apart by
  // that.
  std::vector<std::string> examples; // FORMAT FILE
};

// A failure: the status message, then the line that names the key, sample or line.
int fail(int status, const std::string &detail = "") {
  // A status without a message prints only the detail. fputs adds no line end, so a message has to
  // bring its own for the detail to start on a fresh line.
  if (const char *message = statusMessage(static_cast<std::uint32_t>(status)))
    std::fputs(message, stderr);
  if (!detail.empty())
    std::fprintf(stderr, "%s\n", detail.c_str());
  // Handed back so that a caller can report and leave in one step, as in "return fail(...)".
  return status;
}

// Reads errno, so call it straight after the write or flush that failed, before another library
// call can overwrite the cause. It prints its own line first, then the status message through
// fail.
int failStandardOutput() {
  std::fprintf(stderr, "norrigan-train: cannot write to standard output: %s\n",
               std::strerror(errno));
  return fail(ERR_FILE_WRITE);
}

// Fills in the request's files from the positional words (MATRIX LABELS [MODEL], or [MODEL] with
// --examples); false when they do not fit the form.
bool takeFiles(Arguments &args) {
  // The example form is settled before the words are counted, because it decides how many files
  // are expected.
  TrainingRequest &request = args.request;
  request.fromExamples = !args.examples.empty();
  // The number of words that must come before MODEL: MATRIX and LABELS, or none when the samples
  // come from an example file.
  const std::size_t files = request.fromExamples ? 0 : 2;
  const std::size_t given = args.positional.size();
  // With a matrix, --grid takes 2 or 3 words, --cv alone exactly 2 and plain training exactly 3;
  // with --examples the counts are 0 or 1, 0 and 1. --grid is asked first because there --cv only
  // sets K, so "--grid --cv 5 MATRIX LABELS MODEL" is accepted.
  const bool fits = request.grid ? given == files || given == files + 1
                                 : given == files + (request.folds > 0 ? 0 : 1);
  if (!fits)
    return false;
  if (request.fromExamples) {
    // Both elements exist: the parser takes --examples only with its two values.
    request.exampleFormat = args.examples[0];
    request.exampleFile = args.examples[1];
  } else {
    // The count check above guarantees at least two words here.
    request.matrix = args.positional[0];
    request.labels = args.positional[1];
  }
  // One word more than the inputs means the last one is MODEL: 3 > 2 with a matrix, 1 > 0 with
  // --examples. Otherwise request.model is left as it was.
  if (given > files)
    request.model = args.positional.back();
  return true;
}

// The form the flags ask for, on the library.
Status run(const TrainingRequest &request) {
  // Results go to the first stream, errors and warnings to the second; the report lives for one
  // run and is passed by reference to whichever form is chosen.
  Report report(stdout, stderr);
  // The order of these tests settles combined flags. --grid wins over --cv, which then only gives
  // the number of folds, and --cv wins over --select, so "--cv 5 --select 50" cross-validates. The
  // whole request is passed on, so the flag that lost is still visible to the chosen form.
  if (request.grid)
    return searchGrid(request, report);
  if (request.folds > 0)
    return crossValidateTraining(request, report);
  if (request.select > 0)
    return selectAndTrain(request, report);
  return trainModel(request, report);
}

// The help, around the machine's flags and option keys (flags.h).
constexpr const char *kHelpUsage =
    R"(norrigan-train: trains a support vector machine for norrigan from labelled expression samples.

Usage:
  norrigan-train [OPTIONS] MATRIX LABELS MODEL       train, write MODEL
  norrigan-train [OPTIONS] --cv K MATRIX LABELS      K-fold cross-validation, no model
  norrigan-train [OPTIONS] --examples FORMAT FILE MODEL
  norrigan-train [OPTIONS] --examples FORMAT FILE --cv K
  norrigan-train [OPTIONS] --grid MATRIX LABELS [MODEL]   search C (and the gaussian width);
                                                    with MODEL, train and write the best
  norrigan-train --help | --version

MATRIX is a tab-delimited expression matrix (a column per sample, a row per gene). LABELS has a
line "sample<TAB>target" per training sample: +1 or -1, or class names (ALL, AML), or whole
numbers of three or more classes, or any number with --option regression_mode=1. Three or more
classes train one machine per pair of classes (one-vs-one), in one model file. Results go to standard output, errors and warnings to
standard error; the exit status is 0 or the status code.

Options:
)";

// Follows the rows of machineFlagsHelp, so the text of each row starts at column 25, the same as
// kHelpColumn in flags.cpp. These rows are kept by hand: the descriptions given to the parser in
// main are not what --help prints, so a new flag needs a row here too. The blank line at the end
// sets off the option keys that come next.
constexpr const char *kHelpOptions =
    R"(  --max-iter-millions N  iteration budget in millions, 1 to 2147 (default: 10)
  --cv K                 K-fold cross-validation instead of writing a model (default: none);
                         folds are stratified: each class dealt over the folds in matrix order
  --shuffle SEED         shuffle each class before dealing it over the folds (default: none)
  --grid                 cross-validated search (K from --cv, default 5) over C and, for the
                         gaussian kernel, the width; best by balanced accuracy, ties to the
                         smaller C, then the wider kernel
  --grid-c LIST          C values of the grid, comma-separated (default: 2^-5,2^-3,...,2^15
                         divided by the kernel's scale on the data, the median of K(x,x) over
                         the training samples: 1 for the gaussian kernel; the plain powers when
                         the scale is not a finite number above 0)
  --grid-std-dev LIST    widths of the grid (default: the width S times 2^-3,2^-2,...,2^3)
  --grid-table FILE      with --grid: a tab-separated line per setting (C, width, status,
                         accuracy, balanced accuracy, recall per class, support vectors)
  --threads N            threads for folds, grid settings and the pairs of three or more
                         classes, 1 to 256; results are the same for every N (default: 1)
  --weights FILE         dot kernel: write "gene<TAB>weight" for every gene of the trained
                         model, largest |weight| first; three or more classes: a header line,
                         then "gene<TAB>weight..." with one "A vs B" column per pair, genes by
                         the sum of their squared weights (default: none)
  --select N             dot kernel: keep N genes by recursive elimination (train, drop the
                         half of smallest |weight| while more than 2N remain, then one a round;
                         three or more classes: smallest sum over the pairs of squared weights)
                         and train on them; with --cv, cross-validate the whole selection
                         (default: every gene)
  --examples FORMAT FILE train from an example file; FORMAT: dense-text, dense-binary,
                         sparse-text or sparse-binary (default: MATRIX and LABELS)
  --positive CLASS       with class names: the class that gets +1 (default: the class of the
                         labels file's first line)
  --probability          fit class probabilities into the model: Platt's sigmoid on decision
                         values from an internal stratified 5-fold cross-validation (per pair
                         of classes for three or more); with --cv, each fold fits its own on
                         its training part, and the line adds log-loss and Brier score
  --class-weight W       multiply each class's C by a weight: 'balanced' (class k by
                         n / (K n_k) over the n samples of K classes a machine trains on, each
                         fold's own), or NAME=W,NAME=W,... (W above 0; a class not named: 1;
                         +1/-1 labels: classes 1 and -1); each pair of classes takes its two
                         classes' weights (default: none)
  --predictions FILE     with --cv: each sample's fold, class, label, decision values (and
                         probabilities) from the fold's model that did not see it, as TSV
  --selected FILE        with --select: the kept genes, "gene<TAB>rank", best first (with
                         --cv: one block per fold)
  --plot FILE            SVG picture; with --cv: the ROC curve (two classes) or the confusion
                         matrix; with --grid: the balanced accuracy over C and the width
  --report FILE          the run's settings, data and figures as JSON
  --help                 this text
  --version              the program's version

Kernels (x, y: two samples; x.y their dot product):
  dot          x.y
  polynomial   (A x.y + B)^D
  gaussian     exp(-|x-y|^2 / S^2)  = exp(-G |x-y|^2)
  sigmoid      tanh(A x.y + B)
  user         exp(-|x-y|^2 / (2 W^2))

)";

// The line break right after the opening parenthesis is part of the text and leaves a blank line
// below the option keys.
constexpr const char *kHelpExamples = R"(
Examples:
  norrigan-train --kernel gaussian --std-dev 100 golub.tsv golub_labels.tsv golub.svm
  norrigan-train --cv 5 --option C=10 golub.tsv golub_labels.tsv
  norrigan-train --kernel rbf --grid --threads 2 golub.tsv golub_labels.tsv golub.svm
)";

} // namespace

// Works in three stages: parse the flags into args, sort the positional words with takeFiles, then
// run the request. A failure in any stage is printed to standard error and its status becomes the
// exit status; --help and --version end during the first stage.
int main(int argc, char **argv) {
  // Comes before anything that opens a file: a new file gets the lowest free descriptor, so with
  // standard output closed, an opened file could take its number and receive the results.
  holdClosedStandardOutputs();
  // A file size limit then fails a write (16) instead of ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Trains a support vector machine for norrigan from labelled expression samples.",
               "norrigan-train"};
  // Without arguments this removes the parser's built-in help, which would otherwise own the names
  // -h and --help and print its own layout.
  app.set_help_flag();
  bool help = false;
  // An ordinary flag, so the rest of the line is still parsed: "--help --cv 1" ends with the
  // refusal of --cv, not with the help.
  app.add_flag("-h,--help", help);
  app.set_version_flag("--version", std::string("norrigan-train ") + NORRIGAN_VERSION);
  Arguments args;
  TrainingRequest &request = args.request;
  addMachineFlags(app, args.setup);
  app.add_option("--max-iter-millions", args.setup.maxIterMillions, "iteration budget in millions");
  // Exactly two values per use, so that the option does not swallow the words after it:
  // "--examples dense-text data.txt out.svm" leaves out.svm to the positional words, where
  // takeFiles finds it as MODEL.
  app.add_option("--examples", args.examples,
                 "train from an example file: FORMAT FILE, FORMAT one of dense-text, "
                 "dense-binary, sparse-text, sparse-binary")
      ->expected(2)
      ->allow_extra_args(false);
  // "--cv 1" is refused with "--cv needs a whole number from 2 up, not '1'". Without an upper
  // limit the range of int still applies: 3000000000 does not fit and gets the same refusal.
  addWholeNumber(app, "--cv", request.folds, 2, std::nullopt,
                 "K-fold cross-validation instead of writing a model");
  app.add_option("--shuffle", request.plan.shuffleSeed, "shuffle within classes before the folds");
  addWholeNumber(app, "--threads", request.plan.threads, 1, kMaxThreads,
                 "threads for folds and settings");
  app.add_flag("--grid", request.grid, "cross-validated search over C and the gaussian width");
  // One word split at its commas: "--grid-c 1,10 m.tsv l.tsv" gives the values 1 and 10, and the
  // two file names stay positional. Without the ban on extra arguments the list would try to take
  // them as well.
  app.add_option("--grid-c", request.gridC, "C values of the grid")
      ->delimiter(',')
      ->allow_extra_args(false);
  app.add_option("--grid-std-dev", request.gridStdDev, "widths of the grid")
      ->delimiter(',')
      ->allow_extra_args(false);
  app.add_option("--grid-table", request.gridTable, "with --grid: a TSV line per setting");
  app.add_option("--positive", request.positive,
                 "with class names in the labels file: the class that gets +1 (default: the "
                 "class of the first line)");
  app.add_flag("--probability", request.probability,
               "fit class probabilities (Platt's sigmoid on 5-fold cross-validated decision "
               "values) into the model");
  // The text is stored whole, commas included, and is not checked during the parse.
  app.add_option_function<std::string>(
         "--class-weight", [&request](const std::string &text) { request.classWeight = text; },
         "balanced, or NAME=W,... : each class's multiplier of C")
      ->type_name("W");
  app.add_option("--weights", request.weights, "file for the dot model's gene weights");
  // Zero is refused, so a value given here always passes the select > 0 test in run.
  addWholeNumber(app, "--select", request.select, 1, std::nullopt,
                 "genes to keep by recursive elimination");
  app.add_option("--predictions", request.predictionsFile,
                 "with --cv: every sample's out-of-fold class, decision values and probabilities");
  app.add_option("--selected", request.selectedFile, "with --select: the kept genes by rank");
  app.add_option("--plot", request.plotFile,
                 "with --cv: ROC curve or confusion matrix; with --grid: the grid's heatmap (SVG)");
  app.add_option("--report", request.reportFile, "the run's settings, data and figures as JSON");
  // Not marked as required and not limited in number: --help works without files, and a wrong
  // count is reported by takeFiles in terms of the form in use.
  app.add_option("files", args.positional, "MATRIX LABELS MODEL");
  try {
    // Fills args and runs the callbacks of addWholeNumber, whose ValidationError is a ParseError
    // and so reaches the last handler below.
    app.parse(argc, argv);
    if (help) {
      // The order is fixed by the headings: the machine's rows belong under the "Options:" that
      // ends kHelpUsage. The strings from flags.h also make the additions valid, since two plain C
      // strings cannot be added.
      const std::string text =
          kHelpUsage + machineFlagsHelp() + kHelpOptions + optionKeysHelp() + kHelpExamples;
      std::fputs(text.c_str(), stdout);
      // Both checks are needed: a write that failed while fputs was emptying a full buffer leaves
      // the error mark set even if the last flush succeeds.
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : failStandardOutput();
    }
  } catch (const CLI::CallForVersion &e) {
    // CallForVersion is itself a ParseError, so this handler has to stay ahead of the general one,
    // or --version would be reported as a bad parameter. The parser prints through std::cout,
    // hence the flush and the check of that stream besides stdout.
    const int status = app.exit(e);
    std::cout.flush();
    return std::cout && std::fflush(stdout) == 0 ? status : failStandardOutput();
  } catch (const CLI::ParseError &e) {
    // The parser's own wording becomes the detail line under the status message.
    return fail(ERR_BASE_PARAMETER, e.what());
  }

  if (!takeFiles(args))
    return fail(ERR_BASE_PARAMETER, args.examples.empty()
                                        ? "expected MATRIX LABELS MODEL (no MODEL with --cv)"
                                        : "expected MODEL only with --examples (none with --cv)");
  // Has to follow the parse and precede run: --kernel also accepts aliases, such as linear for
  // dot, and the parser stores the name as it was typed.
  args.setup.kernel.name = registryKernelName(args.setup.kernel.name);
  request.version = NORRIGAN_VERSION;
  int status;
  try {
    // An expected failure comes back as a Status with its code and cause; the handlers below turn
    // exceptions into an exit status as well.
    const Status done = run(request);
    status = done.ok() ? STATUS_OK : fail(done.code(), done.cause());
  } catch (const FatalError &failure) {
    // A FatalError carries its own text, so it is printed directly instead of going through fail,
    // which would look the message up by status.
    std::fputs(failure.text().c_str(), stderr);
    if (!failure.detail().empty())
      std::fprintf(stderr, "%s\n", failure.detail().c_str());
    status = failure.status();
  } catch (const std::bad_alloc &) {
    status = fail(ERR_OUT_OF_MEMORY);
  } catch (const std::system_error &failure) { // a thread the system would not start
    // Shares the status of exhausted memory; the system's own words in the detail line tell the
    // two apart.
    status = fail(ERR_OUT_OF_MEMORY, failure.what());
  }
  std::fflush(stdout);
  return status;
}
