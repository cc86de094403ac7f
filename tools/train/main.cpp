// norrigan-train [OPTIONS] MATRIX LABELS MODEL: trains an SVM on the labelled samples of an
// expression matrix (or on an example file) and writes a model file that norrigan reads; or, with
// --cv K, reports K-fold cross-validation instead. Results go to standard output; a failure prints
// the status message and a line naming the culprit to standard error and exits with the status.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/status.h"
#include "examples/example_files.h"
#include "expression/reader.h"
#include "kernels/registry.h"
#include "svm/model_metadata.h"
#include "trainer/checks.h"
#include "trainer/labels.h"
#include "trainer/session.h"
#include "trainer/width.h"

namespace {

struct Arguments {
  MachineSetup setup;
  std::vector<std::string> positional;
  std::vector<std::string> examples; // FORMAT FILE
  int folds = 0;
  std::string positive; // the class that gets +1; empty: that of the labels file's first line
};

// A failure: the status message, then the line that names the key, sample or line.
int fail(int status, const std::string &detail = "") {
  if (const char *message = statusMessage(static_cast<std::uint32_t>(status)))
    std::fputs(message, stderr);
  if (!detail.empty())
    std::fprintf(stderr, "%s\n", detail.c_str());
  return status;
}

// Prints a line that carries a result and flushes it: when standard output cannot take it, the run
// fails with 16 and says so on standard error.
__attribute__((format(printf, 1, 2))) int printResult(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = std::vprintf(format, args);
  va_end(args);
  if (length < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "norrigan-train: cannot write to standard output: %s\n",
                 std::strerror(errno));
    return fail(ERR_FILE_WRITE);
  }
  return STATUS_OK;
}

// The solver's progress on a terminal: iterations and gap, a few times a second, cleared at the
// end.
class Progress {
public:
  explicit Progress(StandardSVM &machine) {
    if (::isatty(2) == 1)
      machine.progress = [this](const SVM &m) { show(m); };
  }
  ~Progress() {
    if (shown_)
      std::fprintf(stderr, "\r\033[K");
  }

private:
  void show(const SVM &m) {
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(250))
      return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r\033[Ktraining: %d iterations, gap %.3g (stops below %.3g)", m.iter,
                 m.gap, m.eps_fin);
  }
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The example file's sets and the matrix that a training set borrows its vectors from.
struct Sources {
  ExpressionMatrix matrix;
  DenseExamples dense;
  SparseExamples sparse;
};

struct ExampleFormat {
  const char *name;
  bool sparse;
  bool binary;
};

constexpr ExampleFormat kExampleFormats[] = {{"dense-text", false, false},
                                             {"dense-binary", false, true},
                                             {"sparse-text", true, false},
                                             {"sparse-binary", true, true}};

// The format that --examples names, or nullptr for an unknown name.
const ExampleFormat *findExampleFormat(const std::string &name) {
  for (const ExampleFormat &format : kExampleFormats)
    if (name == format.name)
      return &format;
  return nullptr;
}

// The names a model trained on the matrix carries: every row's, control rows included, in the
// model's dimension order.
std::vector<std::string> geneNamesOf(const ExpressionMatrix &matrix) {
  std::vector<std::string> names;
  for (const char *name : matrix.rowNames())
    names.emplace_back(name ? name : "");
  return names;
}

// From the example file in format when given, else from the matrix and the labels file; names gets
// the matrix's gene names and the labels' class names (none from an example file).
int loadTrainingSet(const Arguments &args, const ExampleFormat *format, bool regression,
                    Sources &sources, TrainingSet &set, ModelMetadata &names, std::string &error) {
  if (format) {
    if (!args.positive.empty()) {
      error = "--positive needs a labels file whose targets are class names";
      return ERR_BASE_PARAMETER;
    }
    set = TrainingSet{};
    set.sparse = format->sparse;
    const bool binary = format->binary;
    if (format->sparse) {
      sources.sparse = readSparseExamples(args.examples[1], binary, 0, true);
      set.dim = sources.sparse.dim;
      set.sparseRows = sources.sparse.rows;
      set.targets = sources.sparse.targets;
    } else {
      sources.dense = readDenseExamples(args.examples[1], binary, 0, true);
      set.dim = sources.dense.dim;
      set.dense = sources.dense.rows;
      set.targets = sources.dense.targets;
    }
    return STATUS_OK;
  }
  ExpressionMatrix &matrix = sources.matrix;
  if (int status = matrix.read(args.positional[0].c_str()))
    return status;
  std::vector<LabelRow> labels;
  if (int status = readLabelFile(args.positional[1], regression, labels, error)) {
    if (status == ERR_OPEN_INPUT)
      error = "cannot open labels file " + args.positional[1];
    return status;
  }
  if (int status = assignClasses(labels, args.positive, names.classNames, error))
    return status;
  names.geneNames = geneNamesOf(matrix);
  return selectSamples(matrix.samples, matrix.sampleNames, matrix.nSamples, matrix.nGenes, labels,
                       set, error);
}

// Takes the gaussian width from the data when none was given, and says so on its own line.
int chooseWidth(MachineSetup &setup, const TrainingSet &set) {
  const std::optional<DataWidth> width = widthFromData(setup.kernel, set);
  if (!width)
    return STATUS_OK;
  return printResult("gaussian width from the data: std-dev %.17g (median squared distance %.17g "
                     "over %lld pairs of samples)\n",
                     *setup.kernel.stdDev, width->medianSquaredDistance,
                     static_cast<long long>(width->pairs));
}

int crossValidation(const MachineSetup &setup, const TrainingSet &set, int folds) {
  std::string error;
  CrossValidationResult cv;
  if (int status = crossValidate(setup, set, folds, cv, error))
    return fail(status, error);
  if (cv.regression)
    return printResult("cross-validation: %d folds, mean squared error %g\n", cv.folds,
                       cv.meanSquaredError);
  return printResult("cross-validation: %d folds, accuracy %.2f%% (%d/%d correct)\n", cv.folds,
                     100.0 * cv.correct / cv.total, cv.correct, cv.total);
}

int trainAndWrite(StandardSVM &machine, const TrainingSet &set, const MachineSetup &setup,
                  ModelMetadata &names, const std::string &path) {
  int status;
  {
    Progress progress(machine);
    status = trainOn(machine, set, setup.maxIterMillions);
  }
  if (status != STATUS_OK)
    return fail(status);
  machine.geneNames = std::move(names.geneNames);
  machine.classNames = std::move(names.classNames);
  if (int written = machine.writeModel(path, nullptr, nullptr))
    return fail(written, "cannot write model file " + path);
  return printResult("trained: %d iterations, %d support vectors (%d at C), bias %.17g\n",
                     machine.iter, machine.n_sv, machine.n_sv_at_bound, machine.b);
}

int run(const Arguments &args) {
  std::size_t wanted = (args.examples.empty() ? 2 : 0) + (args.folds > 0 ? 0 : 1);
  if (args.positional.size() != wanted)
    return fail(ERR_BASE_PARAMETER, args.examples.empty()
                                        ? "expected MATRIX LABELS MODEL (no MODEL with --cv)"
                                        : "expected MODEL only with --examples (none with --cv)");
  std::string error;
  if (int status = checkKernelChoice(args.setup.kernel, error))
    return fail(status, error);
  MachineSetup setup = args.setup;
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  const ExampleFormat *format =
      args.examples.empty() ? nullptr : findExampleFormat(args.examples[0]);
  if (int status = configureMachine(machine, setup, format && format->sparse, kernel, error))
    return fail(status, error);
  if (!args.examples.empty() && !format)
    return fail(ERR_UNKNOWN_DATA_FORMAT, "unknown example format: " + args.examples[0]);

  Sources sources;
  TrainingSet set;
  ModelMetadata names;
  if (int status =
          loadTrainingSet(args, format, machine.regression_mode, sources, set, names, error))
    return fail(status, error);
  if (std::string problem = metadataProblem(names, set.dim); !problem.empty() && args.folds == 0)
    return fail(ERR_DATA_CORRUPTED, "cannot write into the model: " + problem);
  if (int status = chooseWidth(setup, set))
    return status;

  if (args.folds > 0)
    return crossValidation(setup, set, args.folds);
  kernel = makeKernel(setup.kernel, &machine);
  return trainAndWrite(machine, set, setup, names, args.positional.back());
}

// The names --kernel takes: the registry's and the aliases others use.
std::vector<std::string> kernelNames() {
  std::vector<std::string> names{"linear", "rbf"};
  for (const KernelKind &kind : kernelKinds())
    names.emplace_back(kind.name);
  return names;
}

constexpr const char *kHelp = R"(norrigan-train: trains a support vector machine for norrigan from labelled expression samples.

Usage:
  norrigan-train [OPTIONS] MATRIX LABELS MODEL       train, write MODEL
  norrigan-train [OPTIONS] --cv K MATRIX LABELS      K-fold cross-validation, no model
  norrigan-train [OPTIONS] --examples FORMAT FILE MODEL
  norrigan-train [OPTIONS] --examples FORMAT FILE --cv K
  norrigan-train --help | --version

MATRIX is a tab-delimited expression matrix (a column per sample, a row per gene). LABELS has a
line "sample<TAB>target" per training sample: +1 or -1, or two class names (ALL, AML), or any
number with --option regression_mode=1. Results go to standard output, errors and warnings to
standard error; the exit status is 0 or the status code.

Options:
  --kernel NAME          dot (or linear), polynomial, gaussian (or rbf), sigmoid, user
                         (default: dot)
  --std-dev S            gaussian width, S > 0 (default: 10)
  --gamma G              gaussian width as gamma, G > 0: S = 1/sqrt(G)
  --degree D             polynomial degree, 1 to 1000 (default: 2)
  --scale A              polynomial and sigmoid scale (default: 1)
  --shift B              polynomial and sigmoid shift (default: 1)
  --width W              user kernel width, W > 0 (default: 10)
  --option KEY=VALUE     machine option (repeatable; keys below)
  --max-iter-millions N  iteration budget in millions, 1 to 2147 (default: 10)
  --cv K                 K-fold cross-validation instead of writing a model (default: none)
  --examples FORMAT FILE train from an example file; FORMAT: dense-text, dense-binary,
                         sparse-text or sparse-binary (default: MATRIX and LABELS)
  --positive CLASS       with class names: the class that gets +1 (default: the class of the
                         labels file's first line)
  --help                 this text
  --version              the program's version

Kernels (x, y: two samples; x.y their dot product):
  dot          x.y
  polynomial   (A x.y + B)^D
  gaussian     exp(-|x-y|^2 / S^2)  = exp(-G |x-y|^2)
  sigmoid      tanh(A x.y + B)
  user         exp(-|x-y|^2 / (2 W^2))

--option keys:
  C=100                    box constraint: the cost of a training error, > 0
  regression_mode=0        1: regression on numeric targets instead of two classes
  eps_regression=0.7       regression: width of the zone without cost, >= 0
  cache_size_meg=50        kernel column cache in megabytes, > 0
  eps_fin=0.01             stopping tolerance of the solver, >= 0
  eps_shrink=1e-9          tolerance of the shrinking test, >= 0
  eps_bornes=1e-12         tolerance for a coefficient at a bound, >= 0
  n_iter_min_to_shrink=100 shrinking period in iterations, >= 1
  n_max_unshrink=1         restores of the shrunk set before shrinking stops, >= 0
  unshrink_mode=0          1: restore the full set at the optimum of the shrunk one
  sparse_mode=0            set from the input; kept for compatibility

Examples:
  norrigan-train --kernel gaussian --std-dev 100 golub.tsv golub_labels.tsv golub.svm
  norrigan-train --cv 5 --option C=10 golub.tsv golub_labels.tsv
)";

} // namespace

int main(int argc, char **argv) {
  // A file size limit then fails a write (16) instead of ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Trains a support vector machine for norrigan from labelled expression samples.",
               "norrigan-train"};
  app.set_help_flag();
  bool help = false;
  app.add_flag("-h,--help", help);
  app.set_version_flag("--version", std::string("norrigan-train ") + NORRIGAN_VERSION);
  Arguments args;
  KernelChoice &kernel = args.setup.kernel;
  kernel.name = "dot";
  const std::vector<std::string> names = kernelNames();
  app.add_option("--kernel", kernel.name, "kernel name")->check(CLI::IsMember(names));
  app.add_option("--std-dev", kernel.stdDev, "width of the gaussian kernel");
  app.add_option("--gamma", kernel.gamma, "width of the gaussian kernel as 1/std-dev^2");
  app.add_option("--width", kernel.width, "width text of the user kernel");
  app.add_option("--degree", kernel.degree, "degree of the polynomial kernel");
  app.add_option("--scale", kernel.scale, "scale of the polynomial and sigmoid kernels");
  app.add_option("--shift", kernel.shift, "shift of the polynomial and sigmoid kernels");
  app.add_option("--option", args.setup.options, "machine option KEY=VALUE (repeatable)")
      ->allow_extra_args(false);
  app.add_option("--max-iter-millions", args.setup.maxIterMillions, "iteration budget in millions");
  app.add_option("--examples", args.examples,
                 "train from an example file: FORMAT FILE, FORMAT one of dense-text, "
                 "dense-binary, sparse-text, sparse-binary")
      ->expected(2)
      ->allow_extra_args(false);
  app.add_option("--cv", args.folds, "K-fold cross-validation instead of writing a model")
      ->check(CLI::PositiveNumber);
  app.add_option("--positive", args.positive,
                 "with class names in the labels file: the class that gets +1 (default: the "
                 "class of the first line)");
  app.add_option("files", args.positional, "MATRIX LABELS MODEL");
  try {
    app.parse(argc, argv);
    if (help) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : ERR_FILE_WRITE;
    }
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    return fail(ERR_BASE_PARAMETER, e.what());
  }

  kernel.name = registryKernelName(kernel.name);
  int status;
  try {
    status = run(args);
  } catch (const FatalError &failure) {
    std::fputs(failure.text().c_str(), stderr);
    if (!failure.detail().empty())
      std::fprintf(stderr, "%s\n", failure.detail().c_str());
    status = failure.status();
  } catch (const std::bad_alloc &) {
    status = fail(ERR_OUT_OF_MEMORY);
  }
  std::fflush(stdout);
  return status;
}
