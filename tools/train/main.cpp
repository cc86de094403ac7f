// norrigan-train [OPTIONS] MATRIX LABELS MODEL: trains an SVM on the labelled samples of an
// expression matrix (or on an example file) and writes a model file that norrigan reads; or, with
// --cv K, reports K-fold cross-validation instead. Failures print the status message (and a line
// naming the culprit) to standard output and exit with the status code.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "common/fatal.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "examples/example_files.h"
#include "expression/reader.h"
#include "kernels/dot_family.h"
#include "kernels/registry.h"
#include "predict/gene_match.h"
#include "svm/model_metadata.h"
#include "trainer/labels.h"
#include "trainer/session.h"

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
  printStatus(static_cast<std::uint32_t>(status));
  if (!detail.empty())
    std::printf("%s\n", detail.c_str());
  return status;
}

// Prints a line that carries a result and flushes it: when standard output cannot take it, the run
// fails with 16 and says so on standard error (the status message is lost with standard output).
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
  const char *const *rows = matrix.rowNames();
  return std::vector<std::string>(rows, rows + matrix.nGenes);
}

// A model learnt from a cell that is no number would be learnt from a value the file does not
// hold: the first such cell is named, with the count of the others.
std::string nonNumberProblem(const std::string &path, const ExpressionMatrix &matrix) {
  const NonNumberCells &cells = matrix.nonNumbers;
  std::string line = path + " line " + std::to_string(cells.line) + ", sample " +
                     matrix.sampleNames[cells.sample] + ", gene " + matrix.rowNames()[cells.gene] +
                     ": '" + cells.text + "' is not a finite number";
  if (cells.count > 1)
    line += " (and " + withThousands(cells.count - 1) + " more)";
  return line;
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
  if (int status = matrix.read(args.positional[0].c_str())) {
    error = matrix.error;
    return status;
  }
  if (matrix.nonNumbers.count > 0) {
    error = nonNumberProblem(args.positional[0], matrix);
    return ERR_DATA_CORRUPTED;
  }
  std::vector<LabelRow> labels;
  if (int status = readLabelFile(args.positional[1], regression, labels, error)) {
    if (status == ERR_OPEN_INPUT)
      error = "cannot open labels file " + args.positional[1] + ": " +
              whyUnreadable(args.positional[1].c_str());
    return status;
  }
  if (int status = assignClasses(labels, args.positive, names.classNames, error))
    return status;
  names.geneNames = geneNamesOf(matrix);
  return selectSamples(matrix.samples, matrix.sampleNames, matrix.nSamples, matrix.nGenes, labels,
                       set, error);
}

// The model file holds the user width as a short text; when that is not the text given, training
// used the stored width (configureMachine), and the user is told.
void reportStoredWidth(const KernelChoice &choice, const Kernel &kernel) {
  if (choice.name != "user" || !choice.width)
    return;
  const KernelParameters values = kernel.parameterValues();
  const auto *stored = values.empty() ? nullptr : std::get_if<std::string>(&values[0]);
  if (stored && *stored != *choice.width)
    std::fprintf(stderr,
                 "norrigan-train: the model file holds the user width as %s, so training uses "
                 "%s (given: %s)\n",
                 stored->c_str(), stored->c_str(), choice.width->c_str());
}

int run(const Arguments &args) {
  std::size_t wanted = (args.examples.empty() ? 2 : 0) + (args.folds > 0 ? 0 : 1);
  if (args.positional.size() != wanted)
    return fail(ERR_BASE_PARAMETER, args.examples.empty()
                                        ? "expected MATRIX LABELS MODEL (no MODEL with --cv)"
                                        : "expected MODEL only with --examples (none with --cv)");
  std::string error;
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  const ExampleFormat *format =
      args.examples.empty() ? nullptr : findExampleFormat(args.examples[0]);
  if (int status = configureMachine(machine, args.setup, format && format->sparse, kernel, error))
    return fail(status, error);
  if (!args.examples.empty() && !format)
    return fail(ERR_UNKNOWN_DATA_FORMAT, "unknown example format: " + args.examples[0]);
  reportStoredWidth(args.setup.kernel, *kernel);

  Sources sources;
  TrainingSet set;
  ModelMetadata names;
  if (int status =
          loadTrainingSet(args, format, machine.regression_mode, sources, set, names, error))
    return fail(status, error);
  if (std::string problem = metadataProblem(names, set.dim); !problem.empty() && args.folds == 0)
    return fail(ERR_DATA_CORRUPTED, "cannot write into the model: " + problem);

  if (args.folds > 0) {
    CrossValidationResult cv;
    if (int status = crossValidate(args.setup, set, args.folds, cv, error))
      return fail(status, error);
    if (machine.regression_mode)
      return printResult("cross-validation: %d folds, mean squared error %g\n", cv.folds,
                         cv.meanSquaredError);
    return printResult("cross-validation: %d folds, accuracy %.2f%% (%d/%d correct)\n", cv.folds,
                       100.0 * cv.correct / cv.total, cv.correct, cv.total);
  }

  int status;
  {
    Progress progress(machine);
    status = trainOn(machine, set, args.setup.maxIterMillions);
  }
  if (status != STATUS_OK)
    return fail(status);
  machine.geneNames = std::move(names.geneNames);
  machine.classNames = std::move(names.classNames);
  if (int written = machine.writeModel(args.positional.back(), nullptr, nullptr))
    return fail(written, "cannot write model file " + args.positional.back());
  return printResult("trained: %d iterations, %d support vectors (%d at C), bias %.17g\n",
                     machine.iter, machine.n_sv, machine.n_sv_at_bound, machine.b);
}

// The registry's kernel names, and the same as a phrase: "a, b or c".
std::vector<std::string> kernelNames() {
  std::vector<std::string> names;
  for (const KernelKind &kind : kernelKinds())
    names.emplace_back(kind.name);
  return names;
}

std::string listed(const std::vector<std::string> &names) {
  std::string phrase;
  for (std::size_t k = 0; k < names.size(); ++k)
    phrase += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
  return phrase;
}

} // namespace

int main(int argc, char **argv) {
  // A file size limit then fails a write (16) instead of ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Trains a support vector machine for norrigan from labelled expression samples."};
  app.set_version_flag("--version", std::string("norrigan-train ") + NORRIGAN_VERSION);
  Arguments args;
  KernelChoice &kernel = args.setup.kernel;
  const std::vector<std::string> names = kernelNames();
  app.add_option("--kernel", kernel.name, listed(names))->check(CLI::IsMember(names));
  app.add_option("--std-dev", kernel.stdDev, "width of the gaussian kernel");
  app.add_option("--width", kernel.width, "width text of the user kernel");
  // The model reader refuses larger degrees: each kernel value costs degree - 1 multiplications.
  app.add_option("--degree", kernel.degree, "degree of the polynomial kernel")
      ->check(CLI::Range(std::numeric_limits<int>::min(), PolynomialKernel::kMaxDegree));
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
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    return fail(ERR_BASE_PARAMETER, e.what());
  }

  int status;
  try {
    status = run(args);
  } catch (const FatalError &failure) {
    std::fputs(failure.text().c_str(), stdout);
    if (!failure.detail().empty())
      std::fprintf(stderr, "%s\n", failure.detail().c_str());
    status = failure.status();
  } catch (const std::bad_alloc &) {
    status = fail(ERR_OUT_OF_MEMORY);
  }
  std::fflush(stdout);
  return status;
}
